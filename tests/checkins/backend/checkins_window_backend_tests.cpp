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
#include "services/outbox/offline_conflict_service.h"
#include "services/supabase/supabase_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"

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
const QString kMainEntrance = QStringLiteral("d0000000-0000-4000-8000-000000000601");
// The seed's own check-in row of the main entrance.
const std::string kSeededCheckin = "d0000000-0000-4000-8000-000000000921";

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

// The seed's check-in of the main entrance carries the sync columns any server row has: the lead
// toggles it twice and both changes reach the server's row. Then, while the lead is offline, the
// steward's device checks the entrance in first: the lead's toggle from the older copy is refused
// and kept as a conflict for the lead, and the check-in of Block A queued behind it still arrives.
TEST_F(CheckinsWindowTest, TheSeededCheckInTogglesAndAStaleToggleIsAConflictThatHoldsNothingBack) {
    const auto serverRow = [&] {
        return backendValue("SELECT checked_in::text || '/' || sync_revision::text FROM public.position_checkins "
                            "WHERE id = $1",
                            {kSeededCheckin})
            .value_or("none");
    };
    ASSERT_EQ(serverRow(), "false/1");
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(90)))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    checkins::GamePositionCheckinsScreen *screen = openStadiumPage(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    const QByteArray entrance = (QStringLiteral("stadium_toggle_") + kMainEntrance).toLatin1();
    const QByteArray blockA = (QStringLiteral("stadium_toggle_") + kCheckinsBlockA).toLatin1();
    ASSERT_TRUE(app->waitFor(entrance.constData(), 30000));

    const auto entranceIn = [&] { return checkins::entryCheckedIn(screen->state().statuses().value(kMainEntrance)); };
    app->find<QPushButton>(entrance.constData())->click();
    ASSERT_TRUE(pollUntil(entranceIn, std::chrono::seconds(30)));
    ASSERT_TRUE(app->sendOutboxUntil([&] { return serverRow() == "true/2"; }, std::chrono::seconds(60))) << serverRow();
    ASSERT_TRUE(app->waitFor(entrance.constData(), 30000));
    app->find<QPushButton>(entrance.constData())->click();
    ASSERT_TRUE(pollUntil([&] { return !entranceIn(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(app->sendOutboxUntil([&] { return serverRow() == "false/3"; }, std::chrono::seconds(60)))
        << serverRow();

    own->stop();
    auto steward = signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    const auto id = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); };
    const Json params{{"p_mutation_id", id()},
                      {"p_game_id", kCheckinsGameId},
                      {"p_position_id", kMainEntrance.toStdString()},
                      {"p_checkin_id", kSeededCheckin},
                      {"p_log_id", id()},
                      {"p_checked_in", true},
                      {"p_occurred_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()},
                      {"p_expected_revision", 3},
                      {"p_source", "quorvel_desktop"}};
    runTask(steward->rpc(QStringLiteral("apply_position_checkin_mutation"), params).execute());
    ASSERT_EQ(serverRow(), "true/4");

    // The lead's copy still says checked out at revision 3: this toggle checks in again.
    ASSERT_TRUE(app->waitFor(entrance.constData(), 30000));
    app->find<QPushButton>(entrance.constData())->click();
    ASSERT_TRUE(pollUntil(entranceIn, std::chrono::seconds(30)));
    ASSERT_TRUE(app->waitFor(blockA.constData(), 30000));
    app->find<QPushButton>(blockA.constData())->click();
    ASSERT_TRUE(pollUntil([&] { return checkins::entryCheckedIn(screen->state().statuses().value(kCheckinsBlockA)); },
                          std::chrono::seconds(30)));

    ASSERT_TRUE(own->restart());
    ASSERT_TRUE(app->sendOutboxUntil([&] { return serverCheckIns() >= 1; }, std::chrono::seconds(90)));
    EXPECT_EQ(serverRow(), "true/4"); // the steward's check-in stands
    const QString viewer = app->services().backendServices().gateway().currentAuthUserId().value_or(QString());
    const auto conflicts = runTask(app->services().backendServices().offlineConflicts().openForGame(
        QString::fromStdString(kCheckinsGameId), QStringLiteral("d0000000-0000-4000-8000-000000000001"), viewer));
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts.front().entityId.toStdString(), kSeededCheckin);
}

} // namespace
