// The running application against the local backend with the demo club: the steward opens the
// locked game's stadium page, shares the own position (fed from the demo NMEA walk), sees the
// strip on the top page only and, back on the game day, above its clock rather than over it, and
// the position reaches the backend; a sign-out that passes no exit guard stops the share.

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
#include "support/window_click.h"
#include "widgets/kit_environment.h"
#include "widgets/switch_toggle.h"

#include <supabase/auth.h>
#include <supabase/client.h>

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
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
        // The club has accepted its newest terms, so no consent gate covers the pages.
        b.sql("INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, "
              "document_key, version_number) VALUES ('d0000000-0000-4000-8000-000000000001', "
              "'d0000000-0000-4000-8000-000000000981', 'terms', 2) ON CONFLICT DO NOTHING");
        qputenv(QtGeoLocationServiceVariable, QByteArray(QUORVEL_DEMO_NMEA));
        app = std::make_unique<WindowApp>(b, WindowApp::Options{.folder = dir.path()});
        app->services().preferences().setString(QStringLiteral("locked_game_id"), QString::fromStdString(kFirstGameId));
    }
    void TearDown() override {
        drainEvents(std::chrono::milliseconds(2000));
        app.reset();
        qunsetenv(QtGeoLocationServiceVariable);
        b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE document_key = 'terms' AND "
              "version_number = 2");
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

    // Back on the game day the strip shows there, in a row of its own above the page: the phase
    // button and the clock stay where a press reaches them, in a wide window and in a narrow one
    // where the strip's text takes two lines.
    auto *back = app->find<QWidget>("checkinsBack");
    ASSERT_TRUE(back);
    ASSERT_TRUE(pollUntil([&] { return coveredBy(back).isEmpty(); }, std::chrono::seconds(10)))
        << coveredBy(back).toStdString();
    clickThroughWindow(back);
    ASSERT_TRUE(pollUntil([&] { return app->top() == gameDay.data(); }, std::chrono::seconds(10)))
        << app->topName().toStdString();
    for (const int width : {1280, 420}) {
        SCOPED_TRACE(width);
        app->window()->resize(width, 800);
        LiveLocationShareStatusBanner *strip = nullptr;
        ASSERT_TRUE(pollUntil([&] { return (strip = visibleBanner(gameDay)) != nullptr; }, std::chrono::seconds(10)));
        drainEvents(std::chrono::milliseconds(300));
        const QRect stripInWindow(strip->mapTo(app->window(), QPoint(0, 0)), strip->size());
        for (const char *name : {"gameday_primary_action", "gameday_clock_box"}) {
            auto *control = gameDay->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_TRUE(control && control->isVisible()) << name;
            const QRect controlInWindow(control->mapTo(app->window(), QPoint(0, 0)), control->size());
            EXPECT_FALSE(stripInWindow.intersects(controlInWindow)) << name;
            EXPECT_EQ(coveredBy(control), QString()) << name;
        }
    }
    app->window()->resize(1280, 800);
    // The steward may not run the clock: its grey phase button says why to a screen reader.
    auto *phase = gameDay->findChild<QPushButton *>(QStringLiteral("gameday_primary_action"));
    ASSERT_TRUE(phase);
    QAccessible::setActive(true);
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(phase);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(phase->isEnabled()) << "the press checks again and says why";
    EXPECT_EQ(reader->text(QAccessible::Description), widgets::kitText("matchNoTimeControl"));

    // The session ends without the exit guard, as when the server ends it or another device
    // signs this one out: nobody is asked, and the share stops and is not restored again.
    runTask(app->services().backendServices().gateway().client().auth().signOut(supabase::SignOutScope::Local));
    ASSERT_TRUE(pollUntil([&] { return !sharing.isSharing(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(
        pollUntil([&] { return !app->services().preferences().contains(LiveLocationSharingService::kSessionKey); },
                  std::chrono::seconds(20)));
}

} // namespace
