// The live-activity bridge: which native calls reach the server function, the installation id,
// the latest protocol text, and the answers of a device without live activities.

#include "platform/match_live_activity_channel.h"
#include "services/gameday/match_live_activity_service.h"

#include "../support/coro_test.h"
#include "../support/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Feeds native token calls to a MatchLiveActivityService and records what it would send to the
// server. call() runs one event to its end; the fake invokeFunction stores name and body in sent
// and answers with status. The user and the status are read at the time of the call, so a test
// changes the outcome by setting the member first. The answers about protocol text and active
// games come from static functions and need no event.
class LiveActivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
        MatchLiveActivityService::Dependencies deps;
        deps.channel = &channel;
        deps.preferences = prefs.get();
        deps.signedInUserId = [this] { return user; };
        deps.invokeFunction = [this](QString name, Json body) -> QCoro::Task<int> {
            sent.push_back({name, body});
            co_return status;
        };
        service = std::make_unique<MatchLiveActivityService>(std::move(deps));
    }
    void call(const char *method, QVariantMap arguments) {
        runTask(service->handleNativeTokenEvent({QString::fromLatin1(method), std::move(arguments)}));
    }

    // Declared first and so destroyed last: the folder outlives the store that writes into it, and
    // the service, declared last, goes before the channel and the store it points to.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    DesktopMatchLiveActivityChannel channel;
    std::optional<QString> user = QStringLiteral("user-1");
    int status = 200;
    std::vector<std::pair<QString, Json>> sent;
    std::unique_ptr<MatchLiveActivityService> service;
};

TEST_F(LiveActivityTest, OnlyCallsOfTheSignedInUserWithAnActivityReachTheBackend) {
    // Five calls that each miss a condition: an empty activity id, another user's id, an unknown
    // method, a call without activity and user, and a signed-out user.
    call("removeToken", {{"activityId", ""}, {"authUserId", "user-1"}});
    call("registerToken", {{"activityId", "a1"}, {"authUserId", "user-2"}, {"gameId", "g"}, {"pushToken", "t"}});
    call("somethingElse", {{"activityId", "a1"}, {"authUserId", "user-1"}});
    call("registerPushToStartToken", {{"pushToken", "t"}});
    user.reset();
    call("removeToken", {{"activityId", "a1"}, {"authUserId", "user-1"}});
    EXPECT_TRUE(sent.empty());

    user = QStringLiteral("user-1");
    call("registerToken", {{"activityId", "a1"}, {"authUserId", "user-1"}, {"gameId", "g"}, {"pushToken", "t"}});
    // Without a game id the body still carries the key gameId, with null, instead of leaving it
    // out.
    call("registerToken", {{"activityId", "a2"}, {"authUserId", "user-1"}});
    call("removeToken", {{"activityId", "a1"}, {"authUserId", "user-1"}});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, QStringLiteral("live-activity-register"));
    const Json &upsert = sent[0].second;
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so this check also relies on Json keeping the order
    // of insertion.
    for (auto it = upsert.begin(); it != upsert.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "activityId", "installationId", "gameId", "pushToken",
                                              "environment"}));
    EXPECT_EQ(upsert["action"], "upsert");
    EXPECT_EQ(upsert["environment"], "production");
    // The id is made once, stored and sent again.
    const QString installation = QString::fromStdString(upsert["installationId"].get<std::string>());
    EXPECT_EQ(prefs->getString(QStringLiteral("live_activity_installation_id_v1")), installation);
    EXPECT_EQ(sent[1].second["installationId"], installation.toStdString());
    EXPECT_TRUE(sent[1].second["gameId"].is_null());
    // A removal names just the activity; the comparison of the whole body would fail on an extra
    // installation id.
    EXPECT_EQ(sent[2].second, (Json{{"action", "remove"}, {"activityId", "a1"}}));
}

TEST_F(LiveActivityTest, RefusalsAndFailuresStayInTheLog) {
    LogCapture log;
    status = 500;
    call("removeToken", {{"activityId", "a1"}, {"authUserId", "user-1"}});
    EXPECT_TRUE(log.contains(QStringLiteral("[MatchLiveActivity] Token registration HTTP 500")));
}

TEST_F(LiveActivityTest, DesktopAnswers) {
    EXPECT_FALSE(runTask(service->registerPushToStart(QStringLiteral("t"))));
    EXPECT_EQ(runTask(service->syncAuthorizedGames({})), (QVariantMap{{QStringLiteral("supported"), false}}));
    EXPECT_EQ(runTask(service->syncAuthorizedGames({{QStringLiteral("g"), QStringLiteral("x")}})).value("supported"),
              false);
    service->installHandler();
    EXPECT_TRUE(channel.hasHandler());
    EXPECT_FALSE(channel.hasNativeSide());

    Game game;
    for (const char *status : {"preparation", "fulltime", "scheduled", "gameday_finish"}) {
        game.status = QString::fromLatin1(status);
        EXPECT_FALSE(MatchLiveActivityService::isActive(game)) << status;
    }
    // Pauses count as active too, not just running play.
    for (const char *status : {"regular_time_ended", "penalty_shootout", "halftime"}) {
        game.status = QString::fromLatin1(status);
        EXPECT_TRUE(MatchLiveActivityService::isActive(game)) << status;
    }
}

TEST_F(LiveActivityTest, RecentLogText) {
    const auto entry = [](const char *message, qint64 offset, std::optional<qint64> seconds) {
        GameLog log;
        log.message = QString::fromUtf8(message);
        log.occurredAt = Timestamp::parse(u"2026-01-01T12:00:00Z").addSeconds(offset);
        log.gameTimeSeconds = seconds;
        return log;
    };
    using S = MatchLiveActivityService;
    // The blank entry is the newest but is skipped, so the one at 10 s wins over "Alt". Its text
    // is trimmed, and 2712 s / 60 = 45.2 gives minute 45.
    EXPECT_EQ(S::recentLogFor({entry("Alt", 0, 60), entry(" Anpfiff ", 10, 2712), entry("  ", 20, 10)}),
              QStringLiteral("45' · Anpfiff"));
    // 50000 s would be minute 833; the shown minute is capped at 720.
    EXPECT_EQ(S::recentLogFor({entry("Lang", 0, 50000)}), QStringLiteral("720' · Lang"));
    EXPECT_EQ(S::recentLogFor({entry("Ohne Zeit", 0, std::nullopt)}), QStringLiteral("Ohne Zeit"));
    EXPECT_EQ(S::recentLogFor({}), std::nullopt);
    EXPECT_EQ(S::recentLogFor({entry(" ", 0, 5)}), std::nullopt);
}

} // namespace
} // namespace quorvel::test
