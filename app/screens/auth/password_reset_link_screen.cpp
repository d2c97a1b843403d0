#include "screens/auth/password_reset_link_screen.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/account_page_parts.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <supabase/errors.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kSpecialCharacters = QStringLiteral("!@#$%^&*()_+-=[]{};:,.<>?/\\|`~");

const AppLocalizations &germanLinkTexts() {
    return lookupAppLocalizations(AppLocale{QStringLiteral("de"), {}});
}

// The recovery and the authentication refusals carry a message meant for the user.
std::optional<QString> authErrorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecoveryAuthError &e) {
        return e.message();
    } catch (const supabase::BackendException &e) {
        if (e.source() == supabase::ErrorSource::Auth) {
            return e.message();
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

PasswordRequirements PasswordRequirements::of(const QString &password) {
    PasswordRequirements r;
    r.length = password.toUcs4().size() >= 8;
    for (const QChar c : password) {
        r.upper = r.upper || (c >= u'A' && c <= u'Z');
        r.lower = r.lower || (c >= u'a' && c <= u'z');
        r.digit = r.digit || (c >= u'0' && c <= u'9');
        r.special = r.special || kSpecialCharacters.contains(c);
    }
    return r;
}

ResetPasswordScreenState::ResetPasswordScreenState(Dependencies deps, std::optional<QString> recoveryUserId,
                                                   QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _recoveryUserId(std::move(recoveryUserId)) {}

ResetPasswordScreenState::~ResetPasswordScreenState() {
    dispose();
}

QString ResetPasswordScreenState::text(const char *key) const {
    return (_texts ? *_texts : germanLinkTexts()).text(QString::fromLatin1(key));
}

void ResetPasswordScreenState::setNewPassword(const QString &password) {
    _newPassword = password;
    _requirements = PasswordRequirements::of(password);
    emit changed();
}

void ResetPasswordScreenState::toggleShowPassword() {
    _showPassword = !_showPassword;
    emit changed();
}

void ResetPasswordScreenState::toggleShowConfirmation() {
    _showConfirmation = !_showConfirmation;
    emit changed();
}

bool ResetPasswordScreenState::hasRecoverySession() const {
    if (!_recoveryUserId || !_deps.backend) {
        return false;
    }
    const auto session = _deps.backend->currentSession();
    return session && session->userId() == *_recoveryUserId;
}

bool ResetPasswordScreenState::canSubmit() const {
    return !_busy && !_done && hasRecoverySession() && _requirements.neededMet();
}

QString ResetPasswordScreenState::errorBoxText() const {
    if (_errorText) {
        return *_errorText;
    }
    return !hasRecoverySession() && !_done ? text("resetPasswordNoToken") : QString();
}

QCoro::Task<void> ResetPasswordScreenState::resetPassword() {
    if (_busy || _done) {
        co_return;
    }
    _passwordFieldError = _newPassword.isEmpty() ? text("resetPasswordRequired") : QString();
    _confirmationFieldError = _confirmation.isEmpty()         ? text("resetPasswordConfirmationRequired")
                              : _confirmation != _newPassword ? text("passwordResetMismatch")
                                                              : QString();
    emit changed();
    if (!_passwordFieldError.isEmpty() || !_confirmationFieldError.isEmpty()) {
        co_return;
    }
    if (!_requirements.neededMet()) {
        emit errorNotice(text("resetPasswordNotMeetingRequirements"));
        co_return;
    }
    if (_newPassword.isEmpty() || _newPassword != _confirmation) {
        emit errorNotice(text("passwordResetMismatch"));
        co_return;
    }
    if (!hasRecoverySession()) {
        emit errorNotice(text("resetPasswordTokenNotFound"));
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _busy = true;
    _errorText.reset();
    emit changed();
    try {
        auto updating = guarded(alive, _deps.recovery->updatePassword(_newPassword, *_recoveryUserId));
        co_await updating;
        _done = true;
        emit changed();
        emit passwordChanged();
        co_return;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (const std::optional<QString> message = authErrorMessage(error)) {
            _errorText = text("resetPasswordErrorWith").arg(*message);
            emit errorNotice(*message);
        } else {
            _errorText = text("resetPasswordUnexpectedWith").arg(quorvel::errorText(error));
            emit errorNotice(text("resetPasswordUnexpected"));
        }
    }
    _busy = false;
    emit changed();
}

QCoro::Task<void> ResetPasswordScreenState::successAcknowledged() {
    _busy = false;
    auto returning = returnToLogin();
    co_await returning;
}

QCoro::Task<void> ResetPasswordScreenState::returnToLogin() {
    if (_busy) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _busy = true;
    emit changed();
    try {
        if (hasRecoverySession()) {
            _deps.auth->markIntentionalSignOut();
            auto signingOut = guarded(alive, _deps.backend->signOut(supabase::SignOutScope::Local));
            co_await signingOut;
        }
        if (_deps.openLogin) {
            _deps.openLogin();
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _busy = false;
        _errorText = text("resetPasswordUnexpected");
        emit changed();
    }
}

void ResetPasswordScreenState::back() {
    if (!_busy) {
        fireAndForget(returnToLogin(), QStringLiteral("ResetPasswordScreen"), QStringLiteral("back to login"));
    }
}

// ---- ResetPasswordScreen ----

namespace {

QLabel *linkLabel(QWidget *parent, const char *name, Qt::Alignment alignment = Qt::AlignLeft) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(alignment | Qt::AlignVCenter);
    l->setWordWrap(true);
    return l;
}

// An eye, open (the text shows) or struck through.
QIcon eyeIcon(bool open) {
    return widgets::icon(open ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                         QColor(theme::AppColors::iconMuted), 24);
}

// An open requirement: an empty grey circle.
QPixmap emptyCircle(int size) {
    return widgets::iconPixmap(QStringLiteral("radio_button_unchecked"), QColor(theme::AppColors::iconDisabled), size);
}

// A password field with its lock icon and an eye button that focus traversal skips.
QWidget *passwordRow(QWidget *parent, QLineEdit **edit, QPushButton **eye, const char *name) {
    auto *row = new QWidget(parent);
    auto *layout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
    *edit = new QLineEdit(row);
    (*edit)->setObjectName(QString::fromLatin1(name));
    (*edit)->setEchoMode(QLineEdit::Password);
    (*edit)->setMinimumHeight(44);
    (*edit)->addAction(widgets::icon(QStringLiteral("lock_outline"), QColor(theme::AppColors::mutedText)),
                       QLineEdit::LeadingPosition);
    *eye = new QPushButton(row);
    (*eye)->setObjectName(QString::fromLatin1(name) + QStringLiteral("Eye"));
    (*eye)->setFlat(true);
    (*eye)->setFocusPolicy(Qt::NoFocus);
    (*eye)->setFixedSize(40, 40);
    (*eye)->setCursor(Qt::PointingHandCursor);
    layout->addWidget(*edit, 1);
    layout->addWidget(*eye);
    return row;
}

} // namespace

ResetPasswordScreen::ResetPasswordScreen(ResetPasswordScreenState::Dependencies deps,
                                         std::optional<QString> recoveryUserId, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("resetPasswordScreen"));
    account_page::paintWhite(this);
    _state = new ResetPasswordScreenState(std::move(deps), std::move(recoveryUserId), this);

    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    _title = linkLabel(this, "resetPasswordBarTitle");
    outer->addWidget(_title);

    auto *scroll = widgets::plainScrollArea(this);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {24, 16, 24, 24});
    auto *form = new QWidget(content);
    form->setMinimumWidth(400);
    form->setMaximumWidth(440);
    auto *f = new QVBoxLayout(form);
    f->setSpacing(10);
    _icon = linkLabel(form, "resetPasswordIcon", Qt::AlignHCenter);
    _icon->setPixmap(widgets::iconPixmap(QStringLiteral("lock_outline"), QColor(theme::AppColors::infoText), 64));
    _heading = linkLabel(form, "resetPasswordHeading", Qt::AlignHCenter);
    _subtitle = linkLabel(form, "resetPasswordSubtitle", Qt::AlignHCenter);
    _errorBox = new QWidget(form);
    _errorBox->setObjectName(QStringLiteral("resetPasswordErrorBox"));
    auto *errorLayout = new QHBoxLayout(_errorBox);
    _errorIcon = new QLabel(_errorBox);
    _errorIcon->setPixmap(
        widgets::iconPixmap(QStringLiteral("error_outline"), QColor(theme::AppColors::dangerStrong), 22));
    _errorLabel = linkLabel(_errorBox, "resetPasswordErrorText");
    errorLayout->addWidget(_errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(_errorLabel, 1);
    _passwordLabel = linkLabel(form, "resetPasswordPasswordLabel");
    QWidget *passwordLine = passwordRow(form, &_password, &_passwordEye, "resetPasswordPassword");
    _passwordError = linkLabel(form, "resetPasswordPasswordError");
    _requirementsTitle = linkLabel(form, "resetPasswordRequirementsTitle");
    for (QWidget *w : std::initializer_list<QWidget *>{_icon, _heading, _subtitle, _errorBox, _passwordLabel,
                                                       passwordLine, _passwordError, _requirementsTitle}) {
        f->addWidget(w);
    }
    for (int i = 0; i < 5; ++i) {
        auto *row = new QWidget(form);
        auto *rowLayout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
        auto *icon = new QLabel(row);
        auto *text = linkLabel(row, "resetPasswordRequirement");
        text->setProperty("shellRole", QStringLiteral("resetPasswordRequirement"));
        text->setObjectName(QStringLiteral("resetPasswordRequirement%1").arg(i));
        rowLayout->addWidget(icon);
        rowLayout->addWidget(text, 1);
        if (i == 4) {
            _optionalNote = linkLabel(row, "resetPasswordOptional");
            rowLayout->addWidget(_optionalNote);
        }
        _requirementIcons << icon;
        _requirementTexts << text;
        f->addWidget(row);
    }
    _confirmationLabel = linkLabel(form, "resetPasswordConfirmationLabel");
    QWidget *confirmationLine = passwordRow(form, &_confirmation, &_confirmationEye, "resetPasswordConfirmation");
    _confirmationError = linkLabel(form, "resetPasswordConfirmationError");
    const account_page::BusyButton submit = account_page::busyButton(form, QStringLiteral("resetPasswordSubmit"));
    _submit = submit.button;
    _submitBusy = submit.busy;
    _backToLogin = account_page::flatTextButton(form, QStringLiteral("resetPasswordBackToLogin"));
    for (QWidget *w :
         std::initializer_list<QWidget *>{_confirmationLabel, confirmationLine, _confirmationError, _submit}) {
        f->addWidget(w);
    }
    f->addWidget(_backToLogin, 0, Qt::AlignHCenter);
    column->addWidget(form, 0, Qt::AlignHCenter);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(new widgets::KeyboardDismissRegion(scroll, this), 1);

    connect(_password, &QLineEdit::textChanged, _state, &ResetPasswordScreenState::setNewPassword);
    connect(_confirmation, &QLineEdit::textChanged, _state, &ResetPasswordScreenState::setConfirmation);
    connect(_passwordEye, &QPushButton::clicked, _state, &ResetPasswordScreenState::toggleShowPassword);
    connect(_confirmationEye, &QPushButton::clicked, _state, &ResetPasswordScreenState::toggleShowConfirmation);
    connect(_submit, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->resetPassword(), QStringLiteral("ResetPasswordScreen"), QStringLiteral("reset"));
    });
    connect(_backToLogin, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->returnToLogin(), QStringLiteral("ResetPasswordScreen"), QStringLiteral("back to login"));
    });
    connect(_state, &ResetPasswordScreenState::changed, this, &ResetPasswordScreen::updateView);
    connect(_state, &ResetPasswordScreenState::errorNotice, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &ResetPasswordScreenState::passwordChanged, this, &ResetPasswordScreen::showSuccessDialog);
    updateView();
}

ResetPasswordScreen::~ResetPasswordScreen() {
    _state->dispose();
}

const AppLocalizations &ResetPasswordScreen::texts() const {
    return account_page::textsOr(this, germanLinkTexts());
}

void ResetPasswordScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (account_page::textsMayHaveChanged(event)) {
        updateView();
    }
}

void ResetPasswordScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        _state->back(); // the screen is never left by going back; it leads to the sign-in
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ResetPasswordScreen::showSuccessDialog() {
    const AppLocalizations &t = texts();
    auto *body = new QLabel(t.text(QStringLiteral("resetPasswordChangedText")));
    body->setWordWrap(true);
    auto *ok = widgets::AppPopup::makePrimaryButton(t.text(QStringLiteral("resetPasswordOk")));
    ok->setObjectName(QStringLiteral("resetPasswordDialogOk"));
    auto *dialog = new widgets::AppDialog(t.text(QStringLiteral("resetPasswordChangedTitle")),
                                          QStringLiteral("check_circle_outline"), QColor(theme::AppColors::successMark),
                                          body, {ok});
    auto *overlay = new widgets::DialogOverlay(window(), dialog, false);
    overlay->setObjectName(QStringLiteral("resetPasswordDialog"));
    QPointer<ResetPasswordScreenState> state = _state;
    connect(ok, &QPushButton::clicked, overlay, [overlay, state] {
        overlay->closeWith(QVariant());
        if (state) {
            fireAndForget(state->successAcknowledged(), QStringLiteral("ResetPasswordScreen"),
                          QStringLiteral("after the change"));
        }
    });
    overlay->open();
}

void ResetPasswordScreen::updateView() {
    const AppLocalizations &t = texts();
    _state->setTexts(&t);
    const bool busy = _state->busy();
    _title->setText(t.text(QStringLiteral("passwordResetTitle")));
    _heading->setText(t.text(QStringLiteral("resetPasswordHeading")));
    _subtitle->setText(t.text(QStringLiteral("resetPasswordSubtitle")));
    const QString error = _state->errorBoxText();
    _errorBox->setVisible(!error.isEmpty());
    _errorLabel->setText(error);
    _passwordLabel->setText(t.text(QStringLiteral("passwordResetNewPassword")));
    _password->setPlaceholderText(t.text(QStringLiteral("resetPasswordMinLength")));
    _password->setEchoMode(_state->showPassword() ? QLineEdit::Normal : QLineEdit::Password);
    _password->setEnabled(!busy);
    _passwordEye->setIcon(eyeIcon(_state->showPassword()));
    // The field sits in a row beside its eye, away from its label: named here, not by a buddy.
    _password->setAccessibleName(_passwordLabel->text());
    _passwordEye->setAccessibleName(widgets::kitText("kitShowPassword"));
    _passwordError->setText(_state->passwordFieldError());
    _passwordError->setVisible(!_state->passwordFieldError().isEmpty());
    _requirementsTitle->setText(t.text(QStringLiteral("resetPasswordRequirements")));
    const PasswordRequirements &r = _state->requirements();
    const bool met[] = {r.length, r.upper, r.lower, r.digit, r.special};
    static const char *const keys[] = {"resetPasswordMinLength", "resetPasswordUpper", "resetPasswordLower",
                                       "resetPasswordDigit", "resetPasswordSpecial"};
    for (int i = 0; i < 5; ++i) {
        const QColor colour = QColor(met[i] ? theme::AppColors::successMark : theme::AppColors::accentGrey);
        _requirementIcons[i]->setPixmap(met[i] ? widgets::iconPixmap(QStringLiteral("check_circle_outline"), colour, 18)
                                               : emptyCircle(18));
        _requirementTexts[i]->setText(t.text(QString::fromLatin1(keys[i])));
        theme::AppTheme::setStyleProperty(_requirementTexts[i], "fulfilled", met[i]);
    }
    _optionalNote->setText(t.text(QStringLiteral("resetPasswordOptional")));
    _confirmationLabel->setText(t.text(QStringLiteral("resetPasswordConfirmLabel")));
    _confirmation->setPlaceholderText(t.text(QStringLiteral("resetPasswordConfirmHint")));
    _confirmation->setEchoMode(_state->showConfirmation() ? QLineEdit::Normal : QLineEdit::Password);
    _confirmation->setEnabled(!busy);
    _confirmationEye->setIcon(eyeIcon(_state->showConfirmation()));
    _confirmation->setAccessibleName(_confirmationLabel->text());
    _confirmationEye->setAccessibleName(widgets::kitText("kitShowPassword"));
    _confirmationError->setText(_state->confirmationFieldError());
    _confirmationError->setVisible(!_state->confirmationFieldError().isEmpty());
    _submit->setEnabled(_state->canSubmit());
    const bool spinning = busy && !_state->done();
    _submit->setText(spinning ? QString() : t.text(QStringLiteral("passwordResetTitle")));
    _submitBusy->setVisible(spinning);
    _backToLogin->setText(t.text(QStringLiteral("resetPasswordBackToLogin")));
    _backToLogin->setEnabled(!busy);
}

} // namespace quorvel
