// Planning against the local backend: a single game written through the offline repository and a
// cup tie with the editor's maps (empty values, a count that is no number) reach the backend once
// each, a replayed tie request creating nothing more and the two legs linked to one tie; a lead
// creates a game through the real window, from the drawer's game overview to the home; and,
// with the backend away, a game and a cup tie through the window reach it once on reconnection.

#include "../../home/dashboard_games.h"
#include "backend_harness.h"
#include "demo_window_test.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "seeded_club_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "screens/planning/game_create_selection_screen.h"
#include "screens/planning/game_editor_screen.h"
#include "screens/planning/season_games_list.h"
#include "screens/planning/season_games_screen.h"
#include "screens/planning/seasons_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/service_errors.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/repositories/offline_game_repository.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/coro_test.h"
#include "support/qt_text.h"
#include "support/test_app_options.h"
#include "support/window_click.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using namespace std::chrono_literals;

class PlanningBackendTest : public SeededClubTest {
protected:
    void SetUp() override {
        SeededClubTest::SetUp();
        org = seed.organization("FC Plan", "88");
        const auto lead = seed.role(org, "Lead", {"game_manage_data"});
        member = seed.member(org, "88-1", {lead}, "Lea", "Plan");
        season = seed.season(org, "2026/27");
        cup = one("INSERT INTO public.competitions (organization_id, name, competition_type, tie_break_mode) "
                  "VALUES ($1, 'Pokal', 'cup', 'direct_penalties') RETURNING id",
                  {org});
    }

    // The application over the same folder and session, with offline mode as given from its start.
    void start(bool offlineMode) {
        services.reset();
        AppServices::Options options = testAppOptions(dir);
        options.backend.sessionStore = sessions;
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->preferences().setBool(ConnectivityService::offlineModeKey, offlineMode);
        services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        runTask(services->backendServices().core().initialize());
        runTask(services->backendServices().core().connectivity().init());
        if (!offlineMode) {
            ASSERT_TRUE(pollUntil([&] { return services->backendServices().core().connectivity().isOnline(); }, 20s));
        }
        runTask(
            services->backendServices().operations().auth.signInWithPasswordRaw(q(member.email), q(member.password)));
        PreferencesStore &prefs = services->preferences();
        prefs.setString(QStringLiteral("auth_user_id"),
                        *services->backendServices().core().gateway().currentAuthUserId());
        prefs.setString(QStringLiteral("member_id"), q(member.memberId));
        prefs.setString(QStringLiteral("organization_uuid"), q(org));
    }
    void TearDown() override { services.reset(); }

    QTemporaryDir dir;
    std::string org, season, cup;
    SeededMember member;
    std::shared_ptr<supabase::InMemorySessionStore> sessions = std::make_shared<supabase::InMemorySessionStore>();
    std::unique_ptr<AppServices> services;
};

TEST_F(PlanningBackendTest, AGameAndACupTieFromTheEditorsMapsReachTheBackendOnceEach) {
    start(false);
    if (HasFatalFailure()) {
        return;
    }
    GameCreateArgs args;
    args.organizationId = q(org);
    args.seasonId = q(season);
    args.homeTeam = QStringLiteral("FC Plan");
    args.homeAbbreviation = QStringLiteral("FCP");
    args.guestTeam = QStringLiteral("SV Einzel");
    args.guestAbbreviation = QStringLiteral("SVE");
    args.gameTime = QStringLiteral("15:30");
    const Game single = runTask(services->backendServices().offlineGames().create(args));

    // The maps as the editor builds them: empty values as "", the counts as typed.
    const Json first = Json::parse(R"({"game_date":"2026-08-10","game_time":"15:30","location":"Plan-Arena",
        "home_team":"FC Plan","home_abbreviation":"FCP","guest_team":"SV Pokal","guest_abbreviation":"SVP",
        "own_team_side":"home","security_category":"","radio_partner_layout_id":"","total_spectators":"1200",
        "guest_spectators":"viele","referee":"","assistant1":"","assistant2":"","fourth_official":""})");
    const Json second = Json::parse(R"({"game_date":"2026-08-17","game_time":"18:00","location":"Pokalplatz",
        "home_team":"SV Pokal","home_abbreviation":"SVP","guest_team":"FC Plan","guest_abbreviation":"FCP",
        "own_team_side":"away","security_category":"","radio_partner_layout_id":""})");
    const QString request = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TwoLegTieOperations &ties = services->backendServices().operations().twoLegTies;
    const TwoLegGameTieResult created =
        runTask(ties.createTwoLegGameTie(q(cup), first, second, q(org), q(season), request));
    // A replay under the same request id (a reply that was lost) creates nothing more.
    const TwoLegGameTieResult replayed =
        runTask(ties.createTwoLegGameTie(q(cup), first, second, q(org), q(season), request));
    EXPECT_EQ(replayed.tie.id, created.tie.id);
    ASSERT_TRUE(runTask(services->backendServices().syncWorker().drainUntilIdle(60s)));

    EXPECT_EQ(one("SELECT count(*) FROM public.games WHERE season_id = $1", {season}), "3");
    EXPECT_EQ(one("SELECT guest_team || ' ' || status FROM public.games WHERE id = $1", {single.id.toStdString()}),
              "SV Einzel scheduled");
    EXPECT_EQ(one("SELECT count(*) FROM public.game_ties WHERE organization_id = $1", {org}), "1");
    EXPECT_EQ(one("SELECT string_agg(g.leg_number::text || ':' || g.home_team || ':' || g.game_time, ',' ORDER BY "
                  "g.leg_number) FROM public.games g JOIN public.game_ties t ON t.id = g.game_tie_id AND "
                  "(t.first_leg_id = g.id OR t.second_leg_id = g.id) WHERE t.organization_id = $1",
                  {org}),
              "1:FC Plan:15:30,2:SV Pokal:18:00");
    // Empty values and a count that is no number arrive as none.
    EXPECT_EQ(one("SELECT coalesce(total_spectators::text, '-') || '/' || coalesce(guest_spectators::text, '-') || '/' "
                  "|| coalesce(security_category::text, '-') FROM public.games WHERE leg_number = 1 AND "
                  "organization_id = $1",
                  {org}),
              "1200/-/-");
}

const std::string kDemoSeason = "d0000000-0000-4000-8000-000000000301";

// From the home, the drawer's game overview: the season list with the demo games, managed by the
// signed-in lead; none when it did not get there.
SeasonGamesScreen *openSeasonGames(WindowApp &app) {
    auto *frame = qobject_cast<home::HomeFrame *>(app.top());
    if (!frame) {
        return nullptr;
    }
    // The current season is decided from the device's copy: on a busy machine the first download
    // may still be under way, and without it the entry opens the seasons instead.
    if (!pollUntil(
            [&] {
                return runTask(app.services().backendServices().localDatabase().games().getGamesBySeason(
                                   QStringLiteral("d0000000-0000-4000-8000-000000000301")))
                           .size() >= 3;
            },
            90s)) {
        return nullptr;
    }
    // Where the current season cannot be read in time the entry opens the seasons instead; the
    // user (and the test) goes back and asks again.
    for (int attempt = 0; attempt < 4 && app.topName() != QStringLiteral("seasonGamesScreen"); ++attempt) {
        if (app.topName() == QStringLiteral("seasonsScreen")) {
            nav::popTop(app.top());
            if (!pollUntil([&] { return app.top() == frame; }, 10s)) {
                return nullptr;
            }
            drainEvents(std::chrono::milliseconds(2000));
        }
        if (!pressDrawerEntry(*frame, QStringLiteral("drawer_game_overview"))) {
            return nullptr;
        }
        pollUntil(
            [&] {
                return app.topName() == QStringLiteral("seasonGamesScreen") ||
                       app.topName() == QStringLiteral("seasonsScreen");
            },
            30s);
    }
    if (app.topName() != QStringLiteral("seasonGamesScreen")) {
        return nullptr;
    }
    auto *list = qobject_cast<SeasonGamesScreen *>(app.top());
    const bool loaded = pollUntil(
        [&] {
            return !list->state()->loading() && list->state()->canManageData() && list->state()->games().size() == 3;
        },
        30s);
    return loaded ? list : nullptr;
}

class PlanningWindowTest : public DemoWindowTest {
protected:
    void restoreAdministrator() {
        b.sql("INSERT INTO public.role_permissions (role_id, permission_id) SELECT $1, p.id FROM public.permissions p "
              "WHERE p.key = 'admin' AND NOT EXISTS (SELECT 1 FROM public.role_permissions rp WHERE rp.role_id = $1 "
              "AND rp.permission_id = p.id AND rp.sync_deleted_at IS NULL)",
              {demo_seed::kAdminRole});
    }
    PlanningWindowTest() {
        size = {1280, 800};
        closeAfter = 3000ms;
    }
    void seed() override {
        DemoWindowTest::seed();
        // The demo club has newer German terms to accept; this road is about planning, so the club
        // has accepted them, and the consent gate does not cover the pages opened from the drawer.
        b.sql("INSERT INTO public.organization_legal_document_acceptances (id, organization_id, document_version_id, "
              "document_key, version_number) VALUES ('d0000000-0000-4000-8000-0000000009f1', "
              "'d0000000-0000-4000-8000-000000000001', 'd0000000-0000-4000-8000-000000000981', 'terms', 2) "
              "ON CONFLICT DO NOTHING");
    }
    void TearDown() override {
        restoreAdministrator();
        b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE id = "
              "'d0000000-0000-4000-8000-0000000009f1'");
        b.sql("DELETE FROM public.games WHERE season_id = $1 AND guest_team = 'SV Fenster'", {kDemoSeason});
        DemoWindowTest::TearDown();
    }
};

// The season list follows the lead's rights while it is open: with the Administrator's right taken
// away on the backend, creation and the archive leave the list; given back, they return. Its pages
// turn by the keyboard and its drawer opens from the header.
TEST_F(PlanningWindowTest, TheSeasonListFollowsARightTakenAway) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    SeasonGamesScreen *list = openSeasonGames(*app);
    ASSERT_TRUE(list) << app->topName().toStdString();
    EXPECT_TRUE(list->addButton()->isVisible());
    EXPECT_EQ(list->menuValues(), (QStringList{"protocol_center", "create"}));

    b.sql("DELETE FROM public.role_permissions WHERE role_id = $1", {demo_seed::kAdminRole});
    ASSERT_TRUE(pollUntil([&] { return !list->state()->canManageData() && list->menuValues().isEmpty(); }, 60s))
        << list->menuValues().join(',').toStdString();
    EXPECT_FALSE(list->addButton()->isVisible());
    EXPECT_FALSE(list->optionsButton()->isVisible());
    EXPECT_EQ(list->state()->games().size(), 3u) << "the games stay as they were";
    restoreAdministrator();
    ASSERT_TRUE(pollUntil([&] { return list->state()->canManageData(); }, 60s));
    EXPECT_TRUE(list->addButton()->isVisible());

    // Ctrl+PageDown shows the past games; the header's menu opens the navigation drawer.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(list->selectedPage(), 1);
    ASSERT_TRUE(list->menuButton());
    list->menuButton()->click();
    EXPECT_TRUE(pollUntil([&] { return list->window()->findChild<home::AppMenuDrawerOverlay *>() != nullptr; }, 10s));
}

TEST_F(PlanningWindowTest, TheLeadCreatesAGameFromTheGameOverviewAndFindsItOnTheHome) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    SeasonGamesScreen *list = openSeasonGames(*app);
    ASSERT_TRUE(list) << app->topName().toStdString();
    list->addButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameCreateSelectionScreen"); }));
    auto *creation = qobject_cast<GameCreateSelectionScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !creation->state()->loading(); }));
    auto *homeCard = creation->findChild<QWidget *>(QStringLiteral("gameCreateHomeCard"));
    ASSERT_TRUE(homeCard);
    // By the mouse, as a first-time user goes, once the page has come in and nothing lies over it.
    ASSERT_TRUE(pollUntil([&] { return coveredBy(homeCard).isEmpty(); })) << coveredBy(homeCard).toStdString();
    clickThroughWindow(homeCard);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameEditorScreen"); }));
    auto *editor = qobject_cast<GameEditorScreen *>(app->top());
    // The home card filled the club's own side.
    EXPECT_EQ(editor->field("home")->text(), QStringLiteral("FC Demo Quorvel"));
    EXPECT_EQ(editor->field("location")->text(), QStringLiteral("Demo-Arena"));
    editor->field("guest")->setText(QStringLiteral("SV Fenster"));
    editor->field("guestAbbr")->setText(QStringLiteral("SVF"));
    editor->pickDate(QDate::currentDate().addDays(3));
    ASSERT_TRUE(pollUntil([&] { return editor->findChild<QWidget *>(QStringLiteral("gameEditorCompetition")); }));
    editor->chooseCompetition(QStringLiteral("d0000000-0000-4000-8000-000000000401"));
    editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click();
    // The editor and the creation entry close; the game's management opens over the list.
    ASSERT_TRUE(pollUntil(
        [&] {
            return app->topName() != QStringLiteral("gameEditorScreen") &&
                   app->topName() != QStringLiteral("gameCreateSelectionScreen");
        },
        30s));
    EXPECT_NE(app->topName(), QStringLiteral("seasonGamesScreen"));
    // Written through the offline repository, it reaches the backend once.
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto rows = b.sql("SELECT count(*) FROM public.games WHERE guest_team = 'SV Fenster'");
            return !rows.empty() && rows[0][0] && *rows[0][0] == "1";
        },
        60s));
    // Back to the home: the new game is among its games.
    ASSERT_TRUE(backToHomeFrame(*app));
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *home = app->top()->findChild<HomeScreen *>();
            if (!home) {
                return false;
            }
            for (const Game &game : shownDashboardGames(home->dashboard())) {
                if (game.guestTeam == QLatin1String("SV Fenster")) {
                    return true;
                }
            }
            return false;
        },
        30s));
}

// The road of a newcomer who goes back from the game overview to the seasons first: the overview
// the back button replaces is gone by the time the new game is saved, and nothing of it may be
// used any more.
TEST_F(PlanningWindowTest, AGameCreatedAfterGoingBackToTheSeasonsIsSaved) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    SeasonGamesScreen *overview = openSeasonGames(*app);
    ASSERT_TRUE(overview) << app->topName().toStdString();
    QPointer<SeasonGamesScreen> replaced(overview);
    auto *back = overview->findChild<QWidget *>(QStringLiteral("seasonGamesBack"));
    ASSERT_TRUE(back);
    clickThroughWindow(back);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("seasonsScreen"); }, 30s))
        << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return !replaced; }, 10s));
    auto *seasons = qobject_cast<SeasonsScreen *>(app->top());
    ASSERT_TRUE(seasons);
    QWidget *season = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            season = seasons->findChild<QWidget *>(QStringLiteral("seasonCardCurrent"));
            return season && season->isVisible() && coveredBy(season).isEmpty();
        },
        30s));
    clickThroughWindow(season);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("seasonGamesScreen"); }, 30s));
    auto *list = qobject_cast<SeasonGamesScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !list->state()->loading() && list->state()->canManageData(); }, 30s));
    // Every game says which side the club plays, the demo club's away game as well.
    const auto sideLines = [&](const char *key) {
        int found = 0;
        const QAbstractItemModel *rows = list->pageList(list->selectedPage())->model();
        for (int i = 0; i < rows->rowCount(); ++i) {
            found += rows->index(i, 0).data(Qt::AccessibleTextRole).toString().endsWith(widgets::kitText(key));
        }
        return found;
    };
    EXPECT_TRUE(pollUntil([&] { return sideLines("planningAwayGame") >= 1 && sideLines("planningHomeGame") >= 1; }));
    ASSERT_TRUE(pollUntil([&] { return coveredBy(list->addButton()).isEmpty(); }));
    clickThroughWindow(list->addButton());
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameCreateSelectionScreen"); }));
    auto *creation = qobject_cast<GameCreateSelectionScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !creation->state()->loading(); }));
    auto *homeCard = creation->findChild<QWidget *>(QStringLiteral("gameCreateHomeCard"));
    ASSERT_TRUE(homeCard);
    ASSERT_TRUE(pollUntil([&] { return coveredBy(homeCard).isEmpty(); })) << coveredBy(homeCard).toStdString();
    clickThroughWindow(homeCard);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameEditorScreen"); }));
    auto *editor = qobject_cast<GameEditorScreen *>(app->top());
    // Typed as a person types: into the focused field, key by key, so that the suggestion lists
    // open ("Stadion am See" for "Sta"). A click on the next field while a list is open closes the
    // list and gives that field the focus, so what is typed next lands there; Escape on a list
    // closes the list and leaves the form as it is.
    QLineEdit *location = editor->field("location");
    clickThroughWindow(location);
    ASSERT_EQ(QApplication::focusWidget(), location);
    QAbstractItemView *locationList = location->completer()->popup();
    for (int tries = 0; tries < 50 && !locationList->isVisible(); ++tries) {
        location->clear(); // the suggestions may still be on their way
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Sta"));
        drainEvents(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(locationList->isVisible()) << "no suggestion for the typed place";
    for (const auto &[name, typed] : {std::pair{"guest", "SV Fenster"}, std::pair{"guestAbbr", "SVF"}}) {
        QLineEdit *field = editor->field(name);
        // The offscreen platform hands the window's activation to a suggestion list and, unlike a
        // desktop, not back when the list closes.
        const bool listOpen = QApplication::activePopupWidget() != nullptr;
        if (!listOpen) {
            app->window()->activateWindow();
            drainEvents(std::chrono::milliseconds(50));
        }
        clickThroughWindow(field);
        drainEvents(std::chrono::milliseconds(100));
        ASSERT_EQ(QApplication::focusWidget(), field) << name << (listOpen ? ", pressed beside the open list" : "");
        field->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(typed));
        drainEvents(std::chrono::milliseconds(100));
        ASSERT_EQ(field->text(), QString::fromLatin1(typed));
        // Nothing suggested matches the new club: no list stays over the next field.
        EXPECT_FALSE(field->completer() && field->completer()->popup()->isVisible()) << name;
    }
    EXPECT_EQ(location->text(), QStringLiteral("Sta"));
    EXPECT_EQ(editor->field("guestAbbr")->text(), QStringLiteral("SVF"));
    // "SV" suggests the demo club's guest; Escape closes that list and nothing else.
    QLineEdit *guest = editor->field("guest");
    app->window()->activateWindow();
    drainEvents(std::chrono::milliseconds(50));
    clickThroughWindow(guest);
    guest->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SV"));
    drainEvents(std::chrono::milliseconds(200));
    QAbstractItemView *guestList = guest->completer()->popup();
    ASSERT_TRUE(guestList->isVisible());
    // An open list takes the keyboard, as on the desktop.
    ASSERT_EQ(QApplication::activePopupWidget(), guestList);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    drainEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(guestList->isVisible());
    EXPECT_EQ(app->window()->findChild<QWidget *>(QStringLiteral("app_confirm_dialog")), nullptr)
        << "the list's Escape is not the page's";
    EXPECT_EQ(guest->text(), QStringLiteral("SV"));
    guest->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SV Fenster"));
    drainEvents(std::chrono::milliseconds(200));
    ASSERT_EQ(guest->text(), QStringLiteral("SV Fenster"));
    // Escape on the filled form asks; "Keep editing" keeps everything typed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QPushButton *keep = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            keep = app->window()->findChild<QPushButton *>(QStringLiteral("app_confirm_cancel"));
            return keep && keep->isVisible();
        },
        10s));
    EXPECT_EQ(keep->text(), widgets::kitText("planningEditorLeaveKeep"));
    clickThroughWindow(keep);
    ASSERT_TRUE(pollUntil([&] { return !app->window()->findChild<QWidget *>(QStringLiteral("app_confirm_dialog")); }));
    ASSERT_EQ(app->topName(), QStringLiteral("gameEditorScreen"));
    EXPECT_EQ(location->text(), QStringLiteral("Sta"));
    EXPECT_EQ(editor->field("guest")->text(), QStringLiteral("SV Fenster"));
    // The day from the calendar: a click on a day and "Close".
    editor->field("date")->actions().at(0)->trigger();
    QCalendarWidget *calendar = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        calendar = app->window()->findChild<QCalendarWidget *>(QStringLiteral("gameEditorCalendar"));
        return calendar && calendar->isVisible();
    }));
    drainEvents(std::chrono::milliseconds(400));
    calendar->setSelectedDate(QDate::currentDate().addDays(4));
    for (QPushButton *button : app->window()->findChildren<QPushButton *>()) {
        if (button->isVisible() && button->text() == widgets::kitText("kitClose")) {
            clickThroughWindow(button);
            break;
        }
    }
    ASSERT_TRUE(
        pollUntil([&] { return !app->window()->findChild<QCalendarWidget *>(QStringLiteral("gameEditorCalendar")); }));
    ASSERT_TRUE(pollUntil([&] { return editor->findChild<QWidget *>(QStringLiteral("gameEditorCompetition")); }));
    editor->chooseCompetition(QStringLiteral("d0000000-0000-4000-8000-000000000401"));
    // The demo club's home layout, picked as a user does; the new game names it and gets its units.
    const QString homeLayout = QStringLiteral("d0000000-0000-4000-8000-000000000895");
    QComboBox *layouts = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            layouts = editor->findChild<QComboBox *>(QStringLiteral("gameEditorLayout"));
            return layouts && layouts->findData(homeLayout) >= 0;
        },
        30s));
    const int layoutIndex = layouts->findData(homeLayout);
    layouts->setCurrentIndex(layoutIndex);
    emit layouts->activated(layoutIndex);
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"));
    for (QWidget *w = save->parentWidget(); w; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            scroll->ensureWidgetVisible(save);
            break;
        }
    }
    ASSERT_TRUE(pollUntil([&] { return coveredBy(save).isEmpty(); })) << coveredBy(save).toStdString();
    clickThroughWindow(save);
    ASSERT_TRUE(pollUntil(
        [&] {
            return app->topName() != QStringLiteral("gameEditorScreen") &&
                   app->topName() != QStringLiteral("gameCreateSelectionScreen");
        },
        30s));
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto rows = b.sql("SELECT count(*) FROM public.games WHERE guest_team = 'SV Fenster'");
            return !rows.empty() && rows[0][0] && *rows[0][0] == "1";
        },
        60s));
    const auto named = b.sql("SELECT radio_partner_layout_id::text FROM public.games WHERE guest_team = 'SV Fenster'");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0][0].value_or(""), homeLayout.toStdString());
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto units = b.sql("SELECT count(*) FROM public.game_units u JOIN public.games g ON g.id = u.game_id "
                                     "WHERE g.guest_team = 'SV Fenster' AND u.sync_deleted_at IS NULL");
            return !units.empty() && units[0][0] && *units[0][0] == "1";
        },
        60s));
    // The season's list below is still there and shows the new game when its page comes back.
    ASSERT_TRUE(backToHomeFrame(*app));
}

const QString kDemoLeague = QStringLiteral("d0000000-0000-4000-8000-000000000401");
const QString kDemoCup = QStringLiteral("d0000000-0000-4000-8000-000000000402");

class PlanningOfflineWindowTest : public DemoWindowTest {
protected:
    PlanningOfflineWindowTest() {
        withOwnGateway = true;
        size = {1280, 800};
        closeAfter = 3000ms;
    }
    void TearDown() override {
        // The legs go with their tie in one statement: each names the other.
        b.sql("WITH legs AS (DELETE FROM public.games WHERE season_id = $1 AND (guest_team IN ('SV Einzeln', "
              "'SV Pokalgast') OR home_team = 'SV Pokalgast') RETURNING game_tie_id) "
              "DELETE FROM public.game_ties WHERE id IN (SELECT game_tie_id FROM legs)",
              {kDemoSeason});
        DemoWindowTest::TearDown();
    }

    std::string one(const std::string &statement) {
        const auto rows = b.sql(statement, {kDemoSeason});
        return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
    }
    // The games this test creates, in the backend.
    std::string createdGames() {
        return one("SELECT count(*) FROM public.games WHERE season_id = $1 AND (guest_team IN ('SV Einzeln', "
                   "'SV Pokalgast') OR home_team = 'SV Pokalgast')");
    }
    // The season list's "+", then the manual entry: the editor on top.
    GameEditorScreen *openManualEditor(SeasonGamesScreen &list) {
        list.addButton()->click();
        if (!pollUntil([&] { return app->topName() == QStringLiteral("gameCreateSelectionScreen"); })) {
            return nullptr;
        }
        auto *creation = qobject_cast<GameCreateSelectionScreen *>(app->top());
        if (!pollUntil([&] {
                return !creation->state()->loading() && creation->findChild<QPushButton *>("gameCreateManual");
            })) {
            return nullptr;
        }
        creation->findChild<QPushButton *>(QStringLiteral("gameCreateManual"))->click();
        if (!pollUntil([&] { return app->topName() == QStringLiteral("gameEditorScreen"); })) {
            return nullptr;
        }
        auto *editor = qobject_cast<GameEditorScreen *>(app->top());
        // The club's competitions come from the device's copy.
        const bool competitions = pollUntil([&] {
            auto *picker = editor->findChild<QComboBox *>(QStringLiteral("gameEditorCompetition"));
            return picker && picker->findData(kDemoCup) >= 0;
        });
        return competitions ? editor : nullptr;
    }
    void fill(GameEditorScreen &editor, const QString &guest, const QString &guestAbbreviation, QDate day) {
        editor.field("home")->setText(QStringLiteral("FC Demo Quorvel"));
        editor.field("homeAbbr")->setText(QStringLiteral("FCD"));
        editor.field("guest")->setText(guest);
        editor.field("guestAbbr")->setText(guestAbbreviation);
        editor.field("location")->setText(QStringLiteral("Demo-Arena"));
        editor.pickDate(day);
        editor.field("kickoff")->setText(QStringLiteral("15:30"));
    }
    // Pops pages until the season list is on top again.
    bool backToList() {
        return popPagesUntil(*app, [](QWidget &top) { return qobject_cast<SeasonGamesScreen *>(&top) != nullptr; });
    }
};

TEST_F(PlanningOfflineWindowTest, AGameAndATieCreatedOfflineReachTheBackendOnceWithTheLegsLinked) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    // The device has the club's competitions before the network goes.
    ASSERT_TRUE(pollUntil(
        [&] {
            const std::vector<Competition> known =
                runTask(app->services().backendServices().localFirstReads().getCompetitionsLocalFirst(kDemoOrg));
            return std::any_of(known.begin(), known.end(), [](const Competition &c) { return c.id == kDemoCup; });
        },
        60s));
    ASSERT_TRUE(app->waitForQuietSync());
    // The season list is opened while the backend is there; the creations happen without it.
    SeasonGamesScreen *list = openSeasonGames(*app);
    ASSERT_TRUE(list) << app->topName().toStdString();

    own->stop();
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(500ms);

    GameEditorScreen *editor = openManualEditor(*list);
    ASSERT_TRUE(editor) << app->topName().toStdString();
    fill(*editor, QStringLiteral("SV Einzeln"), QStringLiteral("SVE"), QDate::currentDate().addDays(5));
    editor->chooseCompetition(kDemoLeague);
    editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() != QStringLiteral("gameEditorScreen"); }, 30s));
    ASSERT_TRUE(backToList());

    editor = openManualEditor(*list);
    ASSERT_TRUE(editor) << app->topName().toStdString();
    fill(*editor, QStringLiteral("SV Pokalgast"), QStringLiteral("SVP"), QDate::currentDate().addDays(10));
    editor->chooseCompetition(kDemoCup);
    editor->setTwoLegs(true);
    drainEvents(200ms);
    editor->field("returnStadium")->setText(QStringLiteral("Pokalplatz"));
    editor->field("returnKickoff")->setText(QStringLiteral("18:00"));
    editor->findChild<QPushButton *>(QStringLiteral("gameEditorSave"))->click();
    // Queued, the tie has no legs to show yet: the editor closes without a workspace.
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameCreateSelectionScreen"); }, 30s))
        << app->topName().toStdString();
    EXPECT_EQ(createdGames(), "0");

    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    const auto sent = [&] {
        return createdGames() == "3" && runTask(app->services().backendServices().offlineQueue().pendingCount()) == 0;
    };
    ASSERT_TRUE(app->sendOutboxUntil(sent, 120s));
    // Sending again changes nothing.
    for (int i = 0; i < 3; ++i) {
        runTask(app->services().backendServices().syncWorker().processNow());
    }
    drainEvents(1000ms);

    EXPECT_EQ(createdGames(), "3");
    EXPECT_EQ(one("SELECT count(*) || ':' || min(competition_id::text) || ':' || min(coalesce(game_tie_id::text, "
                  "'-')) FROM public.games WHERE season_id = $1 AND guest_team = 'SV Einzeln'"),
              "1:" + kDemoLeague.toStdString() + ":-");
    EXPECT_EQ(one("SELECT count(DISTINCT game_tie_id) FROM public.games WHERE season_id = $1 AND "
                  "(guest_team = 'SV Pokalgast' OR home_team = 'SV Pokalgast')"),
              "1");
    // Each leg is the one its tie names for its number.
    EXPECT_EQ(one("SELECT string_agg(g.leg_number::text || ':' || g.home_team || ':' || g.game_time || ':' || "
                  "coalesce(g.location, '-'), ',' ORDER BY g.leg_number) FROM public.games g JOIN public.game_ties t "
                  "ON t.id = g.game_tie_id AND ((g.leg_number = 1 AND t.first_leg_id = g.id) OR (g.leg_number = 2 "
                  "AND t.second_leg_id = g.id)) WHERE g.season_id = $1 AND t.competition_id = "
                  "'d0000000-0000-4000-8000-000000000402'"),
              "1:FC Demo Quorvel:15:30:Demo-Arena,2:SV Pokalgast:18:00:Pokalplatz");
    EXPECT_EQ(runTask(app->services().backendServices().offlineQueue().pendingCount()), 0);
    EXPECT_TRUE(runTask(app->services().backendServices().offlineQueue().getDeadLetters()).empty());
}

} // namespace
