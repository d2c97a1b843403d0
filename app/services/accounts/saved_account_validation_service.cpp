/*
 * Replays stored passwords against the backend and sorts the outcomes into statuses.
 * validateAccounts starts a validateAccount for each account; that one runs check, which reads the
 * password and makes one or two backend calls, and then files the result in the shared cache under
 * accountKey, where cachedResultsFor finds it. Backend failures become a status, whereas a failed
 * password read escapes as an exception and leaves the cache untouched.
 */
#include "services/accounts/saved_account_validation_service.h"

#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <supabase/errors.h>

namespace quorvel {

namespace {
QString trimmedValue(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}

// Status 200 is not enough: "success" must be the boolean true, so the text "true" or the number 1
// counts as failure.
bool isSuccess(const EdgeFunctionResponse &response) {
    return response.status == 200 && response.data.is_object() && response.data.contains("success") &&
           response.data["success"].is_boolean() && response.data["success"].get<bool>();
}

std::optional<QString> errorOf(const EdgeFunctionResponse &response) {
    if (!response.data.is_object() || !response.data.contains("error") || !response.data["error"].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(response.data["error"].get<std::string>());
}

// Matching by substring tolerates extra words around a phrase. The phrases must stay in lower case
// because the text is lowered first. A missing error becomes an empty text and matches none.
bool looksDeletedOrUnavailable(const std::optional<QString> &error) {
    const QString text = error.value_or(QString()).toLower();
    for (const char *phrase : {"member not found", "organization not found", "mitglied nicht gefunden",
                               "verein nicht gefunden", "not found for this auth user"}) {
        if (text.contains(QLatin1String(phrase))) {
            return true;
        }
    }
    return false;
}

// An identifier with a hyphen and no @ is taken for a member number, so "12-5" qualifies and a
// hyphenated e-mail address does not.
std::optional<QString> memberNumberFor(const SavedAccount &account) {
    const QString number = trimmedValue(account.memberNumber);
    if (!number.isEmpty()) {
        return number;
    }
    const QString identifier = account.identifier.trimmed();
    if (identifier.contains(QLatin1Char('-')) && !identifier.contains(QLatin1Char('@'))) {
        return identifier;
    }
    return std::nullopt;
}

// A plain id such as "42" yields none, and the requests then leave the organisation out.
std::optional<QString> verifiedOrganizationUuid(const SavedAccount &account) {
    const QString uuid = trimmedValue(account.organizationUuid);
    if (looksLikeAccountUuid(uuid)) {
        return uuid;
    }
    const QString id = account.organizationId.trimmed();
    if (looksLikeAccountUuid(id)) {
        return id;
    }
    return std::nullopt;
}

// Unlike isSystemAdminSavedAccount this knows no administrator e-mail; instead it accepts the
// organisation key that a normalised administrator carries.
bool isSystemAdminForValidation(const SavedAccount &account) {
    return account.isSystemAdmin || account.memberNumber == kSystemAdminMemberNumber ||
           account.identifier.trimmed() == kSystemAdminMemberNumber ||
           account.organizationId == kSystemAdminOrganizationKey;
}
} // namespace

bool isNetworkLikeAccountError(std::exception_ptr error) {
    // Rethrowing is the way to inspect the type behind an exception_ptr. The pointer must not be
    // null, for which the behaviour is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException &) {
        return true;
    } catch (const supabase::TransportException &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isUnknownAccountState(std::exception_ptr error) {
    if (isNetworkLikeAccountError(error)) {
        return true;
    }
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        // A backend answer of 503 counts as unknown; a 401 does so only when it came from the
        // gateway.
        return e.httpStatus() >= 500 || e.source() == supabase::ErrorSource::Gateway;
    } catch (...) {
        return false;
    }
}

SavedAccountValidationService::SavedAccountValidationService(SavedAccountsService &accounts, AccountsBackend &backend,
                                                             QString systemAdminEmail, Clock &clock)
    : _accounts(accounts), _backend(backend), _systemAdminEmail(std::move(systemAdminEmail)), _clock(clock) {}

QHash<QString, SavedAccountValidationResult> &SavedAccountValidationService::memoryCache() {
    static QHash<QString, SavedAccountValidationResult> cache;
    return cache;
}

// Not interchangeable with savedAccountIdentityKey: without a member id this puts the identifier
// first and ignores the number, as in "12-5::42". Callbacks and cache share this form.
QString SavedAccountValidationService::accountKey(const SavedAccount &account) {
    if (isSystemAdminForValidation(account)) {
        return QStringLiteral("system-admin::0-0");
    }
    const QString memberId = trimmedValue(account.memberId);
    if (!memberId.isEmpty()) {
        return QStringLiteral("member::") + memberId;
    }
    const QString uuid = trimmedValue(account.organizationUuid);
    return account.identifier.trimmed().toLower() + QStringLiteral("::") +
           (uuid.isEmpty() ? account.organizationId.trimmed() : uuid);
}

// The member number wins even for an administrator; the configured e-mail is used when an
// administrator has none stored.
QString SavedAccountValidationService::prefillIdentifierFor(const SavedAccount &account) const {
    const QString number = trimmedValue(account.memberNumber);
    if (!number.isEmpty()) {
        return number;
    }
    if (account.identifier.trimmed() == kSystemAdminMemberNumber || account.isSystemAdmin) {
        return _systemAdminEmail;
    }
    return account.identifier.trimmed();
}

QCoro::Task<EdgeFunctionResponse> SavedAccountValidationService::call(QString name, Json body) {
    auto calling = _backend.invokeFunction(name, body);
    // The 12000 ms limit holds for one call, so a check that needs both functions can take about
    // 24 seconds.
    auto limited = withTimeLimit(std::move(calling), callLimit, _clock, QStringLiteral("SavedAccountValidation"));
    EdgeFunctionResponse response = co_await limited;
    co_return response;
}

QCoro::Task<SavedAccountValidationResult> SavedAccountValidationService::check(SavedAccount account) {
    using Status = SavedAccountValidationStatus;
    auto reading = _accounts.getPasswordForAccount(account);
    const std::optional<QString> password = co_await reading; // a keychain failure reaches the caller
    if (!password || password->isEmpty()) {
        co_return SavedAccountValidationResult{Status::needsRelogin};
    }
    try {
        const std::optional<QString> memberNumber = memberNumberFor(account);
        const bool isAdmin = isSystemAdminForValidation(account);
        QString email = isAdmin ? _systemAdminEmail : account.identifier.trimmed();
        const std::optional<QString> organizationUuid = verifiedOrganizationUuid(account);
        // The login call needs an e-mail address, so a member number is first exchanged for one
        // through verify-member. Administrators skip this and use the configured address.
        if (!isAdmin && memberNumber) {
            Json body = Json::object();
            body["memberNumber"] = *memberNumber;
            body["password"] = *password;
            if (organizationUuid) {
                body["organizationId"] = *organizationUuid;
            }
            auto verifying = call(QStringLiteral("verify-member"), body);
            const EdgeFunctionResponse verified = co_await verifying;
            // One exact error text means a wrong password; another text, or none at all, is read
            // as the account being gone.
            if (!isSuccess(verified)) {
                co_return SavedAccountValidationResult{errorOf(verified) == QStringLiteral("Ungültige Anmeldedaten")
                                                           ? Status::needsRelogin
                                                           : Status::deletedOrUnavailable};
            }
            email.clear();
            const Json member = verified.data.value("member", Json::object());
            if (member.is_object()) {
                for (const char *key : {"login_email", "auth_email", "email"}) {
                    if (member.contains(key) && !member[key].is_null()) {
                        email = json::lenientString(member, key).value_or(QString()).trimmed();
                        break;
                    }
                }
            }
            if (email.isEmpty()) {
                co_return SavedAccountValidationResult{Status::deletedOrUnavailable};
            }
        }
        Json body = Json::object();
        body["email"] = email;
        body["password"] = *password;
        // Expectations that are not known are left out of the request rather than sent empty.
        if (!trimmedValue(account.memberId).isEmpty()) {
            body["expectedMemberId"] = trimmedValue(account.memberId);
        }
        if (organizationUuid) {
            body["expectedOrganizationId"] = *organizationUuid;
        }
        // An administrator is expected under "0-0" whatever number the record holds.
        const std::optional<QString> expectedNumber =
            isAdmin ? std::optional<QString>(kSystemAdminMemberNumber) : memberNumber;
        if (expectedNumber && !expectedNumber->isEmpty()) {
            body["expectedMemberNumber"] = *expectedNumber;
        }
        if (!account.accountType.trimmed().isEmpty()) {
            body["expectedAccountType"] = account.accountType.trimmed();
        }
        auto signingIn = call(QStringLiteral("login-member"), body);
        const EdgeFunctionResponse login = co_await signingIn;
        if (isSuccess(login)) {
            co_return SavedAccountValidationResult{Status::valid};
        }
        const bool unavailable = looksDeletedOrUnavailable(errorOf(login));
        appLog(QStringLiteral("[SavedAccountValidation] login validation failed status=%1 classification=%2")
                   .arg(login.status)
                   .arg(unavailable ? QStringLiteral("unavailable") : QStringLiteral("relogin")));
        co_return SavedAccountValidationResult{unavailable ? Status::deletedOrUnavailable : Status::needsRelogin};
    } catch (...) {
        // A server or gateway failure is no verdict on the password: asking for a new sign-in
        // would sign a switching user out of the current account for nothing.
        const bool network = isUnknownAccountState(std::current_exception());
        appLog(QStringLiteral("[SavedAccountValidation] validation request failed classification=") +
               (network ? QStringLiteral("network") : QStringLiteral("relogin")));
        co_return SavedAccountValidationResult{network ? Status::networkUnknown : Status::needsRelogin};
    }
}

QCoro::Task<SavedAccountValidationResult> SavedAccountValidationService::validateAccount(SavedAccount account) {
    const QString key = accountKey(account);
    auto checking = check(account);
    const SavedAccountValidationResult result = co_await checking;
    // Reached when check returned a result; if it threw, an older entry for the key stays.
    memoryCache().insert(key, result);
    co_return result;
}

QCoro::Task<void>
SavedAccountValidationService::validateAccounts(std::vector<SavedAccount> accounts,
                                                std::function<void(QString, SavedAccountValidationResult)> onResult) {
    // All checks run at once; the first keychain failure is rethrown after every check ended.
    struct Shared {
        std::size_t pending = 0;
        std::exception_ptr failure;
        std::shared_ptr<Completion<void>> done = std::make_shared<Completion<void>>();
    };
    auto shared = std::make_shared<Shared>();
    // The full count is set before the first check starts. A QCoro task runs at once and may
    // finish within the loop; counting up as checks start would go 1, 0 on the first and complete
    // too early.
    shared->pending = accounts.size();
    // With no accounts nothing would bring pending to zero, and the wait below would not end.
    if (accounts.empty()) {
        co_return;
    }
    for (const SavedAccount &account : accounts) {
        // The lambda must not capture: its parameters are copied into the coroutine frame, while
        // captures would die with the temporary closure at the end of this statement.
        auto checking = [](SavedAccountValidationService *self, SavedAccount account, std::shared_ptr<Shared> state,
                           std::function<void(QString, SavedAccountValidationResult)> callback) -> QCoro::Task<void> {
            try {
                auto validating = self->validateAccount(account);
                const SavedAccountValidationResult result = co_await validating;
                if (callback) {
                    // An exception from the callback is caught below as well and counts as a
                    // failure of the run.
                    callback(accountKey(account), result);
                }
            } catch (...) {
                if (!state->failure) {
                    state->failure = std::current_exception();
                }
            }
            // This stays outside the try block so that a failed check is counted too; skipping it
            // would leave the caller waiting.
            if (--state->pending == 0) {
                state->done->setValue();
            }
        }(this, account, shared, onResult);
        fireAndForget(std::move(checking), QStringLiteral("SavedAccountValidation"), QStringLiteral("check"));
    }
    auto waiting = Completion<void>::wait(shared->done);
    co_await waiting;
    // Successful results are already cached by now, so the failure of one account does not lose
    // the others.
    if (shared->failure) {
        std::rethrow_exception(shared->failure);
    }
}

std::map<QString, SavedAccountValidationResult>
SavedAccountValidationService::cachedResultsFor(const std::vector<SavedAccount> &accounts) const {
    std::map<QString, SavedAccountValidationResult> results;
    for (const SavedAccount &account : accounts) {
        const QString key = accountKey(account);
        // constFind adds nothing to the cache. An account that was not checked is absent from the
        // result instead of listed as unknown.
        const auto found = memoryCache().constFind(key);
        if (found != memoryCache().constEnd()) {
            results[key] = *found;
        }
    }
    return results;
}

} // namespace quorvel
