// The accounts services against the local backend with the demo club: sign-in by member number
// and by e-mail, restore on a second start, switching accounts, the three sign-out scopes, the
// saved accounts with their keychain entries and the device registry, plus the server functions'
// answers, their attempt limits and the registry's row rules.

#include "backend_harness.h"
#include "domain_seed.h"
#include "seeded_club_test.h"

#include "services/accounts/auth_service.h"
#include "services/accounts/desktop_account_neighbours.h"
#include "services/accounts/device_service.h"
#include "services/accounts/saved_account_validation_service.h"
#include "services/accounts/supabase_accounts_backend.h"
#include "services/audit/audit_log_service.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// These credentials must agree with the accounts that demo.sql creates, since SetUp runs that
// script and the tests sign in with them.
const QString kStewardEmail = QStringLiteral("steward@demo.quorvel.test");
const QString kStewardPassword = QStringLiteral("demo-steward-2024");
const QString kLeadPassword = QStringLiteral("demo-lead-2024");

// Reports a connection at all times, so the outcome does not depend on the network state of the
// machine running the tests.
class StaticReachability final : public NetworkReachability {
public:
    bool isConnected() const override { return true; }
};

// SQL parameters, result cells and JSON values are compared as std::string here, while the
// services use QString.
std::string s(const QString &text) {
    return text.toStdString();
}

// One start of the application: its backend client over a session store that survives restarts,
// and the accounts services over the device's preferences and keychain.
struct AppStart {
    // Builds the services from the bottom up: the gateway is initialised first, then the backend
    // over it, then the services that use the backend. The preferences, keychain and session store
    // come from the caller, so a second AppStart over the same ones acts as a restart of the same
    // installation.
    AppStart(BackendHarness &b, std::shared_ptr<supabase::SessionStore> sessions, PreferencesStore &prefs,
             SecureStore &keychain, const QString &cacheFolder) {
        GatewayCore::Options options;
        options.url = QUrl(b.url());
        options.anonKey = QString::fromLatin1(b.anonKey());
        options.sessionStore = std::move(sessions);
        options.reachability = std::make_unique<StaticReachability>();
        // With the automatic refresh off, tokens change when a test or a service asks for it and
        // not in the background.
        options.autoRefreshToken = false;
        options.lifecycle = AppLifecycleState::resumed;
        options.realtimeSource = {};
        core = std::make_unique<GatewayCore>(prefs, std::move(options));
        runTask(core->initialize());
        // The lambda captures this and fetches the gateway at the time of use. An AppStart must
        // therefore stay where it was built; a moved one would leave the lambda pointing at the
        // old object.
        backend = std::make_unique<SupabaseAccountsBackend>([this] { return &core->gateway(); });
        neighbours = std::make_unique<DesktopAccountNeighbours>(*backend, prefs, cacheFolder);
        audit = std::make_unique<AuditLogService>(*backend);
        // The dependencies are plain pointers and own nothing. What they point to is held by this
        // struct or by the caller and has to outlive auth.
        AuthService::Dependencies deps;
        deps.backend = backend.get();
        deps.preferences = &prefs;
        session = std::make_unique<AccountSession>(prefs);
        deps.session = session.get();
        deps.secureStore = &keychain;
        deps.audit = audit.get();
        deps.neighbours = neighbours.get();
        deps.systemAdminEmail = QStringLiteral("admin@quorvel.local");
        auth = std::make_unique<AuthService>(deps);
        devices = std::make_unique<DeviceService>(*backend, prefs);
    }

    // The order matters on destruction, which runs from the bottom up: devices and auth go before
    // the backend they use, and the core goes last.
    std::unique_ptr<GatewayCore> core;
    std::unique_ptr<AccountSession> session;
    std::unique_ptr<SupabaseAccountsBackend> backend;
    std::unique_ptr<DesktopAccountNeighbours> neighbours;
    std::unique_ptr<AuditLogService> audit;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<DeviceService> devices;
};

// Holds what outlives a single start of the application: preferences, keychain and session store.
// Tests drive the services through startApp, or the server directly through callFunction, and
// check the result in the database with b.sql.
class AccountsBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        // The tests compare exact counts, such as five failures or six log entries, so rows left
        // by an earlier test would break them.
        b.sql("TRUNCATE public.devices, public.device_sessions, quorvel.credential_attempts, quorvel.activity_log "
              "CASCADE");
        QFile demo(QStringLiteral(QUORVEL_SOURCE_DIR "/backend/seed/demo.sql"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        // The seed runs as one script, so its blocks (the administrator's DO block) stay whole.
        b.sql("CREATE OR REPLACE FUNCTION pg_temp.run_script(p_text text) RETURNS void LANGUAGE plpgsql AS "
              "$f$ BEGIN EXECUTE p_text; END $f$");
        // A function in pg_temp belongs to the database session that created it, so both
        // statements rely on b.sql using the same connection. Passing the script as a parameter
        // leaves its quotes and dollar signs untouched.
        b.sql("SELECT pg_temp.run_script($1)", {demo.readAll().toStdString()});
    }

    // Returned by pointer because the object must not move. Repeated calls hand over the same
    // stores, which is how a test plays a second start.
    std::unique_ptr<AppStart> startApp() {
        return std::make_unique<AppStart>(b, sessions, prefs, keychain, dir.filePath(QStringLiteral("cache")));
    }

    HttpReply callFunction(const QString &name, const BackendJson &body, const QByteArray &bearer = {}) {
        BackendHttp http(b.url(), b.anonKey());
        // The bearer is replaced by the anonymous key when the caller gives none, so the server
        // functions are reached the way a signed-out client reaches them.
        http.setBearer(bearer.isEmpty() ? b.anonKey() : bearer); // the client's bearer without a session
        return http.sendJson("POST", QStringLiteral("/functions/v1/") + name, body);
    }

    // device_sessions rows of this device: member id -> active.
    std::map<std::string, bool> deviceSessions(const QString &deviceId) {
        // Keyed by member, so comparisons do not depend on the order of the rows; two rows for the
        // same member would fall together into one entry.
        std::map<std::string, bool> rows;
        for (const auto &row : b.sql(
                 "SELECT member_id::text, is_active FROM public.device_sessions WHERE device_id = $1", {s(deviceId)})) {
            // PostgreSQL writes a true boolean as "t" in its text form.
            rows[*row[0]] = *row[1] == "t";
        }
        return rows;
    }
    int identityKeysStored() {
        int stored = 0;
        for (const QString &key : AuthService::identityKeys) {
            stored += prefs.contains(key) ? 1 : 0;
        }
        return stored;
    }
    // Sorted so that a comparison does not hang on the order in which the store lists its entries.
    QStringList passwordKeys() {
        QStringList keys = keychain.values().keys();
        keys.sort();
        return keys;
    }
    // The identifier is whatever the user typed, a member number or an address, so one member can
    // be saved under two identifiers. The organisation is kept both as text id and as UUID.
    SavedAccount savedFrom(const Member &member, const QString &identifier) {
        SavedAccount account;
        account.identifier = identifier;
        account.organizationName = QStringLiteral("FC Demo Quorvel");
        account.memberName = member.fullName();
        account.memberNumber = member.memberNumber;
        account.organizationId = QStringLiteral("4711");
        account.organizationUuid = member.organizationId;
        account.memberId = member.id;
        account.lastUsed = Timestamp::nowUtc().toLocal();
        return account;
    }
    // What a sign-in screen does after the service signed in.
    void rememberSignIn(AppStart &app, const Member &member, const QString &identifier, const QString &password) {
        // Call this after a sign-in has returned the member: the device rows are written under the
        // session that sign-in opened. The account is saved before it is made the active one.
        SavedAccountsService accounts = app.auth->savedAccounts();
        const SavedAccount account = savedFrom(member, identifier);
        runTask(accounts.saveAccount(account, password));
        runTask(accounts.activateAccount(account));
        EXPECT_TRUE(runTask(app.devices->registerDeviceAtLogin(member.id, member.organizationId)));
    }

    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
    InMemorySecureStore keychain;
    std::shared_ptr<supabase::SessionStore> sessions = std::make_shared<supabase::InMemorySessionStore>();
};

} // namespace

// One long journey in which every step builds on the state left by the one before; moving or
// removing a step changes the counts and device rows expected further down.
TEST_F(AccountsBackendTest, DemoStewardSignsInRestoresSwitchesAndSignsOutInEachScope) {
    auto app = startApp();
    const QString deviceId = runTask(app->devices->getDeviceId());

    // Member number: verify-member names the sign-in address, the session and identity follow.
    Member steward = runTask(app->auth->loginWithMemberNumber(QStringLiteral("4711-2"), QStringLiteral("4711-2"),
                                                              kStewardPassword, kDemoOrg));
    EXPECT_EQ(steward.id, kDemoStewardMember);
    EXPECT_EQ(prefs.getString(QStringLiteral("member_id")), kDemoStewardMember);
    EXPECT_EQ(prefs.getString(QStringLiteral("organization_uuid")), kDemoOrg);
    // The user typed a member number, but the stored identifier is the address that verify-member
    // answered with.
    EXPECT_EQ(prefs.getString(QStringLiteral("login_identifier")), kStewardEmail);
    rememberSignIn(*app, steward, QStringLiteral("4711-2"), kStewardPassword);
    // The keychain entry is named after the identifier and the organisation's UUID, here "4711-2",
    // "::" and the value of kDemoOrg.
    EXPECT_EQ(passwordKeys(), QStringList{QStringLiteral("saved_account_password:4711-2::") + kDemoOrg});
    EXPECT_EQ(deviceSessions(deviceId), (std::map<std::string, bool>{{s(kDemoStewardMember), true}}));
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.devices WHERE device_id = $1", {s(deviceId)})[0][0], "1");

    // Local sign-out: the drawer deactivates the device session first; the saved account stays.
    EXPECT_TRUE(runTask(app->devices->deactivateDeviceSessionForLogout(kDemoStewardMember, kDemoOrg)));
    runTask(app->auth->logout());
    EXPECT_TRUE(app->auth->consumeIntentionalSignOut());
    EXPECT_EQ(identityKeysStored(), 0);
    EXPECT_FALSE(app->backend->currentSession());
    EXPECT_EQ(runTask(app->auth->savedAccounts().getSavedAccounts()).size(), 1u);
    EXPECT_EQ(deviceSessions(deviceId), (std::map<std::string, bool>{{s(kDemoStewardMember), false}}));
    // Audit entries are sent without waiting, each on whichever connection is free: they arrive
    // in no set order and possibly after this point.
    EXPECT_TRUE(pollUntil([&] {
        return b.sql("SELECT count(*) FROM quorvel.activity_log WHERE action = 'login_member_number'")[0][0] ==
               std::optional<std::string>("1");
    }));

    // E-mail: the same member, so the saved list still holds one account (with both passwords filed).
    steward = runTask(app->auth->loginWithEmail(kStewardEmail.toUpper(), kStewardPassword));
    EXPECT_EQ(prefs.getString(QStringLiteral("login_identifier")), kStewardEmail.toUpper());
    rememberSignIn(*app, steward, kStewardEmail, kStewardPassword);
    const auto afterEmail = runTask(app->auth->savedAccounts().getSavedAccounts());
    // The saved accounts are matched by member and not by identifier. The entry saved under
    // "4711-2" is therefore updated to the address instead of gaining a neighbour, and the flag
    // for multiple accounts stays false.
    ASSERT_EQ(afterEmail.size(), 1u);
    EXPECT_EQ(afterEmail[0].identifier, kStewardEmail);
    EXPECT_EQ(prefs.getBool(SavedAccountsService::multipleKey), false);
    EXPECT_EQ(deviceSessions(deviceId), (std::map<std::string, bool>{{s(kDemoStewardMember), true}}));

    // Second start: the stored session and the saved account restore the identity.
    prefs.remove(QStringLiteral("auth_user_id"));
    prefs.remove(QStringLiteral("member_number"));
    // The first start is shut down before the second is built. Assigning the new one directly
    // would construct it while the old one was still using the same preferences and session store.
    app.reset();
    app = startApp();
    ASSERT_TRUE(app->backend->currentSession());
    EXPECT_TRUE(runTask(app->auth->ensureStartupSessionRestored()));
    EXPECT_EQ(prefs.getString(QStringLiteral("member_number")), QStringLiteral("4711-2"));
    EXPECT_EQ(prefs.getString(QStringLiteral("auth_user_id")), app->backend->currentSession()->userId());
    EXPECT_TRUE(runTask(app->auth->isCurrentIdentity(kDemoStewardMember, kDemoOrg, QStringLiteral("4711"))));
    EXPECT_TRUE(runTask(app->auth->ensureUsableSession()));

    // Switch to the lead by member number: the steward's device session is deactivated.
    runTask(app->auth->invalidateStartupSessionBootstrap());
    const Member lead = runTask(
        app->auth->loginWithMemberNumber(QStringLiteral("4711-1"), QStringLiteral("4711-1"), kLeadPassword, kDemoOrg));
    rememberSignIn(*app, lead, QStringLiteral("4711-1"), kLeadPassword);
    EXPECT_EQ(prefs.getString(QStringLiteral("member_id")), kDemoLeadMember);
    EXPECT_EQ(prefs.getString(SavedAccountsService::activeKey), QStringLiteral("member::") + kDemoLeadMember);
    EXPECT_EQ(prefs.getBool(SavedAccountsService::multipleKey), true);
    // A device has one active member at a time: registering the lead turns the steward's row to
    // false but leaves it in place.
    EXPECT_EQ(deviceSessions(deviceId),
              (std::map<std::string, bool>{{s(kDemoStewardMember), false}, {s(kDemoLeadMember), true}}));
    EXPECT_FALSE(runTask(app->auth->isCurrentIdentity(kDemoStewardMember, kDemoOrg, std::nullopt)));

    // Both saved accounts validate against the server functions.
    SavedAccountsService accounts = app->auth->savedAccounts();
    SavedAccountValidationService validation(accounts, *app->backend, app->auth->systemAdminEmail());
    auto saved = runTask(accounts.getSavedAccounts());
    ASSERT_EQ(saved.size(), 2u);
    for (const SavedAccount &account : saved) {
        EXPECT_EQ(runTask(validation.validateAccount(account)).status, SavedAccountValidationStatus::valid)
            << account.identifier.toStdString();
    }

    // Back to the steward with the stored password, as the switch does.
    const auto stewardAccount = *std::find_if(saved.begin(), saved.end(),
                                              [](const SavedAccount &a) { return a.memberId == kDemoStewardMember; });
    const auto storedPassword = runTask(accounts.getPasswordForAccount(stewardAccount));
    // Stops the test when the password is missing, since the next statement dereferences the
    // optional.
    ASSERT_EQ(storedPassword, kStewardPassword);
    steward = runTask(app->auth->loginWithEmail(stewardAccount.identifier, *storedPassword,
                                                {stewardAccount.memberId, kDemoOrg, std::nullopt}));
    rememberSignIn(*app, steward, stewardAccount.identifier, *storedPassword);
    EXPECT_EQ(deviceSessions(deviceId),
              (std::map<std::string, bool>{{s(kDemoStewardMember), true}, {s(kDemoLeadMember), false}}));

    // Other devices: a second installation's session ends, this one keeps its session and identity.
    auto otherSessions = std::make_shared<supabase::InMemorySessionStore>();
    PreferencesStore otherPrefs(dir.filePath(QStringLiteral("other.json")));
    InMemorySecureStore otherKeychain;
    AppStart other(b, otherSessions, otherPrefs, otherKeychain, dir.filePath(QStringLiteral("other-cache")));
    runTask(other.auth->loginWithEmail(kStewardEmail, kStewardPassword));
    app->auth->consumeIntentionalSignOut(); // the switch's own stamp, as the shell would take it
    runTask(app->auth->signOutOtherSessions());
    // Ending the other sessions is no sign-out of this device, so it must not leave a stamp. The
    // check means something because the older stamp was used up just before the call.
    EXPECT_FALSE(app->auth->consumeIntentionalSignOut());
    EXPECT_EQ(prefs.getString(QStringLiteral("member_id")), kDemoStewardMember);
    EXPECT_TRUE(runTask(app->auth->getCurrentMember()).has_value());
    // The end of the other session is tested by a refresh, because an access token already issued
    // can remain valid until it expires.
    EXPECT_THROW(runTask(other.core->client().auth().refreshSession()), supabase::BackendException);

    // Everywhere: the steward's saved account and passwords go, the lead's stay.
    runTask(app->auth->logoutAllSessions());
    EXPECT_EQ(identityKeysStored(), 0);
    EXPECT_FALSE(app->backend->currentSession());
    saved = runTask(app->auth->savedAccounts().getSavedAccounts());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].memberId, kDemoLeadMember);
    EXPECT_EQ(passwordKeys(), QStringList{QStringLiteral("saved_account_password:4711-1::") + kDemoOrg});
    // Three e-mail sign-ins (after the local sign-out, on the switch back and on the second
    // installation), one logout, one ending of the other sessions and one of all sessions make 6.
    // Sign-ins by member number are logged under another action and are not counted.
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.activity_log WHERE action IN "
                    "('logout', 'all_sessions_revoked', 'other_sessions_revoked', 'login_email')")[0][0],
              "6");
}

// The parts share one set of attempt counters, so their order matters: the successful checks come
// first, then the account lock, then the address limit, which closes the door for every account.
TEST_F(AccountsBackendTest, ServerFunctionsAnswerAndLimitFailedAttempts) {
    const BackendJson right{
        {"memberNumber", "4711-2"}, {"organizationId", s(kDemoOrg)}, {"password", s(kStewardPassword)}};
    HttpReply ok = callFunction(QStringLiteral("verify-member"), right);
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(ok.json()["success"], true);
    EXPECT_EQ(ok.json()["member"]["login_email"], s(kStewardEmail));
    EXPECT_EQ(ok.json()["member"]["id"], s(kDemoStewardMember));
    // Searches the raw text and not a field, so the password would be found wherever it stood. The
    // steward's address does not contain this piece.
    EXPECT_FALSE(ok.body.contains("demo-steward")) << "the answer never carries the password";

    // Unknown members and wrong passwords answer alike; text ids of the organisation work too.
    for (const BackendJson &body :
         {BackendJson{{"memberNumber", "4711-99"}, {"password", "x"}},
          BackendJson{{"memberNumber", "4711-1"}, {"organizationId", "4711"}, {"password", "x"}}}) {
        HttpReply refused = callFunction(QStringLiteral("verify-member"), body);
        EXPECT_EQ(refused.status, 200);
        // A refusal is a normal answer with status 200 and success false. Status 400 is kept for
        // malformed requests, like the number sent as an integer and the one of 400 characters
        // below.
        EXPECT_EQ(refused.json()["success"], false);
        EXPECT_EQ(refused.json()["error"], "Ungültige Anmeldedaten");
        EXPECT_FALSE(refused.json().contains("member"));
    }
    EXPECT_EQ(callFunction(QStringLiteral("verify-member"), BackendJson{{"memberNumber", 12}}).status, 400);
    EXPECT_EQ(callFunction(QStringLiteral("verify-member"),
                           BackendJson{{"memberNumber", std::string(400, '1')}, {"password", "x"}})
                  .status,
              400);

    // login-member checks the expected identity after the password.
    const BackendJson login{{"email", s(kStewardEmail)},
                            {"password", s(kStewardPassword)},
                            {"expectedMemberId", s(kDemoStewardMember)},
                            {"expectedOrganizationId", s(kDemoOrg)},
                            {"expectedMemberNumber", "4711-2"},
                            {"expectedAccountType", "club"}};
    EXPECT_EQ(callFunction(QStringLiteral("login-member"), login).json()["success"], true);
    // Starts from the body that was just accepted and changes a single field, so the refusal can
    // be traced to that field although the password is right.
    BackendJson otherMember = login;
    otherMember["expectedMemberId"] = s(kDemoLeadMember);
    EXPECT_EQ(callFunction(QStringLiteral("login-member"), otherMember).json()["error"],
              "Member not found for this auth user");
    BackendJson noClub = login;
    noClub["expectedOrganizationId"] = "d0000000-0000-4000-8000-00000000dead";
    EXPECT_EQ(callFunction(QStringLiteral("login-member"), noClub).json()["error"], "Organization not found");

    // Five failures lock the account (also for the right password), with back-off; the lock is per
    // account, so the lead can still be checked from the same address.
    BackendJson wrong = right;
    wrong["password"] = "guess";
    for (int i = 0; i < 5; ++i) {
        // All five failures are still answered with 200. The lock shows from the next request on,
        // even though that one carries the right password.
        EXPECT_EQ(callFunction(QStringLiteral("verify-member"), wrong).status, 200);
    }
    HttpReply locked = callFunction(QStringLiteral("verify-member"), right);
    EXPECT_EQ(locked.status, 429);
    // The first lock lasts about 30 s; the bound of 29 allows for the moment that passes between
    // the failure and this request.
    EXPECT_GE(locked.json()["retryAfterSeconds"].get<int>(), 29);
    // Still 5 after six requests: an attempt turned away by the lock is not counted as a further
    // failure.
    EXPECT_EQ(
        b.sql("SELECT failures FROM quorvel.credential_attempts WHERE attempt_key = 'account:number:4711-2'")[0][0],
        "5");
    // Ends the lock without waiting for it. The failure count stays, so the next wrong password is
    // the sixth and not a new first.
    b.sql("UPDATE quorvel.credential_attempts SET locked_until = now() - interval '1 second'");
    callFunction(QStringLiteral("verify-member"), wrong);
    EXPECT_GE(std::stoi(*b.sql("SELECT extract(epoch FROM locked_until - now())::int FROM quorvel.credential_attempts "
                               "WHERE attempt_key = 'account:number:4711-2'")[0][0]),
              50); // the sixth failure doubles the lock
    // The lead has one failure on record, from the wrong password "x" earlier, which is well below
    // the five that lock an account.
    EXPECT_EQ(callFunction(QStringLiteral("verify-member"),
                           BackendJson{{"memberNumber", "4711-1"}, {"password", s(kLeadPassword)}})
                  .json()["success"],
              true);

    // The address limit holds for every account tried from it.
    b.sql("UPDATE quorvel.credential_attempts SET failures = 40, locked_until = now() + interval '5 minutes' "
          "WHERE attempt_key LIKE 'address:%'");
    // The same body succeeded earlier in this test, so neither its password nor its expected
    // identity explains the refusal.
    EXPECT_EQ(callFunction(QStringLiteral("login-member"), login).status, 429);
}

// Speaks to the REST interface directly with the tokens of two members, so what is tested are the
// row rules in the database and not the behaviour of the client services.
TEST_F(AccountsBackendTest, DeviceRowsBelongToTheirAccounts) {
    const std::string stewardUser =
        *b.sql("SELECT auth_user_id::text FROM public.members WHERE id = $1", {s(kDemoStewardMember)})[0][0];
    const std::string leadUser =
        *b.sql("SELECT auth_user_id::text FROM public.members WHERE id = $1", {s(kDemoLeadMember)})[0][0];
    BackendHttp asSteward(b.url(), b.anonKey());
    // The token is issued for the member's auth user id read from the database, because that is
    // the identity the row rules compare with.
    asSteward.setBearer(seed.tokenFor(stewardUser, s(kStewardEmail)));
    BackendHttp asLead(b.url(), b.anonKey());
    asLead.setBearer(seed.tokenFor(leadUser, "lead@demo.quorvel.test"));
    // Asks for the written row in the answer. The insert then also needs the right to read that
    // row, which a plain insert does not.
    const QList<QPair<QByteArray, QByteArray>> representation{{"Prefer", "return=representation"}};

    EXPECT_EQ(
        asSteward.sendJson("POST", "/rest/v1/devices", {{"device_id", "dev-1"}, {"device_name", "Unknown Device"}})
            .status,
        201);
    BackendJson session{{"device_id", "dev-1"},
                        {"organization_id", s(kDemoOrg)},
                        {"member_id", s(kDemoStewardMember)},
                        {"is_active", true}};
    EXPECT_EQ(asSteward.sendJson("POST", "/rest/v1/device_sessions", session).status, 201);

    // The lead sees neither row, cannot change or delete them, and cannot claim the steward's member.
    EXPECT_EQ(asLead.send("GET", "/rest/v1/devices?select=*").json(), BackendJson::array());
    EXPECT_EQ(asLead.send("GET", "/rest/v1/device_sessions?select=*").json(), BackendJson::array());
    // The answers of these four requests are ignored on purpose: a change that matches no visible
    // row can still be reported as a success. What counts is the state read through b.sql
    // afterwards.
    asLead.sendJson("PATCH", "/rest/v1/devices?device_id=eq.dev-1", {{"device_name", "taken"}});
    asLead.send("DELETE", "/rest/v1/devices?device_id=eq.dev-1");
    // The owner tries as well: not even the steward can delete the device row.
    asSteward.send("DELETE", "/rest/v1/devices?device_id=eq.dev-1");
    asLead.sendJson("PATCH", "/rest/v1/device_sessions?device_id=eq.dev-1", {{"is_active", false}});
    const auto device = b.sql("SELECT device_name FROM public.devices WHERE device_id = 'dev-1'");
    ASSERT_EQ(device.size(), 1u) << "a device row is never deleted";
    EXPECT_EQ(device[0][0], "Unknown Device");
    // The body names the steward's member, which the lead's token does not own. Any status but 201
    // is accepted, as the point is that no row is created.
    EXPECT_NE(asLead.sendJson("POST", "/rest/v1/device_sessions", session).status, 201);
    // The one active row is the steward's, so the lead's PATCH to false had no effect either.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.device_sessions WHERE is_active")[0][0], "1");
    const BackendJson stewardMember{{"p_member_id", s(kDemoStewardMember)}};
    // Asked about a member that is not the caller's own, the function answers false even though
    // the account is active; the steward gets true for the same id.
    EXPECT_EQ(asLead.sendJson("POST", "/rest/v1/rpc/is_account_active", stewardMember).json(), false);
    EXPECT_EQ(asSteward.sendJson("POST", "/rest/v1/rpc/is_account_active", stewardMember).json(), true);

    // The lead registering on the same installation works and leaves one active member there.
    HttpReply again = asLead.sendJson("POST", "/rest/v1/devices", {{"device_id", "dev-1"}}, representation);
    EXPECT_EQ(again.status, 201) << again.body.toStdString();
    session["member_id"] = s(kDemoLeadMember);
    EXPECT_EQ(asLead.sendJson("POST", "/rest/v1/device_sessions", session).status, 201);
    // No client code runs here that could deactivate the steward, so the insert itself must lead
    // the database to leave the lead as the active member.
    EXPECT_EQ(b.sql("SELECT member_id::text FROM public.device_sessions WHERE is_active")[0][0], s(kDemoLeadMember));
    EXPECT_EQ(asLead.send("GET", "/rest/v1/devices?select=device_id").json().size(), 1u);
    EXPECT_EQ(asLead.send("GET", "/rest/v1/device_sessions?select=member_id").json().size(), 1u);
    // The steward still sees their own row, now inactive, and not the one of the lead.
    EXPECT_EQ(asSteward.send("GET", "/rest/v1/device_sessions?select=member_id").json().size(), 1u);

    // Nobody without a session sees or writes the registry.
    BackendHttp anonymous(b.url(), b.anonKey());
    // With the bare anonymous key the request itself is refused, unlike the lead's above, which
    // was answered with an empty list.
    EXPECT_NE(anonymous.send("GET", "/rest/v1/devices?select=*").status, 200);
    EXPECT_NE(
        anonymous.sendJson("POST", "/rest/v1/device_tokens", {{"device_id", "x"}, {"member_number", "4711-2"}}).status,
        201);
}
