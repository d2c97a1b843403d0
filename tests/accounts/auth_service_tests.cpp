// Sign-in, the stored identity, the start-up restore, session checks and sign-out against a
// scripted backend.

#include "accounts_fakes.h"

#include "services/accounts/auth_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "support/started_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// The auth user id carried by the sessions the scripted sign-ins hand out; the tests look for it
// again under auth_user_id.
const QString kUser = QStringLiteral("u-1");

// Builds a row as the members select answers it. Sign-in needs first_name: a later test erases
// that column and expects a refusal.
Json memberRow(QString id, QString number, QString first = QStringLiteral("Sam")) {
    return Json{{"id", id},
                {"organization_id", kOrgUuid},
                {"member_number", number},
                {"first_name", first},
                {"last_name", "Steward"},
                {"account_type", "club"}};
}

QString messageOf(std::exception_ptr error) {
    return errorText(error);
}

// Wires the service to fakes that share one preferences file, one scripted backend and one clock
// the tests move by hand. Tests change members, neighbours and the backend handlers between calls,
// then read the outcome from prefs, backend.calls, neighbours.log and audit.entries.
class AuthServiceTest : public ::testing::Test {
protected:
    AuthServiceTest() {
        auth = fakeAuthService(backend, prefs, session, keychain, audit, neighbours, clock, kAdminEmail);
        // The handler captures this and reads members when a select runs, so a test that edits
        // members changes the answer of the next lookup without installing a new handler.
        backend.onSelect = [this](QString table, RowFilters) -> QCoro::Task<Json> {
            if (table == QLatin1String("members")) {
                Json rows = members; // a copy: co_return hands its value on by moving
                co_return rows;
            }
            co_return Json::array();
        };
    }

    // The password is captured by value because the handler runs long after this function has
    // returned. A mismatch ends in the 400 of a real refusal, which the service must not treat as
    // a failed transport.
    void acceptPassword(const QString &password) {
        backend.onSignIn = [this, password](QString email, QString given) -> QCoro::Task<supabase::Session> {
            if (given != password) {
                throw supabase::BackendException(supabase::ErrorSource::Auth, 400,
                                                 QStringLiteral("invalid_credentials"),
                                                 QStringLiteral("Invalid login credentials"));
            }
            // The expiry is counted from the fake clock, not from the machine's time, so advancing
            // the clock is what ages the session.
            co_return fakeSession(kUser, email, clock.now().secondsSinceEpoch() + 3600);
        };
    }
    // Fills the whole identity with recognisable old values. member_id is written after the loop,
    // so the loop's filler cannot replace the id the member guard compares.
    void storeIdentity(const QString &memberId) {
        for (const QString &key : AuthService::identityKeys) {
            prefs.setString(key, QStringLiteral("old-") + key);
        }
        prefs.setString(QStringLiteral("member_id"), memberId);
    }
    // Counts presence, not content: a key that holds blank text still counts. A full identity
    // gives 15, an erased one 0.
    int identityKeysLeft() const {
        int left = 0;
        for (const QString &key : AuthService::identityKeys) {
            left += prefs.contains(key) ? 1 : 0;
        }
        return left;
    }

    // Declared first because prefs takes its path from it, and members are initialised in
    // declaration order. The directory is therefore also removed after prefs is gone.
    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
    AccountSession session{prefs};
    InMemorySecureStore keychain;
    FakeAccountsBackend backend;
    RecordingAudit audit;
    RecordingNeighbours neighbours;
    FakeClock clock;
    Json members = Json::array({memberRow(QStringLiteral("m-2"), QStringLiteral("4711-2"))});
    // Declared last, so it is destroyed before the fakes it was built from.
    std::unique_ptr<AuthService> auth;
};

} // namespace

TEST_F(AuthServiceTest, EmailSignInWritesTheIdentityAndAWrongPasswordEndsAfterOneTry) {
    acceptPassword(QStringLiteral("right"));
    // An older identity is in place before the failing try, so the count of 0 below shows that a
    // refused sign-in also erases what an earlier one stored.
    storeIdentity(QStringLiteral("m-old"));
    EXPECT_THROW(runTask(auth->loginWithEmail(QStringLiteral("Sam@Demo.test"), QStringLiteral("wrong"))), AccountError);
    EXPECT_EQ(backend.count(QStringLiteral("signIn")), 1);
    EXPECT_EQ(identityKeysLeft(), 0);
    EXPECT_FALSE(backend.session);

    // The address has a leading space and capitals. The backend must receive it trimmed and in
    // lower case, while login_identifier keeps it exactly as typed.
    const Member member = runTask(auth->loginWithEmail(QStringLiteral(" Sam@Demo.test"), QStringLiteral("right")));
    EXPECT_EQ(member.id, QStringLiteral("m-2"));
    EXPECT_EQ(backend.calls.back().kind, QStringLiteral("select:members")); // the lookup comes last
    // With the member lookup as the last call, the entry before it is the password sign-in.
    EXPECT_EQ(backend.calls[backend.calls.size() - 2].body["email"], "sam@demo.test");
    EXPECT_EQ(prefs.getString(QStringLiteral("organization_id")), kOrgUuid);
    EXPECT_EQ(prefs.getString(QStringLiteral("organization_uuid")), kOrgUuid);
    EXPECT_EQ(prefs.getString(QStringLiteral("auth_user_id")), kUser);
    EXPECT_EQ(prefs.getString(QStringLiteral("login_identifier")), QStringLiteral(" Sam@Demo.test"));
    EXPECT_EQ(prefs.getString(QStringLiteral("member_number")), QStringLiteral("4711-2"));
    drainEvents(1ms);
    // One entry for two attempts: the refused sign-in leaves none. The assertion also stops the
    // test before entries[0] could be read from an empty list.
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].first, QStringLiteral("login_email"));
}

// The first try hangs on a gate, so nothing but the clock can end it. The limit of 12000 ms passes
// first, then the pause of 450 ms, which puts the second try at 12450 ms.
TEST_F(AuthServiceTest, TimedOutFirstTryIsRetriedAfter450ms) {
    Gate<supabase::Session> never;
    int tries = 0;
    backend.onSignIn = [&](QString email, QString) -> QCoro::Task<supabase::Session> {
        if (++tries == 1) {
            auto waiting = never.wait();
            co_return co_await waiting;
        }
        // An expiry of 0 lies in the past, yet the sign-in is expected to succeed: it does not
        // judge the age of the session it was just given.
        co_return fakeSession(kUser, email, 0);
    };
    auto login = start(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw")));
    clock.advance(12000ms);
    EXPECT_EQ(tries, 1);
    // One millisecond short of the pause, which pins the retry to 450 ms instead of some time
    // before it.
    clock.advance(449ms);
    EXPECT_EQ(tries, 1);
    clock.advance(1ms);
    EXPECT_EQ(tries, 2);
    drainEvents(1ms);
    ASSERT_TRUE(login->done);
    EXPECT_FALSE(login->error) << messageOf(login->error).toStdString();
    never.state->setError(std::make_exception_ptr(AppException(QStringLiteral("late")))); // lets the first try end

    // The gateway answering for an unreachable auth server counts as a failed transport.
    tries = 0;
    backend.onSignIn = [&](QString email, QString) -> QCoro::Task<supabase::Session> {
        if (++tries == 1) {
            throw supabase::BackendException(supabase::ErrorSource::Auth, 503, {}, QStringLiteral("upstream down"));
        }
        co_return fakeSession(kUser, email, 0);
    };
    auto retried = start(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw")));
    // Lets the failure be handled before the clock moves; time advanced before the pause has begun
    // would not count towards it. There is no 12 s wait here, as the first try fails by itself.
    drainEvents(1ms);
    EXPECT_EQ(tries, 1);
    clock.advance(450ms);
    drainEvents(1ms);
    EXPECT_EQ(tries, 2);
    ASSERT_TRUE(retried->done);
    EXPECT_FALSE(retried->error) << messageOf(retried->error).toStdString();
}

// Since the scripted backend accepts the password, every refusal here has to come from the
// service's own checks or from the scripted verify-member answer.
TEST_F(AuthServiceTest, MemberNumberSignInRefusals) {
    acceptPassword(QStringLiteral("pw"));
    struct Case {
        QString number;
        int status;
        Json body;
        QString expected; // the message after the wrapper
    };
    // The number of the first case is trimmed and refused before the function is asked. An error
    // text from the server is passed on; without one the message falls back to "Mitglied nicht
    // gefunden", as it does for a 202 that names no member. In the last case the password sign-in
    // yields u-1 while the answer names someone-else, so the two identities disagree.
    const std::vector<Case> cases = {
        {QStringLiteral(" 0-0 "), 200, Json::object(),
         QStringLiteral("Exception: Der Systemadmin meldet sich nur mit E-Mail und Passwort an.")},
        {QStringLiteral("4711-2"), 200, Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}},
         QStringLiteral("Exception: Ungültige Anmeldedaten")},
        {QStringLiteral("4711-2"), 200, Json{{"success", false}}, QStringLiteral("Exception: Mitglied nicht gefunden")},
        {QStringLiteral("4711-2"), 202, Json{{"success", true}}, QStringLiteral("Exception: Mitglied nicht gefunden")},
        {QStringLiteral("4711-2"), 200,
         Json{{"success", true}, {"member", {{"login_email", "sam@demo.test"}, {"auth_user_id", "someone-else"}}}},
         QStringLiteral("Exception: Authentifizierungsfehler - Mitglied stimmt nicht überein")},
    };
    for (const Case &c : cases) {
        backend.onFunction = [&c](QString, Json) -> QCoro::Task<EdgeFunctionResponse> {
            co_return EdgeFunctionResponse{c.status, c.body};
        };
        // Set anew in each round, so the check at the end of the round proves that this very
        // refusal ended the session, even for "0-0", which never reaches the server function.
        backend.session = fakeSession(QStringLiteral("previous"), QStringLiteral("p@x.de"), 0);
        try {
            runTask(auth->loginWithMemberNumber(QStringLiteral("sam@demo.test"), c.number, QStringLiteral("pw")));
            // Without this line an unexpected success would skip the catch block and the case
            // would pass unnoticed.
            ADD_FAILURE() << c.number.toStdString() << " signed in";
        } catch (const AccountError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Anmeldefehler: ") + c.expected);
        }
        EXPECT_FALSE(backend.session) << "the earlier session ends before any check";
    }
    EXPECT_EQ(backend.count(QStringLiteral("function:verify-member")), 4); // none for "0-0"
}

// The answer offers three addresses: one of spaces, one null and one usable. The third must win.
// It also carries no auth_user_id, and the sign-in still goes through, so the identity comparison
// needs an id to compare with.
TEST_F(AuthServiceTest, MemberNumberSignInUsesTheFirstNonBlankAddress) {
    acceptPassword(QStringLiteral("pw"));
    Json sent;
    backend.onFunction = [&sent](QString, Json body) -> QCoro::Task<EdgeFunctionResponse> {
        sent = body;
        co_return EdgeFunctionResponse{
            200, Json{{"success", true},
                      {"member", {{"login_email", "  "}, {"auth_email", nullptr}, {"email", "Sam@Demo.test"}}}}};
    };
    runTask(auth->loginWithMemberNumber(QStringLiteral("ignored"), QStringLiteral("4711-2"), QStringLiteral("pw"),
                                        QStringLiteral("4711")));
    // Compares the whole body, so an additional field would fail too. The outer parentheses keep
    // the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(sent, (Json{{"memberNumber", "4711-2"}, {"organizationId", "4711"}, {"password", "pw"}}));
    EXPECT_EQ(prefs.getString(QStringLiteral("login_identifier")), QStringLiteral("Sam@Demo.test"));
    const auto &lookup = backend.calls.back();
    // The lookup is narrowed by the number and by the organisation id as the caller gave it, here
    // the text id and not a UUID.
    EXPECT_EQ(lookup.body["eq.member_number"], "4711-2");
    EXPECT_EQ(lookup.body["eq.organization_id"], "4711");
}

TEST_F(AuthServiceTest, DeactivatedOrAmbiguousMembersAreRefusedAndASlowActiveCheckCountsAsActive) {
    acceptPassword(QStringLiteral("pw"));
    neighbours.active = false;
    try {
        runTask(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw")));
        ADD_FAILURE();
    } catch (const AccountError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Login error: Exception: ACCOUNT_DEACTIVATED"));
    }
    neighbours.active = true;
    // Two rows now match the same user. The service has to refuse instead of picking the first
    // one.
    members.push_back(memberRow(QStringLiteral("m-3"), QStringLiteral("4711-3")));
    EXPECT_THROW(runTask(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw"))), AccountError);
    // Back to a single row, so the next refusal can be blamed on the missing first_name alone.
    members.erase(1);
    members[0].erase("first_name");
    EXPECT_THROW(runTask(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw"))), AccountError);
    members[0]["first_name"] = "Sam";

    Gate<bool> silent;
    neighbours.activeCheck = [&silent] { return silent.wait(); };
    auto login = start(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw")));
    // The activity check never answers; after 3000 ms the sign-in stops waiting and goes on as if
    // the account were active.
    clock.advance(3000ms);
    drainEvents(1ms);
    ASSERT_TRUE(login->done);
    EXPECT_FALSE(login->error);
    silent.state->setValue(true); // lets the abandoned check end
}

TEST_F(AuthServiceTest, ClearingTheIdentityHonoursTheMemberGuardAndIsCurrent) {
    storeIdentity(QStringLiteral("B"));
    // The stored member is B, so a request to clear A must leave all 15 keys alone.
    runTask(auth->clearPersistedActiveIdentity(QStringLiteral("A")));
    EXPECT_EQ(identityKeysLeft(), 15);

    int checks = 0;
    // Checks: before the guard, after it, one before the signed-in ids (three keys), then one before
    // each other key.
    runTask(auth->clearPersistedActiveIdentity(QStringLiteral("B"), [&checks] { return ++checks <= 7; }));
    EXPECT_EQ(identityKeysLeft(), 8);
    EXPECT_FALSE(neighbours.log.contains(QStringLiteral("clearPermissions")));

    // A stored member id of spaces names nobody, so the guard for A does not hold the clearing
    // back. The active account key goes as well, although it names B.
    prefs.setString(QStringLiteral("member_id"), QStringLiteral("  "));
    prefs.setString(SavedAccountsService::activeKey, QStringLiteral("member::B"));
    runTask(auth->clearPersistedActiveIdentity(QStringLiteral("A")));
    EXPECT_EQ(identityKeysLeft(), 0);
    EXPECT_FALSE(prefs.contains(SavedAccountsService::activeKey));
    // The log holds the steps of all three calls, not just the last. clearPermissions cannot stem
    // from the first two, as the check above found none.
    EXPECT_EQ(neighbours.log, (QStringList{QStringLiteral("clearMedia"), QStringLiteral("clearMedia"),
                                           QStringLiteral("clearPermissions"), QStringLiteral("resetNotifications"),
                                           QStringLiteral("clearAccent")}));
}

// Reading the stamp uses it up, so a second read is false. Its age limit excludes the end: 19999
// ms still counts, 20000 ms does not.
TEST_F(AuthServiceTest, IntentionalSignOutStampLastsUnder20Seconds) {
    EXPECT_FALSE(auth->consumeIntentionalSignOut());
    auth->markIntentionalSignOut();
    EXPECT_TRUE(auth->consumeIntentionalSignOut());
    EXPECT_FALSE(auth->consumeIntentionalSignOut());
    auth->markIntentionalSignOut();
    clock.advance(19999ms);
    EXPECT_TRUE(auth->consumeIntentionalSignOut());
    auth->markIntentionalSignOut();
    clock.advance(20000ms);
    EXPECT_FALSE(auth->consumeIntentionalSignOut());
}

TEST_F(AuthServiceTest, StartupRestoreIsSharedAndEachCallerHasItsOwnLimit) {
    SavedAccountsService accounts = auth->savedAccounts();
    SavedAccount saved;
    saved.identifier = QStringLiteral("Sam@Demo.test");
    saved.organizationName = QStringLiteral("FC Demo");
    saved.memberName = QStringLiteral("Sam Steward");
    saved.organizationId = QStringLiteral("4711");
    saved.organizationUuid = kOrgUuid;
    saved.memberNumber = QStringLiteral("4711-2");
    runTask(accounts.saveAccount(saved, QString()));
    prefs.setString(QStringLiteral("organization_uuid"), kOrgUuid);

    // The backend client reports its session 1.5 s after the restore began: the restore goes on
    // and both callers get its result.
    auto quick = start(auth->ensureStartupSessionRestored(4000ms));
    auto patient = start(auth->ensureStartupSessionRestored(8000ms));
    clock.advance(1500ms);
    backend.session = fakeSession(kUser, QStringLiteral("sam@demo.test"), 0);
    // 1500 + 2500 ms brings the clock exactly to the limit of the first caller, while the second
    // has 4 s left.
    clock.advance(2500ms);
    drainEvents(1ms);
    ASSERT_TRUE(quick->done);
    EXPECT_EQ(quick->value, true); // found the session after 1.5 s: restored before the 4 s limit
    ASSERT_TRUE(patient->done);
    EXPECT_EQ(patient->value, true);
    EXPECT_EQ(prefs.getString(QStringLiteral("auth_user_id")), kUser);
    // The identifier comes from the session's address in lower case, not from the capitalised
    // spelling in the saved account.
    EXPECT_EQ(prefs.getString(QStringLiteral("login_identifier")), QStringLiteral("sam@demo.test"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("is_system_admin")), false);

    // A second restore without a session gives up after 2 s.
    runTask(auth->invalidateStartupSessionBootstrap());
    backend.session.reset();
    auto late = start(auth->ensureStartupSessionRestored(4000ms));
    clock.advance(1900ms);
    EXPECT_FALSE(late->done);
    // At 2100 ms the caller's own limit of 4 s is still far off, so the false comes from the
    // restore giving up.
    clock.advance(200ms);
    drainEvents(1ms);
    EXPECT_EQ(late->value, false);
}

// A session counts as usable while more than 30 s remain: 31 s needs no refresh, 30 s does.
TEST_F(AuthServiceTest, UsableSessionRefreshesOnceForAllCallersAndHoldsAfterAFailure) {
    const qint64 now = clock.now().secondsSinceEpoch();
    backend.session = fakeSession(kUser, QStringLiteral("sam@demo.test"), now + 31);
    EXPECT_TRUE(runTask(auth->ensureUsableSession()));
    EXPECT_EQ(backend.count(QStringLiteral("refresh")), 0);

    backend.session->expiresAt = now + 30;
    // Holds the refresh open so that all three callers arrive while it is running and must share
    // its result.
    Gate<std::optional<supabase::Session>> refresh;
    backend.onRefresh = [&refresh] { return refresh.wait(); };
    auto a = start(auth->ensureUsableSession());
    auto b = start(auth->ensureUsableSession());
    auto c = start(auth->ensureUsableSession());
    EXPECT_EQ(backend.count(QStringLiteral("refresh")), 1);
    refresh.state->setValue(std::nullopt);
    drainEvents(1ms);
    for (const auto &caller : {a, b, c}) {
        ASSERT_TRUE(caller->done);
        EXPECT_EQ(caller->value, false);
    }
    // The failure is 5 s old and the session has 25 s left, yet the answer is false without a new
    // request: a failed refresh is not repeated straight away.
    clock.advance(5000ms);
    EXPECT_FALSE(runTask(auth->ensureUsableSession()));
    EXPECT_EQ(backend.count(QStringLiteral("refresh")), 1);
    // Now 11 s after the failure the hold is over, and the next call asks the backend again.
    clock.advance(6000ms);
    backend.onRefresh = [this]() -> QCoro::Task<std::optional<supabase::Session>> {
        co_return fakeSession(kUser, QStringLiteral("sam@demo.test"), clock.now().secondsSinceEpoch() + 3600);
    };
    EXPECT_TRUE(runTask(auth->ensureUsableSession()));
    EXPECT_EQ(backend.count(QStringLiteral("refresh")), 2);
}

// Ids are trimmed before they are compared. A missing stored user, a blank member id on both
// sides, differing admin flags and organisation sets holding nothing but blanks are all no match;
// a blank entry beside a real one does no harm.
TEST(ActiveIdentityMatches, Table) {
    const QSet<QString> org{QStringLiteral("org")};
    struct Case {
        QString user;
        QString member;
        QSet<QString> expected;
        bool expectedAdmin;
        std::optional<QString> storedUser;
        std::optional<QString> storedMember;
        QSet<QString> stored;
        bool storedAdmin;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"u", "m", org, false, QStringLiteral(" u "), QStringLiteral("m "), org, false, true},
        {"u", "m", org, false, std::nullopt, QStringLiteral("m"), org, false, false},
        {"u", "m", org, false, QStringLiteral("other"), QStringLiteral("m"), org, false, false},
        {"u", " ", org, false, QStringLiteral("u"), QStringLiteral(" "), org, false, false},
        {"u", "m", org, true, QStringLiteral("u"), QStringLiteral("m"), org, false, false},
        {"u",
         "m",
         {QStringLiteral(" ")},
         false,
         QStringLiteral("u"),
         QStringLiteral("m"),
         {QStringLiteral(" ")},
         false,
         false},
        {"u",
         "m",
         {QStringLiteral("system-admin")},
         true,
         QStringLiteral("u"),
         QStringLiteral("m"),
         {QStringLiteral(""), QStringLiteral("system-admin")},
         true,
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(activeIdentityMatches(c.user, c.member, c.expected, c.expectedAdmin, c.storedUser, c.storedMember,
                                        c.stored, c.storedAdmin),
                  c.matches)
            << "case " << i;
    }
}

TEST_F(AuthServiceTest, LogoutClearsTheIdentityEvenWhenTheSignOutFails) {
    acceptPassword(QStringLiteral("pw"));
    runTask(auth->loginWithEmail(QStringLiteral("sam@demo.test"), QStringLiteral("pw")));
    backend.onSignOut = [](supabase::SignOutScope) -> QCoro::Task<void> {
        throw supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1:1"));
        // Never reached, but needed: without a co_return the lambda would be an ordinary function
        // that throws when called, not a coroutine that fails when awaited.
        co_return;
    };
    try {
        runTask(auth->logout());
        ADD_FAILURE();
    } catch (const AccountError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Logout failed: "))) << e.message().toStdString();
    }
    // The server could not be reached and the caller gets an error, but the device must still
    // forget the identity and carry the stamp of an intended sign-out.
    EXPECT_EQ(identityKeysLeft(), 0);
    EXPECT_TRUE(auth->consumeIntentionalSignOut());

    // Another member's stored identity stays when this member signs out.
    backend.onSignOut = {};
    backend.session = fakeSession(kUser, QStringLiteral("sam@demo.test"), 0);
    storeIdentity(QStringLiteral("someone-else"));
    runTask(auth->logout());
    // The signed-in user resolves to m-2 while the stored identity names someone-else. The session
    // ends, but the 15 keys are not this member's to clear.
    EXPECT_EQ(identityKeysLeft(), 15);
    EXPECT_FALSE(backend.session);

    EXPECT_THROW(runTask(auth->signOutOtherSessions()), AccountError); // no session
}
