#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/account_neighbours.h"
#include "services/accounts/saved_account.h"
#include "services/accounts/secure_storage_service.h"
#include "utils/async_lock.h"
#include "utils/clock.h"

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

struct CurrentAndOtherAccounts {
    std::optional<SavedAccount> current;
    std::vector<SavedAccount> others;
};

// The accounts remembered on this device: one JSON list in the preferences with a backup of its
// previous version, the active selection and the multiple-accounts flag; passwords in the
// keychain, never in either list. Instances are interchangeable; all share one process-wide lock
// around every read and change of the list. Each operation runs on its own copy of the service,
// so it may outlive the instance it was called on (a screen's, say).
class SavedAccountsService {
public:
    static inline const QString listKey = QStringLiteral("saved_accounts");
    static inline const QString backupKey = QStringLiteral("saved_accounts_backup");
    static inline const QString activeKey = QStringLiteral("active_saved_account_key");
    static inline const QString multipleKey = QStringLiteral("has_multiple_accounts");

    SavedAccountsService(PreferencesStore &prefs, const AccountSession &session, SecureStore &secureStore,
                         AccountNeighbours &neighbours, QString systemAdminEmail, Clock &clock = Clock::system());

    QCoro::Task<std::vector<SavedAccount>> getSavedAccounts();
    QCoro::Task<void> saveAccount(SavedAccount account, QString password);
    QCoro::Task<void> activateAccount(SavedAccount account);
    QCoro::Task<void> clearActiveAccountSelection(std::function<bool()> isCurrent = {});
    QCoro::Task<void> markAccountUsed(SavedAccount account);
    QCoro::Task<void> deleteAccount(QString identifier, QString organizationIdOrUuid);
    QCoro::Task<std::optional<SavedAccount>> getCurrentAccount();
    QCoro::Task<CurrentAndOtherAccounts> getCurrentAndOtherAccounts();
    QCoro::Task<std::optional<QString>> getPasswordForAccount(SavedAccount account);
    // False while the keychain cannot keep passwords: accounts are then not remembered.
    bool canSaveAccounts() const { return _passwords.available(); }

    SavedAccount normalizeAccount(const SavedAccount &account) const;
    std::vector<SavedAccount> deduplicateAccounts(const std::vector<SavedAccount> &accounts) const;
    QString identityKey(const SavedAccount &account) const {
        return savedAccountIdentityKey(account, _systemAdminEmail);
    }
    QString organizationKey(const SavedAccount &account) const;

    // The lock every instance shares.
    static AsyncLock &mutationLock();

private:
    // Runs op on a copy of service that lives as long as the operation.
    template <typename R, typename... Params, typename... Args>
    static QCoro::Task<R> onCopy(SavedAccountsService service, QCoro::Task<R> (SavedAccountsService::*op)(Params...),
                                 Args... args);

    QCoro::Task<std::vector<SavedAccount>> getSavedAccountsOwn();
    QCoro::Task<void> saveAccountOwn(SavedAccount account, QString password);
    QCoro::Task<void> activateAccountOwn(SavedAccount account);
    QCoro::Task<void> clearActiveAccountSelectionOwn(std::function<bool()> isCurrent);
    QCoro::Task<void> markAccountUsedOwn(SavedAccount account);
    QCoro::Task<void> deleteAccountOwn(QString identifier, QString organizationIdOrUuid);
    QCoro::Task<std::optional<SavedAccount>> getCurrentAccountOwn();
    QCoro::Task<CurrentAndOtherAccounts> getCurrentAndOtherAccountsOwn();
    QCoro::Task<std::optional<QString>> getPasswordForAccountOwn(SavedAccount account);

    QCoro::Task<std::vector<SavedAccount>> getSavedAccountsUnlocked();
    void saveAccounts(const std::vector<SavedAccount> &accounts, bool backupCurrent = true);
    // Stores list as the backup, without any legacy password it still carries.
    void writeBackup(const QString &listText);
    // Takes legacy passwords out of the stored backup (already moved to the keychain or stale).
    void scrubBackup();
    std::optional<QString> readText(const QString &key) const;
    void writeText(const QString &key, const QString &value);
    void removeKey(const QString &key);

    PreferencesStore &_prefs;
    const AccountSession &_session;
    SecureStorageService _passwords;
    AccountNeighbours &_neighbours;
    QString _systemAdminEmail;
    Clock &_clock;
};

} // namespace quorvel
