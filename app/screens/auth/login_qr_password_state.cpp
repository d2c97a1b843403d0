/*
 * Runs the password step after a QR sign-in without handling widgets itself: it asks the service
 * whether the step is needed, checks and submits the entered password, and signs out. The
 * coroutines share a checking flag and a saving flag that refuse overlapping work, and they report
 * through signals a page can follow. A lifetime token taken before the first wait tells a resumed
 * coroutine whether the object still exists.
 */
#include "screens/auth/login_qr_password_state.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QTimer>

namespace quorvel {

namespace {
const QString kQrPasswordStateTag = QStringLiteral("LoginQrPassword");
} // namespace

// "Passw0rd" passes with 8 characters, "passw0rd" lacks a capital, and "Ärger123" fails too
// because Ä lies outside A to Z. The length counts UTF-16 units, so an emoji can add two.
bool isAcceptableQrPassword(const QString &password) {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    for (const QChar c : password) {
        upper |= c >= u'A' && c <= u'Z';
        lower |= c >= u'a' && c <= u'z';
        digit |= c >= u'0' && c <= u'9';
    }
    return password.size() >= 8 && upper && lower && digit;
}

LoginQrPasswordState::LoginQrPasswordState(PasswordResetService &reset, AuthService &auth, QObject *parent)
    : QObject(parent), _reset(reset), _auth(auth) {}

// The flag is set before the timer fires, so repeated calls queue one check. With this as the
// timer's context, the check is dropped if the object is destroyed first. checkStatus() sets the
// same flag, so a check started directly uses up this request as well.
void LoginQrPasswordState::askStatusOnce() {
    if (!_statusAsked) {
        _statusAsked = true;
        QTimer::singleShot(
            0, this, [this] { fireAndForget(checkStatus(), kQrPasswordStateTag, QStringLiteral("status check")); });
    }
}

QCoro::Task<void> LoginQrPasswordState::checkStatus() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _statusAsked = true;
    _isCheckingStatus = true;
    _errorText.reset();
    emit changed();
    try {
        auto asking = guarded(alive, _reset.qrPasswordChangeRequired());
        const bool required = co_await asking;
        if (!required) {
            // The checking flag stays set on this path, so save() and toggleMode() keep refusing
            // while the page goes.
            emit done();
            co_return;
        }
        _isCheckingStatus = false;
    } catch (...) {
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[LoginQrPassword] status check failed: ") +
               quorvel::errorText(std::current_exception()));
        _isCheckingStatus = false;
        _errorText = widgets::kitText("qrPasswordStatusFailed");
    }
    emit changed();
}

// Both texts are taken by value because the coroutine frame must own them across the wait.
QCoro::Task<void> LoginQrPasswordState::save(QString password, QString repeat) {
    if (_isSaving || _isCheckingStatus) {
        co_return;
    }
    if (_useExistingPassword) {
        const QString passwordError = password.isEmpty() ? widgets::kitText("qrPasswordEmpty") : QString();
        // An empty text means the field is fine, and the same emptiness decides below whether
        // saving goes on. The signal is sent for good input too, so earlier texts can be cleared.
        emit fieldErrors(passwordError, QString(), false);
        if (!passwordError.isEmpty()) {
            co_return;
        }
    } else {
        const QString passwordError = isAcceptableQrPassword(password) ? QString() : widgets::kitText("qrPasswordRule");
        const QString repeatError = repeat == password ? QString() : widgets::kitText("qrPasswordMismatch");
        // Both rules are tested before returning: "abc" with the repeat "abd" reports two errors
        // at once.
        emit fieldErrors(passwordError, repeatError, true);
        if (!passwordError.isEmpty() || !repeatError.isEmpty()) {
            co_return;
        }
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    const bool existing = _useExistingPassword;
    _isSaving = true;
    _errorText.reset();
    emit changed();
    try {
        auto saving = existing ? _reset.recoverQrPasswordChange(password) : _reset.completeQrPasswordChange(password);
        co_await saving;
        if (alive) {
            // Saving stays set: nothing can be pressed while the page goes.
            emit done();
        }
        co_return;
    } catch (...) {
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[LoginQrPassword] save failed: ") + quorvel::errorText(std::current_exception()));
    }
    _isSaving = false;
    _errorText = widgets::kitText(existing ? "qrPasswordConfirmFailed" : "qrPasswordSaveFailed");
    emit changed();
}

// Shares the saving flag with save(), so neither starts during the other. A running status check
// does not block it.
QCoro::Task<void> LoginQrPasswordState::logout() {
    if (_isSaving) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _isSaving = true;
    emit changed();
    // C++ forbids co_await inside a catch handler, so this flag carries a failure out to the
    // fallback below.
    bool signedOutHere = false;
    try {
        auto signingOut = _auth.logout();
        co_await signingOut;
        signedOutHere = true;
    } catch (...) {
        appLog(QStringLiteral("[LoginQrPassword] sign-out failed: ") + quorvel::errorText(std::current_exception()));
    }
    if (!signedOutHere) {
        try {
            auto discarding = _auth.discardInvalidIdentitySession();
            co_await discarding;
        } catch (...) {
            appLog(QStringLiteral("[LoginQrPassword] discarding the session failed: ") +
                   quorvel::errorText(std::current_exception()));
        }
    }
    if (alive) {
        emit signedOut();
    }
}

void LoginQrPasswordState::toggleMode() {
    if (_isSaving || _isCheckingStatus) {
        return;
    }
    _useExistingPassword = !_useExistingPassword;
    _errorText.reset();
    // The mode has already flipped here, so listeners to either signal read the new one.
    emit modeToggled();
    emit changed();
}

} // namespace quorvel
