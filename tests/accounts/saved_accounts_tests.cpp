// The saved accounts store and the keychain entries of their passwords.

#include "accounts_fakes.h"

#include "services/accounts/saved_accounts_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Checks how saved accounts are keyed, normalised, deduplicated, repaired and deleted, and how
// their passwords move between the stored JSON list and the keychain. The fixture builds a new
// service for each call over the same preferences and keychain, so results must come from stored
// state. Tests write raw lists or save accounts built here, let a read or change run, then inspect
// the preferences, the keychain values and the neighbours' log. The last tests hold keychain calls
// at a gate to check locking and the lifetime of a suspended operation. Accounts built here share
// one organisation unless a test changes it.
SavedAccount account(QString identifier, std::optional<QString> memberId, QString lastUsed,
                     std::optional<QString> memberNumber = std::nullopt) {
    SavedAccount a;
    a.identifier = std::move(identifier);
    a.organizationName = QStringLiteral("FC Demo");
    a.memberName = QStringLiteral("Sam Steward");
    a.memberNumber = std::move(memberNumber);
    a.organizationId = QStringLiteral("4711");
    a.organizationUuid = kOrgUuid;
    a.memberId = std::move(memberId);
    a.lastUsed = Timestamp::parse(lastUsed);
    return a;
}

// Owns everything a service refers to, so service instances can come and go within a test while
// the list, the active key and the passwords stay.
class SavedAccountsTest : public ::testing::Test {
protected:
    // Returns a new instance on each call; a value seen by a later call has therefore passed
    // through the shared stores and not through a member of an earlier instance.
    SavedAccountsService service() {
        return SavedAccountsService(prefs, session, keychain, neighbours, kAdminEmail, clock);
    }
    std::vector<SavedAccount> read() { return runTask(service().getSavedAccounts()); }

    // The order of these members matters: the path of prefs comes from dir and session is built on
    // prefs, and members are initialised in the order of declaration. Destruction runs the other
    // way, so the directory goes last.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
    AccountSession session{prefs};
    InMemorySecureStore keychain;
    RecordingNeighbours neighbours;
    FakeClock clock;
};

} // namespace

TEST(SecureStorageService, CurrentKeyLegacyFormsAndDeletion) {
    InMemorySecureStore keychain;
    SecureStorageService store(keychain);
    // Upper-case letters on purpose: the expected key below holds the lower-case form, which shows
    // that the UUID is folded as well as the identifier.
    const QString uuid = QStringLiteral("D0000000-0000-4000-8000-00000000000A");
    // Blanks and letter case of the identifier and the organisation do not matter for the current key.
    runTask(
        store.savePassword(QStringLiteral("  Sam@Example.org "), QStringLiteral("4711"), uuid, QStringLiteral(" pw ")));
    EXPECT_EQ(keychain.values().value(QStringLiteral("saved_account_password:sam@example.org::") + uuid.toLower()),
              QStringLiteral(" pw "));
    // The organisation id differs ("x" instead of 4711) and the entry is still found, because with
    // a UUID present the current key is built from the UUID.
    EXPECT_EQ(runTask(store.readPassword(QStringLiteral("SAM@example.org"), QStringLiteral("x"), uuid.toLower())),
              QStringLiteral(" pw "));

    // An older entry under the cased identifier and organisation id is found once the account has a
    // UUID, and copied to the current key; an empty current value does not hide it.
    runTask(keychain.write(QStringLiteral("saved_account_password:Lead@Example.org::4711"), QStringLiteral("old")));
    runTask(keychain.write(QStringLiteral("saved_account_password:lead@example.org::") + uuid.toLower(), QString()));
    EXPECT_EQ(runTask(store.readPassword(QStringLiteral("Lead@Example.org"), QStringLiteral("4711"), uuid)),
              QStringLiteral("old"));
    EXPECT_EQ(keychain.values().value(QStringLiteral("saved_account_password:lead@example.org::") + uuid.toLower()),
              QStringLiteral("old"));
    // The read copies the older entry and does not move it, so from here on the password exists
    // under two keys.
    EXPECT_TRUE(keychain.values().contains(QStringLiteral("saved_account_password:Lead@Example.org::4711")));

    // Deletion has to clear the older form too; otherwise the next read would find it there and
    // copy it back to the current key. The scan ignores letter case to catch both Lead@ and lead@.
    runTask(store.deletePassword(QStringLiteral("Lead@Example.org"), QStringLiteral("4711"), uuid));
    for (const QString &key : keychain.values().keys()) {
        EXPECT_FALSE(key.contains(QStringLiteral("lead@"), Qt::CaseInsensitive)) << key.toStdString();
    }
    EXPECT_EQ(
        runTask(store.readPassword(QStringLiteral("Sam@example.org"), QStringLiteral("4711"), QStringLiteral("other"))),
        std::nullopt); // another organisation keeps its own password
}

// Pins the order in which an identity is chosen: the member id goes before the identifier, the
// member number together with the organisation's UUID goes before the identifier, and the
// administrator gets one fixed key. These strings are also what the active key stores, so a
// changed form would no longer match keys already saved.
TEST(SavedAccountIdentityKey, Forms) {
    struct Case {
        SavedAccount account;
        QString key;
    };
    // No member id, so the number decides. Its blanks are trimmed: " 4711-2 " gives the
    // organisation's UUID followed by ::number::4711-2.
    SavedAccount byNumber = account(QStringLiteral("x@y.z"), std::nullopt, QStringLiteral("2026-01-01T10:00:00"),
                                    QStringLiteral(" 4711-2 "));
    SavedAccount byIdentifier = byNumber;
    // With neither number nor UUID, the key falls back to the organisation id and the identifier.
    // The identifier is trimmed and lower-cased, but Club-A keeps its letter case.
    byIdentifier.memberNumber.reset();
    byIdentifier.organizationUuid.reset();
    byIdentifier.organizationId = QStringLiteral("Club-A");
    byIdentifier.identifier = QStringLiteral(" Sam@Example.ORG ");
    // Differs from the case before only in the identifier, which matches the administrator's
    // address despite its capitals; Club-A then no longer appears in the key.
    SavedAccount admin = byIdentifier;
    admin.identifier = QStringLiteral("ADMIN@quorvel.local");
    const std::vector<Case> cases = {
        {account(QStringLiteral("x"), QStringLiteral("  m-1 "), QStringLiteral("2026-01-01T10:00:00")),
         QStringLiteral("member::m-1")},
        {byNumber, kOrgUuid + QStringLiteral("::number::4711-2")},
        {byIdentifier, QStringLiteral("Club-A::identifier::sam@example.org")},
        {admin, QStringLiteral("system-admin::0-0")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(savedAccountIdentityKey(c.account, kAdminEmail), c.key);
    }
}

TEST_F(SavedAccountsTest, CleanListIsReadWithoutWritingAndABrokenListComesBackFromTheBackup) {
    runTask(service().saveAccount(account(QStringLiteral("4711-2"), QStringLiteral("m-2"),
                                          QStringLiteral("2026-01-02T10:00:00"), QStringLiteral("4711-2")),
                                  QString()));
    const QString clean = *prefs.getString(SavedAccountsService::listKey);
    // A marker that is no valid list: if the read rewrote the list and refreshed the backup with
    // it, the marker would be gone.
    prefs.setString(SavedAccountsService::backupKey, QStringLiteral("backup-before"));
    ASSERT_EQ(read().size(), 1u);
    EXPECT_EQ(*prefs.getString(SavedAccountsService::backupKey), QStringLiteral("backup-before"));

    prefs.setString(SavedAccountsService::backupKey, clean);
    // Two kinds of damage: the first value is valid JSON but an object where an array is expected,
    // the second does not parse at all. Both must count as broken.
    for (const QString &broken : {QStringLiteral("{\"identifier\":1}"), QStringLiteral("[not json")}) {
        prefs.setString(SavedAccountsService::listKey, broken);
        const auto accounts = read();
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts.front().memberId, QStringLiteral("m-2"));
        // The list is put back exactly as the backup had it, and the backup itself must survive,
        // since the next round of the loop repairs from it again.
        EXPECT_EQ(*prefs.getString(SavedAccountsService::listKey), clean);
        EXPECT_EQ(*prefs.getString(SavedAccountsService::backupKey), clean);
    }

    // With neither list nor backup the result is empty, and the read must not create a list as a
    // side effect.
    prefs.remove(SavedAccountsService::listKey);
    prefs.remove(SavedAccountsService::backupKey);
    EXPECT_TRUE(read().empty());
    EXPECT_FALSE(prefs.contains(SavedAccountsService::listKey));
}

TEST_F(SavedAccountsTest, ReadingMigratesPasswordsDropsBadEntriesAndDeduplicates) {
    // Holds its password inside the list entry, the form that a read has to move to the keychain.
    Json older = account(QStringLiteral("sam@demo.test"), std::nullopt, QStringLiteral("2026-01-01T09:00:00")).toJson();
    older["password"] = "legacy-secret";
    Json later =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T08:00:00")).toJson();
    Json sameMemberLater =
        account(QStringLiteral("4711-2"), QStringLiteral("m-2"), QStringLiteral("2026-01-03T08:00:00")).toJson();
    // Of five entries two are dropped as unusable: 42 is no object and the third has no time. The
    // last two share the key member::m-2, so the one of 3 January beats the one of 1 January. The
    // first has the same identifier as the fourth but no member id, so its key is built from the
    // identifier and it stays.
    Json list = Json::array({older, 42, Json{{"identifier", "no time"}}, later, sameMemberLater});
    prefs.setString(SavedAccountsService::listKey, json::dumpString(list));

    const auto accounts = read();
    // Two entries share member m-2: the later one stays; the entry without member id is its own.
    ASSERT_EQ(accounts.size(), 2u);
    // Accounts come back with the most recently used first: 3 January, then 1 January at 09:00.
    EXPECT_EQ(accounts[0].identifier, QStringLiteral("4711-2"));
    EXPECT_EQ(accounts[1].memberId, std::nullopt);
    const QString stored = *prefs.getString(SavedAccountsService::listKey);
    // Looks for the field name and not just the secret, so the rewritten list may not even keep an
    // emptied password field.
    EXPECT_FALSE(stored.contains(QStringLiteral("password")));
    EXPECT_EQ(runTask(service().getPasswordForAccount(accounts[1])), QStringLiteral("legacy-secret"));
    EXPECT_EQ(prefs.getBool(SavedAccountsService::multipleKey), true);
}

TEST_F(SavedAccountsTest, NormalisesTheSystemAdministratorAndPrivateAccounts) {
    // Recognised as the administrator by the identifier 0-0 alone. The read result must carry the
    // administrator's e-mail address as identifier, and the blank member name is replaced by
    // Administrator.
    SavedAccount admin = account(QStringLiteral("0-0"), std::nullopt, QStringLiteral("2026-01-01T10:00:00"));
    admin.memberName = QStringLiteral("  ");
    SavedAccount privateAccount = account(QStringLiteral("p@x.de"), QStringLiteral("m-9"),
                                          QStringLiteral("2026-01-01T11:00:00"), QStringLiteral("999-5"));
    // The organisation id alone marks this account as private, as the UUID is cleared. Its member
    // number 999-5 and the name FC Demo must not survive normalisation.
    privateAccount.organizationId = kPrivateOrganizationUuid;
    privateAccount.organizationUuid.reset();
    // The UUID stands in the organisation id field while the UUID field is empty; it has to be
    // carried over, or the account would lack the UUID that its organisation is matched by.
    SavedAccount uuidAsId =
        account(QStringLiteral("u@x.de"), QStringLiteral("m-8"), QStringLiteral("2026-01-01T12:00:00"));
    uuidAsId.organizationId = kOrgUuid;
    uuidAsId.organizationUuid = QString();
    for (const SavedAccount &a : {admin, privateAccount, uuidAsId}) {
        runTask(service().saveAccount(a, QString()));
    }
    // Saved at 10:00, 11:00 and 12:00 and read newest first, so index 0 is uuidAsId, 1 the private
    // account and 2 the administrator.
    const auto accounts = read();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0].organizationUuid, kOrgUuid);
    EXPECT_EQ(accounts[1].organizationName, QStringLiteral("Private account"));
    EXPECT_EQ(accounts[1].accountType, QStringLiteral("private"));
    EXPECT_EQ(accounts[1].memberNumber, std::nullopt);
    EXPECT_EQ(accounts[2].identifier, kAdminEmail);
    EXPECT_EQ(accounts[2].memberName, QStringLiteral("Administrator"));
    EXPECT_EQ(accounts[2].memberNumber, QStringLiteral("0-0"));
    EXPECT_EQ(accounts[2].organizationId, QStringLiteral("system-admin"));
    EXPECT_TRUE(accounts[2].isSystemAdmin);
}

TEST_F(SavedAccountsTest, DeleteRemovesPasswordActiveKeyAndBrandingOfTheLastAccountOfAnOrganisation) {
    SavedAccount sam =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T10:00:00"));
    SavedAccount dana =
        account(QStringLiteral("dana@demo.test"), QStringLiteral("m-1"), QStringLiteral("2026-01-01T11:00:00"));
    runTask(service().saveAccount(sam, QStringLiteral("pw-sam")));
    runTask(service().saveAccount(dana, QStringLiteral("pw-dana")));
    runTask(service().activateAccount(sam));

    // The identifier is matched without regard to blanks and letter case. The second argument may
    // be the organisation's UUID, as here, or its id, as in the second deletion below.
    runTask(service().deleteAccount(QStringLiteral(" SAM@demo.test"), kOrgUuid));
    EXPECT_FALSE(prefs.contains(SavedAccountsService::activeKey));
    EXPECT_EQ(runTask(service().getPasswordForAccount(sam)), std::nullopt);
    EXPECT_EQ(runTask(service().getPasswordForAccount(dana)), QStringLiteral("pw-dana"));
    EXPECT_TRUE(neighbours.log.isEmpty()); // Dana still uses the organisation's logo
    // One account is left, so the flag for several accounts must fall back to false.
    EXPECT_EQ(prefs.getBool(SavedAccountsService::multipleKey), false);

    runTask(service().activateAccount(sam)); // not Dana's key: stays
    runTask(service().deleteAccount(QStringLiteral("dana@demo.test"), QStringLiteral("4711")));
    EXPECT_TRUE(prefs.contains(SavedAccountsService::activeKey));
    // The log has exactly one entry: branding is cleared by the deletion that leaves the
    // organisation without accounts, and not by the earlier one.
    EXPECT_EQ(neighbours.log, QStringList{QStringLiteral("branding:") + kOrgUuid});
    EXPECT_TRUE(read().empty());
}

TEST_F(SavedAccountsTest, CurrentAccountFromTheActiveKeyOrTheStoredIdentity) {
    SavedAccount sam =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T10:00:00"));
    SavedAccount dana =
        account(QStringLiteral("dana@demo.test"), QStringLiteral("m-1"), QStringLiteral("2026-01-01T11:00:00"));
    runTask(service().saveAccount(sam, QString()));
    runTask(service().saveAccount(dana, QString()));
    runTask(service().activateAccount(sam));
    EXPECT_EQ(runTask(service().getCurrentAccount()), std::nullopt); // no stored organisation

    prefs.setString(QStringLiteral("organization_uuid"), kOrgUuid);
    // Now the active key member::m-2 and the stored organisation agree, so Sam is returned
    // although Dana was used later.
    EXPECT_EQ(runTask(service().getCurrentAccount())->memberId, QStringLiteral("m-2"));

    // An active key of another member: resolved from the stored identity and activated.
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    EXPECT_EQ(runTask(service().getCurrentAccount())->memberId, QStringLiteral("m-1"));
    // Resolving the account also repairs the active key, which still named m-2 before the call.
    EXPECT_EQ(*prefs.getString(SavedAccountsService::activeKey), QStringLiteral("member::m-1"));
    const auto both = runTask(service().getCurrentAndOtherAccounts());
    ASSERT_TRUE(both.current);
    ASSERT_EQ(both.others.size(), 1u);
    EXPECT_EQ(both.others.front().memberId, QStringLiteral("m-2"));

    // Two accounts of the organisation and no member: none.
    prefs.remove(QStringLiteral("member_id"));
    prefs.remove(SavedAccountsService::activeKey);
    // With the active key and the member id both gone, only the organisation is known. Sam and
    // Dana both fit it, and the service must return neither instead of picking one.
    EXPECT_EQ(runTask(service().getCurrentAccount()), std::nullopt);
}

// Starts a save on one instance and a delete of the same account on another while the save is
// stuck in the keychain. Since the delete must wait, it finds the saved account and removes it; if
// it ran ahead of the save, the account would be left behind.
TEST_F(SavedAccountsTest, ChangesFromSeveralInstancesAreSerialised) {
    // The keychain answers only when released, so the first save holds the lock while the others wait.
    struct SlowKeychain final : SecureStore {
        InMemorySecureStore inner;
        Gate<void> gate;
        QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(key); }
        // The key and value are taken by value, so the coroutine frame holds them while the write
        // is suspended at the gate.
        QCoro::Task<void> write(QString key, QString value) override {
            auto waiting = gate.wait();
            co_await waiting;
            auto writing = inner.write(key, value);
            co_await writing;
        }
        QCoro::Task<void> remove(QString key) override { return inner.remove(key); }
    } slow;
    SavedAccountsService first(prefs, session, slow, neighbours, kAdminEmail, clock);
    SavedAccountsService second(prefs, session, slow, neighbours, kAdminEmail, clock);
    SavedAccount sam =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T10:00:00"));
    bool saved = false;
    bool deleted = false;
    // The lambda has no captures and gets all it needs as parameters. The closure is a temporary
    // that dies at the end of this statement, while parameters are kept in the coroutine frame
    // until the task ends.
    auto saving = [](SavedAccountsService s, SavedAccount a, bool *done) -> QCoro::Task<void> {
        co_await s.saveAccount(a, QStringLiteral("pw"));
        *done = true;
    }(first, sam, &saved);
    auto deleting = [](SavedAccountsService s, bool *done) -> QCoro::Task<void> {
        co_await s.deleteAccount(QStringLiteral("sam@demo.test"), QStringLiteral("4711"));
        *done = true;
    }(second, &deleted);
    // Lets both tasks run as far as they can: the save up to the gate, the delete up to the lock.
    drainEvents();
    EXPECT_FALSE(saved);
    EXPECT_FALSE(deleted);
    // The lock is reached through the class and not through an instance, which is what makes first
    // and second exclude each other.
    EXPECT_TRUE(SavedAccountsService::mutationLock().isLocked());
    slow.gate.state->setValue();
    runTask(std::move(saving));
    runTask(std::move(deleting));
    EXPECT_TRUE(read().empty());
    // Passwords went to the slow keychain and not to the fixture's, so its inner store is the one
    // that must be empty.
    EXPECT_TRUE(slow.inner.values().isEmpty());
}

TEST_F(SavedAccountsTest, ALegacyPasswordNeverStaysInTheBackup) {
    Json withPassword =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T09:00:00")).toJson();
    withPassword["password"] = "legacy-secret";
    // The same account in two forms, with and without the password field, so the cases differ only
    // in where the secret lies.
    const QString legacyList = json::dumpString(Json::array({withPassword}));
    Json clean = withPassword;
    clean.erase("password");
    const QString cleanList = json::dumpString(Json::array({clean}));
    // An absent list or backup means that the key is not set at all.
    struct Case {
        const char *what;
        std::optional<QString> list;
        std::optional<QString> backup;
    };
    // In the second case, copying the backup over the broken list unchanged would put the secret
    // in both places. In the third the list needs no change, so the read must look into the backup
    // even when the list is fine.
    const std::vector<Case> cases = {
        {"migrated from the list", legacyList, std::nullopt},
        {"migrated from the backup of a broken list", QStringLiteral("[broken"), legacyList},
        {"left in the backup by an earlier migration", cleanList, legacyList},
    };
    for (const Case &c : cases) {
        prefs.remove(SavedAccountsService::listKey);
        prefs.remove(SavedAccountsService::backupKey);
        if (c.list) {
            prefs.setString(SavedAccountsService::listKey, *c.list);
        }
        if (c.backup) {
            prefs.setString(SavedAccountsService::backupKey, *c.backup);
        }
        const auto accounts = read();
        ASSERT_EQ(accounts.size(), 1u) << c.what;
        EXPECT_EQ(runTask(service().getPasswordForAccount(accounts[0])), QStringLiteral("legacy-secret")) << c.what;
        // Both keys are searched for the secret itself, as a rewrite of the list could carry the
        // old text into the backup.
        for (const QString &key : {SavedAccountsService::listKey, SavedAccountsService::backupKey}) {
            const QString stored = prefs.getString(key).value_or(QString());
            EXPECT_FALSE(stored.contains(QStringLiteral("legacy-secret"))) << c.what << " " << key.toStdString();
        }
        // The backup still holds the account, so it can repair the list.
        const auto backup =
            json::tryParse(prefs.getString(SavedAccountsService::backupKey).value_or(QString()).toUtf8());
        ASSERT_TRUE(backup && backup->is_array() && backup->size() == 1) << c.what;
        EXPECT_EQ((*backup)[0]["memberId"], "m-2") << c.what;
    }
}

TEST_F(SavedAccountsTest, AnOperationOutlivesTheInstanceItWasCalledOn) {
    // Every keychain call waits until released; meanwhile the instance that started the
    // operation is destroyed, as a screen's is when the screen closes.
    struct GatedKeychain final : SecureStore {
        InMemorySecureStore inner;
        Gate<void> gate;
        QCoro::Task<std::optional<QString>> read(QString key) override {
            auto waiting = gate.wait();
            co_await waiting;
            auto reading = inner.read(key);
            co_return co_await reading;
        }
        QCoro::Task<void> write(QString key, QString value) override {
            auto waiting = gate.wait();
            co_await waiting;
            auto writing = inner.write(key, value);
            co_await writing;
        }
        QCoro::Task<void> remove(QString key) override {
            auto waiting = gate.wait();
            co_await waiting;
            auto removing = inner.remove(key);
            co_await removing;
        }
    } gated;
    const SavedAccount sam =
        account(QStringLiteral("sam@demo.test"), QStringLiteral("m-2"), QStringLiteral("2026-01-01T10:00:00"));
    // Built with the service's own key function, so the checks look at the entry that the
    // operations really use.
    const QString samKey =
        SecureStorageService::keyPrefix +
        SecureStorageService::buildAccountKey(sam.identifier, sam.organizationId, sam.organizationUuid);
    // Each case prepares the stores, starts one operation on the given instance, and checks the
    // stores after that instance is gone.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::function<QCoro::Task<void>(SavedAccountsService &)> run;
        std::function<void()> check;
    };
    std::optional<QString> readBack;
    // The cases build on each other and must stay in this order: the save replaces pw-legacy with
    // pw-new, the password read expects pw-new, and the delete needs the account that the save
    // left.
    const std::vector<Case> cases = {
        {"a read that migrates a legacy password",
         [&] {
             Json legacy = sam.toJson();
             legacy["password"] = "pw-legacy";
             prefs.setString(SavedAccountsService::listKey, json::dumpString(Json::array({legacy})));
         },
         [](SavedAccountsService &s) -> QCoro::Task<void> { co_await s.getSavedAccounts(); },
         [&] {
             EXPECT_EQ(gated.inner.values().value(samKey), QStringLiteral("pw-legacy"));
             EXPECT_FALSE(prefs.getString(SavedAccountsService::listKey)->contains(QStringLiteral("pw-legacy")));
         }},
        {"a save with a password", [] {},
         [sam](SavedAccountsService &s) -> QCoro::Task<void> { co_await s.saveAccount(sam, QStringLiteral("pw-new")); },
         [&] { EXPECT_EQ(gated.inner.values().value(samKey), QStringLiteral("pw-new")); }},
        {"a password read", [] {},
         [sam, &readBack](SavedAccountsService &s) -> QCoro::Task<void> {
             readBack = co_await s.getPasswordForAccount(sam);
         },
         [&] { EXPECT_EQ(readBack, QStringLiteral("pw-new")); }},
        {"a delete", [] {},
         [](SavedAccountsService &s) -> QCoro::Task<void> {
             co_await s.deleteAccount(QStringLiteral("sam@demo.test"), kOrgUuid);
         },
         [&] {
             EXPECT_FALSE(gated.inner.values().contains(samKey));
             EXPECT_TRUE(read().empty());
             EXPECT_EQ(neighbours.log, QStringList{QStringLiteral("branding:") + kOrgUuid});
         }},
    };
    for (const Case &c : cases) {
        // The gate opened in the previous round would let calls through at once, and the operation
        // could finish before the instance is destroyed.
        gated.gate = Gate<void>{};
        c.arrange();
        auto instance = std::make_unique<SavedAccountsService>(prefs, session, gated, neighbours, kAdminEmail, clock);
        bool done = false;
        // The function is copied into the coroutine frame because its closure is used after
        // resumption, as when the password read assigns readBack. The instance pointer only serves
        // to start the operation; it dangles after the reset below, so nothing may use it after
        // the co_await.
        auto running = [](std::function<QCoro::Task<void>(SavedAccountsService &)> run, SavedAccountsService *s,
                          bool *finished) -> QCoro::Task<void> {
            auto operation = run(*s);
            co_await operation;
            *finished = true;
        }(c.run, instance.get(), &done);
        drainEvents();
        EXPECT_FALSE(done) << c.what;
        // The operation is now suspended in a keychain call. When it resumes it may rely only on
        // what it holds itself and on the stores, which outlive the instance.
        instance.reset();
        gated.gate.state->setValue();
        runTask(std::move(running));
        EXPECT_TRUE(done) << c.what;
        c.check();
    }
}
