/*
 * Runs the password change of a recovery session and the return to the sign-in. Setters store the
 * input, and resetPassword() checks it in order: fields, requirements, session, then the backend
 * call. Views follow through changed(), while errorNotice() and passwordChanged() report single
 * events. _busy locks out overlapping actions and stays set after a successful change until
 * successAcknowledged() releases it and starts returnToLogin().
 */
#include "screens/auth/password_reset_link_state.h"

#include "generated_l10n/app_localizations.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

namespace quorvel {

namespace {

const QString kSpecialCharacters = QStringLiteral("!@#$%^&*()_+-=[]{};:,.<>?/\\|`~");

// Fallback for text() as long as setTexts() has supplied no texts.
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
        // Backend errors from any other source fall through to nullopt, so the caller shows its
        // general message instead.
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
    // Counts code points, not UTF-16 units: seven letters and one emoji are nine QChars but eight
    // code points, which is just enough. "Abcdefg1" meets all needed rules with special still
    // false.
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
    // A session of another user doesn't count, so the new password can't be set from an unrelated
    // sign-in.
    return session && session->userId() == *_recoveryUserId;
}

bool ResetPasswordScreenState::canSubmit() const {
    return !_busy && !_done && hasRecoverySession() && _requirements.neededMet();
}

QString ResetPasswordScreenState::errorBoxText() const {
    if (_errorText) {
        return *_errorText;
    }
    // After the change the notice stays away, because returnToLogin() ends the session and its
    // absence is then expected.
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
    // Emitted before the early return so that new field messages appear and those of the previous
    // attempt disappear.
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
        // _busy stays true here, so back() does nothing while the success dialog is open.
        _done = true;
        emit changed();
        emit passwordChanged();
        co_return;
    } catch (const CancelledException &) {
        // Rethrown ahead of the general handler, which would otherwise report the cancellation as
        // a failed change and go on using this object.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (const std::optional<QString> message = authErrorMessage(error)) {
            _errorText = text("resetPasswordErrorWith").arg(*message);
            emit errorNotice(*message);
        } else {
            // The box keeps the error's details, while the notice carries only the general text.
            _errorText = text("resetPasswordUnexpectedWith").arg(quorvel::errorText(error));
            emit errorNotice(text("resetPasswordUnexpected"));
        }
    }
    _busy = false;
    emit changed();
}

QCoro::Task<void> ResetPasswordScreenState::successAcknowledged() {
    // Still set from resetPassword(); without the reset returnToLogin() would return at once.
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
            // Marked before the sign-out starts, so the mark is already in place when the session
            // ends.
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
        // Releases the lock so that the user can try the way back again; on success it stays set.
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

} // namespace quorvel
