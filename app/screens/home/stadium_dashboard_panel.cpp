/*
 * Builds the panel's two cards once, one for the link with its QR code and one for the PIN, then
 * keeps them matched to a StadiumDashboardState. Clicks go to small handlers that check the state
 * and call into it; its changed() signal comes back to showState(), which sets visibility,
 * enablement and labels again. The PIN field's text is the exception: code writes it only on load,
 * save, cancel and generate, so a repaint leaves typed digits alone. Load and save outcomes arrive
 * through the StadiumDashboardPrompts overrides. The constructor must finish the widgets before it
 * connects the state and starts the first load.
 */
#include "screens/home/stadium_dashboard_panel.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/failure_text.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/qr_code_view.h"
#include "widgets/styled_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace quorvel::home {

namespace {

QString dashText(const char *key) {
    return widgets::kitText(key);
}

// Returns the card and hands out its layout through body, which callers can use only after this
// returns. The heading takes the stretch, which pushes trailing to the far end of the row; a null
// trailing leaves the heading last.
QWidget *dashCard(const QString &title, QString icon, QLabel *trailing, QVBoxLayout *&body) {
    auto *frame = new QWidget;
    body = widgets::styleBox<QVBoxLayout>(frame, QStringLiteral("stadiumDashCard"), {16, 14, 16, 16}, 12);
    auto *head = new QHBoxLayout;
    auto *mark = new QLabel;
    mark->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::brand), 22, 2.0));
    head->addWidget(mark);
    auto *heading = widgets::roleLabel(title, "stadiumDashHeading");
    heading->setAccessibleName(title);
    head->addWidget(heading, 1);
    if (trailing) {
        head->addWidget(trailing);
    }
    body->addLayout(head);
    return frame;
}

QPushButton *dashActionButton(const QString &label, QString icon, const QColor &color, const QString &name) {
    auto *button = widgets::primaryButton(label, color, name);
    button->setIcon(widgets::icon(icon, Qt::white, 18));
    return button;
}

} // namespace

// _state is created first, as a child of the panel, because the handlers, showState() and the
// destructor use it without a null check.
StadiumDashboardPanel::StadiumDashboardPanel(std::shared_ptr<StadiumDashboardSource> source, QString organizationUuid,
                                             QWidget *parent)
    : QWidget(parent), _state(new StadiumDashboardState(std::move(source), std::move(organizationUuid), this)) {
    setObjectName(QStringLiteral("stadiumDashboardPanel"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 12);

    auto *spinner = new widgets::BusySpinner(QColor(theme::AppColors::brand), 28);
    spinner->setAccessibleName(dashText("stadiumDashLoading"));
    _progress = spinner;
    outer->addWidget(_progress, 0, Qt::AlignHCenter);
    _notFound = widgets::roleLabel(dashText("stadiumDashNotFound"), "stadiumDashNotFound",
                                   QStringLiteral("stadiumDashNotFound"));
    _notFound->setAlignment(Qt::AlignCenter);
    outer->addWidget(_notFound);

    // Both cards sit in one container so that showState() can hide them together while there is no
    // organisation.
    _content = new QWidget;
    auto *cards = widgets::newLayout<QVBoxLayout>(_content, {0, 0, 0, 0}, 14);

    QVBoxLayout *qrBody = nullptr;
    cards->addWidget(dashCard(dashText("stadiumDashQrTitle"), QStringLiteral("description"), nullptr, qrBody));
    _qr = new widgets::QrCodeView;
    _qr->setObjectName(QStringLiteral("stadiumDashQr"));
    _qr->setAccessibleName(dashText("stadiumDashQrName"));
    qrBody->addWidget(_qr, 0, Qt::AlignHCenter);
    _link = new QLabel;
    _link->setObjectName(QStringLiteral("stadiumDashLink"));
    _link->setWordWrap(true);
    _link->setAlignment(Qt::AlignCenter);
    _link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    qrBody->addWidget(_link);
    auto *linkButtons = new QHBoxLayout;
    linkButtons->setSpacing(10);
    auto *copy = dashActionButton(dashText("stadiumDashCopy"), QStringLiteral("folder_open"),
                                  QColor(theme::AppColors::brand), "stadiumDashCopy");
    auto *open = dashActionButton(dashText("stadiumDashOpen"), QStringLiteral("chevron_right"),
                                  QColor(theme::AppColors::successNotice), "stadiumDashOpen");
    connect(copy, &QPushButton::clicked, this, &StadiumDashboardPanel::copyLink);
    connect(open, &QPushButton::clicked, this, &StadiumDashboardPanel::openLink);
    linkButtons->addWidget(copy);
    linkButtons->addWidget(open);
    qrBody->addLayout(linkButtons);

    // Created ahead of its card because dashCard() places it in the heading row; showState() gives
    // it its picture.
    _stateMark = new QLabel;
    _stateMark->setObjectName(QStringLiteral("stadiumDashPinState"));
    QVBoxLayout *pinBody = nullptr;
    cards->addWidget(dashCard(dashText("stadiumDashPinTitle"), QStringLiteral("lock_outline"), _stateMark, pinBody));
    pinBody->addWidget(
        widgets::roleLabel(dashText("stadiumDashPinInfo"), "stadiumDashPinInfo", QStringLiteral("stadiumDashPinInfo")));
    auto *pinLabel = widgets::roleLabel(dashText("stadiumDashPinLabel"), "stadiumDashPinLabel");
    pinBody->addWidget(pinLabel);
    auto *pinRow = new QHBoxLayout;
    _pin = new QLineEdit;
    _pin->setObjectName(QStringLiteral("stadiumDashPin"));
    _pin->setPlaceholderText(QStringLiteral("0000"));
    _pin->setMaxLength(4);
    // The pattern already accepts an empty field or "12", so a short PIN is not stopped here but
    // left to dashboardPinProblem() in save().
    _pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), _pin));
    _pin->setInputMethodHints(Qt::ImhDigitsOnly);
    // The lock in front is a picture beside the field, not a control in it.
    auto *lock = new QLabel;
    lock->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::textMuted), 18, 2.0));
    pinRow->addWidget(lock);
    _pin->setAccessibleName(pinLabel->text());
    _pin->setMinimumHeight(44);
    pinLabel->setBuddy(_pin);
    // The lambda uses _counter, which is created further down, so the field's text must not be set
    // before that.
    connect(_pin, &QLineEdit::textChanged, this, [this] { _counter->setText(dashboardPinCounter(_pin->text())); });
    pinRow->addWidget(_pin, 1);
    // The kit has no eye icon: the toggle says what it does.
    _visibility = widgets::textButton(dashText("stadiumDashShowPin"), QStringLiteral("stadiumDashPinVisibility"));
    // Visibility belongs to the panel and not to the state, so no changed() follows and the
    // repaint is called directly.
    connect(_visibility, &QPushButton::clicked, this, [this] {
        _pinVisible = !_pinVisible;
        showState();
    });
    pinRow->addWidget(_visibility);
    pinBody->addLayout(pinRow);
    _counter =
        widgets::roleLabel(dashboardPinCounter({}), "stadiumDashPinCounter", QStringLiteral("stadiumDashPinCounter"));
    _counter->setAlignment(Qt::AlignRight);
    pinBody->addWidget(_counter);
    auto *pinButtons = new QHBoxLayout;
    pinButtons->setSpacing(10);
    _edit = widgets::outlinedButton(dashText("stadiumDashEditPin"), QStringLiteral("stadiumDashEdit"));
    _generate = widgets::outlinedButton(dashText("stadiumDashGeneratePin"), QStringLiteral("stadiumDashGenerate"));
    connect(_edit, &QPushButton::clicked, this, &StadiumDashboardPanel::toggleEditing);
    connect(_generate, &QPushButton::clicked, this, &StadiumDashboardPanel::generatePin);
    pinButtons->addWidget(_edit);
    pinButtons->addWidget(_generate);
    pinBody->addLayout(pinButtons);
    _save = dashActionButton(dashText("stadiumDashSave"), QStringLiteral("check_circle_outline"),
                             QColor(theme::AppColors::brand), "stadiumDashSave");
    connect(_save, &QPushButton::clicked, this, &StadiumDashboardPanel::save);
    pinBody->addWidget(_save);
    outer->addWidget(_content);

    // The order matters: prompts and signal are connected before the load that uses them, and
    // showState() first paints the loading phase, which the state reports from its creation.
    // reload() comes last because it emits changed() before it returns, and that runs showState()
    // over all the widgets.
    _state->setPrompts(this);
    connect(_state, &StadiumDashboardState::changed, this, &StadiumDashboardPanel::showState);
    showState();
    _state->reload();
}

// The state is a child object, deleted only after this body has run and the panel's own members
// are gone. Cutting the callbacks here keeps it from calling into a partly destroyed panel.
StadiumDashboardPanel::~StadiumDashboardPanel() {
    _state->setPrompts(nullptr);
}

// Only raises the notice: the PIN field and the editing mode stay as they are, so after a failed
// save the typed PIN is still there to be sent again.
void StadiumDashboardPanel::failed(const char *prefixKey, std::exception_ptr error) {
    widgets::CustomSnackBar::showError(this, widgets::failureText(prefixKey, error));
}

// Runs after the state has replaced its organisation, so storedPin() is the value just read; with
// no PIN set it is empty and clears the field.
void StadiumDashboardPanel::loaded() {
    // A reload after a save leaves a PIN being typed again alone.
    if (!_state->editing()) {
        _pin->setText(_state->storedPin());
    }
}

// pin is the trimmed text that was sent, so the field ends up showing exactly what was stored.
void StadiumDashboardPanel::pinSaved(const QString &pin) {
    _pin->setText(pin);
    widgets::CustomSnackBar::showSuccess(this, dashText("stadiumDashPinSaved"));
}

// The state emits changed() inside its own toggleEditing(), so showState() has already locked or
// unlocked the field when the text and focus are set here. During a save the state refuses and
// nothing changes.
void StadiumDashboardPanel::toggleEditing() {
    if (!_state->toggleEditing()) {
        return;
    }
    if (!_state->editing()) {
        _pin->setText(_state->storedPin()); // Cancel drops what was typed
    }
    if (_state->editing()) {
        _pin->setFocus(Qt::OtherFocusReason);
    }
}

// Fills the field only; the generated PIN is not sent until save(). The condition is the same one
// that enables the button.
void StadiumDashboardPanel::generatePin() {
    if (_state->editing() && !_state->saving()) {
        _pin->setText(generateDashboardPin());
    }
}

// The check runs on the trimmed text, and that same text is sent. A problem ends here with editing
// still on: for wrongLength the notice uses stadiumDashPinLength and the state's save() is not
// called.
void StadiumDashboardPanel::save() {
    if (!_state->editing() || _state->saving()) {
        return;
    }
    const QString typed = _pin->text().trimmed();
    if (const std::optional<DashboardPinProblem> problem = dashboardPinProblem(typed)) {
        const char *key = *problem == DashboardPinProblem::empty         ? "stadiumDashPinEmpty"
                          : *problem == DashboardPinProblem::wrongLength ? "stadiumDashPinLength"
                                                                         : "stadiumDashPinDigits";
        widgets::CustomSnackBar::showError(this, dashText(key));
        return;
    }
    _state->save(typed);
}

// Without an organisation link() is empty, and copying it would wipe what the user has on the
// clipboard.
void StadiumDashboardPanel::copyLink() {
    if (!_state->organization()) {
        return;
    }
    QGuiApplication::clipboard()->setText(_state->link());
    widgets::CustomSnackBar::showSuccess(this, dashText("stadiumDashLinkCopied"));
}

// The state's openLink() also returns false without an organisation; returning early keeps that
// case from showing the "cannot open" notice.
void StadiumDashboardPanel::openLink() {
    if (!_state->organization()) {
        return;
    }
    if (!_state->openLink()) {
        widgets::CustomSnackBar::showError(this, dashText("stadiumDashLinkCannotOpen"));
    }
}

void StadiumDashboardPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Both settings follow the panel's new width: at 559 narrow is true, at 560 it is false.
    const bool narrow = event->size().width() < 560;
    _qr->setEdge(dashboardQrEdge(event->size().width()));
    // The sheet sets the font: a plain font would lose against the sheet's rules.
    theme::AppTheme::setStyleProperty(_link, "narrow", narrow);
}

// Runs on every changed() and after the visibility toggle, so it has to stay repeatable: it reads
// the state without altering it and does not touch the PIN text.
void StadiumDashboardPanel::showState() {
    using Phase = StadiumDashboardState::Phase;
    const Phase now = _state->phase();
    const bool editing = _state->editing();
    const bool saving = _state->saving();
    _progress->setVisible(now == Phase::loading);
    _notFound->setVisible(now == Phase::notFound);
    // Depends on the organisation and not on the phase, so the cards stay up while editing, saving
    // or reloading.
    _content->setVisible(_state->organization().has_value());
    const QString address = _state->link();
    // Most repaints leave the address as it was; the comparison spares the QR view a needless
    // update.
    if (_qr->text() != address) {
        _qr->setText(address);
    }
    _link->setText(address);
    _link->setAccessibleName(dashText("stadiumDashLinkName"));
    _link->setAccessibleDescription(address);
    // Three cases: viewing is enabled but read-only, editing is writable, and a running save is
    // both read-only and disabled.
    _pin->setReadOnly(!editing || saving);
    _pin->setEnabled(!saving);
    _pin->setEchoMode(_pinVisible ? QLineEdit::Normal : QLineEdit::Password);
    const QString visibilityName = dashText(_pinVisible ? "stadiumDashHidePin" : "stadiumDashShowPin");
    _visibility->setText(visibilityName);
    _visibility->setAccessibleName(visibilityName);
    _visibility->setEnabled(!saving);
    _edit->setText(dashText(editing ? "stadiumDashCancel" : "stadiumDashEditPin"));
    _edit->setIcon(widgets::icon(editing ? QStringLiteral("close") : QStringLiteral("settings"),
                                 QColor(theme::AppColors::brand), 18));
    _edit->setEnabled(!saving);
    _generate->setEnabled(editing && !saving);
    _save->setEnabled(editing && !saving);
    _save->setText(dashText(saving ? "stadiumDashSaving" : "stadiumDashSave"));
    const QColor markColor = QColor(editing ? theme::AppColors::queued : theme::AppColors::success);
    _stateMark->setPixmap(
        widgets::iconPixmap(editing ? QStringLiteral("settings") : QStringLiteral("lock_outline"), markColor, 20, 2.0));
    _stateMark->setAccessibleName(dashText(editing ? "stadiumDashPinEditing" : "stadiumDashPinLocked"));
}

} // namespace quorvel::home
