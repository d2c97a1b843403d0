/*
 * Replaces a password in three ways: with a code sent to the user, after a QR sign-in, and through
 * a recovery link. The code reset runs in three calls joined by the request id that the first one
 * returns. The QR step changes the password, signs in with it and lets the server's password
 * status decide the outcome. The link path first turns the link into a session and a user id, and
 * the update then accepts only that user's session. Server-function calls of the first two paths
 * share call(), which puts a time limit on them.
 */
#include "services/accounts/password_reset_service.h"

#include "generated_l10n/app_localizations.h"
#include "services/accounts/session_mutation_scope.h"
#include "utils/app_log.h"
#include "utils/time_limit.h"

#include <QUrlQuery>

#include <supabase/errors.h>

namespace quorvel {

namespace {

const QString kReset = QStringLiteral("AuthService");

[[noreturn]] void failReset(const QString &message, const QString &code = {}) {
    throw AppException(message, code);
}

// Status 200 is not enough: "success" must be the boolean true. The text "true" or the number 1
// counts as a refusal.
bool succeeded(const EdgeFunctionResponse &response) {
    return response.status == 200 && response.data.is_object() && response.data.contains("success") &&
           response.data["success"].is_boolean() && response.data["success"].get<bool>();
}

// The error of a refusal: the body's "error", else the fallback, with the body's "code".
[[noreturn]] void failWithBodyError(const Json &body, const QString &fallback) {
    failReset(bodyText(body, "error").value_or(fallback), bodyText(body, "code").value_or(QString()));
}

// The code a failed reset step carries for the screen: the server's code, "RATE_LIMITED" for a
// refusal by status 429 without one; none for failures without an answer.
QString resetFailureCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        if (e.source() != supabase::ErrorSource::Functions) {
            return {};
        }
        if (!e.code().isEmpty()) {
            return e.code();
        }
        return e.httpStatus() == 429 ? QStringLiteral("RATE_LIMITED") : QString();
    } catch (const AppException &e) {
        return e.code();
    } catch (...) {
    }
    return {};
}

// No session gives an empty text, so callers need one emptiness test for both a missing session
// and a missing id.
QString resetSessionUserId(const std::optional<supabase::Session> &session) {
    return session ? session->userId().trimmed() : QString();
}

std::optional<QString> jsonTextForm(const Json &body, const char *key) {
    if (!body.is_object() || !body.contains(key) || body[key].is_null()) {
        return std::nullopt;
    }
    // Values that are not texts are accepted in their JSON form, so a request id sent as the
    // number 42 becomes "42".
    const Json &value = body[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace

PasswordResetService::PasswordResetService(AccountsBackend &backend, AuthService &auth, PreferencesStore &preferences,
                                           Clock &clock)
    : _backend(backend), _auth(auth), _prefs(preferences), _clock(clock) {}

QCoro::Task<EdgeFunctionResponse> PasswordResetService::call(QString name, Json body, std::chrono::milliseconds limit) {
    auto calling = _backend.invokeFunction(name, body);
    // The task is moved into the limiter, which from here on is the one to wait for; the clock
    // passed in is the service's own.
    auto limited = withTimeLimit(std::move(calling), limit, _clock, kReset);
    EdgeFunctionResponse response = co_await limited;
    co_return response;
}

// ---- reset by code ----

QCoro::Task<PasswordResetRequest> PasswordResetService::sendPasswordResetCode(QString identifier) {
    const QString trimmed = identifier.trimmed();
    if (trimmed.isEmpty()) {
        failReset(activeText("serviceResetTargetRequired"));
    }
    // Refusals thrown inside this block are caught by its own handler too. They come out with the
    // wrapping message, while resetFailureCode carries their code over, so the screen sees one
    // form for refusals and transport errors alike.
    try {
        auto calling = call(QStringLiteral("start-password-reset"), Json{{"identifier", trimmed}}, resetCallLimit);
        const EdgeFunctionResponse response = co_await calling;
        const Json &body = response.data;
        if (response.status != 200) {
            failWithBodyError(body, activeText("serviceResetCodeNotSent"));
        }
        // Without a request id the later steps have nothing to refer to, so a 200 that lacks one
        // is a failure.
        const std::optional<QString> requestId = jsonTextForm(body, "requestId");
        if (!requestId || requestId->isEmpty()) {
            failReset(activeText("serviceResetInvalidAnswer"));
        }
        PasswordResetRequest request;
        request.requestId = *requestId;
        // A missing channel is guessed from what the user typed: "a@b" gives email, anything
        // without an @ gives sms.
        request.deliveryChannel =
            bodyText(body, "deliveryChannel")
                .value_or(trimmed.contains(u'@') ? QStringLiteral("email") : QStringLiteral("sms"));
        request.maskedTarget = bodyText(body, "maskedTarget").value_or(QString());
        // The body is known to be a map here, since a request id was found in it. A missing or
        // non-numeric wait becomes 60 seconds.
        request.retryAfterSeconds = body.contains("retryAfterSeconds") && body["retryAfterSeconds"].is_number()
                                        ? body["retryAfterSeconds"].get<int>()
                                        : 60;
        request.message = bodyText(body, "message");
        // A recovery link for this request opens the reset without asking which account it is.
        RecoveryRequestRecord([this]() -> PreferencesStore & { return _prefs; }, _clock)
            .noteRequested(trimmed.contains(u'@') ? trimmed : QString());
        co_return request;
    } catch (...) {
        failReset(activeText("serviceResetCodeNotSentBecause").arg(accountCallTextForm(std::current_exception())),
                  resetFailureCode(std::current_exception()));
    }
}

QCoro::Task<void> PasswordResetService::verifyPasswordResetCode(QString code, QString requestId) {
    const QString id = requestId.trimmed();
    const QString trimmedCode = code.trimmed();
    // Blank input is refused before any request, with a message of its own that does not pass
    // through the wrapping handler below.
    if (id.isEmpty() || trimmedCode.isEmpty()) {
        failReset(activeText("serviceResetCodeRequired"));
    }
    try {
        auto calling = call(QStringLiteral("verify-password-reset-code"),
                            Json{{"requestId", id}, {"code", trimmedCode}}, resetCallLimit);
        const EdgeFunctionResponse response = co_await calling;
        if (!succeeded(response)) {
            failWithBodyError(response.data, activeText("serviceResetCodeInvalid"));
        }
    } catch (...) {
        failReset(activeText("serviceResetCodeInvalidBecause").arg(accountCallTextForm(std::current_exception())),
                  resetFailureCode(std::current_exception()));
    }
}

QCoro::Task<void> PasswordResetService::completePasswordReset(QString newPassword, QString requestId) {
    const QString id = requestId.trimmed();
    // The request id is trimmed but the password is not, as spaces may belong to it. A password
    // made of spaces alone therefore passes this test.
    if (id.isEmpty() || newPassword.isEmpty()) {
        failReset(activeText("serviceResetPasswordRequired"));
    }
    try {
        auto calling = call(QStringLiteral("complete-password-reset"),
                            Json{{"requestId", id}, {"newPassword", newPassword}}, resetCallLimit);
        const EdgeFunctionResponse response = co_await calling;
        const Json &body = response.data;
        // Three outcomes: a 200 with success true returns, a 200 without a map or without success
        // is a failed update, and any other status is reported with the body's error.
        if (response.status == 200) {
            if (!body.is_object()) {
                failReset(QStringLiteral("Password update was not confirmed"));
            }
            if (!succeeded(response)) {
                failWithBodyError(body, QStringLiteral("Password update failed"));
            }
            co_return;
        }
        failWithBodyError(body, QStringLiteral("Unknown error"));
    } catch (...) {
        failReset(activeText("serviceResetPasswordNotSet").arg(accountCallTextForm(std::current_exception())),
                  resetFailureCode(std::current_exception()));
    }
}

// ---- the password step after a QR sign-in ----

QCoro::Task<bool> PasswordResetService::qrPasswordChangeRequired() {
    auto calling = call(QStringLiteral("login-qr-code"), Json{{"action", "passwordStatus"}}, qrCallLimit);
    const EdgeFunctionResponse response = co_await calling;
    // A body that is not a map is replaced by an empty one, so it fails the success test and ends
    // in PASSWORD_STATUS_FAILED.
    const Json body = response.data.is_object() ? response.data : Json::object();
    if (!succeeded({response.status, body})) {
        const QString code = bodyText(body, "code").value_or(QStringLiteral("PASSWORD_STATUS_FAILED"));
        failReset(code, code);
    }
    // Within a successful answer, a missing or non-boolean flag reads as no change required.
    co_return body.contains("requiresPasswordChange") && body["requiresPasswordChange"].is_boolean() &&
        body["requiresPasswordChange"].get<bool>();
}

// For a password that is not set yet: the server is asked to set it, then the sign-in with it
// follows.
QCoro::Task<void> PasswordResetService::completeQrPasswordChange(QString password) {
    return finishQrPasswordChange(QStringLiteral("setPassword"), password);
}

// For a password that already works: the sign-in comes first, then the server is told that the
// change is complete.
QCoro::Task<void> PasswordResetService::recoverQrPasswordChange(QString password) {
    return finishQrPasswordChange(QStringLiteral("passwordCompleted"), password);
}

// The session must belong to userId, which the caller has trimmed; otherwise the call ends in
// QR_ACCOUNT_MISMATCH.
QCoro::Task<void> PasswordResetService::signInWithChosenPassword(QString address, QString password, QString userId) {
    auto signingIn = _backend.signInWithPassword(address, password);
    auto limited = withTimeLimit(std::move(signingIn), qrCallLimit, _clock, kReset);
    const supabase::Session session = co_await limited;
    if (session.userId().trimmed() != userId) {
        // The chosen password opened another account: this device is signed out of it at once.
        if (_backend.currentSession()) {
            // The mark is set before the sign-out starts, so that it is already in place when the
            // session ends.
            _auth.markIntentionalSignOut();
            try {
                auto signingOut = _backend.signOut(supabase::SignOutScope::Local);
                co_await signingOut;
            } catch (...) {
                // A failed sign-out is only logged, so that the mismatch below remains the error
                // the caller sees.
                appLog(QStringLiteral("[AuthService] local sign-out failed: ") + errorText(std::current_exception()));
            }
        }
        failReset(QStringLiteral("QR_ACCOUNT_MISMATCH"), QStringLiteral("QR_ACCOUNT_MISMATCH"));
    }
}

// Settles who is signing in, runs the action and the sign-in in the order the action needs, then
// asks the server whether a change is still required. That last answer decides, not the action's
// own result.
QCoro::Task<void> PasswordResetService::finishQrPasswordChange(QString action, QString password) {
    const auto session = _backend.currentSession();
    // A preference stored with another type reads as empty, like a missing one, and leads to
    // QR_SESSION_MISSING instead of a type error.
    const auto stored = [this](const QString &key) {
        try {
            return _prefs.getString(key).value_or(QString()).trimmed();
        } catch (const PreferenceTypeError &) {
            return QString();
        }
    };
    // The session is preferred and the stored login data fills its gaps. Both values are fixed
    // before anything changes, because the session may be gone after the password is set.
    QString userId = resetSessionUserId(session);
    if (userId.isEmpty()) {
        userId = stored(QStringLiteral("auth_user_id"));
    }
    QString address = session ? json::lenientString(session->user, "email").value_or(QString()) : QString();
    if (address.isEmpty()) {
        address = stored(QStringLiteral("login_identifier"));
    }
    if (userId.isEmpty() || address.isEmpty()) {
        failReset(QStringLiteral("QR_SESSION_MISSING"), QStringLiteral("QR_SESSION_MISSING"));
    }
    const bool setting = action == u"setPassword";
    if (!setting) {
        // This runs before the guarded part below: if the password does not open the account, the
        // error leaves at once and the server is not told of a completed change.
        auto signingIn = signInWithChosenPassword(address, password, userId);
        co_await signingIn;
    } else {
        // Setting the password may end the current session on the server.
        _auth.markIntentionalSignOut();
    }
    // Failures are kept instead of thrown, so that the sign-out mark is taken back on success and
    // on failure.
    std::exception_ptr failure;
    try {
        // A failed call is not final, as the server may have made the change although the answer
        // was lost. Example: setPassword times out, the sign-in with the new password works and
        // the status says no change is required; the method then succeeds and the timeout is
        // dropped.
        std::exception_ptr held;
        bool changed = false;
        try {
            auto calling =
                call(QStringLiteral("login-qr-code"), Json{{"action", action}, {"password", password}}, qrCallLimit);
            const EdgeFunctionResponse response = co_await calling;
            const Json body = response.data.is_object() ? response.data : Json::object();
            changed = succeeded({response.status, body});
            if (!changed) {
                const QString code = bodyText(body, "code").value_or(QStringLiteral("PASSWORD_CHANGE_FAILED"));
                held = std::make_exception_ptr(AppException(code, code));
            }
        } catch (...) {
            held = std::current_exception();
        }
        if (setting) {
            try {
                auto signingIn = signInWithChosenPassword(address, password, userId);
                co_await signingIn;
            } catch (...) {
                // If the call had already failed, its error is the likelier cause and wins over
                // the sign-in error.
                std::rethrow_exception(held ? held : std::current_exception());
            }
        } else if (changed) {
            // Recovery signed in before the server noted the completion, so the session is renewed
            // once that is confirmed. Setting the password needs no renewal, as its sign-in came
            // afterwards.
            auto refreshing = _backend.refreshSession();
            auto limited = withTimeLimit(std::move(refreshing), qrCallLimit, _clock, kReset);
            co_await limited;
        }
        auto asking = qrPasswordChangeRequired();
        const bool required = co_await asking;
        if (required) {
            // If a change is still required, the earlier error explains why;
            // PASSWORD_CHANGE_REQUIRED is used when the call itself had reported success.
            if (held) {
                std::rethrow_exception(held);
            }
            failReset(QStringLiteral("PASSWORD_CHANGE_REQUIRED"), QStringLiteral("PASSWORD_CHANGE_REQUIRED"));
        }
        emit _auth.changed();
    } catch (...) {
        failure = std::current_exception();
    }
    // Matches the mark set above for setPassword; the recovery action did not set one there.
    if (setting) {
        _auth.consumeIntentionalSignOut();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---- recovery link ----

QCoro::Task<void> PasswordRecoveryService::updatePassword(QString newPassword, QString recoveryUserId) {
    const QString userId = recoveryUserId.trimmed();
    const auto session = _backend.currentSession();
    // The id must be the one the recovery link was opened for. Another account that has signed in
    // meanwhile would otherwise get the new password.
    if (userId.isEmpty() || !session || resetSessionUserId(session) != userId) {
        throw RecoveryAuthError(QStringLiteral("Die Wiederherstellungssitzung ist nicht mehr gültig"));
    }
    const QString token = session->accessToken;
    AccountsBackend *backend = &_backend;
    // The condition compares user and access token with those captured here, so a new sign-in or a
    // renewed token makes it false even for the same user.
    const SessionMutationScope scope(
        [backend, userId, token] {
            const auto now = backend->currentSession();
            return now && resetSessionUserId(now) == userId && now->accessToken == token;
        },
        token, _account.restOrigin());
    Json updated;
    try {
        OwnAccountBackend *account = &_account;
        std::function<QCoro::Task<Json>()> body = [account, newPassword]() {
            return account->updatePassword(newPassword);
        };
        auto running = scope.run<Json>(body);
        updated = co_await running;
    } catch (...) {
        // The scope is checked before rethrowing: if check() throws, its error replaces the one
        // from the update.
        scope.check();
        throw;
    }
    const QString updatedId = json::lenientString(updated, "id").value_or(QString()).trimmed();
    // Both the user in the answer and the user signed in afterwards must match; a missing id
    // becomes empty and fails as well.
    if (updatedId != userId || resetSessionUserId(_backend.currentSession()) != userId) {
        throw RecoveryAuthError(QStringLiteral("Passwortänderung wurde nicht für dieses Konto bestätigt"));
    }
}

// Returns the user id of the opened session, in the trimmed form that updatePassword compares
// against.
QCoro::Task<std::optional<QString>> PasswordRecoveryService::restoreLegacyLink(QUrl link) {
    const std::optional<QString> route = appLinkRoute(link);
    if (!route || (*route != u"/auth/reset-password" && *route != u"/auth/callback")) {
        throw RecoveryAuthError(QStringLiteral("Ungültiger Wiederherstellungslink"));
    }
    const QUrlQuery query(link);
    // None means that the link carries a code instead of a token. No session is opened here in
    // that case, even if a refresh token is present too.
    if (query.hasQueryItem(QStringLiteral("code"))) {
        co_return std::nullopt;
    }
    QHash<QString, QString> parameters;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        parameters.insert(key, value);
    }
    if (!link.fragment().isEmpty()) {
        // Parameters may stand after the # as well, and these replace query items of the same
        // name: "?type=x#type=recovery" counts as recovery. The fragment is split while still
        // encoded, so a %26 inside a value does not cut it in two.
        for (const auto &[key, value] : QUrlQuery(link.fragment(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded)) {
            parameters.insert(key, value);
        }
    }
    const QString refreshToken = parameters.value(QStringLiteral("refresh_token"));
    // Both are required before the token is used, so a link of another type leaves the current
    // session untouched.
    if (parameters.value(QStringLiteral("type")) != u"recovery" || refreshToken.isEmpty()) {
        throw RecoveryAuthError(QStringLiteral("Ungültiger Wiederherstellungslink"));
    }
    auto setting = _account.setSessionFromRefreshToken(refreshToken);
    const std::optional<supabase::Session> session = co_await setting;
    const QString userId = resetSessionUserId(session);
    // The token alone proves nothing; the session must also name its user, since the password
    // update depends on that id.
    if (!session || !session->user.is_object() || userId.isEmpty()) {
        throw RecoveryAuthError(QStringLiteral("Wiederherstellung wurde nicht bestätigt"));
    }
    co_return userId;
}

} // namespace quorvel
