/*
 * Carries a password reset through its three requests: send a code for an identifier, verify the
 * code, set the new password and sign out. Each step checks its input first and answers bad input
 * with a notice; otherwise it hands a coroutine to runRequest(), which sets busy around it and
 * turns a failure into a notice. sendCode() has to succeed first, since the other two need the
 * request id it stores. A lifetime token taken per request lets late answers be dropped after
 * dispose(), and a one-second timer counts down to the next resend.
 */
#include "screens/auth/password_reset_code_state.h"

#include "generated_l10n/app_localizations.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/shown_error_text.h"
#include "widgets/kit_environment.h"

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

// The active language's texts, as the page that shows the state has them.
const AppLocalizations &activeCodeTexts() {
    return lookupAppLocalizations(
        AppLocale{widgets::KitEnvironment::isEnglish() ? QStringLiteral("en") : QStringLiteral("de"), {}});
}

} // namespace

// Only references are kept: both services and the clock must outlive this object, whose destructor
// may still cancel a timer on the clock.
PasswordResetCodeScreenState::PasswordResetCodeScreenState(PasswordResetService &reset, AuthService &auth, Clock &clock,
                                                           QObject *parent)
    : QObject(parent), _reset(reset), _auth(auth), _clock(clock) {}

PasswordResetCodeScreenState::~PasswordResetCodeScreenState() {
    dispose();
}

// Runs more than once, from the page's closing, its destructor and the one above. exchange()
// leaves 0 behind, so a timer is not cancelled twice.
void PasswordResetCodeScreenState::dispose() {
    _disposed = true;
    _lifetime.invalidate();
    if (_resendTimer) {
        _clock.cancelTimer(std::exchange(_resendTimer, 0));
    }
}

QString PasswordResetCodeScreenState::text(const char *key) const {
    return (_texts ? *_texts : activeCodeTexts()).text(QString::fromLatin1(key));
}

// Emits even when the value stays the same. verifyCode() relies on the signal: it moves to step 2
// without one, and the setBusy(false) at the end of runRequest() gets the new step drawn.
void PasswordResetCodeScreenState::setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

void PasswordResetCodeScreenState::showError(std::exception_ptr error) {
    // The server's words (German on the local backend) are for the log; the user reads the text
    // of its code, or the kit's friendly text of a failure without an answer.
    QString code;
    // An exception_ptr can only be examined by rethrowing it. Anything but an AppException leaves
    // the code empty, which matches no entry below.
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        code = e.code();
    } catch (...) {
    }
    static const std::pair<const char *, const char *> texts[] = {
        {"RATE_LIMITED", "passwordResetWait"},
        {"INVALID_CODE", "passwordResetCodeRefused"},
        {"RESET_EXPIRED", "passwordResetCodeRefused"},
        {"TOO_MANY_ATTEMPTS", "passwordResetTooManyAttempts"},
        {"PASSWORD_TOO_SHORT", "passwordResetTooShort"},
        {"IDENTIFIER_REQUIRED", "passwordResetInvalidIdentifier"},
        {"IDENTIFIER_INVALID", "passwordResetInvalidIdentifier"},
    };
    for (const auto &[known, key] : texts) {
        if (code == QLatin1String(known)) {
            emit notice(NoticeKind::error, text(key));
            return;
        }
    }
    // Reached by an unlisted code or by another kind of exception: the detail goes to the log, the
    // user reads the general text.
    appLog(QStringLiteral("[PasswordResetCodeScreen] step failed: ") + shownErrorText(error));
    emit notice(NoticeKind::error, text("passwordResetFailed"));
}

// Taken by value on purpose: a coroutine lambda reads its captures from the function object, so
// request has to stay in this frame until the awaited work is done.
QCoro::Task<void> PasswordResetCodeScreenState::runRequest(std::function<QCoro::Task<void>()> request) {
    const LifetimeGuard::Token alive = _lifetime.token();
    setBusy(true);
    auto running = guardedFailure(alive, request());
    // A null pointer means success.
    if (const std::exception_ptr failure = co_await running) {
        showError(failure);
    }
    setBusy(false);
}

QCoro::Task<void> PasswordResetCodeScreenState::sendCode() {
    const QString trimmed = identifier.trimmed();
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    if (trimmed.isEmpty() || !(trimmed.contains(u'@') || trimmed.contains(digit))) {
        emit notice(NoticeKind::error, text("passwordResetInvalidIdentifier"));
        co_return;
    }
    std::function<QCoro::Task<void>()> request = [this, trimmed, alive = _lifetime.token()]() -> QCoro::Task<void> {
        auto sending = guarded(alive, _reset.sendPasswordResetCode(trimmed));
        const PasswordResetRequest answer = co_await sending;
        // Id, target and step are stored before startResendCooldown() emits changed, so the page
        // draws step 1 with its data complete.
        _requestId = answer.requestId;
        _maskedTarget = answer.maskedTarget;
        _step = 1;
        startResendCooldown(answer.retryAfterSeconds);
        emit notice(NoticeKind::success, text("passwordResetCodeSentMaybe"));
    };
    auto running = runRequest(std::move(request));
    co_await running;
}

void PasswordResetCodeScreenState::startResendCooldown(int seconds) {
    // An earlier countdown left running would take off seconds alongside the new one.
    if (_resendTimer) {
        _clock.cancelTimer(std::exchange(_resendTimer, 0));
    }
    _retryAfterSeconds = seconds;
    emit changed();
    _resendTimer = _clock.startTimer(1s, [this] { tick(); });
}

// Each tick starts the next one: from 3 the count goes to 2, 1 and then 0, where no new timer
// follows. A start value of 0 ends at the first tick.
void PasswordResetCodeScreenState::tick() {
    // This timer has fired, so its id is forgotten before anything else could try to cancel it.
    _resendTimer = 0;
    if (_disposed) {
        return;
    }
    if (_retryAfterSeconds <= 1) {
        _retryAfterSeconds = 0;
        emit changed();
        return;
    }
    --_retryAfterSeconds;
    emit changed();
    _resendTimer = _clock.startTimer(1s, [this] { tick(); });
}

QCoro::Task<void> PasswordResetCodeScreenState::verifyCode() {
    const QString trimmed = code.trimmed();
    bool isNumber = false;
    // Only the flag counts: "012345" passes, "12a456" does not. The code is sent as text, which
    // keeps its leading zeros.
    trimmed.toInt(&isNumber);
    if (trimmed.size() != 6 || !isNumber) {
        emit notice(NoticeKind::error, text("passwordResetInvalidCode"));
        co_return;
    }
    // The request below dereferences the id, so it must be present here.
    if (!_requestId) {
        emit notice(NoticeKind::error, text("passwordResetRequestMissing"));
        co_return;
    }
    std::function<QCoro::Task<void>()> request = [this, trimmed, id = *_requestId,
                                                  alive = _lifetime.token()]() -> QCoro::Task<void> {
        auto verifying = guarded(alive, _reset.verifyPasswordResetCode(trimmed, id));
        co_await verifying;
        _step = 2;
        emit notice(NoticeKind::success, text("passwordResetCodeVerified"));
    };
    auto running = runRequest(std::move(request));
    co_await running;
}

QCoro::Task<void> PasswordResetCodeScreenState::setNewPassword() {
    // The password is not trimmed; spaces count towards the eight characters.
    if (newPassword.size() < 8) {
        emit notice(NoticeKind::error, text("passwordResetTooShort"));
        co_return;
    }
    if (newPassword != confirmation) {
        emit notice(NoticeKind::error, text("passwordResetMismatch"));
        co_return;
    }
    if (!_requestId) {
        emit notice(NoticeKind::error, text("passwordResetRequestMissing"));
        co_return;
    }
    std::function<QCoro::Task<void>()> request = [this, password = newPassword, id = *_requestId,
                                                  alive = _lifetime.token()]() -> QCoro::Task<void> {
        // The session ends after a reset also when the screen closed meanwhile: the service
        // outlives the screen, the screen's own members are not touched after the await.
        AuthService &auth = _auth;
        // Not wrapped in guarded() like the requests of the other steps, so that the sign-out
        // still follows when the page closes meanwhile.
        auto completing = _reset.completePasswordReset(password, id);
        co_await completing;
        // The reset is done and its request used up; a failing sign-out must not offer a retry.
        try {
            auto signingOut = auth.logout();
            co_await signingOut;
        } catch (...) {
            appLog(QStringLiteral("[PasswordResetCodeScreen] sign-out after the reset failed: ") +
                   errorText(std::current_exception()));
        }
        // From here on signals of this object are emitted, so a closed page has to leave by the
        // exception first.
        throwIfGone(alive);
        emit notice(NoticeKind::success, text("passwordResetUpdated"));
        emit finished();
    };
    auto running = runRequest(std::move(request));
    co_await running;
}

} // namespace quorvel
