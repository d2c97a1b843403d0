/*
 * Checks the remote sign-out, the start-up decision and the wait for an e-mail confirmation on a
 * fake clock, so that waits of seconds pass at once. The two fixtures keep their whole world in
 * plain fields, and a nested fake reads and records through a reference to the fixture. A test
 * fills the fields, starts the code, advances the clock and then looks at the recorded calls and
 * the stored preferences. Moving the clock and draining the event loop are separate steps: a
 * coroutine woken by a timer may still need the event loop before its effects show.
 */
#include "screens/auth/email_verification_wait.h"
#include "services/accounts/account_session.h"
#include "services/accounts/remote_session_revocation_service.h"
#include "services/accounts/start_decision.h"

#include "../support/coro_test.h"
#include "../support/fake_clock.h"
#include "../support/log_capture.h"
#include "utils/completion.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The keys a remote sign-out must remove. cached_organization is left out on purpose: the fixture
// stores it separately and the first test expects it to survive.
const QStringList kIdentity = {"member_id",    "member_number",    "organization_id", "organization_uuid",
                               "auth_user_id", "login_identifier", "account_type"};

// Members are built in declaration order: dir before prefs, whose file lies in it, and prefs
// before session, which is built from it. Reordering the fields would use them before they exist.
class RevocationTest : public ::testing::Test {
protected:
    RevocationTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {
        for (const QString &key : kIdentity) {
            // Each value is the key with a prefix, member_id holding "v-member_id", so no identity
            // value is blank until a test overwrites it.
            prefs.setString(key, QStringLiteral("v-") + key);
        }
        prefs.setString(QStringLiteral("cached_organization"), QStringLiteral("{}"));
    }

    // The signed-in world, as the fields below describe it.
    class FakeEnvironment final : public RemoteSessionRevocation::Environment {
    public:
        explicit FakeEnvironment(RevocationTest &test) : _test(test) {}
        // Reads the field at the time of the call, so a change made while the handling is
        // suspended is seen when it asks again.
        int authGeneration() const override { return _test.generation; }
        bool hasCurrentSession() const override { return _test.hasSession; }
        PreferencesStore &preferences() override { return _test.prefs; }
        AccountSession &session() override { return _test.session; }
        Clock &clock() override { return _test.clock; }
        QCoro::Task<std::optional<SavedAccountRef>> currentAccount() override {
            co_return std::optional<SavedAccountRef>(_test.account);
        }
        QCoro::Task<void> deleteAccount(QString identifier, QString organizationId) override {
            // Records both arguments in one string, so the default account shows up as
            // "12-7@org-1" and one comparison covers the account and its organisation.
            _test.deleted.push_back(identifier + u'@' + organizationId);
            co_return;
        }
        bool showStartScreen() override {
            ++_test.startScreens;
            return true;
        }
        QCoro::Task<void> showSignedOutDialog() override {
            ++_test.dialogs;
            co_return;
        }

    private:
        RevocationTest &_test;
    };

    QTemporaryDir dir;
    PreferencesStore prefs;
    AccountSession session{prefs};
    test::FakeClock clock;
    // The tests hand 3 to the handling as the generation it belongs to; a different number here
    // stands for a sign-in that happened since.
    int generation = 3;
    bool hasSession = false;
    std::optional<SavedAccountRef> account = SavedAccountRef{QStringLiteral("12-7"), QStringLiteral("org-1")};
    QStringList deleted;
    int startScreens = 0;
    int dialogs = 0;
    FakeEnvironment environment{*this};
};

// Pins both waits: nothing is removed at 799 ms, the removal and the start screen come at 800 ms,
// and the dialog follows 250 ms later.
TEST_F(RevocationTest, RemoteSignOutRemovesTheAccountAndIdentityAndShowsTheDialogOnce) {
    RemoteSessionRevocation revocation(environment);
    QCoro::Task<void> handling = revocation.handleRemoteSessionRevocation(3);
    clock.advance(799ms);
    EXPECT_TRUE(deleted.isEmpty());
    clock.advance(1ms);
    test::drainEvents(10ms);
    EXPECT_EQ(deleted, QStringList{QStringLiteral("12-7@org-1")});
    for (const QString &key : kIdentity) {
        EXPECT_FALSE(prefs.contains(key)) << key.toStdString();
    }
    EXPECT_TRUE(prefs.contains(QStringLiteral("cached_organization")));
    EXPECT_EQ(startScreens, 1);
    // The dialog must still be absent here, which proves that it waits for its own delay and does
    // not come together with the start screen.
    EXPECT_EQ(dialogs, 0);
    clock.advance(250ms);
    test::drainEvents(10ms);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(handling.isReady());
}

// Changes the world 400 ms into the 800 ms wait, in two separate ways, and expects that nothing is
// deleted or shown. Either change alone has to be enough.
TEST_F(RevocationTest, ASignInDuringTheWaitAbortsIt) {
    struct Case {
        const char *name;
        std::function<void()> during;
    };
    const std::vector<Case> cases = {
        {"new generation", [this] { ++generation; }},
        {"session back", [this] { hasSession = true; }},
    };
    for (const Case &c : cases) {
        // Both fields go back to their start values, since the case before left its change behind.
        // Otherwise the second case would begin at generation 4 and could pass without its own
        // change having any effect.
        generation = 3;
        hasSession = false;
        RemoteSessionRevocation revocation(environment);
        QCoro::Task<void> handling = revocation.handleRemoteSessionRevocation(3);
        clock.advance(400ms);
        c.during();
        // Brings the total to 1400 ms, well past the 800 ms at which the removal would have
        // happened.
        clock.advance(1000ms);
        test::drainEvents(10ms);
        EXPECT_TRUE(handling.isReady()) << c.name;
        EXPECT_TRUE(deleted.isEmpty()) << c.name;
        EXPECT_TRUE(prefs.contains(QStringLiteral("member_id"))) << c.name;
        // Both counters only ever grow, so a sum of 0 means that neither call was made.
        EXPECT_EQ(startScreens + dialogs, 0) << c.name;
    }
}

TEST_F(RevocationTest, NoStoredMemberShowsNothing) {
    // Two spaces overwrite the stored id: a blank value has to count as no member at all, although
    // the key exists.
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("  "));
    RemoteSessionRevocation revocation(environment);
    QCoro::Task<void> handling = revocation.handleRemoteSessionRevocation(3);
    // More than the 800 ms and 250 ms waits together, so a late removal or dialog would have shown
    // by now.
    clock.advance(2000ms);
    test::drainEvents(10ms);
    EXPECT_TRUE(handling.isReady());
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(startScreens + dialogs, 0);
    EXPECT_TRUE(prefs.contains(QStringLiteral("organization_id")));
}

// Fixture for the start-up decision. One fake serves both as its services and as the screen that
// takes over, and the fields say how those services answer. The two gates let a test hold a call
// open for as long as it likes.
class StartDecisionTest : public ::testing::Test {
protected:
    StartDecisionTest() : prefs(dir.filePath(QStringLiteral("prefs.json"))) {}

    // The services and screen of the decision, as the fields below describe them.
    class FakeDecision final : public StartDecisionState::Services, public StartDecisionState::HandOver {
    public:
        explicit FakeDecision(StartDecisionTest &test) : _test(test) {}

        Clock &clock() override { return _test.clock; }
        QCoro::Task<PreferencesStore *> openPreferences() override {
            if (_test.prefsGate) {
                // The copy in the coroutine keeps the completion alive during the wait, even if
                // the test puts another one into the field.
                auto state = _test.prefsGate;
                co_await Completion<void>::wait(state);
            }
            co_return &_test.prefs;
        }
        bool hasRestorableSession() override { return _test.restorable; }
        // The restore finishes after the decision, as a real one does.
        QCoro::Task<bool> ensureStartupSessionRestored() override {
            co_await sleepFor(_test.clock, 100ms);
            co_return _test.restored;
        }
        QCoro::Task<Json> lookupMember(QString memberId) override {
            // Recorded before the gate, so a lookup that hangs still counts as asked.
            _test.lookedUp.push_back(memberId);
            if (_test.memberGate) {
                auto state = _test.memberGate;
                co_await Completion<void>::wait(state);
            }
            // Read after the gate: a held lookup answers with the rows the field has when the gate
            // opens.
            Json rows = _test.memberRows;
            co_return rows;
        }
        QCoro::Task<Organization> getOrganization(QString key) override {
            _test.fetched.push_back(key);
            Organization organization;
            organization.id = key;
            // Differs from the names the tests put into the cache, so a check can tell a fetched
            // organisation from a cached one.
            organization.name = QStringLiteral("Fresh");
            co_return organization;
        }
        QCoro::Task<void> logout() override {
            ++_test.logouts;
            co_return;
        }
        void replaceWithStartupUnified() override { _test.next = QStringLiteral("unified"); }
        void replaceWithStartupWithOrg(StartupWithOrgArgs args) override {
            _test.next = QStringLiteral("withOrg");
            _test.withOrg = args;
        }

    private:
        StartDecisionTest &_test;
    };

    // Runs three rounds because one resumed coroutine may schedule the next. Advancing by 0 ms
    // leaves the time where it is, so the limits the tests measure do not shift.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            test::drainEvents(5ms);
            clock.advance(0ms);
        }
    }

    QTemporaryDir dir;
    PreferencesStore prefs;
    test::FakeClock clock;
    // Null means that the call answers without waiting; the same holds for memberGate.
    std::shared_ptr<Completion<void>> prefsGate;
    std::shared_ptr<Completion<void>> memberGate;
    bool restored = true;
    // One row means that the member exists. The test of a vanished member replaces it with an
    // empty array.
    Json memberRows = Json::array({Json::object({{"id", "m-1"}})});
    QStringList lookedUp;
    QStringList fetched;
    int logouts = 0;
    bool restorable = true;
    QString next;
    std::optional<StartupWithOrgArgs> withOrg;
    std::shared_ptr<FakeDecision> fake = std::make_shared<FakeDecision>(*this);
};

TEST_F(StartDecisionTest, CachedSignInLeadsToTheRestoredStartAndWrongTypedKeysAreRemoved) {
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    prefs.setString(QStringLiteral("organization_id"), QStringLiteral("club-12"));
    prefs.setString(QStringLiteral("login_identifier"), QStringLiteral("12-1@club.test"));
    // A string where a flag is expected, and below it a number where a string is expected. Both
    // keys must be gone after the start, and the text "true" must not grant administrator rights.
    prefs.setString(QStringLiteral("is_system_admin"), QStringLiteral("true"));
    prefs.setInt(QStringLiteral("member_number"), 7);
    Organization cached;
    cached.id = QStringLiteral("uuid-org");
    cached.name = QStringLiteral("FC Cache");
    prefs.setString(QStringLiteral("cached_organization"), QString::fromStdString(cached.toJson().dump()));
    StartDecisionState state(fake, *fake);
    // Set up before the attempt starts, so that it catches what the attempt logs.
    test::LogCapture log;
    test::runTask(state.startAttempt());
    settle();
    EXPECT_EQ(next, QStringLiteral("withOrg"));
    ASSERT_TRUE(withOrg);
    EXPECT_FALSE(withOrg->isSystemAdmin);
    EXPECT_FALSE(prefs.contains(QStringLiteral("is_system_admin")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("member_number")));
    // The key comes from the cached organisation, not from the stored organization_id "club-12",
    // and is written back as organization_uuid.
    EXPECT_EQ(withOrg->organizationKey, QStringLiteral("uuid-org"));
    EXPECT_EQ(prefs.getString(QStringLiteral("organization_uuid")), QStringLiteral("uuid-org"));
    ASSERT_TRUE(withOrg->organization);
    // The screen got the cached name, while the cache itself already holds the fetched one below:
    // the start does not wait for the fetch.
    EXPECT_EQ(withOrg->organization->name, QStringLiteral("FC Cache"));
    EXPECT_EQ(fetched, QStringList{QStringLiteral("uuid-org")});
    EXPECT_TRUE(prefs.getString(QStringLiteral("cached_organization"))->contains(QStringLiteral("Fresh")));
    // The fake restore takes 100 ms, and the member is looked up only after it.
    clock.advance(100ms);
    settle();
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("m-1")});
    EXPECT_TRUE(log.contains(QStringLiteral("[InitialWrapper] Loaded org from cache: FC Cache")));
    EXPECT_TRUE(state.handedOver());
}

// Without a keychain the session was never stored: the cached identity alone would open a home
// in which every save fails, so the start leads to the sign-in and forgets that identity.
TEST_F(StartDecisionTest, CachedSignInWithoutAStoredSessionStartsOverAtTheSignIn) {
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    prefs.setString(QStringLiteral("organization_uuid"), QStringLiteral("uuid-org"));
    restorable = false;
    StartDecisionState state(fake, *fake);
    test::runTask(state.startAttempt());
    settle();
    EXPECT_EQ(next, QStringLiteral("unified"));
    EXPECT_FALSE(withOrg);
    EXPECT_FALSE(prefs.contains(QStringLiteral("member_id")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("organization_uuid")));
    // Lets the time of a restore pass, to show that no lookup follows later either.
    clock.advance(100ms);
    settle();
    EXPECT_TRUE(lookedUp.isEmpty());
}

TEST_F(StartDecisionTest, NoCachedSignInAndSystemAdministrators) {
    // A member id without any organisation is not enough for a cached sign-in, so the first start
    // leads to the sign-in.
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
    {
        StartDecisionState state(fake, *fake);
        test::runTask(state.startAttempt());
        settle();
        EXPECT_EQ(next, QStringLiteral("unified"));
        EXPECT_TRUE(lookedUp.isEmpty());
    }
    // With this organisation key the cached organisation is ignored: the screen gets none, and
    // none is fetched.
    prefs.setString(QStringLiteral("organization_id"), QStringLiteral("system-admin"));
    prefs.setString(QStringLiteral("cached_organization"), QStringLiteral("{\"id\":\"x\"}"));
    next.clear();
    StartDecisionState state(fake, *fake);
    test::runTask(state.startAttempt());
    settle();
    EXPECT_EQ(next, QStringLiteral("withOrg"));
    EXPECT_FALSE(withOrg->organization);
    EXPECT_TRUE(fetched.isEmpty());
    clock.advance(100ms); // lets the background restore and member check finish
    settle();
}

TEST_F(StartDecisionTest, HangingPreferencesAndDecisionEndOnTheStartScreens) {
    prefsGate = std::make_shared<Completion<void>>();
    StartDecisionState state(fake, *fake);
    // Kept as a running task, since it cannot finish until the clock moves: the limit lies at
    // exactly 3000 ms.
    QCoro::Task<void> attempt = state.startAttempt();
    clock.advance(2999ms);
    EXPECT_TRUE(next.isEmpty());
    clock.advance(1ms);
    settle();
    EXPECT_EQ(next, QStringLiteral("unified"));
    // The late answer must still let the attempt come to its end, although the start has already
    // moved on.
    prefsGate->setValue();
    settle();
    EXPECT_TRUE(attempt.isReady());
}

// An empty answer means that the member is gone and clears the sign-in with one logout. An answer
// that never comes proves nothing, so the sign-in stays.
TEST_F(StartDecisionTest, MissingMemberClearsTheSignInAndAnErrorKeepsIt) {
    const auto store = [this] {
        prefs.setString(QStringLiteral("member_id"), QStringLiteral("m-1"));
        prefs.setString(QStringLiteral("organization_uuid"), QStringLiteral("uuid-org"));
    };
    store();
    memberRows = Json::array();
    {
        StartDecisionState state(fake, *fake);
        test::runTask(state.startAttempt());
        settle();
        EXPECT_EQ(next, QStringLiteral("withOrg"));
        clock.advance(100ms);
        settle();
        EXPECT_FALSE(prefs.contains(QStringLiteral("member_id")));
        EXPECT_FALSE(prefs.contains(QStringLiteral("organization_uuid")));
        EXPECT_EQ(logouts, 1);
    }
    // No answer within 5 s keeps the device signed in.
    store();
    memberGate = std::make_shared<Completion<void>>();
    StartDecisionState state(fake, *fake);
    test::runTask(state.startAttempt());
    settle();
    clock.advance(100ms);
    settle();
    // One lookup from the first half and one from this start, which now hangs at the gate.
    EXPECT_EQ(lookedUp.size(), 2);
    clock.advance(5000ms);
    settle();
    EXPECT_TRUE(prefs.contains(QStringLiteral("member_id")));
    EXPECT_EQ(logouts, 1);
    // Lets the held lookup finish while the state and the fixture still exist.
    memberGate->setValue();
    settle();
}

// Takes the wait from no user, over a user without a confirmation time, to a confirmed one. The
// login opens one second after the confirmation was noticed, and no timer may be left behind.
TEST(EmailVerificationWait, WaitsUntilTheAddressIsConfirmedThenLeadsToTheSignIn) {
    test::FakeClock clock;
    Json user = nullptr;
    int logins = 0;
    RegistrationSuccessScreenState::Dependencies deps;
    deps.currentUser = [&] { return user; };
    deps.openLogin = [&] { ++logins; };
    deps.clock = &clock;
    RegistrationSuccessScreenState state(deps);
    state.startVerificationCheck();
    EXPECT_FALSE(state.isVerified());
    clock.advance(6000ms);
    // The key is present but null, which must not count as confirmed.
    user = Json::object({{"id", "u"}, {"email_confirmed_at", nullptr}});
    clock.advance(2000ms);
    EXPECT_FALSE(state.isVerified());
    user["email_confirmed_at"] = "2026-01-01T12:00:00Z";
    clock.advance(2000ms);
    EXPECT_TRUE(state.isVerified());
    EXPECT_FALSE(state.checking());
    EXPECT_EQ(logins, 0);
    clock.advance(1000ms);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Leaving through the button stops the checks.
    user = nullptr;
    // Uses the same dependencies and clock again; the user was reset above, so this screen starts
    // out unconfirmed.
    RegistrationSuccessScreen screen(deps, {});
    auto *back = screen.findChild<QWidget *>(QStringLiteral("verificationBackButton"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(screen.state().checking());
    // Calls the slot by name, so the test need not know the type of the button.
    QMetaObject::invokeMethod(back, "click");
    EXPECT_FALSE(screen.state().checking());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

} // namespace
} // namespace quorvel
