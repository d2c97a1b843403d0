/*
 * Checks how a club reference from a route becomes a UUID, how long an access confirmation may
 * take, and what the sign-in facade sends. The route tests are plain calls with a counting lookup,
 * which shows when the stored values suffice. The timeout test moves a fake clock by hand. The
 * facade test queues each server answer before the call that uses it and then reads the last
 * recorded request; signing in comes first because later calls carry that token, signing out last
 * because it ends the session.
 */
#include "gateway_fixture.h"

#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {
const QString kUuid = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOther = QStringLiteral("aaaaaaaa-bbbb-0ccc-dddd-eeeeeeeeeeee"); // any version digit
} // namespace

TEST(OrganizationScope, MatchingAndResolving) {
    EXPECT_TRUE(routeMatchesActiveOrganization(QStringLiteral("fcb"), kUuid, QStringLiteral("  fcb ")));
    EXPECT_TRUE(activeOrganizationCacheMatchesRequest(QStringLiteral("fcb"), kUuid, kUuid));
    // A blank route matches nothing, not even when no club is active: two missing values don't
    // count as equal.
    EXPECT_FALSE(routeMatchesActiveOrganization(std::nullopt, std::nullopt, QStringLiteral("   ")));
    EXPECT_FALSE(routeMatchesActiveOrganization(QStringLiteral("fcb"), kUuid, QStringLiteral("FCB")));

    int lookups = 0;
    // Answers "svw" with a padded UUID and anything else with text that is no UUID, so the
    // resolver has to trim the answer and check its form.
    auto lookup = [&lookups](QString reference) -> QCoro::Task<std::optional<QString>> {
        ++lookups;
        co_return reference == QStringLiteral("svw") ? std::optional<QString>(QStringLiteral(" ") + kUuid)
                                                     : std::optional<QString>(QStringLiteral("not-a-uuid"));
    };
    // A route that is itself a UUID is returned as it is, even with another club active. The next
    // call takes the stored UUID because the trimmed route is the active text id. Neither needs a
    // lookup.
    EXPECT_EQ(runTask(resolveOrganizationUuidForRoute(QStringLiteral("fcb"), kUuid, lookup, kOther)), kOther);
    EXPECT_EQ(runTask(resolveOrganizationUuidForRoute(QStringLiteral("fcb"), kUuid, lookup, QStringLiteral(" fcb"))),
              kUuid);
    EXPECT_EQ(lookups, 0);
    // The stored active UUID is not a UUID: the lookup decides.
    EXPECT_EQ(runTask(resolveOrganizationUuidForRoute(QStringLiteral("fcb"), QStringLiteral("x"), lookup,
                                                      QStringLiteral("fcb"))),
              std::nullopt);
    EXPECT_EQ(runTask(resolveOrganizationUuidForRoute(std::nullopt, std::nullopt, lookup, QStringLiteral("svw"))),
              kUuid);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(runTask(resolveOrganizationUuidForRoute(std::nullopt, std::nullopt, lookup, QStringLiteral(" "))),
              std::nullopt);
}

// The offline data screen names the club by its UUID: the route when it is one, the stored UUID
// when the route is the active club's text id, else the route as it came.
TEST(OrganizationScope, OfflineScreenUuid) {
    QTemporaryDir folder;
    PreferencesStore preferences(folder.filePath(QStringLiteral("prefs.json")));
    // Built before the ids are stored, yet the rows below see them, so the session does not work
    // from a copy taken here.
    const AccountSession session(preferences);
    EXPECT_EQ(offlineOrganizationUuid(session.member(), QStringLiteral(" fcb ")), QStringLiteral("fcb"))
        << "nothing stored";
    preferences.setString(QStringLiteral("organization_id"), QStringLiteral("fcb"));
    preferences.setString(QStringLiteral("organization_uuid"), QStringLiteral(" ") + kUuid);
    // The first row matches the stored text id and gives the stored UUID without its leading
    // space. In the last row the compare can't tell a null string from an empty one, as Qt treats
    // them as equal.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral(" fcb "), kUuid},
        {kOther, kOther},
        {QStringLiteral("svw"), QStringLiteral("svw")},
        {QStringLiteral(""), QString()},
    };
    for (const auto &[route, expected] : rows) {
        EXPECT_EQ(offlineOrganizationUuid(session.member(), route), expected) << route.toStdString();
    }
}

TEST(AccessConfirmation, LateAnswerFailsWithTheTimeoutMessage) {
    FakeClock clock;
    auto answer = [&clock]() -> QCoro::Task<int> {
        // One second past the limit, so the answer is still pending when time runs out.
        co_await sleepFor(clock, std::chrono::seconds(16));
        co_return 1;
    };
    // Started without waiting for the end, so that the test can move the clock while the call is
    // pending.
    auto call = start(awaitAccessConfirmation<int>(answer(), clock));
    clock.advance(std::chrono::seconds(15));
    ASSERT_TRUE(call->done);
    try {
        std::rethrow_exception(call->error);
    } catch (const TimeoutException &e) {
        EXPECT_EQ(e.message(), kAccessConfirmationTimeoutMessage);
        EXPECT_EQ(e.limit(), std::chrono::seconds(15));
    }
    // Brings the clock to 16 seconds, where the late answer wakes up and finishes after the
    // timeout was already reported.
    clock.advance(std::chrono::seconds(1));
}

class AuthFacadeTest : public GatewayFixture {};

TEST_F(AuthFacadeTest, SignOutIsMarkedAndLocalAndDeviceTokenIsUpserted) {
    signIn("user-a", "tok-a");
    bool marked = false;
    SupabaseAuthFacadeService facade(
        *gateway, [&marked] { marked = true; }, &clock);

    server.enqueue(CannedResponse::empty(201));
    runTask(facade.upsertDeviceTokenTracking("dev-1", "M-7"));
    // Refers to the recorded request itself, so it is read completely before the next call adds
    // another.
    const auto &upsert = server.requests().last();
    EXPECT_EQ(upsert.path(), "/rest/v1/device_tokens");
    // The comma between the two columns may arrive encoded or plain; both mean the same.
    EXPECT_TRUE(upsert.query().contains("on_conflict=device_id%2Cmember_number") ||
                upsert.query().contains("on_conflict=device_id,member_number"))
        << upsert.query().toStdString();
    // Together with the conflict columns this turns the insert into an update when the device and
    // member pair already has a row.
    EXPECT_TRUE(upsert.header("prefer")->contains("resolution=merge-duplicates"));
    const auto row = upsert.json();
    EXPECT_EQ(row["platform"], "unknown");
    EXPECT_EQ(row["is_active"], true);
    EXPECT_EQ(row["last_login_at"], row["updated_at"]);
    EXPECT_FALSE(QString::fromStdString(row["updated_at"].get<std::string>()).endsWith("Z"));

    server.enqueue(CannedResponse::json(200, {{"ok", true}}));
    const auto answer = runTask(facade.invokeEdgeFunction("send-support-message", Json{{"message", "hi"}}));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(server.requests().last().path(), "/functions/v1/send-support-message");
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer tok-a");

    server.enqueue(CannedResponse::empty(204));
    runTask(facade.signOutAuth());
    EXPECT_TRUE(marked);
    // Local scope ends only this session; the user's sessions on other devices go on.
    EXPECT_TRUE(server.requests().last().target.contains("scope=local"));
    EXPECT_FALSE(client->auth().currentSession().has_value());
}
