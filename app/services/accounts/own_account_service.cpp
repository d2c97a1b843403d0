/*
 * Runs the signed-in user's own changes: profile picture, contact data and password. Picture and
 * password-change steps are ordered so that the backend is changed first and the member row, the
 * audit entry or the changed signal follows. Refusals reach the caller as AppException or
 * AccountError with a localized or code-like text. verifyOwnPassword and completeOwnPasswordChange
 * are separate calls, and the second does not check that the first has run, so the caller keeps
 * that order.
 */
#include "services/accounts/own_account_service.h"

#include "generated_l10n/app_localizations.h"
#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

namespace quorvel {

namespace {

[[noreturn]] void failOwnAccount(const QString &message, const QString &code = {}) {
    throw AppException(message, code);
}

// A missing, null or empty value means not confirmed. Anything else counts, normally the timestamp
// text, and the text itself is not parsed.
bool confirmed(const Json &user, const char *key) {
    if (!user.is_object() || !user.contains(key) || user[key].is_null()) {
        return false;
    }
    return !user[key].is_string() || !user[key].get<std::string>().empty();
}

// Separates a refusal by the auth service from every other failure, so that callers reword only
// the former and let the rest through.
bool isAuthError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        return e.source() == supabase::ErrorSource::Auth;
    } catch (...) {
        return false;
    }
}

QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return errorText(error);
    }
}

} // namespace

OwnAccountService::AvatarFormat OwnAccountService::avatarFormatFor(const QString &fileName) {
    // Only the ending of the name decides, the bytes are not looked at: "Photo.PNG" gives png,
    // while "scan.gif" and a name without an ending give jpg with image/jpeg.
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".png"))) {
        return {QStringLiteral("png"), QStringLiteral("image/png")};
    }
    if (lower.endsWith(QLatin1String(".webp"))) {
        return {QStringLiteral("webp"), QStringLiteral("image/webp")};
    }
    return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

OwnAccountService::OwnAccountService(AccountsBackend &backend, OwnAccountBackend &account, AuthService &auth,
                                     AuditLog *audit, Clock &clock)
    : _backend(backend), _account(account), _auth(auth), _audit(audit), _clock(clock) {}

QCoro::Task<std::optional<QString>> OwnAccountService::signedAvatarUrl(std::optional<QString> avatarPath) {
    if (!avatarPath || avatarPath->isEmpty()) {
        co_return std::nullopt;
    }
    auto signing = _account.signedUrl(avatarBucket, *avatarPath, signedUrlSeconds);
    QString url = co_await signing;
    co_return url;
}

QCoro::Task<Json> OwnAccountService::getAccountContact() {
    auto calling = _backend.invokeFunction(QStringLiteral("get-account-contact"), Json::object());
    const EdgeFunctionResponse response = co_await calling;
    // Both conditions must hold, so a 200 whose body is not a map fails like any other status and
    // the caller can rely on getting a map.
    if (response.status != 200 || !response.data.is_object()) {
        failOwnAccount(activeText("serviceContactDataNotLoaded"));
    }
    co_return response.data;
}

QCoro::Task<void> OwnAccountService::writeAvatarPath(QString memberId, std::optional<QString> path) {
    // No path is written as JSON null, which clears the column; the read-back below compares
    // against this same value.
    const Json value = path ? Json(*path) : Json(nullptr);
    const RowFilters byId{{QStringLiteral("id"), RowFilter::Op::eq, memberId}};
    auto updating = _backend.update(QStringLiteral("members"),
                                    Json{{"avatar_path", value}, {"updated_at", _clock.now().toIso8601()}}, byId);
    co_await updating;
    // The row rules drop a refused update silently; only the read-back says it was written.
    auto reading = _backend.select(QStringLiteral("members"), QStringLiteral("avatar_path"), byId, 1);
    const Json rows = co_await reading;
    // No visible row is a failure as well. A row without the column reads as null, which matches
    // when the path was being cleared.
    if (rows.size() != 1 || rows.at(0).value("avatar_path", Json(nullptr)) != value) {
        failOwnAccount(activeText("serviceAvatarNotSaved"), QStringLiteral("avatar_not_saved"));
    }
}

QCoro::Task<QString> OwnAccountService::uploadOwnAvatar(QString fileName, QByteArray bytes) {
    auto finding = _auth.getCurrentMember();
    const std::optional<Member> member = co_await finding;
    if (!member) {
        failOwnAccount(activeText("serviceMemberNotFoundDot"));
    }
    // The limit is inclusive: 5 * 1024 * 1024 = 5242880 bytes pass, one more is refused before
    // anything is uploaded.
    if (bytes.size() > maxAvatarBytes) {
        failOwnAccount(activeText("serviceAvatarTooLarge"));
    }
    const AvatarFormat format = avatarFormatFor(fileName);
    // The path depends on organisation, member and kind, not on the given file name, for example
    // "org/member/profile.png". A second PNG therefore replaces the first, as uploads overwrite an
    // object of the same path.
    const QString path = member->organizationId + u'/' + member->id + QStringLiteral("/profile.") + format.extension;
    // The upload comes before the row write, so a failed upload leaves the member row as it was
    // instead of pointing at a picture that was not stored.
    auto uploading = _account.uploadObject(avatarBucket, path, bytes, format.contentType);
    co_await uploading;
    auto writing = writeAvatarPath(member->id, path);
    co_await writing;
    co_return path;
}

QCoro::Task<void> OwnAccountService::removeOwnAvatar(std::optional<QString> currentPath) {
    auto finding = _auth.getCurrentMember();
    const std::optional<Member> member = co_await finding;
    if (!member) {
        failOwnAccount(activeText("serviceMemberNotFoundDot"));
    }
    // Without a path there is no object to delete, but the row is still cleared below. If deleting
    // throws, the row keeps its path and the call can be repeated.
    if (currentPath && !currentPath->isEmpty()) {
        auto removing = _account.removeObject(avatarBucket, *currentPath);
        co_await removing;
    }
    auto writing = writeAvatarPath(member->id, std::nullopt);
    co_await writing;
}

// Checks the password by signing in with it again and comparing the resulting user with the one of
// the session held at the start.
QCoro::Task<void> OwnAccountService::verifyOwnPassword(QString currentPassword) {
    const auto session = _backend.currentSession();
    const QString userId = session ? session->userId() : QString();
    if (userId.isEmpty()) {
        throw AccountError(AccountError::Code::noActiveSession, QStringLiteral("Keine aktive Sitzung gefunden."));
    }
    if (currentPassword.isEmpty()) {
        throw AccountError(AccountError::Code::currentPasswordRequired, activeText("serviceCurrentPasswordRequired"));
    }
    const Json &user = session->user;
    const QString email = json::lenientString(user, "email").value_or(QString()).trimmed().toLower();
    const QString phone = json::lenientString(user, "phone").value_or(QString()).trimmed();
    supabase::Session signedIn;
    try {
        // A confirmed email address wins over a confirmed phone number. An unconfirmed contact is
        // skipped even if it is filled in, and with neither one the check ends without a sign-in
        // attempt.
        if (confirmed(user, "email_confirmed_at") && !email.isEmpty()) {
            auto signingIn = _backend.signInWithPassword(email, currentPassword);
            signedIn = co_await signingIn;
        } else if (confirmed(user, "phone_confirmed_at") && !phone.isEmpty()) {
            auto signingIn = _account.signInWithPhone(phone, currentPassword);
            signedIn = co_await signingIn;
        } else {
            throw AccountError(AccountError::Code::noConfirmedLogin, activeText("serviceNoConfirmedLogin"));
        }
    } catch (...) {
        // Only a refusal by the auth service is reported as a wrong password. Other errors,
        // including noConfirmedLogin from above, keep their own meaning.
        if (isAuthError(std::current_exception())) {
            throw AccountError(AccountError::Code::wrongCurrentPassword, activeText("serviceWrongCurrentPassword"),
                               std::current_exception());
        }
        throw;
    }
    // A sign-in that succeeds is not enough: it must carry a token and belong to the same user as
    // before.
    if (signedIn.accessToken.isEmpty() || signedIn.userId() != userId) {
        throw AccountError(AccountError::Code::currentPasswordNotConfirmed,
                           activeText("serviceCurrentPasswordNotConfirmed"));
    }
}

QCoro::Task<void> OwnAccountService::completeOwnPasswordChange(QString newPassword) {
    const auto session = _backend.currentSession();
    const QString userId = session ? session->userId() : QString();
    if (userId.isEmpty()) {
        throw AccountError(AccountError::Code::noActiveSession, QStringLiteral("Keine aktive Sitzung gefunden."));
    }
    // Counts code points, not UTF-16 units. Four emoji outside the basic plane are 8 units but
    // only 4 characters and are refused; seven letters and one such emoji are 8 characters and
    // pass.
    if (newPassword.toUcs4().size() < minPasswordLength) {
        throw AccountError(AccountError::Code::passwordTooShort,
                           QStringLiteral("Das neue Passwort muss mindestens 8 Zeichen haben."));
    }
    try {
        auto updating = _account.updatePassword(newPassword);
        co_await updating;
        // The scope spares the current session, so the user stays signed in here while the other
        // sessions end.
        auto signingOut = _backend.signOut(supabase::SignOutScope::Others);
        co_await signingOut;
    } catch (...) {
        if (isAuthError(std::current_exception())) {
            throw AccountError(AccountError::Code::passwordNotChanged,
                               activeText("servicePasswordNotChanged").arg(messageOf(std::current_exception())),
                               std::current_exception());
        }
        throw;
    }
    // The audit log is optional. The entry is started without waiting for it, and only after both
    // backend calls have succeeded, because it states that other sessions were revoked.
    if (_audit) {
        fireAndForget(_audit->logAction(QStringLiteral("own_password_changed"), QStringLiteral("auth"), userId,
                                        QStringLiteral("member"), std::nullopt, std::nullopt,
                                        Json{{"other_sessions_revoked", true}}),
                      QStringLiteral("AuditLogService"), QStringLiteral("logAction"));
    }
    emit _auth.changed();
}

// Shared by the start and set_new steps. Returns the body of a 200 answer, otherwise throws with
// the server's texts.
QCoro::Task<Json> OwnAccountService::contactChangeCall(Json body) {
    auto calling = _backend.invokeFunction(QStringLiteral("start-contact-change"), body);
    const EdgeFunctionResponse response = co_await calling;
    if (response.status == 200 && response.data.is_object()) {
        co_return response.data;
    }
    // Without a map there is no error to read, so a fixed code stands in, also for a 200 with an
    // unusable body.
    if (!response.data.is_object()) {
        failOwnAccount(QStringLiteral("REQUEST_FAILED"), QStringLiteral("REQUEST_FAILED"));
    }
    const QString error = bodyText(response.data, "error").value_or(QString());
    // The code falls back to the error text: a body {"error": "X"} gives "X" as both message and
    // code.
    failOwnAccount(error, bodyText(response.data, "code").value_or(error));
}

QCoro::Task<Json> OwnAccountService::startContactChange(QString contactType) {
    return contactChangeCall(Json{{"action", "start"}, {"contactType", contactType}});
}

QCoro::Task<Json> OwnAccountService::submitNewContact(QString contact, QString contactType, QString requestId) {
    return contactChangeCall(
        Json{{"action", "set_new"}, {"requestId", requestId}, {"contactType", contactType}, {"contact", contact}});
}

QCoro::Task<void> OwnAccountService::verifyContactChange(QString code, QString phase, QString requestId) {
    auto calling = _backend.invokeFunction(QStringLiteral("verify-contact-change"),
                                           Json{{"requestId", requestId}, {"phase", phase}, {"code", code}});
    const EdgeFunctionResponse response = co_await calling;
    // The status alone decides here; unlike in contactChangeCall, the body of a 200 is not looked
    // at.
    if (response.status == 200) {
        co_return;
    }
    // A refusal without a map counts as INVALID_CODE, where contactChangeCall would report
    // REQUEST_FAILED.
    const QString error = response.data.is_object() ? bodyText(response.data, "error").value_or(QString())
                                                    : QStringLiteral("INVALID_CODE");
    failOwnAccount(error, response.data.is_object() ? bodyText(response.data, "code").value_or(error) : error);
}

} // namespace quorvel
