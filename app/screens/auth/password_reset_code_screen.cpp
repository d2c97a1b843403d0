/*
 * Builds the page on which a forgotten password is replaced in three steps, and draws it from a
 * PasswordResetCodeScreenState that holds the input and makes the requests. Typing goes straight
 * into the state's fields, and the main button starts the request of the current step. The state
 * answers with changed, on which updateView() sets the texts and shows only that step's fields,
 * with notice, which becomes a snack bar, and with finished, which closes the page. The state is
 * disposed before closeRequested() goes out, so a late answer cannot alter a page that is leaving.
 */
#include "screens/auth/password_reset_code_screen.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/account_page_parts.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// The active language's texts: the screen may be built inside another page before it reaches a
// window that has texts installed, and must not fall back to German then.
const AppLocalizations &activeTexts() {
    // isEnglish() is a yes or no, so whatever is not English ends up with the German texts.
    return lookupAppLocalizations(
        AppLocale{widgets::KitEnvironment::isEnglish() ? QStringLiteral("en") : QStringLiteral("de"), {}});
}

} // namespace

// ---- PasswordResetCodeScreen ----

namespace {

// One look for the four inputs of the form. Echo mode, length limit and input hints are left to
// the caller, since they differ from field to field.
QLineEdit *field(QWidget *parent, const char *name) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumHeight(44);
    return edit;
}

// Word wrap lets a long translation grow downwards instead of pushing against the form's 420 px
// limit.
QLabel *centred(QWidget *parent, const char *name) {
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Delegates with the system clock; the other constructor takes the clock that the resend countdown
// runs on.
PasswordResetCodeScreen::PasswordResetCodeScreen(PasswordResetService &reset, AuthService &auth, QWidget *parent)
    : PasswordResetCodeScreen(reset, auth, Clock::system(), parent) {}

PasswordResetCodeScreen::PasswordResetCodeScreen(PasswordResetService &reset, AuthService &auth, Clock &clock,
                                                 QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("passwordResetCodeScreen"));
    account_page::paintWhite(this);
    // As a child of the page the state is deleted with it. It has to exist before the connections
    // and updateView() below use it.
    _state = new PasswordResetCodeScreenState(reset, auth, clock, this);

    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("passwordResetBar"));
    bar->setFixedHeight(56);
    auto *barLayout = widgets::newLayout<QHBoxLayout>(bar, {8, 0, 8, 0});
    _back = new QPushButton(bar);
    _back->setObjectName(QStringLiteral("passwordResetBack"));
    _back->setIcon(widgets::icon(QStringLiteral("arrow_back"), QColor(theme::AppColors::infoText)));
    _back->setFlat(true);
    _back->setFixedSize(40, 40);
    _back->setToolTip(widgets::kitText("kitBack"));
    _back->setCursor(Qt::PointingHandCursor);
    _title = centred(bar, "passwordResetBarTitle");
    barLayout->addWidget(_back);
    barLayout->addWidget(_title, 1);
    // Mirrors the 40 px of the back button, so the title sits in the middle of the whole bar and
    // not just of the space beside the button.
    barLayout->addSpacing(40);
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea(this);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {24, 24, 24, 24}, 14);
    // This stretch and the one after the form share the spare height, which keeps the form
    // vertically centred in a tall window.
    column->addStretch();
    auto *form = new QWidget(content);
    form->setMinimumWidth(400);
    form->setMaximumWidth(420);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setSpacing(12);
    _icon = centred(form, "passwordResetIcon");
    _icon->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::infoText), 72));
    _heading = centred(form, "passwordResetHeading");
    _stepLine = centred(form, "passwordResetStepLine");
    _stepTitle = centred(form, "passwordResetStepTitle");
    _sentText = centred(form, "passwordResetSentText");
    _identifierLabel = new QLabel(form);
    _identifierLabel->setObjectName(QStringLiteral("passwordResetIdentifierLabel"));
    _identifier = field(form, "passwordResetIdentifier");
    _identifierLabel->setBuddy(_identifier);
    _identifier->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _code = field(form, "passwordResetCode");
    // Matches verifyCode(), which accepts exactly six characters.
    _code->setMaxLength(6);
    // The hint only shapes an on-screen keyboard; letters can still be typed or pasted, so
    // verifyCode() checks the digits itself.
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _newPassword = field(form, "passwordResetNewPassword");
    _newPassword->setEchoMode(QLineEdit::Password);
    _confirmation = field(form, "passwordResetConfirmation");
    _confirmation->setEchoMode(QLineEdit::Password);
    const account_page::BusyButton main =
        account_page::busyButton(form, QStringLiteral("passwordResetMainButton"), QStringLiteral("passwordResetBusy"));
    _main = main.button;
    _mainBusy = main.busy;
    _resend = account_page::flatTextButton(form, QStringLiteral("passwordResetResend"));
    // The widgets of all three steps share one layout. Hidden ones take no room in it, so
    // updateView() switches steps by visibility alone and the typed text survives the switch.
    for (QWidget *w :
         std::initializer_list<QWidget *>{_icon, _heading, _stepLine, _stepTitle, _sentText, _identifierLabel,
                                          _identifier, _code, _newPassword, _confirmation, _main}) {
        formLayout->addWidget(w);
    }
    // Added apart from the loop so that it keeps its own width instead of stretching across the
    // form.
    formLayout->addWidget(_resend, 0, Qt::AlignHCenter);
    column->addWidget(form, 0, Qt::AlignHCenter);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(new widgets::KeyboardDismissRegion(scroll, this), 1);

    // The state's fields are plain strings that emit nothing, so typing causes no updateView();
    // the state reads them when a step is started.
    connect(_identifier, &QLineEdit::textChanged, this, [this](const QString &t) { _state->identifier = t; });
    connect(_code, &QLineEdit::textChanged, this, [this](const QString &t) { _state->code = t; });
    connect(_newPassword, &QLineEdit::textChanged, this, [this](const QString &t) { _state->newPassword = t; });
    connect(_confirmation, &QLineEdit::textChanged, this, [this](const QString &t) { _state->confirmation = t; });
    connect(_main, &QPushButton::clicked, this, [this] {
        // The step is read at the click, so one button serves the whole reset: 0 sends the code, 1
        // verifies it, 2 sets the password.
        switch (_state->step()) {
        case 0:
            fireAndForget(_state->sendCode(), QStringLiteral("PasswordResetCodeScreen"), QStringLiteral("send code"));
            break;
        case 1:
            fireAndForget(_state->verifyCode(), QStringLiteral("PasswordResetCodeScreen"), QStringLiteral("verify"));
            break;
        default:
            fireAndForget(_state->setNewPassword(), QStringLiteral("PasswordResetCodeScreen"),
                          QStringLiteral("set password"));
        }
    });
    // A resend is the same call as the first send: the identifier from step 0 is still in the
    // state although its field is hidden. The request id of the answer replaces the stored one.
    connect(_resend, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->sendCode(), QStringLiteral("PasswordResetCodeScreen"), QStringLiteral("resend"));
    });
    // Disposing first ends the lifetime token and the countdown before a listener takes the page
    // away.
    connect(_back, &QPushButton::clicked, this, [this] {
        _state->dispose();
        emit closeRequested();
    });
    connect(_state, &PasswordResetCodeScreenState::changed, this, &PasswordResetCodeScreen::updateView);
    connect(_state, &PasswordResetCodeScreenState::notice, this,
            [this](PasswordResetCodeScreenState::NoticeKind kind, const QString &message) {
                if (kind == PasswordResetCodeScreenState::NoticeKind::success) {
                    widgets::CustomSnackBar::showSuccess(this, message);
                } else {
                    widgets::CustomSnackBar::showError(this, message);
                }
            });
    // The same way out as the back button. The state emits its success notice just before
    // finished, so that the notice is shown while the page still stands.
    connect(_state, &PasswordResetCodeScreenState::finished, this, [this] {
        _state->dispose();
        emit closeRequested();
    });
    // Nothing has emitted changed yet. Without this call the page would stand without texts and
    // with the fields of all steps visible.
    updateView();
}

// Covers a page destroyed without the back button or finished. The state is still valid here,
// because Qt deletes the children after this body has run.
PasswordResetCodeScreen::~PasswordResetCodeScreen() {
    _state->dispose();
}

// Looked up on each call and not stored, so the next updateView() picks up a change of language.
const AppLocalizations &PasswordResetCodeScreen::texts() const {
    return account_page::textsOr(this, activeTexts());
}

void PasswordResetCodeScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (account_page::textsMayHaveChanged(event)) {
        updateView();
    }
}

// Sets everything from the state and keeps nothing between calls, so it may run at any time. It
// relies on step() being 0, 1 or 2, since the step indexes both arrays below.
void PasswordResetCodeScreen::updateView() {
    const AppLocalizations &t = texts();
    // The state keeps the pointer, not a copy; handing it over on each update makes later notices
    // follow the page's language.
    _state->setTexts(&t);
    const int step = _state->step();
    const bool busy = _state->busy();
    _title->setText(t.text(QStringLiteral("passwordResetTitle")));
    _heading->setText(t.text(QStringLiteral("passwordResetTitle")));
    // The state counts steps from 0, the reader from 1: step 0 is shown as 1.
    _stepLine->setText(t.text(QStringLiteral("passwordResetStepOf")).arg(step + 1));
    static const char *const titles[] = {"passwordResetStepIdentifier", "passwordResetStepCode",
                                         "passwordResetStepPassword"};
    static const char *const buttons[] = {"passwordResetSendCode", "passwordResetVerifyCode",
                                          "passwordResetSetPassword"};
    _stepTitle->setText(t.text(QString::fromLatin1(titles[step])));
    _identifierLabel->setText(t.text(QStringLiteral("passwordResetIdentifierLabel")));
    _identifier->setPlaceholderText(t.text(QStringLiteral("passwordResetIdentifierHint")));
    _code->setPlaceholderText(t.text(QStringLiteral("passwordResetCodeLabel")));
    _newPassword->setPlaceholderText(t.text(QStringLiteral("passwordResetNewPassword")));
    _confirmation->setPlaceholderText(t.text(QStringLiteral("passwordResetConfirmPassword")));
    // Without a masked target there is nothing to put into the sentence, so one that names no
    // destination is used.
    _sentText->setText(_state->maskedTarget().isEmpty()
                           ? t.text(QStringLiteral("passwordResetCodeSentMaybe"))
                           : t.text(QStringLiteral("passwordResetCodeSentTo")).arg(_state->maskedTarget()));
    _identifier->setVisible(step == 0);
    _identifierLabel->setVisible(step == 0);
    _sentText->setVisible(step == 1);
    _code->setVisible(step == 1);
    _resend->setVisible(step == 1);
    _newPassword->setVisible(step == 2);
    _confirmation->setVisible(step == 2);
    _main->setEnabled(!busy);
    _main->setText(busy ? QString() : t.text(QString::fromLatin1(buttons[step])));
    _mainBusy->setVisible(busy);
    // Resending needs both an idle state and a countdown at 0. With 12 seconds left the button is
    // disabled and its label carries the 12.
    _resend->setEnabled(_state->canResend());
    _resend->setText(_state->retryAfterSeconds() > 0
                         ? t.text(QStringLiteral("passwordResetResendIn")).arg(_state->retryAfterSeconds())
                         : t.text(QStringLiteral("passwordResetResend")));
}

} // namespace quorvel
