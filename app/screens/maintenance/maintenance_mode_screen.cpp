/*
 * Puts a gate in front of the application that shows one of three pages: a spinner until the
 * maintenance service is ready, the application itself, or a maintenance notice. The gate decides
 * anew on every change signal of the service and creates or drops the notice as needed. The notice
 * takes its texts from the service, with localised defaults, and offers a dialog for an access
 * code. That dialog never switches pages: it closes itself, and the application returns once the
 * service stops blocking it.
 */
#include "screens/maintenance/maintenance_mode_screen.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kMaintenanceNavy = QColor::fromRgba(theme::AppColors::brand);

// Wrapping is on for every label made here; the badge turns it off again afterwards.
QLabel *maintenanceLabel(const QString &name, int pointSize, bool bold, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    l->setFont(font);
    return l;
}

// The logo tile: the light logo asset on a dark rounded square, or the product's initial.
class LogoTile : public QWidget {
public:
    explicit LogoTile(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("maintenanceLogo"));
        setFixedSize(96, 96);
        // A missing asset leaves the pixmap null, and paintEvent chooses by that alone between
        // logo and letter.
        if (QFile::exists(QStringLiteral(":/assets/logo_light_nobg.png"))) {
            _logo.load(QStringLiteral(":/assets/logo_light_nobg.png"));
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMaintenanceNavy);
        painter.drawRoundedRect(rect(), 22, 22);
        if (!_logo.isNull()) {
            // The inset of 14 leaves 96 - 28 = 68 pixels each way, and the pixmap is scaled to
            // fill that square.
            painter.drawPixmap(rect().adjusted(14, 14, -14, -14), _logo);
            return;
        }
        QFont font = painter.font();
        font.setPixelSize(44);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Q"));
    }

private:
    QPixmap _logo;
};

} // namespace

// ---- MaintenanceModeScreen ----

MaintenanceModeScreen::MaintenanceModeScreen(MaintenanceModeService &service, QWidget *parent)
    : QWidget(parent), _service(&service) {
    setObjectName(QStringLiteral("maintenanceModeScreen"));
    // A plain QWidget paints its palette's window colour only with this switched on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::AppColors::surfaceMuted));
    setPalette(pal);

    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea(this);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *centring = new QHBoxLayout(content);
    auto *column = new QWidget(content);
    // The column takes the width up to 520; beyond that the stretches on both sides share the rest
    // and keep it centred.
    column->setMaximumWidth(520);
    centring->addStretch();
    centring->addWidget(column, 1);
    centring->addStretch();
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    layout->addStretch();
    auto *logo = new LogoTile(column);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    _title = maintenanceLabel(QStringLiteral("maintenanceTitle"), 20, true, column);
    layout->addWidget(_title);
    _message = maintenanceLabel(QStringLiteral("maintenanceMessage"), 12, false, column);
    layout->addWidget(_message);
    _badge = maintenanceLabel(QStringLiteral("maintenanceBadge"), 10, true, column);
    _badge->setWordWrap(false);
    layout->addWidget(_badge, 0, Qt::AlignHCenter);
    _adminButton = new QPushButton(column);
    _adminButton->setObjectName(QStringLiteral("maintenanceAdminButton"));
    _adminButton->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(_adminButton, "text");
    layout->addWidget(_adminButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    scroll->setWidget(content);

    connect(_adminButton, &QPushButton::clicked, this, [this] { openBypassDialog(); });
    // The constructor sets no texts. They are filled on the first show, and this connection keeps
    // them current afterwards.
    connect(&service, &MaintenanceModeService::changed, this, [this] { updateTexts(); });
}

void MaintenanceModeScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateTexts();
}

void MaintenanceModeScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        updateTexts();
    }
}

// Safe to call repeatedly, as it only overwrites texts; show, language change and service change
// all end here.
void MaintenanceModeScreen::updateTexts() {
    const AppLocalizations &texts = AppLocalizations::of(this);
    const AppMaintenanceState state = _service ? _service->state() : AppMaintenanceState{};
    const QString title = state.title.trimmed();
    const QString message = state.message.trimmed();
    // The text is trimmed before the test, so a title of blanks only also gives way to the
    // default.
    _title->setText(title.isEmpty() ? texts.text(QStringLiteral("maintenanceDefaultTitle")) : title);
    _message->setText(message.isEmpty() ? texts.text(QStringLiteral("maintenanceDefaultMessage")) : message);
    // The badge follows readiness alone: it reads as loading while the service is missing or not
    // ready, whatever title and message say.
    const bool ready = _service && _service->isReady();
    _badge->setText(QStringLiteral("⟳  ") + texts.text(ready ? QStringLiteral("maintenanceBadgeActive")
                                                             : QStringLiteral("maintenanceBadgeLoading")));
    _adminButton->setText(texts.text(QStringLiteral("maintenanceOpenAdminAccess")));
}

// Returns as soon as the dialog is open, without waiting for an answer. The result is the overlay,
// or null when the service is gone.
QWidget *MaintenanceModeScreen::openBypassDialog() {
    if (!_service) {
        return nullptr;
    }
    const AppLocalizations &texts = AppLocalizations::of(this);
    auto *body = new QWidget;
    auto *layout = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    auto *text = new QLabel(texts.text(QStringLiteral("maintenanceBypassText")), body);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *fieldLabel = new QLabel(texts.text(QStringLiteral("maintenanceCodeLabel")), body);
    layout->addWidget(fieldLabel);
    auto *field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("maintenanceCodeField"));
    fieldLabel->setBuddy(field);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(6);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
    // Every length from none to six digits counts as acceptable. That matters for the Enter key,
    // since QLineEdit emits returnPressed only for acceptable input: "123" is submitted too, and
    // the dialog state has to judge it.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field));
    layout->addWidget(field);
    auto *error = new QLabel(body);
    error->setObjectName(QStringLiteral("maintenanceCodeError"));
    error->setWordWrap(true);
    // The line is kept free from the start, so the dialog keeps its size when an error shows.
    error->setMinimumHeight(error->fontMetrics().lineSpacing() * 2);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(error);

    auto *cancel = new QPushButton(texts.text(QStringLiteral("maintenanceCancel")));
    cancel->setObjectName(QStringLiteral("maintenanceCancelButton"));
    theme::AppTheme::setRole(cancel, "mutedText");
    auto *unlock = widgets::AppPopup::makePrimaryButton(texts.text(QStringLiteral("maintenanceUnlock")));
    unlock->setObjectName(QStringLiteral("maintenanceUnlockButton"));
    auto *dialog = new widgets::AppDialog(texts.text(QStringLiteral("maintenanceBypassTitle")),
                                          QStringLiteral("lock_outline"), std::nullopt, body, {cancel, unlock});
    auto *overlay = new widgets::DialogOverlay(this, dialog, false);
    overlay->setObjectName(QStringLiteral("maintenanceBypassDialog"));
    // Owned by the overlay, so the state lives as long as the connections below, which also have
    // the overlay as their context.
    auto *state = new MaintenanceBypassDialogState(*_service, texts, overlay);
    const QString unlockLabel = unlock->text();
    // While it checks, the button shows an ellipsis but keeps its name.
    unlock->setAccessibleName(unlockLabel);
    QPointer<widgets::DialogOverlay> guard(overlay);
    // Copies the pointers, not their values, so busy and errorText are read afresh at each change.
    // Both buttons are locked during a check, so the dialog cannot be cancelled halfway through it
    // with the button.
    const auto refresh = [=] {
        cancel->setEnabled(!state->busy());
        unlock->setEnabled(!state->busy());
        unlock->setText(state->busy() ? QStringLiteral("…") : unlockLabel);
        error->setText(state->errorText());
    };
    connect(state, &MaintenanceBypassDialogState::changed, overlay, refresh);
    connect(cancel, &QPushButton::clicked, overlay, [guard] {
        if (guard) {
            // Cancelling closes with an empty value and unlocking with true, which lets a reader
            // of the result tell them apart.
            guard->closeWith(QVariant());
        }
    });
    connect(state, &MaintenanceBypassDialogState::unlocked, overlay, [guard] {
        if (guard) {
            guard->closeWith(true);
        }
    });
    const auto submit = [state, field] {
        // Disabling the button is not enough, because Enter in the field also leads here; without
        // this test a second check could start beside the first.
        if (!state->busy()) {
            fireAndForget(state->submit(field->text()), QStringLiteral("MaintenanceMode"),
                          QStringLiteral("bypass code"));
        }
    };
    connect(unlock, &QPushButton::clicked, overlay, submit);
    connect(field, &QLineEdit::returnPressed, overlay, submit);
    overlay->open();
    // Focus is set after opening, so that typing goes straight into the code field.
    field->setFocus();
    return overlay;
}

// ---- MaintenanceGate ----

MaintenanceGate::MaintenanceGate(MaintenanceModeService &service, QWidget *child, QWidget *parent)
    : QWidget(parent), _service(&service), _stack(new QStackedLayout(this)), _child(child) {
    setObjectName(QStringLiteral("maintenanceGate"));
    _stack->setContentsMargins(0, 0, 0, 0);
    _loading = new QWidget(this);
    _loading->setObjectName(QStringLiteral("maintenanceLoading"));
    auto *loadingLayout = new QVBoxLayout(_loading);
    auto *spinner = new QProgressBar(_loading);
    // A range of zero to zero makes the bar run as a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    spinner->setTextVisible(false);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(_loading);
    if (child) {
        _stack->addWidget(child);
    }
    connect(&service, &MaintenanceModeService::changed, this, &MaintenanceGate::update);
    // The service may have been ready before the gate connected, in which case no signal would
    // come to choose the first page.
    update();
}

// Follows the same order of tests as update, but reads the service instead of the page on show.
// The two have to be changed together.
QString MaintenanceGate::outcome() const {
    if (!_service || !_service->isReady()) {
        return QStringLiteral("loading");
    }
    return _service->blocksApplication() ? QStringLiteral("maintenance") : QStringLiteral("application");
}

// Hides QWidget::update, so calling update() on a gate picks the page and does not ask for a
// repaint.
void MaintenanceGate::update() {
    // Readiness is tested first, since the blocking answer is not used before then. A notice that
    // already exists stays in the stack and is used again later.
    if (!_service || !_service->isReady()) {
        _stack->setCurrentWidget(_loading);
        return;
    }
    if (!_service->blocksApplication()) {
        if (_screen) {
            _stack->removeWidget(_screen);
            // Deletion waits for the event loop, because this can run inside a signal that began
            // in the notice's own widgets. Clearing the pointer makes the next maintenance build a
            // new notice.
            _screen->deleteLater();
            _screen = nullptr;
        }
        if (_child) {
            _stack->setCurrentWidget(_child);
        }
        return;
    }
    // The page stays under the notice, hidden and out of reach, so that what was typed on it is
    // still there when maintenance ends or the session is unlocked.
    if (_child) {
        // Focus is released before the switch, so that keys do not go on reaching a field on the
        // page that is about to be hidden.
        widgets::releaseFocusWithin(_child);
    }
    // Further changes during the same maintenance reuse the notice, which updates its own texts
    // through its connection to the service.
    if (!_screen) {
        _screen = new MaintenanceModeScreen(*_service, this);
        _stack->addWidget(_screen);
    }
    _stack->setCurrentWidget(_screen);
}

} // namespace quorvel
