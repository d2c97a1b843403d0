// Two members on one game against the local backend: the demo steward has the first demo game's
// game day open in the running application, and the club lead writes from a second session. The
// lead's protocol entry and chat message show on the steward's open screens within two seconds,
// by the realtime feed rather than the periodic passes (30 s and 15 s). Then the backend goes away
// and comes back: the steward's device notices each within ten seconds.

#include "backend_harness.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "window_app.h"

#include "main_entry.h"
#include "screens/core/app_navigator.h"
#include "screens/gameday/gameday_chat_screen.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/protocol/game_logs_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/deep_link_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"
#include "support/coro_test.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

const std::string kLeadMember = "d0000000-0000-4000-8000-000000000101";

class LiveUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        gateway = std::make_unique<OwnGateway>(b, dir.filePath(QStringLiteral("storage")));
        app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), gateway->url(), QStringLiteral("en")});
    }

    void TearDown() override {
        drainEvents(2000ms);
        app.reset();
        gateway.reset();
    }

    // The lead's own session, as a second device of the club would have it.
    std::unique_ptr<BackendHttp> signInLead() {
        auto lead = std::make_unique<BackendHttp>(gateway->url(), b.anonKey());
        const auto r = lead->sendJson("POST", "/auth/v1/token?grant_type=password",
                                      {{"email", "lead@demo.quorvel.test"}, {"password", "demo-lead-2024"}});
        if (r.status != 200) {
            ADD_FAILURE() << r.body.toStdString();
            return nullptr;
        }
        lead->setBearer(QByteArray::fromStdString(r.json()["access_token"].get<std::string>()));
        return lead;
    }

    GameDayScreen *openGameDayAsSteward() {
        if (!app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")) ||
            !pollUntil(
                [&] {
                    return runTask(app->services().backendServices().localDatabase().games().getGameById(kDemoGame1))
                        .has_value();
                },
                90s)) {
            return nullptr;
        }
        DeepLinkCoordinator *links = app->shell().shell().deepLinkCoordinator();
        if (!links || !links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)) ||
            !pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, 60s)) {
            return nullptr;
        }
        return qobject_cast<GameDayScreen *>(app->top());
    }

    // Milliseconds until shown holds, or -1 when the limit passed first.
    static qint64 millisUntil(const std::function<bool()> &shown, std::chrono::milliseconds limit) {
        QElapsedTimer t;
        t.start();
        return pollUntil(shown, limit) ? t.elapsed() : -1;
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<OwnGateway> gateway;
    std::unique_ptr<WindowApp> app;
};

bool showsEntry(GameLogsScreen &list, const QString &message) {
    const auto &entries = list.state().entries();
    return std::any_of(entries.begin(), entries.end(), [&](const GameLog &e) { return e.message == message; });
}

bool showsMessage(GameDayChatScreen &chat, const QString &text) {
    const auto &messages = chat.state().messages();
    return std::any_of(messages.begin(), messages.end(), [&](const GameChatMessage &m) { return m.message == text; });
}

} // namespace

TEST_F(LiveUpdatesTest, AnotherMembersEntryAndMessageShowWithinTwoSecondsAndOutagesWithinTen) {
    GameDayScreen *screen = openGameDayAsSteward();
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return screen->findChild<GameLogsScreen *>() != nullptr; }, 60s));
    ASSERT_TRUE(app->waitForQuietSync());
    auto lead = signInLead();
    ASSERT_TRUE(lead);

    // An entry: the steward's protocol list shows it without waiting for its 30 s pass.
    auto *list = screen->findChild<GameLogsScreen *>();
    const QString entry = QStringLiteral("Block C: crowd pushing at gate 4");
    ASSERT_FALSE(showsEntry(*list, entry));
    QElapsedTimer sent;
    sent.start();
    const auto written = lead->sendJson(
        "POST", "/rest/v1/game_logs",
        {{"game_id", kDemoGame1.toStdString()}, {"member_id", kLeadMember}, {"message", entry.toStdString()}});
    ASSERT_EQ(written.status, 201) << written.body.toStdString();
    const qint64 entryShown = millisUntil([&] { return showsEntry(*list, entry); }, 2000ms - sent.elapsed() * 1ms);
    EXPECT_GE(entryShown, 0) << "the entry did not show within 2 s";
    std::cout << "[live] entry shown " << sent.elapsed() << " ms after the write began\n";

    // A chat message on the open chat, without waiting for its 15 s poll.
    auto *open = screen->findChild<QToolButton *>(QStringLiteral("gameday_chat_open"));
    ASSERT_TRUE(open);
    open->click();
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<GameDayChatScreen *>(app->top()) != nullptr; }, 30s));
    auto *chat = qobject_cast<GameDayChatScreen *>(app->top());
    drainEvents(1000ms); // its first load
    const QString text = QStringLiteral("Gate 4 is closed, send people to gate 5");
    sent.restart();
    const auto posted = lead->sendJson("POST", "/rest/v1/game_chat_messages",
                                       {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                        {"game_id", kDemoGame1.toStdString()},
                                        {"message", text.toStdString()}});
    ASSERT_EQ(posted.status, 201) << posted.body.toStdString();
    const qint64 messageShown = millisUntil([&] { return showsMessage(*chat, text); }, 2000ms - sent.elapsed() * 1ms);
    EXPECT_GE(messageShown, 0) << "the message did not show within 2 s";
    std::cout << "[live] message shown " << sent.elapsed() << " ms after the write began\n";

    // The backend goes away: noticed within 10 s (the health check runs once a minute otherwise).
    ConnectivityService &connectivity = app->services().backendServices().core().connectivity();
    ASSERT_TRUE(connectivity.backendReachable());
    gateway->stop();
    const qint64 lost = millisUntil([&] { return !connectivity.backendReachable(); }, 10s);
    EXPECT_GE(lost, 0) << "the outage was not noticed within 10 s";
    // And it comes back: noticed within 10 s (the failed checks back off to minutes).
    ASSERT_TRUE(gateway->restart());
    const qint64 back = millisUntil([&] { return connectivity.backendReachable(); }, 10s);
    EXPECT_GE(back, 0) << "the recovery was not noticed within 10 s";
    std::cout << "[live] outage noticed after " << lost << " ms, recovery after " << back << " ms\n";
}
