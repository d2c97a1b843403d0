#pragma once

#include "services/accounts/accounts_backend.h"
#include "services/accounts/saved_accounts_service.h"
#include "utils/clock.h"

#include <QHash>

#include <functional>
#include <map>

namespace quorvel {

enum class SavedAccountValidationStatus {
    unknown,
    checking,
    valid,
    needsRelogin,
    deletedOrUnavailable,
    networkUnknown
};

struct SavedAccountValidationResult {
    SavedAccountValidationStatus status = SavedAccountValidationStatus::unknown;
    static SavedAccountValidationResult unknown() { return {SavedAccountValidationStatus::unknown}; }
    static SavedAccountValidationResult checking() { return {SavedAccountValidationStatus::checking}; }
    bool operator==(const SavedAccountValidationResult &) const = default;
};

// After a check run that failed part-way (a stored password unreadable): every result still
// marked as checking becomes needsRelogin, so no card checks for ever.
inline void settleUnfinishedChecks(std::map<QString, SavedAccountValidationResult> &results) {
    for (auto &[key, result] : results) {
        if (result.status == SavedAccountValidationStatus::checking) {
            result = SavedAccountValidationResult{SavedAccountValidationStatus::needsRelogin};
        }
    }
}

// Whether a saved account still works: its stored password is replayed against "verify-member"
// and "login-member" without signing in. Results are kept in one process-wide cache.
class SavedAccountValidationService {
public:
    static constexpr std::chrono::milliseconds callLimit{12000};

    SavedAccountValidationService(SavedAccountsService &accounts, AccountsBackend &backend, QString systemAdminEmail,
                                  Clock &clock = Clock::system());

    QCoro::Task<SavedAccountValidationResult> validateAccount(SavedAccount account);
    QCoro::Task<void> validateAccounts(std::vector<SavedAccount> accounts,
                                       std::function<void(QString, SavedAccountValidationResult)> onResult);
    std::map<QString, SavedAccountValidationResult> cachedResultsFor(const std::vector<SavedAccount> &accounts) const;

    static QString accountKey(const SavedAccount &account);
    QString prefillIdentifierFor(const SavedAccount &account) const;

    // The process-wide result cache.
    static QHash<QString, SavedAccountValidationResult> &memoryCache();

private:
    QCoro::Task<SavedAccountValidationResult> check(SavedAccount account);
    QCoro::Task<EdgeFunctionResponse> call(QString name, Json body);

    // A copy: a check may outlive the screen that started it, never the stores this one refers to.
    SavedAccountsService _accounts;
    AccountsBackend &_backend;
    QString _systemAdminEmail;
    Clock &_clock;
};

// Whether a failure means the request never got through (time-outs and transport failures only;
// a server's answer is never network-like, whatever its text).
bool isNetworkLikeAccountError(std::exception_ptr error);
// Whether a failed check says nothing about the account: the request never got through, the
// server failed (5xx), or the gateway in front of it refused the request itself.
bool isUnknownAccountState(std::exception_ptr error);

} // namespace quorvel
