// The running application against the local backend with the demo club: the steward opens the
// locked game's stadium page, shares the own position (fed from the demo NMEA walk), sees the
// strip on the top page only, and the position reaches the backend; a sign-out that passes no
// exit guard stops the share.

#include "checkins/backend/stadium_page_steps.h"
#include "window_app.h"

#include "screens/checkins/game_position_checkins_screen.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/live_location/live_location_share_status_banner.h"
#include "services/live_location/live_location_sharing_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/live_location_wiring.h"
#include "support/coro_test.h"
#include "widgets/switch_toggle.h"

#include <supabase/auth.h>
#include <supabase/client.h>

#include <QPointer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const std::string kFirstGameId = "d0000000-0000-4000-8000-000000000701";
const std::string kStewardId = "d0000000-0000-4000-8000-000000000102";

class LiveLocationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        // The game is running, so the position goes to the backend.
        b.sql("UPDATE public.games SET status = 'first_half' WHERE id = $1", {kFirstGameId});
        qputenv(QtGeoLocationServiceVariable, QByteArray(QUORVEL_DEMO_NMEA));
        app = std::make_unique<WindowApp>(b, WindowApp::Options{.folder = dir.path()});
        app->services().preferences().setString(QStringLiteral("locked_game_id"), QString::fromStdString(kFirstGameId));
    }
    void TearDown() override {
        drainEvents(std::chrono::milliseconds(2000));
        app.reset();
        qunsetenv(QtGeoLocationServiceVariable);
    }
    std::string stewardLabel() {
        const auto rows = b.sql("SELECT coalesce(member_label, '<null>') FROM public.member_live_locations "
                                "WHERE game_id = $1 AND member_id = $2 AND sync_deleted_at IS NULL",
                                {kFirstGameId, kStewardId});
        return rows.empty() ? std::string("<none>") : rows.front().front().value_or("");
    }
    static LiveLocationShareStatusBanner *visibleBanner(QWidget *page) {
        for (auto *banner : page->findChildren<LiveLocationShareStatusBanner *>()) {
            if (banner->isVisible()) {
                return banner;
            }
        }
        return nullptr;
    }

    static constexpr const char *QtGeoLocationServiceVariable = "QUORVEL_NMEA_FILE";
    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<WindowApp> app;
};

TEST_F(LiveLocationWindowTest, TheStewardSharesFromTheStadiumPageAndTheStripShowsOnTheTopPageOnly) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")));
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(90)))
        << app->topName().toStdString();
    QPointer<QWidget> gameDay = app->top();
    // The share switch is on the check-ins' location tab.
    checkins::GamePositionCheckinsScreen *checkinsScreen = openStadiumPage(*app);
    ASSERT_TRUE(checkinsScreen) << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return checkinsScreen->state().tabs().contains(checkins::StadiumTab::location); },
                          std::chrono::seconds(30)));
    checkinsScreen->findChild<QTabBar *>(QStringLiteral("checkinsTabBar"))
        ->setCurrentIndex(int(checkinsScreen->state().tabs().indexOf(checkins::StadiumTab::location)));
    ASSERT_TRUE(app->waitFor("liveLocationShareSwitch", 30000)) << app->topName().toStdString();
    QWidget *stadium = app->top();
    ASSERT_NE(stadium, gameDay.data());

    app->find<widgets::SwitchToggle>("liveLocationShareSwitch")->click();
    LiveLocationSharingService &sharing = app->services().backendServices().liveLocation().sharing();
    ASSERT_TRUE(pollUntil([&] { return sharing.isSharingGame(QString::fromStdString(kFirstGameId)); },
                          std::chrono::seconds(20)));
    // The strip shows on the stadium page; the covered game day shows none.
    ASSERT_TRUE(pollUntil([&] { return visibleBanner(stadium) != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(visibleBanner(stadium)->shownText().contains(QStringLiteral("FC Demo Quorvel")));
    EXPECT_EQ(visibleBanner(gameDay), nullptr);
    // The replayed position replaced the seeded row of the steward on the backend, under its name.
    ASSERT_TRUE(pollUntil([&] { return stewardLabel() == "Sam Steward"; }, std::chrono::seconds(30))) << stewardLabel();
    EXPECT_TRUE(app->services().preferences().contains(LiveLocationSharingService::kSessionKey));
    EXPECT_EQ(sharing.deviceState(), LiveShareDeviceState::sharing) << "the replay gives positions";

    // The session ends without the exit guard, as when the server ends it or another device
    // signs this one out: nobody is asked, and the share stops and is not restored again.
    runTask(app->services().backendServices().gateway().client().auth().signOut(supabase::SignOutScope::Local));
    ASSERT_TRUE(pollUntil([&] { return !sharing.isSharing(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(
        pollUntil([&] { return !app->services().preferences().contains(LiveLocationSharingService::kSessionKey); },
                  std::chrono::seconds(20)));
}

} // namespace
