// The running application against the local backend with the demo club: the steward opens the
// locked game's check-ins from the stadium tile, checks a position in while the backend is away,
// and once it is back the position's log on the server holds that check-in exactly once.

#include "demo_window_test.h"
#include "own_gateway.h"
#include "signed_in_client.h"
#include "stadium_page_steps.h"
#include "window_app.h"

#include "screens/checkins/game_position_checkins_screen.h"
#include "screens/gameday/gameday_screen.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const std::string kCheckinsGameId = "d0000000-0000-4000-8000-000000000701";
const QString kCheckinsBlockA = QStringLiteral("d0000000-0000-4000-8000-000000000603");

class CheckinsWindowTest : public DemoWindowTest {
protected:
    CheckinsWindowTest() {
        withOwnGateway = true;
        size = QSize(1280, 800);
        closeAfter = std::chrono::milliseconds(2000);
    }
    void SetUp() override {
        DemoWindowTest::SetUp();
        app->services().preferences().setString(QStringLiteral("locked_game_id"),
                                                QString::fromStdString(kCheckinsGameId));
    }
    int serverCheckIns() {
        const auto rows = b.sql("SELECT count(*)::text FROM public.position_checkin_logs WHERE game_id = $1 "
                                "AND position_id = $2 AND event_type = 'check_in' AND sync_deleted_at IS NULL",
                                {kCheckinsGameId, kCheckinsBlockA.toStdString()});
        return rows.empty() ? -1 : std::stoi(rows.front().front().value_or("-1"));
    }
};

TEST_F(CheckinsWindowTest, AnOfflineCheckInReachesThePositionLogOnce) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")));
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(90)))
        << app->topName().toStdString();
    // The club's copy is on the device before the backend goes away.
    ASSERT_TRUE(app->waitForQuietSync());
    checkins::GamePositionCheckinsScreen *screen = openStadiumPage(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    // The steward sees the list, the map and the own location.
    EXPECT_EQ(screen->state().tabs(),
              (QList<checkins::StadiumTab>{checkins::StadiumTab::list, checkins::StadiumTab::map,
                                           checkins::StadiumTab::location}));
    ASSERT_TRUE(app->waitFor("stadium_toggle_d0000000-0000-4000-8000-000000000603", 30000));
    ASSERT_EQ(serverCheckIns(), 0);

    own->stop();
    app->find<QPushButton>("stadium_toggle_d0000000-0000-4000-8000-000000000603")->click();
    ASSERT_TRUE(pollUntil([&] { return checkins::entryCheckedIn(screen->state().statuses().value(kCheckinsBlockA)); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(app->find<QPushButton>("stadium_toggle_d0000000-0000-4000-8000-000000000603")->accessibleName(),
              QStringLiteral("Auschecken"));
    EXPECT_EQ(serverCheckIns(), 0);

    ASSERT_TRUE(own->restart());
    ASSERT_TRUE(app->sendOutboxUntil([&] { return serverCheckIns() >= 1; }, std::chrono::seconds(90)));
    // Sending again brings no second row.
    app->sendOutboxUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_EQ(serverCheckIns(), 1);
    EXPECT_TRUE(checkins::entryCheckedIn(screen->state().statuses().value(kCheckinsBlockA)));
}

// The lead's open list follows the steward: a check-in written on the steward's device shows on
// the lead's within two seconds, by the realtime feed (the club's copy would take minutes).
TEST_F(CheckinsWindowTest, AnotherMembersCheckInShowsOnTheOpenListWithinTwoSeconds) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(90)))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    checkins::GamePositionCheckinsScreen *screen = openStadiumPage(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    const QString toggle = QStringLiteral("stadium_toggle_") + kCheckinsBlockA;
    ASSERT_TRUE(app->waitFor(toggle.toLatin1().constData(), 30000));
    ASSERT_FALSE(checkins::entryCheckedIn(screen->state().statuses().value(kCheckinsBlockA)));

    // The steward's device, as its outbox sends a check-in.
    auto steward = signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    const auto id = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); };
    const Json params{{"p_mutation_id", id()},
                      {"p_game_id", kCheckinsGameId},
                      {"p_position_id", kCheckinsBlockA.toStdString()},
                      {"p_checkin_id", id()},
                      {"p_log_id", id()},
                      {"p_checked_in", true},
                      {"p_occurred_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
                      {"p_expected_revision", 0},
                      {"p_source", "quorvel_desktop"}};
    QElapsedTimer sent;
    runTask(steward->rpc(QStringLiteral("apply_position_checkin_mutation"), params).execute());
    sent.start();
    ASSERT_TRUE(pollUntil([&] { return checkins::entryCheckedIn(screen->state().statuses().value(kCheckinsBlockA)); },
                          std::chrono::seconds(2)))
        << "not shown after " << sent.elapsed() << " ms";
    EXPECT_EQ(app->find<QPushButton>(toggle.toLatin1().constData())->accessibleName(), QStringLiteral("Auschecken"));
}

} // namespace
