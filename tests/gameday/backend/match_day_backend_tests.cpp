// A match day through the running application's window against the local backend: the club lead
// opens the first demo game's game day, the backend goes away before kick-off, the lead plays
// the game day, both halves and three goals on the game page, and the backend comes back. The
// server then holds each phase and goal exactly once and in order, and a second client, signed in
// as the demo steward, reads the same score. With $QUORVEL_RENDER_DIR set, steps are saved as
// pictures.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "signed_in_client.h"
#include "window_app.h"

#include "main_entry.h"
#include "platform/file_picker.h"
#include "screens/core/app_navigator.h"
#include "screens/gameday/gameday_entry_overlay.h"
#include "screens/gameday/gameday_game_tab.h"
#include "screens/gameday/gameday_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/deep_link_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"
#include "support/coro_test.h"
#include "support/fake_file_picker.h"
#include "support/in_memory_secure_store.h"
#include "support/screen_look.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives the application through its widgets, found by object name. The application talks to the
// gateway in own, which a test can stop and restart, while b.sql still reads the database during
// the outage. That is how a test can check what the server holds while the device is cut off.
class MatchDayWindowTest : public DemoWindowTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so these settings are in place by
    // then. The picker member is already initialised when this body runs, so filePicker is not
    // null.
    MatchDayWindowTest() {
        withOwnGateway = true;
        filePicker = picker;
        closeAfter = std::chrono::milliseconds(3000);
    }

    QWidget *top() const { return app->top(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    // Searches the whole window rather than the top page, so dialogs, sheets and overlays inside
    // the window are found too. The result is null when the window or the widget is missing.
    // Several callers use it without a check, so wait with waitShown first.
    template <typename W> W *find(const char *name) const {
        return app->shell().window() ? app->shell().window()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    bool waitShown(const char *name, int deadlineMs = 30000) {
        return pollUntil(
            [&] {
                // The widget is looked up again on each poll, since it may not exist yet or may be
                // replaced while waiting. It must also be enabled, because a click on a disabled
                // button does nothing.
                auto *w = find<QWidget>(name);
                return w && w->isVisible() && w->isEnabled();
            },
            std::chrono::milliseconds(deadlineMs));
    }
    void shot(const QString &step) {
        // The drain runs even when no picture is saved, so pending events are handled at this
        // point in both cases.
        drainEvents(std::chrono::milliseconds(300));
        if (!folder.isEmpty() && app->shell().window()) {
            app->shell().window()->grab().save(QStringLiteral("%1/match_day_%2.png").arg(folder, step));
        }
    }
    // Presses the primary phase button and confirms the question.
    bool playStep(GameDayScreen &screen, const QString &expectedStatus) {
        // The same button serves each phase, so the caller names the status that should follow.
        // False means that the question did not appear or the status was not reached within 30 s.
        // The status comes from the screen's state, so this works without the backend.
        find<QPushButton>("gameday_primary_action")->click();
        if (!waitShown("app_confirm_accept", 30000)) {
            return false;
        }
        drainEvents(std::chrono::milliseconds(350)); // the dialog's opening animation
        find<QPushButton>("app_confirm_accept")->click();
        return pollUntil([&] { return screen.state().current().status == expectedStatus; }, std::chrono::seconds(30));
    }
    // home and guest are the full score expected after the tap, not the change. A missing score
    // counts as 0. Both sides must match, so a goal credited to the wrong team runs into the time
    // limit.
    bool goal(GameDayScreen &screen, const char *button, qint64 home, qint64 guest) {
        find<QToolButton>(button)->click();
        return pollUntil(
            [&] {
                const Game &g = screen.state().current();
                return g.homeScore.value_or(0) == home && g.guestScore.value_or(0) == guest;
            },
            std::chrono::seconds(30));
    }
    // Returns the codes in order of occurrence, with created_at breaking ties. Duplicates are
    // kept, so an event sent twice shows up as an extra element. The filter leaves out other log
    // rows of the game, which would otherwise disturb the comparison.
    std::vector<std::string> serverEvents() {
        std::vector<std::string> codes;
        for (const auto &row : b.sql("SELECT event_code FROM public.game_logs WHERE game_id = $1 AND event_code IN "
                                     "('gameday_started','kickoff_first_half','halftime','kickoff_second_half',"
                                     "'fulltime','goal') ORDER BY occurred_at, created_at",
                                     {kDemoGame1.toStdString()})) {
            codes.push_back(row.at(0).value_or(""));
        }
        return codes;
    }

    // Signs in as the club lead and opens the first demo game's game day on its game page.
    GameDayScreen *openGameDayAsLead() {
        // Each stage waits for the one before it: window, sign-in, home page, local copy of the
        // game, link, control right. The first stage that fails returns null, and the test then
        // prints the page it stopped on.
        if (!pollUntil([&] { return app->shell().window() != nullptr; }, std::chrono::seconds(30)) ||
            !waitShown("startScreenSignIn")) {
            return nullptr;
        }
        find<QPushButton>("startScreenSignIn")->click();
        if (!waitShown("clubLoginIdentifier")) {
            return nullptr;
        }
        find<QLineEdit>("clubLoginIdentifier")->setText(QStringLiteral("4711-1"));
        find<QLineEdit>("clubLoginPassword")->setText(QStringLiteral("demo-lead-2024"));
        find<QPushButton>("clubLoginSubmit")->click();
        if (!pollUntil([&] { return topName() == QStringLiteral("homeFrame"); }, std::chrono::seconds(60)) ||
            !pollUntil(
                [&] {
                    // The link is sent only once the local database holds the game, so that it
                    // does not race the first synchronisation.
                    return runTask(app->services().backendServices().localDatabase().games().getGameById(kDemoGame1))
                        .has_value();
                },
                std::chrono::seconds(90))) {
            return nullptr;
        }
        DeepLinkCoordinator *links = app->shell().shell().deepLinkCoordinator();
        if (!links || !links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)) ||
            !waitShown("gameday_primary_action", 60000)) {
            return nullptr;
        }
        auto *screen = qobject_cast<GameDayScreen *>(top());
        // The page can be up before the rights are. Waiting for canControlGame keeps the tests
        // from pressing game controls too early.
        if (!screen || !pollUntil([&] { return screen->state().rights().canControlGame; }, std::chrono::seconds(20))) {
            return nullptr;
        }
        return screen;
    }
    // Opens the game management from the game page and one of its sections.
    bool openSection(const char *section) {
        // True means only that the section's header was clicked. Whether its content can be used
        // is for the caller to check, as pressManagement does for its button.
        find<QToolButton>("gameday_game_settings")->click();
        if (!waitShown("gameday_management", 30000)) {
            return false;
        }
        drainEvents(std::chrono::milliseconds(400)); // the sheet's opening animation
        find<QPushButton>(section)->click();
        drainEvents(std::chrono::milliseconds(100));
        return true;
    }
    bool pressManagement(const char *section, const char *button) {
        if (!openSection(section)) {
            return false;
        }
        // click() does nothing on a disabled button, so a missing or disabled one is reported here
        // instead of as a timeout in a later wait.
        auto *target = find<QPushButton>(button);
        if (!target || !target->isEnabled()) {
            return false;
        }
        target->click();
        return true;
    }
    // Accepts the question but does not wait for its effect. The callers poll the game's status
    // afterwards.
    bool confirmQuestion() {
        if (!waitShown("app_confirm_accept", 30000)) {
            return false;
        }
        drainEvents(std::chrono::milliseconds(350));
        find<QPushButton>("app_confirm_accept")->click();
        return true;
    }
    void sendOutbox() {
        // The pass is started but not awaited, and the drain only gives it half a second to work.
        // A return from here does not mean that anything arrived, so callers check the server and
        // repeat.
        fireAndForget(app->services().backendServices().syncWorker().processNow(), QStringLiteral("test"),
                      QStringLiteral("send"));
        drainEvents(std::chrono::milliseconds(500));
    }
    // A second device: the demo steward through our client library.
    std::unique_ptr<supabase::SupabaseClient> signInSteward() {
        // This client uses the same gateway as the application, so it can sign in only while that
        // gateway is running.
        return signedInClient(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"),
                              own->url());
    }
    // The statement must take the game id as $1. Only the first column of the first row is
    // returned, as text, so counts are compared with "1". No row and a NULL both give an empty
    // string.
    std::string serverValue(const char *sql) {
        const auto rows = b.sql(sql, {kDemoGame1.toStdString()});
        return rows.empty() ? std::string() : rows[0][0].value_or("");
    }

    QString folder = renderFolder();
    // Shared with the application, so a test can see that a pick was requested and answer it
    // through the same object.
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
};

TEST_F(MatchDayWindowTest, AMatchDayPlayedOfflineReachesTheServerOnceAndInOrder) {
    GameDayScreen *screen = openGameDayAsLead();
    ASSERT_TRUE(screen) << topName().toStdString();
    shot("01_game_page_online");

    // The backend goes away before kick-off, once the device holds the club's copy.
    ASSERT_TRUE(app->waitForQuietSync());
    // Stopping before the quiet sync could leave the device with an incomplete copy. changed() is
    // emitted by hand so that its listeners run now, not when the application notices the outage
    // by itself.
    own->stop();
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(std::chrono::milliseconds(500));

    // Five phase steps and three goals follow, which make up the eight events expected on the
    // server later. The score runs 1:0, 1:1, 2:1.
    ASSERT_TRUE(playStep(*screen, QStringLiteral("preparation")));
    ASSERT_TRUE(playStep(*screen, QStringLiteral("first_half")));
    ASSERT_TRUE(goal(*screen, "gameday_home_goal", 1, 0));
    ASSERT_TRUE(goal(*screen, "gameday_guest_goal", 1, 1));
    shot("02_first_half_offline");
    ASSERT_TRUE(playStep(*screen, QStringLiteral("halftime")));
    ASSERT_TRUE(playStep(*screen, QStringLiteral("second_half")));
    ASSERT_TRUE(goal(*screen, "gameday_home_goal", 2, 1));
    ASSERT_TRUE(playStep(*screen, QStringLiteral("fulltime")));
    shot("03_full_time_offline");
    // Everything waits in the outbox, and the server saw nothing of it.
    EXPECT_TRUE(serverEvents().empty());
    // Read from the local database rather than the screen, so it shows that the final status was
    // stored on the device.
    const std::optional<Game> local =
        runTask(app->services().backendServices().localDatabase().games().getGameById(kDemoGame1));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->status, QStringLiteral("fulltime"));

    // The backend comes back on the same address.
    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    const std::vector<std::string> expected{"gameday_started", "kickoff_first_half",  "goal", "goal",
                                            "halftime",        "kickoff_second_half", "goal", "fulltime"};
    // The wait ends at eight or more events. With an exact count, a duplicate would only show as a
    // timeout; this way the comparison below reports it with the full list.
    ASSERT_TRUE(
        app->sendOutboxUntil([&] { return serverEvents().size() >= expected.size(); }, std::chrono::seconds(150)))
        << serverEvents().size();
    // Leaves time for a late duplicate to arrive before the exact comparison.
    drainEvents(std::chrono::milliseconds(2000));
    EXPECT_EQ(serverEvents(), expected);
    const auto game =
        b.sql("SELECT status, home_score, guest_score FROM public.games WHERE id = $1", {kDemoGame1.toStdString()});
    ASSERT_EQ(game.size(), 1u);
    EXPECT_EQ(game[0][0].value_or(""), "fulltime");
    EXPECT_EQ(game[0][1].value_or(""), "2");
    EXPECT_EQ(game[0][2].value_or(""), "1");
    shot("04_synchronised");

    // A second device, the steward through our client library, reads the same score.
    std::unique_ptr<supabase::SupabaseClient> stewardClient = signInSteward();
    supabase::SupabaseClient &steward = *stewardClient;
    // Read through the steward's session and not b.sql, so it shows what another member's client
    // receives.
    auto query = steward.from(QStringLiteral("games")).select(QStringLiteral("home_score,guest_score,status"));
    query.eq(QStringLiteral("id"), kDemoGame1);
    const supabase::PostgrestResponse read = runTask(query.execute());
    ASSERT_TRUE(read.data.is_array());
    ASSERT_EQ(read.data.size(), 1u);
    EXPECT_EQ(read.data[0]["home_score"], 2);
    EXPECT_EQ(read.data[0]["guest_score"], 1);
    EXPECT_EQ(read.data[0]["status"], "fulltime");
}

// The lead corrects the game while the backend is away: half-time from the game management and
// the check-in code 007. Back online, the server holds each once; concluding the game day then
// records one push whose actor is the signed-in lead, and a member cannot push in another's name.
TEST_F(MatchDayWindowTest, ACorrectionMadeOfflineReachesTheServerOnce) {
    // Stamps left from an earlier cup round: a standard time setup clears them.
    b.sql("UPDATE public.games SET regular_time_end_at = now(), penalty_shootout_start_at = now() WHERE id = $1",
          {kDemoGame1.toStdString()});
    GameDayScreen *screen = openGameDayAsLead();
    ASSERT_TRUE(screen) << topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    own->stop();
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(std::chrono::milliseconds(500));

    // Half-time is set straight from the scheduled state, with no kick-off before it. The server
    // must still say "scheduled" until the gateway is back.
    ASSERT_TRUE(pressManagement("gameday_management_section_time_header", "gameday_mgmt_halftime"));
    ASSERT_TRUE(confirmQuestion());
    ASSERT_TRUE(pollUntil([&] { return screen->state().current().status == QStringLiteral("halftime"); },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(openSection("gameday_management_section_checkin_header"));
    EXPECT_FALSE(find<QPushButton>("gameday_checkin_save")->isEnabled());
    // The leading zeros matter: a code handled as a number would become 7 and fail the comparisons
    // on the device and on the server.
    find<QLineEdit>("gameday_checkin_code")->setText(QStringLiteral("007"));
    EXPECT_TRUE(find<QPushButton>("gameday_checkin_save")->isEnabled());
    shot("05_management_checkin_offline");
    find<QPushButton>("gameday_checkin_save")->click();
    ASSERT_TRUE(pollUntil([&] { return screen->state().current().checkinCode == QStringLiteral("007"); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(serverValue("SELECT status FROM public.games WHERE id = $1"), "scheduled");

    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    // Counts time markers only and leaves out rows marked as deleted, so "1" means one valid
    // half-time entry.
    const char *markers = "SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND is_time_marker "
                          "AND event_code = 'halftime' AND sync_deleted_at IS NULL";
    ASSERT_TRUE(pollUntil(
        [&] {
            // Sends only while something is missing. The values are then read afresh, because
            // sendOutbox handles events and may have delivered them in the meantime.
            if (serverValue("SELECT checkin_code FROM public.games WHERE id = $1") != "007" ||
                serverValue(markers) != "1") {
                sendOutbox();
            }
            return serverValue("SELECT checkin_code FROM public.games WHERE id = $1") == "007" &&
                   serverValue(markers) == "1";
        },
        std::chrono::seconds(120)));
    // Further passes after everything has arrived: if one sent the correction again, the marker
    // count below would rise above 1.
    for (int i = 0; i < 3; ++i) {
        sendOutbox();
    }
    EXPECT_EQ(serverValue("SELECT status FROM public.games WHERE id = $1"), "halftime");
    EXPECT_EQ(serverValue(markers), "1");
    EXPECT_EQ(serverValue("SELECT checkin_code FROM public.games WHERE id = $1"), "007");
    // Counting the row tells cleared stamps from a missing game, which serverValue would both
    // return as an empty string.
    EXPECT_EQ(serverValue("SELECT count(*) FROM public.games WHERE id = $1 AND regular_time_end_at IS NULL AND "
                          "penalty_shootout_start_at IS NULL"),
              "1");
    // An empty queue shows that no change is still waiting to be sent or retried.
    EXPECT_EQ(runTask(app->services().backendServices().offlineQueue().pendingCount()), 0);

    // Full time now, then the game day is concluded: one push, the lead as its actor.
    ASSERT_TRUE(pressManagement("gameday_management_section_time_header", "gameday_mgmt_fulltime_now"));
    ASSERT_TRUE(confirmQuestion());
    ASSERT_TRUE(pollUntil([&] { return screen->state().current().status == QStringLiteral("fulltime"); },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(pressManagement("gameday_management_section_status_header", "gameday_mgmt_conclude"));
    ASSERT_TRUE(confirmQuestion());
    // The actor is part of the condition, so a push recorded under another member would not be
    // counted.
    const char *pushes = "SELECT count(*) FROM quorvel.push_notifications WHERE game_id = $1 AND kind = "
                         "'gameday_finish' AND actor_member_id = 'd0000000-0000-4000-8000-000000000101'";
    ASSERT_TRUE(pollUntil(
        [&] {
            // Concluding has two results on the server, the status and the push. Both must be
            // there in the same poll, and each poll starts another pass.
            sendOutbox();
            return serverValue("SELECT status FROM public.games WHERE id = $1") == "gameday_finish" &&
                   serverValue(pushes) == "1";
        },
        std::chrono::seconds(60)));
    shot("06_concluded");

    // The steward may not conclude a game day: the steward's push is refused, whichever actor it names.
    std::unique_ptr<supabase::SupabaseClient> stewardClient = signInSteward();
    supabase::SupabaseClient &steward = *stewardClient;
    bool refused = false;
    try {
        // The steward's session names the lead as actor, so the server has to judge the caller and
        // not the id in the request.
        runTask(steward.functions().invoke(QStringLiteral("push-notifications"),
                                           supabase::Json{{"type", "gameday_finish"},
                                                          {"gameId", kDemoGame1.toStdString()},
                                                          {"organizationId", "d0000000-0000-4000-8000-000000000001"},
                                                          {"gameName", "A vs B"},
                                                          {"actorMemberId", "d0000000-0000-4000-8000-000000000101"}}));
    } catch (const supabase::BackendException &e) {
        // Only status 403 counts as refused. A call that succeeds or fails with another status
        // leaves the flag false and fails the test.
        refused = e.httpStatus() == 403;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(serverValue(pushes), "1");
    // With the lead's count still at 1, this also rules out that the refused call was recorded
    // under the id ending in 102.
    EXPECT_EQ(serverValue("SELECT count(*) FROM quorvel.push_notifications WHERE game_id = $1 AND kind = "
                          "'gameday_finish' AND actor_member_id = 'd0000000-0000-4000-8000-000000000102'"),
              "0");
}

} // namespace

// A situation report for a unit written while the backend is away: the lead taps the unit on the
// game page, writes the report, picks a photo and saves. Back online, the server holds the entry
// once, for the unit and the lead, with the photo filed under it.
TEST_F(MatchDayWindowTest, ASituationReportWrittenOfflineReachesTheServerOnceWithItsPhoto) {
    GameDayScreen *screen = openGameDayAsLead();
    ASSERT_TRUE(screen) << topName().toStdString();
    // The tile to tap is built from the first unit, so the units have to be loaded while the
    // backend can still be reached.
    ASSERT_TRUE(pollUntil([&] { return screen->state().unitsLoaded() && !screen->state().gameUnits().empty(); },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(app->waitForQuietSync());
    own->stop();
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(std::chrono::milliseconds(500));

    const QString tile = QStringLiteral("gameday_unit_") + screen->state().gameUnits().front().id;
    // The byte array from toLatin1() lives until the end of the full expression, which covers the
    // whole wait. Keeping the pointer in a variable would leave it dangling.
    ASSERT_TRUE(waitShown(tile.toLatin1().constData()));
    find<QToolButton>(tile.toLatin1().constData())->click();
    ASSERT_TRUE(waitShown("gameday_draft_edit"));
    drainEvents(std::chrono::milliseconds(300)); // the overlay's opening animation
    find<QPushButton>("gameday_draft_edit")->click();
    find<QPlainTextEdit>("gameday_draft_message")->setPlainText(QStringLiteral("Rauch im Gästeblock"));
    find<QToolButton>("gameday_draft_gallery")->click();
    // The test answers the picker itself through finish(), so it first waits until the application
    // has asked for a file.
    ASSERT_TRUE(pollUntil([&] { return picker->opened == 1; }, std::chrono::seconds(10)));
    // A real JPEG is written to the temporary folder, so the picked path, name and size belong to
    // an existing file.
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(0x80, 0x40, 0x20));
    const QString photo = dir.filePath(QStringLiteral("block_c.jpg"));
    ASSERT_TRUE(image.save(photo, "JPG"));
    picker->finish(FilePickerResult{{PickedFile{QStringLiteral("block_c.jpg"), photo, QFileInfo(photo).size(), {}}}});
    // Saving before the photo shows in the draft could store the report without it.
    ASSERT_TRUE(pollUntil(
        [&] { return find<QWidget>("gameday_draft_photo") && find<QWidget>("gameday_draft_photo")->isVisible(); },
        std::chrono::seconds(10)));
    shot("06_situation_report_offline");
    find<QPushButton>("gameday_draft_save")->click();
    // The overlay's disappearance marks the end of saving. The count after it must still be 0,
    // since the gateway is stopped.
    ASSERT_TRUE(
        pollUntil([&] { return !find<GameDayEntryOverlay>("gameday_draft_overlay"); }, std::chrono::seconds(30)));
    const char *entries = "SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND event_type = 'unit_log' "
                          "AND message = 'Rauch im Gästeblock' AND sync_deleted_at IS NULL";
    EXPECT_EQ(serverValue(entries), "0");

    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    // The join counts a photo only if it is filed under this entry, so a file without its entry
    // gives 0.
    const char *photos = "SELECT count(*) FROM public.game_files f JOIN public.game_logs l ON l.id = f.game_log_id "
                         "WHERE l.game_id = $1 AND l.message = 'Rauch im Gästeblock'";
    // Entry and photo must each be there exactly once in the same poll. On a timeout both counts
    // are printed, which shows the one that is off.
    ASSERT_TRUE(app->sendOutboxUntil([&] { return serverValue(entries) == "1" && serverValue(photos) == "1"; },
                                     std::chrono::seconds(150)))
        << serverValue(entries) << " " << serverValue(photos);
    for (int i = 0; i < 3; ++i) {
        sendOutbox();
    }
    EXPECT_EQ(serverValue(entries), "1");
    EXPECT_EQ(serverValue(photos), "1");
    const auto row = b.sql("SELECT l.unit_id::text, m.first_name FROM public.game_logs l JOIN public.members m ON "
                           "m.id = l.member_id WHERE l.game_id = $1 AND l.message = 'Rauch im Gästeblock'",
                           {kDemoGame1.toStdString()});
    ASSERT_EQ(row.size(), 1u);
    // A game unit has two ids: the tile is named after id, while the log entry refers to unitId.
    EXPECT_EQ(row[0][0].value_or(""), screen->state().gameUnits().front().unitId.toStdString());
    EXPECT_EQ(runTask(app->services().backendServices().offlineQueue().pendingCount()), 0);
}
