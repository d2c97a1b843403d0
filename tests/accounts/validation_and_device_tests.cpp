// Saved-account validation statuses and the device registry's client side.

#include "accounts_fakes.h"

#include "services/accounts/device_service.h"
#include "services/accounts/saved_account_validation_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;
using Status = SavedAccountValidationStatus;

namespace {

// Carries both forms of the organisation id. The password is saved under the identifier and both
// of them, while login-member is expected to receive the uuid and the member id "m-2".
SavedAccount clubAccount() {
    SavedAccount a;
    a.identifier = QStringLiteral("4711-2");
    a.organizationName = QStringLiteral("FC Demo");
    a.memberName = QStringLiteral("Sam Steward");
    a.memberNumber = QStringLiteral("4711-2");
    a.organizationId = QStringLiteral("4711");
    a.organizationUuid = kOrgUuid;
    a.memberId = QStringLiteral("m-2");
    return a;
}

EdgeFunctionResponse answer(int status, Json body) {
    return EdgeFunctionResponse{status, std::move(body)};
}

// Holds the real accounts service over an in-memory keychain, a fake clock and a scripted backend.
// The members are built in the order written, and each one takes references to earlier ones, so
// the order must stay.
class ValidationTest : public ::testing::Test {
protected:
    // The cache is reached through the class and not through an instance, so results of one test
    // would otherwise still be there in the next.
    ValidationTest() { SavedAccountValidationService::memoryCache().clear(); }
    // Each call builds a new service. Whatever must last between calls lives in the fixture's
    // members or in the shared cache, which is how a later instance can find an earlier result.
    SavedAccountValidationService service() {
        return SavedAccountValidationService(accounts, backend, kAdminEmail, clock);
    }
    // Writes through a second SecureStorageService on the same keychain that the accounts service
    // uses, so a test can choose whether a password exists before it validates.
    void storePassword(const SavedAccount &a) {
        runTask(SecureStorageService(keychain).savePassword(a.identifier, a.organizationId, a.organizationUuid,
                                                            QStringLiteral("pw")));
    }

    QTemporaryDir dir;
    PreferencesStore prefs{dir.filePath(QStringLiteral("prefs.json"))};
    AccountSession session{prefs};
    InMemorySecureStore keychain;
    RecordingNeighbours neighbours;
    FakeClock clock;
    SavedAccountsService accounts{prefs, session, keychain, neighbours, kAdminEmail, clock};
    FakeAccountsBackend backend;
};

} // namespace

// Runs the whole decision table: verify-member first, login-member only if that yields an address,
// and a status from whichever step ends the check. Before the table, an account without a saved
// password must need a new login with no call made at all.
TEST_F(ValidationTest, StatusesOfTheTwoCalls) {
    const SavedAccount account = clubAccount();
    EXPECT_EQ(runTask(service().validateAccount(account)).status, Status::needsRelogin);
    EXPECT_TRUE(backend.calls.empty());
    storePassword(account);

    const Json verified{{"success", true}, {"member", {{"login_email", nullptr}, {"auth_email", " sam@demo.test "}}}};
    struct Case {
        const char *name;
        std::function<EdgeFunctionResponse()> verify;
        std::function<EdgeFunctionResponse()> login; // unset: must not be called
        Status status;
    };
    // Turns an exception into a scripted answer. The return type is spelled out because a body
    // that only throws would be deduced as void and would not fit the std::function.
    const auto throwing = [](auto exception) { return [exception]() -> EdgeFunctionResponse { throw exception; }; };
    // A 200 answer with success false is judged by its error text: refused credentials need a new
    // login, while a locked club or a missing member means unavailable. For exceptions the status
    // code outweighs the words: 401 stays a refusal although its message names a network, and 500
    // stays unknown although it speaks of wrong credentials.
    const std::vector<Case> cases = {
        {"valid", [&] { return answer(200, verified); },
         [] {
             return answer(200, Json{{"success", true}});
         },
         Status::valid},
        {"wrong password",
         [] {
             return answer(200, Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}});
         },
         {},
         Status::needsRelogin},
        {"other refusal",
         [] {
             return answer(200, Json{{"success", false}, {"error", "Verein gesperrt"}});
         },
         {},
         Status::deletedOrUnavailable},
        {"no address",
         [] {
             return answer(200, Json{{"success", true}, {"member", Json::object()}});
         },
         {},
         Status::deletedOrUnavailable},
        {"refused with 401 naming a network",
         throwing(supabase::BackendException(supabase::ErrorSource::Functions, 401, {},
                                             QStringLiteral("network connection refused"))),
         {},
         Status::needsRelogin},
        {"host lookup",
         throwing(supabase::TransportException::hostLookup(QStringLiteral("x"))),
         {},
         Status::networkUnknown},
        {"member vanished", [&] { return answer(200, verified); },
         [] {
             return answer(200, Json{{"success", false}, {"error", "Member NOT found for this auth user"}});
         },
         Status::deletedOrUnavailable},
        {"login refused", [&] { return answer(200, verified); },
         [] {
             return answer(200, Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}});
         },
         Status::needsRelogin},
        {"not an object", [&] { return answer(200, verified); }, [] { return answer(200, Json("text")); },
         Status::needsRelogin},
        // A failing server or gateway says nothing about the password.
        {"verify-member 503",
         throwing(supabase::BackendException(supabase::ErrorSource::Functions, 503, {},
                                             QStringLiteral("Service Unavailable"))),
         {},
         Status::networkUnknown},
        {"verify-member 500 with a refusal's words",
         throwing(supabase::BackendException(supabase::ErrorSource::Functions, 500, {},
                                             QStringLiteral("Ungültige Anmeldedaten"))),
         {},
         Status::networkUnknown},
        {"login-member 502", [&] { return answer(200, verified); },
         throwing(supabase::BackendException(supabase::ErrorSource::Functions, 502, {}, QStringLiteral("Bad Gateway"))),
         Status::networkUnknown},
        {"login-member 504", [&] { return answer(200, verified); },
         throwing(
             supabase::BackendException(supabase::ErrorSource::Functions, 504, {}, QStringLiteral("Gateway Timeout"))),
         Status::networkUnknown},
        {"key refused by the gateway", [&] { return answer(200, verified); },
         throwing(supabase::ConfigurationException(supabase::ErrorSource::Gateway, 401, {},
                                                   QStringLiteral("Invalid API key"))),
         Status::networkUnknown},
        {"login-member 403", [&] { return answer(200, verified); },
         throwing(supabase::BackendException(supabase::ErrorSource::Functions, 403, {}, QStringLiteral("Forbidden"))),
         Status::needsRelogin},
    };
    for (const Case &c : cases) {
        // Cleared for every case, so that after the loop the list holds only the calls of the last
        // one.
        backend.calls.clear();
        backend.onFunction = [&c](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
            if (name == QLatin1String("verify-member")) {
                co_return c.verify();
            }
            // A login call that the case does not expect is reported without ending the test. An
            // answer still has to be returned so that the validation can finish and its status be
            // compared.
            if (!c.login) {
                ADD_FAILURE() << c.name << ": login-member called";
                co_return answer(500, Json::object());
            }
            co_return c.login();
        };
        EXPECT_EQ(runTask(service().validateAccount(account)).status, c.status) << c.name;
    }
    // This is the login body of the last case, "login-member 403". The last row must therefore be
    // one that reaches login-member, or the comparison would see the body of a verify-member call.
    const Json &login = backend.calls.back().body;
    EXPECT_EQ(login, (Json{{"email", "sam@demo.test"},
                           {"password", "pw"},
                           {"expectedMemberId", "m-2"},
                           {"expectedOrganizationId", kOrgUuid.toStdString()},
                           {"expectedMemberNumber", "4711-2"},
                           {"expectedAccountType", "club"}}));
    // Two accounts are asked for and one result comes back, since the empty account has none. The
    // status is that of the last case, so a newer result has replaced the older ones under the
    // same key.
    const auto cached = service().cachedResultsFor({account, SavedAccount{}});
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached.at(QStringLiteral("member::m-2")).status, Status::needsRelogin);
}

// An administrator's account already has its address as identifier, so verify-member is skipped.
// The only call made is left unanswered, and the validation has to end by itself.
TEST_F(ValidationTest, EmailAndAdministratorAccountsCallOnlyLoginMemberAndSilenceIsNetworkUnknown) {
    SavedAccount admin = clubAccount();
    admin.identifier = kAdminEmail;
    admin.memberNumber = QStringLiteral("0-0");
    admin.organizationId = QStringLiteral("system-admin");
    // Without the uuid and the member id, the login body must leave out expectedOrganizationId,
    // and the account key is formed from "system-admin" and the member number "0-0".
    admin.organizationUuid.reset();
    admin.memberId.reset();
    admin.isSystemAdmin = true;
    storePassword(admin);
    Gate<EdgeFunctionResponse> silent;
    backend.onFunction = [&silent](QString, Json) { return silent.wait(); };
    bool done = false;
    SavedAccountValidationResult result;
    // The service and the account are passed as parameters, which a coroutine copies into its own
    // frame. Captures would belong to the temporary lambda and be gone once it has returned its
    // task.
    auto checking = [](SavedAccountValidationService s, SavedAccount a, SavedAccountValidationResult *out,
                       bool *finished) -> QCoro::Task<void> {
        auto validating = s.validateAccount(a);
        *out = co_await validating;
        *finished = true;
    }(service(), admin, &result, &done);
    // No real time passes: the fake clock moves twelve seconds at once, and the event loop then
    // gets a turn to resume the waiting coroutine before done is checked.
    clock.advance(12000ms);
    drainEvents(1ms);
    ASSERT_TRUE(done);
    EXPECT_EQ(result.status, Status::networkUnknown);
    ASSERT_EQ(backend.calls.size(), 1u);
    EXPECT_EQ(backend.calls[0].kind, QStringLiteral("function:login-member"));
    EXPECT_EQ(backend.calls[0].body["email"], kAdminEmail.toStdString());
    EXPECT_EQ(backend.calls[0].body["expectedMemberNumber"], "0-0");
    EXPECT_FALSE(backend.calls[0].body.contains("expectedOrganizationId"));
    EXPECT_EQ(SavedAccountValidationService::accountKey(admin), QStringLiteral("system-admin::0-0"));
    EXPECT_EQ(service().prefillIdentifierFor(admin), QStringLiteral("0-0"));
    runTask(std::move(checking));
    silent.state->setValue(answer(200, Json::object())); // lets the abandoned call end
}

// A device id is a random UUID that is created once and then read from the preferences. If it
// cannot be stored, the caller still gets an id, but a different one on each request.
TEST(DeviceService, IdIsKeptAndAnUnwritableStoreAnswersFreshIds) {
    QTemporaryDir dir;
    FakeAccountsBackend backend;
    PreferencesStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    DeviceService devices(backend, prefs);
    const QString id = runTask(devices.getDeviceId());
    EXPECT_EQ(QUuid(id).version(), QUuid::Random);
    EXPECT_EQ(runTask(devices.getDeviceId()), id);
    EXPECT_EQ(prefs.getString(DeviceService::deviceIdKey), id);

    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the store's folder should be
    blocker.close();
    PreferencesStore broken(dir.filePath(QStringLiteral("blocker/prefs.json")));
    DeviceService unstored(backend, broken);
    EXPECT_NE(runTask(unstored.getDeviceId()), runTask(unstored.getDeviceId()));
    EXPECT_FALSE(broken.contains(DeviceService::deviceIdKey));
}

// With every select refused, each call must still come back with a plain answer: false for the
// registration, nothing for the lookup and true for the logout. An exception would come out of
// runTask and end the test.
TEST(DeviceService, RegistrationNeverFailsTheCaller) {
    QTemporaryDir dir;
    FakeAccountsBackend backend;
    PreferencesStore prefs(dir.filePath(QStringLiteral("prefs.json")));
    DeviceService devices(backend, prefs);
    backend.onSelect = [](QString, RowFilters) -> QCoro::Task<Json> {
        // The co_return after the throw is not reached, but it makes the lambda a coroutine, so
        // the exception arrives when the task is awaited and not while it is being created.
        throw supabase::TransportException::connectionRefused(QStringLiteral("127.0.0.1:1"));
        co_return Json();
    };
    EXPECT_FALSE(runTask(devices.registerDeviceAtLogin(QStringLiteral("m"), kOrgUuid)));
    EXPECT_EQ(runTask(devices.ensureDeviceExists(QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("t"))),
              std::nullopt);
    EXPECT_TRUE(runTask(devices.deactivateDeviceSessionForLogout(QStringLiteral("m"), kOrgUuid)));
}
