/*
 * Keeps the list of saved accounts as JSON text in the preferences and the passwords in the secure
 * store, filed by identifier and organisation. A public method runs its counterpart ending in Own
 * on a copy of the service. Those that change the list take mutationLock, load through
 * getSavedAccountsUnlocked, which also repairs and rewrites stored data, and finish with
 * saveAccounts. getCurrentAccountOwn and getCurrentAndOtherAccountsOwn hold no lock themselves and
 * go through the public methods.
 */
#include "services/accounts/saved_accounts_service.h"

#include "services/accounts/account_session.h"

#include <algorithm>

namespace quorvel {

namespace {
QString trimmedEntry(const std::optional<QString> &value) {
    return value ? value->trimmed() : QString();
}
bool isNonEmpty(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}
// Null, empty, malformed and non-array texts give none. The text "[]" gives an empty array, which
// counts as a usable list, so a list emptied by deletion does not bring the backup back.
std::optional<Json> jsonArrayOf(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    auto parsed = json::tryParse(text->toUtf8());
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    return parsed;
}
Json encode(const std::vector<SavedAccount> &accounts) {
    Json list = Json::array();
    for (const SavedAccount &account : accounts) {
        list.push_back(account.toJson());
    }
    return list;
}
// Removes the "password" key of every entry; true when one had it.
bool stripLegacyPasswords(Json &list) {
    bool stripped = false;
    for (Json &element : list) {
        if (element.is_object() && element.contains("password")) {
            element.erase("password");
            stripped = true;
        }
    }
    return stripped;
}
void sortByLastUsed(std::vector<SavedAccount> &accounts) {
    // Newest first. The stable sort leaves entries with equal times in their order, so sorting a
    // sorted list changes nothing and does not cause a rewrite on loading.
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const SavedAccount &a, const SavedAccount &b) { return a.lastUsed > b.lastUsed; });
}
} // namespace

SavedAccountsService::SavedAccountsService(PreferencesStore &prefs, const AccountSession &session,
                                           SecureStore &secureStore, AccountNeighbours &neighbours,
                                           QString systemAdminEmail, Clock &clock)
    : _prefs(prefs), _session(session), _passwords(secureStore), _neighbours(neighbours),
      _systemAdminEmail(std::move(systemAdminEmail)), _clock(clock) {}

// Runs a member function on a copy that lives in this coroutine's frame. The service is taken by
// value so that an operation still waiting does not touch the object it was started on, which may
// be gone by then. Params and Args are deduced separately, because the passed types need not equal
// the declared ones.
template <typename R, typename... Params, typename... Args>
QCoro::Task<R> SavedAccountsService::onCopy(SavedAccountsService service,
                                            QCoro::Task<R> (SavedAccountsService::*op)(Params...), Args... args) {
    auto running = (service.*op)(std::move(args)...);
    if constexpr (std::is_void_v<R>) {
        co_await running;
    } else {
        R result = co_await running;
        co_return result;
    }
}

// This is a plain function, not a coroutine, so *this is copied during the call itself. The public
// methods below work the same way; a new one that touched members after a suspension would lose
// that protection.
QCoro::Task<std::vector<SavedAccount>> SavedAccountsService::getSavedAccounts() {
    return onCopy(*this, &SavedAccountsService::getSavedAccountsOwn);
}
QCoro::Task<void> SavedAccountsService::saveAccount(SavedAccount account, QString password) {
    return onCopy(*this, &SavedAccountsService::saveAccountOwn, std::move(account), std::move(password));
}
QCoro::Task<void> SavedAccountsService::activateAccount(SavedAccount account) {
    return onCopy(*this, &SavedAccountsService::activateAccountOwn, std::move(account));
}
QCoro::Task<void> SavedAccountsService::clearActiveAccountSelection(std::function<bool()> isCurrent) {
    return onCopy(*this, &SavedAccountsService::clearActiveAccountSelectionOwn, std::move(isCurrent));
}
QCoro::Task<void> SavedAccountsService::markAccountUsed(SavedAccount account) {
    return onCopy(*this, &SavedAccountsService::markAccountUsedOwn, std::move(account));
}
QCoro::Task<void> SavedAccountsService::deleteAccount(QString identifier, QString organizationIdOrUuid) {
    return onCopy(*this, &SavedAccountsService::deleteAccountOwn, std::move(identifier),
                  std::move(organizationIdOrUuid));
}
QCoro::Task<std::optional<SavedAccount>> SavedAccountsService::getCurrentAccount() {
    return onCopy(*this, &SavedAccountsService::getCurrentAccountOwn);
}
QCoro::Task<CurrentAndOtherAccounts> SavedAccountsService::getCurrentAndOtherAccounts() {
    return onCopy(*this, &SavedAccountsService::getCurrentAndOtherAccountsOwn);
}
QCoro::Task<std::optional<QString>> SavedAccountsService::getPasswordForAccount(SavedAccount account) {
    return onCopy(*this, &SavedAccountsService::getPasswordForAccountOwn, std::move(account));
}

AsyncLock &SavedAccountsService::mutationLock() {
    // One lock for the whole process. onCopy makes a copy of the service per call, so a lock held
    // per object could not keep two operations apart.
    static AsyncLock lock;
    return lock;
}

std::optional<QString> SavedAccountsService::readText(const QString &key) const {
    try {
        return _prefs.getString(key);
    } catch (const PreferenceTypeError &) {
        return std::nullopt; // a value of another type is as unusable as a missing one
    }
}

void SavedAccountsService::writeText(const QString &key, const QString &value) {
    if (!_prefs.setString(key, value)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(key));
    }
}

void SavedAccountsService::removeKey(const QString &key) {
    if (!_prefs.remove(key)) {
        throw AppException(QStringLiteral("Preference %1 could not be removed").arg(key));
    }
}

QString SavedAccountsService::organizationKey(const SavedAccount &account) const {
    if (isSystemAdminSavedAccount(account, _systemAdminEmail)) {
        return kSystemAdminOrganizationKey;
    }
    const QString uuid = trimmedEntry(account.organizationUuid);
    return uuid.isEmpty() ? account.organizationId.trimmed() : uuid;
}

SavedAccount SavedAccountsService::normalizeAccount(const SavedAccount &account) const {
    // An administrator record is built afresh: member id, last use and a non-blank name survive,
    // the rest is fixed. Signing in by e-mail or as "0-0" thus ends in the same identifier and
    // organisation, and so in one entry.
    if (isSystemAdminSavedAccount(account, _systemAdminEmail)) {
        SavedAccount admin;
        admin.identifier = _systemAdminEmail;
        admin.organizationName = QStringLiteral("System Admin");
        admin.memberName =
            account.memberName.trimmed().isEmpty() ? QStringLiteral("Administrator") : account.memberName;
        admin.memberNumber = kSystemAdminMemberNumber;
        admin.organizationId = kSystemAdminOrganizationKey;
        admin.memberId = account.memberId;
        admin.lastUsed = account.lastUsed;
        admin.accountType = QStringLiteral("club");
        admin.isSystemAdmin = true;
        return admin;
    }
    SavedAccount normalized = account;
    // An organizationId that is itself a UUID is copied over; an id such as "42" leaves the UUID
    // as it was.
    if (!isNonEmpty(account.organizationUuid) && looksLikeAccountUuid(account.organizationId)) {
        normalized.organizationUuid = account.organizationId;
    }
    const bool isPrivate = account.isPrivateAccount();
    normalized.accountType = isPrivate ? QStringLiteral("private") : QStringLiteral("club");
    if (isPrivate) {
        normalized.organizationName = QStringLiteral("Private account");
        normalized.memberNumber = std::nullopt;
    }
    return normalized;
}

std::vector<SavedAccount> SavedAccountsService::deduplicateAccounts(const std::vector<SavedAccount> &accounts) const {
    std::vector<SavedAccount> kept;
    QStringList keys;
    for (const SavedAccount &raw : accounts) {
        SavedAccount account = normalizeAccount(raw);
        const QString key = identityKey(account);
        const auto index = keys.indexOf(key);
        if (index < 0) {
            keys.append(key);
            kept.push_back(std::move(account));
            continue;
        }
        SavedAccount &existing = kept[static_cast<std::size_t>(index)];
        // A later use replaces the kept entry; at equal times the kept one stays. An older entry
        // also replaces it when it alone has a member id: a kept entry used at 12:00 without one
        // gives way to an entry used at 10:00 with one.
        const bool later = account.lastUsed > existing.lastUsed;
        const bool bringsMemberId = !isNonEmpty(existing.memberId) && isNonEmpty(account.memberId);
        if (later || bringsMemberId) {
            existing = std::move(account);
        }
    }
    sortByLastUsed(kept);
    return kept;
}

void SavedAccountsService::writeBackup(const QString &listText) {
    std::optional<Json> list = jsonArrayOf(listText);
    // Text that is no JSON array is not copied, so the previous backup survives a damaged list.
    if (!list) {
        return;
    }
    if (!stripLegacyPasswords(*list)) {
        _prefs.setString(backupKey, listText); // a failed backup must not stop the write
        return;
    }
    // A password the keychain now holds must not stay behind in plain text: without a clean
    // backup there is none at all.
    if (!_prefs.setString(backupKey, json::dumpString(*list)) && !_prefs.remove(backupKey)) {
        throw AppException(QStringLiteral("Preference %1 could not be cleaned").arg(backupKey));
    }
}

void SavedAccountsService::scrubBackup() {
    std::optional<Json> backup = jsonArrayOf(readText(backupKey));
    if (!backup || !stripLegacyPasswords(*backup)) {
        return;
    }
    if (!_prefs.setString(backupKey, json::dumpString(*backup)) && !_prefs.remove(backupKey)) {
        throw AppException(QStringLiteral("Preference %1 could not be cleaned").arg(backupKey));
    }
}

void SavedAccountsService::saveAccounts(const std::vector<SavedAccount> &accounts, bool backupCurrent) {
    // The old list is copied before the new one overwrites it; afterwards it could not be
    // recovered.
    if (backupCurrent) {
        if (const auto current = readText(listKey)) {
            writeBackup(*current);
        }
    }
    writeText(listKey, json::dumpString(encode(accounts)));
    if (!_prefs.setBool(multipleKey, accounts.size() > 1)) {
        throw AppException(QStringLiteral("Preference %1 could not be written").arg(multipleKey));
    }
}

// The caller must hold mutationLock: the load can suspend while moving passwords and may then
// rewrite the list, so a change made in between would be lost.
QCoro::Task<std::vector<SavedAccount>> SavedAccountsService::getSavedAccountsUnlocked() {
    const auto listText = readText(listKey);
    const auto backupText = readText(backupKey);
    std::optional<Json> source = jsonArrayOf(listText);
    bool fromBackup = false;
    // The backup is consulted when the list is missing or unusable, not when it is a valid empty
    // array.
    if (!source) {
        source = jsonArrayOf(backupText);
        fromBackup = source.has_value();
    }
    if (!source) {
        co_return std::vector<SavedAccount>{};
    }
    bool dropped = false;
    bool migrated = false;
    std::vector<SavedAccount> accounts;
    for (Json element : *source) {
        if (!element.is_object()) {
            dropped = true;
            continue;
        }
        if (element.contains("password")) {
            // A password found in the list moves to the secure store before the list is rewritten.
            // If storing throws, the list still holds it and the next load tries again.
            const Json password = element["password"];
            element.erase("password");
            migrated = true;
            // A password stored as the number 1234 becomes the text "1234"; null becomes empty and
            // is not moved.
            const QString passwordText = password.is_string() ? QString::fromStdString(password.get<std::string>())
                                         : password.is_null() ? QString()
                                                              : QString::fromStdString(password.dump());
            const auto identifier = json::lenientString(element, "identifier");
            const auto organizationId = json::lenientString(element, "organizationId");
            if (!passwordText.isEmpty() && isNonEmpty(identifier) && isNonEmpty(organizationId)) {
                const std::optional<QString> organizationUuid =
                    element.contains("organizationUuid") && element["organizationUuid"].is_string()
                        ? std::optional<QString>(QString::fromStdString(element["organizationUuid"].get<std::string>()))
                        : std::nullopt;
                auto moving = _passwords.savePassword(*identifier, *organizationId, organizationUuid, passwordText);
                co_await moving;
            }
        }
        auto account = SavedAccount::fromJson(element);
        // One unreadable entry is left out and the others stay; the flag makes sure the cleaned
        // list is written.
        if (!account) {
            dropped = true;
            continue;
        }
        accounts.push_back(std::move(*account));
    }
    // Both lists are sorted before they are compared, so a stored list that merely has another
    // order is not rewritten.
    sortByLastUsed(accounts);
    std::vector<SavedAccount> deduplicated = deduplicateAccounts(accounts);
    // The sizes reveal merged duplicates, such as three entries becoming two; the encoded lists
    // reveal fields that normalising changed.
    const bool clean = !fromBackup && !dropped && !migrated && deduplicated.size() == accounts.size() &&
                       encode(deduplicated) == encode(accounts);
    if (!clean) {
        // A list recovered from the backup must not copy the damaged one over it, so no backup is
        // made then.
        saveAccounts(deduplicated, !fromBackup);
    }
    scrubBackup();
    co_return deduplicated;
}

QCoro::Task<std::vector<SavedAccount>> SavedAccountsService::getSavedAccountsOwn() {
    auto guard = co_await mutationLock().lock();
    auto reading = getSavedAccountsUnlocked();
    std::vector<SavedAccount> accounts = co_await reading;
    co_return accounts;
}

QCoro::Task<void> SavedAccountsService::saveAccountOwn(SavedAccount account, QString password) {
    // Without a keychain an account would be remembered without its password: a card that can
    // only ask for a new sign-in. Saving is off then.
    if (!_passwords.available()) {
        throw SecureStoreException(QStringLiteral("saved accounts are off: the keychain is not available"));
    }
    auto guard = co_await mutationLock().lock();
    auto reading = getSavedAccountsUnlocked();
    std::vector<SavedAccount> accounts = co_await reading;
    const SavedAccount normalized = normalizeAccount(account);
    const QString key = identityKey(normalized);
    // The password goes first: a refused keychain leaves the list as it was, not half saved.
    if (!password.isEmpty()) {
        auto storing = _passwords.savePassword(normalized.identifier, normalized.organizationId,
                                               normalized.organizationUuid, password);
        co_await storing;
    }
    std::vector<SavedAccount> replaced;
    // Removes every entry with the new account's key and remembers it, because its password may be
    // filed under another identifier.
    std::erase_if(accounts, [&](const SavedAccount &existing) {
        if (identityKey(existing) != key) {
            return false;
        }
        replaced.push_back(existing);
        return true;
    });
    accounts.push_back(normalized);
    saveAccounts(deduplicateAccounts(accounts));
    // An entry replaced under another identifier (the same member signed in by e-mail after the
    // member number, say) must not leave its password behind in the keychain.
    const QString newKey = SecureStorageService::buildAccountKey(normalized.identifier, normalized.organizationId,
                                                                 normalized.organizationUuid);
    // Equal keys are skipped; deleting there would remove the password stored a moment ago. This
    // runs after the list is written, so a failed write leaves passwords under other keys in
    // place.
    for (const SavedAccount &old : replaced) {
        if (SecureStorageService::buildAccountKey(old.identifier, old.organizationId, old.organizationUuid) != newKey) {
            auto forgetting = _passwords.deletePassword(old.identifier, old.organizationId, old.organizationUuid);
            co_await forgetting;
        }
    }
}

QCoro::Task<void> SavedAccountsService::activateAccountOwn(SavedAccount account) {
    auto guard = co_await mutationLock().lock();
    // The account is not looked up in the list; getCurrentAccountOwn checks the key against it on
    // reading.
    writeText(activeKey, identityKey(normalizeAccount(account)));
}

QCoro::Task<void> SavedAccountsService::clearActiveAccountSelectionOwn(std::function<bool()> isCurrent) {
    auto guard = co_await mutationLock().lock();
    // Asked after the lock is held, since the wait for it may have let a new sign-in choose an
    // account. An empty function means no condition.
    if (isCurrent && !isCurrent()) {
        co_return;
    }
    removeKey(activeKey);
}

QCoro::Task<void> SavedAccountsService::markAccountUsedOwn(SavedAccount account) {
    auto guard = co_await mutationLock().lock();
    auto reading = getSavedAccountsUnlocked();
    std::vector<SavedAccount> accounts = co_await reading;
    const QString key = identityKey(normalizeAccount(account));
    for (SavedAccount &existing : accounts) {
        // Loaded keys are unique, so the first match is the only one. An account that is not in
        // the list changes nothing. The new time does not move the entry now; the next load sorts
        // it into place.
        if (identityKey(existing) == key) {
            existing.lastUsed = _clock.now().toLocal();
            saveAccounts(accounts);
            co_return;
        }
    }
}

QCoro::Task<void> SavedAccountsService::deleteAccountOwn(QString identifier, QString organizationIdOrUuid) {
    auto guard = co_await mutationLock().lock();
    auto reading = getSavedAccountsUnlocked();
    std::vector<SavedAccount> accounts = co_await reading;
    const QString wanted = identifier.trimmed().toLower();
    // An administrator can be named by "0-0" or the configured e-mail, and then matches whatever
    // organisation was passed.
    const bool targetIsAdmin = identifier.trimmed() == kSystemAdminMemberNumber ||
                               (!_systemAdminEmail.isEmpty() && wanted == _systemAdminEmail.trimmed().toLower());
    // The text may be an id or a UUID, so it is passed as both. An empty one matches no
    // organisation.
    const std::optional<QString> organization = organizationIdOrUuid;
    std::vector<SavedAccount> removed;
    std::vector<SavedAccount> remaining;
    for (const SavedAccount &account : accounts) {
        const bool matches = (account.identifier.trimmed().toLower() == wanted &&
                              isSameSavedAccountOrganization(account, organization, organization)) ||
                             (targetIsAdmin && isSystemAdminSavedAccount(account, _systemAdminEmail));
        (matches ? removed : remaining).push_back(account);
    }
    // Passwords go before the list is saved: if a deletion throws, the entry is still listed and
    // the account can be deleted again.
    for (const SavedAccount &account : removed) {
        auto deleting = _passwords.deletePassword(account.identifier, account.organizationId, account.organizationUuid);
        co_await deleting;
    }
    const auto active = readText(activeKey);
    for (const SavedAccount &account : removed) {
        if (active && identityKey(account) == *active) {
            removeKey(activeKey);
            break;
        }
    }
    saveAccounts(remaining);
    QStringList brandingRemoved;
    for (const SavedAccount &account : removed) {
        const QString key = organizationKey(account);
        // Branding belongs to an organisation, not an account. With two accounts of one club and
        // one removed it stays; with both removed together it is cleared once, thanks to
        // brandingRemoved.
        const bool stillUsed = std::any_of(remaining.begin(), remaining.end(),
                                           [&](const SavedAccount &other) { return organizationKey(other) == key; });
        if (!stillUsed && !brandingRemoved.contains(key)) {
            brandingRemoved.append(key);
            auto forgetting = _neighbours.removeOrganizationBranding(key);
            co_await forgetting;
        }
    }
}

QCoro::Task<std::optional<SavedAccount>> SavedAccountsService::getCurrentAccountOwn() {
    const SignedInMember signedIn = _session.member();
    const auto organizationId = signedIn.storedOrganizationId();
    const auto organizationUuid = signedIn.storedOrganizationUuid();
    const auto memberId = signedIn.storedMemberId();
    if (!isNonEmpty(organizationId) && !isNonEmpty(organizationUuid)) {
        co_return std::nullopt;
    }
    auto reading = getSavedAccounts();
    const std::vector<SavedAccount> accounts = co_await reading;
    if (accounts.empty()) {
        co_return std::nullopt;
    }
    // The remembered selection settles what the identity alone cannot, such as two accounts of one
    // club with no member id stored. It counts only if it still fits the stored organisation and
    // member, so an outdated key is ignored.
    const auto active = readText(activeKey);
    if (isNonEmpty(active)) {
        std::vector<SavedAccount> selected;
        for (const SavedAccount &account : accounts) {
            if (identityKey(account) == *active &&
                isSameSavedAccountOrganization(account, organizationId, organizationUuid) &&
                (!isNonEmpty(memberId) || account.memberId == memberId)) {
                selected.push_back(account);
            }
        }
        if (selected.size() == 1) {
            co_return selected.front();
        }
    }
    auto resolved = resolveCurrentSavedAccount(accounts, memberId, organizationId, organizationUuid);
    if (!resolved) {
        co_return std::nullopt;
    }
    // The account found by identity is remembered, so this read also writes. The lock of
    // getSavedAccounts has been released by then, and activateAccount takes its own.
    auto activating = activateAccount(*resolved);
    co_await activating;
    co_return resolved;
}

QCoro::Task<CurrentAndOtherAccounts> SavedAccountsService::getCurrentAndOtherAccountsOwn() {
    const SignedInMember signedIn = _session.member();
    const auto organizationId = signedIn.storedOrganizationId();
    const auto organizationUuid = signedIn.storedOrganizationUuid();
    const auto memberId = signedIn.storedMemberId();
    auto reading = getSavedAccounts();
    const std::vector<SavedAccount> accounts = co_await reading;
    CurrentAndOtherAccounts result;
    if (accounts.empty()) {
        co_return result;
    }
    // Unlike getCurrentAccountOwn this neither reads nor writes the remembered selection.
    if (isNonEmpty(organizationId) || isNonEmpty(organizationUuid)) {
        result.current = resolveCurrentSavedAccount(accounts, memberId, organizationId, organizationUuid);
    }
    if (!result.current) {
        result.others = accounts;
        co_return result;
    }
    for (const SavedAccount &account : accounts) {
        const bool isCurrent =
            isSameSavedAccountOrganization(account, organizationId, organizationUuid) && account.memberId == memberId;
        if (!isCurrent) {
            result.others.push_back(account);
        }
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> SavedAccountsService::getPasswordForAccountOwn(SavedAccount account) {
    // The fields are used as given, whereas saveAccountOwn files under normalised ones, so the
    // account should come from the loaded list. No lock is taken, as the list is not touched.
    auto reading = _passwords.readPassword(account.identifier, account.organizationId, account.organizationUuid);
    std::optional<QString> password = co_await reading;
    co_return password;
}

} // namespace quorvel
