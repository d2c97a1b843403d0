// The running application against the local backend with the demo club: the lead signs in and
// lands on the club's dashboard with the seeded games; then the backend is gone, the application
// starts again on the same device, and the dashboard still shows the games from the local copy.
// With $QUORVEL_RENDER_DIR set, both dashboards are saved as pictures.

#include "../dashboard_games.h"
#include "backend_harness.h"
#include "window_app.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/home/club_identity_badge.h"
#include "screens/home/dashboard_headings.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_screen.h"
#include "services/settings/localization_service.h"
#include "startup/app_services.h"
#include "support/coro_test.h"
#include "support/test_app_options.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Drives a complete application window through sign-in, dashboard and restart against a shared
// backend, looking at it only through its widgets and the home screen's state. Each test starts
// the application with startApp, polls until a widget or game turns up, and then compares texts.
// The fixture, not the application, owns the session store and the temporary folder, so a stopApp
// followed by another startApp behaves like a restart on one device. Backend rows outlive a test,
// so setup runs the seed and teardown puts back the one game that tests change.
class HomeByHandTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    // Runs after a failed assertion too, so a test that breaks off halfway still leaves the game
    // scheduled. The application is stopped first, so that it does not pick up the reset while it
    // is still running.
    void TearDown() override {
        stopApp();
        b.sql("UPDATE public.games SET status = 'scheduled', kickoff_at = NULL, second_half_start_at = NULL "
              "WHERE id = $1",
              {kLiveGame});
        b.sql("DELETE FROM public.game_logs WHERE id = $1", {kLiveLog});
    }
    static inline const std::string kLiveGame = "d0000000-0000-4000-8000-000000000701";
    // A fixed id lets the teardown delete exactly the row the test inserted.
    static inline const std::string kLiveLog = "d0000000-0000-4000-8000-0000000007f1";

    // The lead signs in by hand and sees the seeded dashboard.
    void signInAsLead() {
        ASSERT_TRUE(pollUntil([&] { return find<QWidget>("startScreenSignIn") != nullptr; }, std::chrono::seconds(30)));
        find<QPushButton>("startScreenSignIn")->click();
        ASSERT_TRUE(
            pollUntil([&] { return find<QLineEdit>("clubLoginIdentifier") != nullptr; }, std::chrono::seconds(20)));
        find<QLineEdit>("clubLoginIdentifier")->setText(QStringLiteral("lead@demo.quorvel.test"));
        find<QLineEdit>("clubLoginPassword")->setText(QStringLiteral("demo-lead-2024"));
        find<QPushButton>("clubLoginSubmit")->click();
        // Three games must be listed, not just the home page be open, because the page can appear
        // before its games. On a timeout the teams found so far are printed.
        ASSERT_TRUE(pollUntil([&] { return home() != nullptr && shownTeams().size() == 3; }, std::chrono::seconds(60)))
            << shownTeams().join(" | ").toStdString();
    }
    // A game kicked off on the backend reaches the dashboard as an active card with its status,
    // its running clock and its club badges; its newest protocol text went to the live activities,
    // which the desktop does not have.
    void aLiveGameShowsItsClockAndReachesTheLiveActivities(const QString &language, const char *chip) {
        // Must be set before startApp, which writes it into the preferences ahead of the shell's
        // start.
        language_ = language;
        startApp(b.url());
        // A failed ASSERT inside a helper only leaves that helper. The macro ends this method as
        // well, so nothing below runs without a home screen.
        ASSERT_NO_FATAL_FAILURE(signInAsLead());
        // Changed only after sign-in, so the new status has to reach a dashboard that is already
        // open.
        b.sql("UPDATE public.games SET status = 'second_half', kickoff_at = now() - interval '63 minutes', "
              "second_half_start_at = now() - interval '3 minutes' WHERE id = $1",
              {kLiveGame});
        b.sql("INSERT INTO public.game_logs (id, game_id, message, game_time_seconds, occurred_at) VALUES ($1, $2, "
              "'Anpfiff', 2712, now())",
              {kLiveLog, kLiveGame});
        const QString gameId = QString::fromStdString(kLiveGame);
        home::DashboardGameCard *live = nullptr;
        // The card counts only once it has a status text; until then the search starts afresh over
        // the current cards in each round.
        ASSERT_TRUE(pollUntil(
            [&] {
                live = nullptr;
                for (home::DashboardGameCard *card : home()->dashboard().gameCards()) {
                    if (card->game().id == gameId && !card->statusText().isEmpty()) {
                        live = card;
                    }
                }
                return live != nullptr;
            },
            std::chrono::seconds(90)));
        EXPECT_EQ(live->statusText(), QString::fromUtf8(chip));
        ASSERT_TRUE(live->matchClock());
        // The second half began 3 minutes ago and counts on from 45, giving 48; the 63 minutes
        // since kickoff, which include the break, would give another number. The seconds are left
        // open because time passes before the clock is read.
        EXPECT_TRUE(live->matchClock()->timeText().startsWith(QStringLiteral("48:")))
            << live->matchClock()->timeText().toStdString();
        EXPECT_EQ(live->badges()->home()->fallbackText(), QStringLiteral("FCD"));
        EXPECT_EQ(live->badges()->guest()->fallbackText(), QStringLiteral("SVB"));
        ASSERT_TRUE(pollUntil([&] { return home()->state().lastLiveActivityTexts().contains(gameId); },
                              std::chrono::seconds(60)));
        // 2712 seconds are 45 full minutes (2700) and 12 seconds, shown as 45'. The message is
        // stored data, so it reads the same in the English and the German run.
        EXPECT_EQ(home()->state().lastLiveActivityTexts().value(gameId), QStringLiteral("45' · Anpfiff"));
        EXPECT_FALSE(home()->state().liveActivitiesSupported());
        shot(QStringLiteral("home_backend_live_") + language);
    }
    QString language_ = QStringLiteral("en");

    // Call stopApp before a second start: replacing the services here would destroy those the
    // previous shell was built on.
    void startApp(const QString &url) {
        AppServices::Options options = testAppOptions(dir);
        // The fixture keeps its own reference, so the signed-in session survives the end of these
        // services.
        options.backend.sessionStore = sessions;
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(url), QString::fromLatin1(b.anonKey()));
        services->preferences().setString(LocalizationService::languagePreferenceKey, language_);
        shell = std::make_unique<ApplicationShell>(*services, [](MainWindow *window) {
            window->resize(1280, 720);
            window->show();
        });
        shell->start();
    }
    // The shell goes before the services it was given by reference, with the event loop running
    // before and after each step so pending work can finish. Without a shell it returns at once,
    // which spares a repeated call the 4.5 seconds of waiting.
    void stopApp() {
        if (!shell) {
            return;
        }
        drainEvents(std::chrono::milliseconds(3000));
        shell.reset();
        drainEvents(std::chrono::milliseconds(1000));
        services.reset();
        drainEvents(std::chrono::milliseconds(500));
    }

    QWidget *top() const { return shell && shell->window() ? shell->window()->navigator().topPage() : nullptr; }
    // The home screen may be the top page itself or sit inside it; findChild never returns the
    // object it is called on, hence the cast first.
    HomeScreen *home() const {
        QWidget *page = top();
        if (!page) {
            return nullptr;
        }
        auto *screen = qobject_cast<HomeScreen *>(page);
        return screen ? screen : page->findChild<HomeScreen *>();
    }
    // Searches only below the top page and gives null while there is no window, so polls may call
    // it during startup.
    template <typename W> W *find(const char *name) const {
        return top() ? top()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    QStringList shownTeams() const {
        QStringList teams;
        if (HomeScreen *screen = home()) {
            for (const Game &game : shownDashboardGames(screen->dashboard())) {
                teams << game.homeTeam + QStringLiteral(" - ") + game.guestTeam;
            }
        }
        return teams;
    }
    // Needs a running application when a folder is set; without one only the short wait remains.
    void shot(const QString &name) {
        drainEvents(std::chrono::milliseconds(300));
        if (!folder.isEmpty() && shell->window()) {
            QDir().mkpath(folder);
            shell->window()->grab().save(QStringLiteral("%1/%2.png").arg(folder, name));
        }
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    QString folder;
    std::shared_ptr<supabase::SessionStore> sessions = std::make_shared<supabase::InMemorySessionStore>();
    // Declared before the shell, so that the shell is destroyed first even without stopApp.
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationShell> shell;
};

// The order counts, since the lists are compared element by element.
const QStringList kSeededGames{QStringLiteral("FC Demo Quorvel - SV Beispielstadt"),
                               QStringLiteral("TuS Seeufer - FC Demo Quorvel"),
                               QStringLiteral("FC Demo Quorvel - Rot-Weiß Musterhausen")};

} // namespace

TEST_F(HomeByHandTest, TheLeadSeesTheSeededGamesAndStillSeesThemWithoutTheBackend) {
    startApp(b.url());
    ASSERT_TRUE(pollUntil([&] { return find<QWidget>("startScreenSignIn") != nullptr; }, std::chrono::seconds(30)));
    find<QPushButton>("startScreenSignIn")->click();
    ASSERT_TRUE(pollUntil([&] { return find<QLineEdit>("clubLoginIdentifier") != nullptr; }, std::chrono::seconds(20)));
    find<QLineEdit>("clubLoginIdentifier")->setText(QStringLiteral("lead@demo.quorvel.test"));
    find<QLineEdit>("clubLoginPassword")->setText(QStringLiteral("demo-lead-2024"));
    // Optional: sign-in goes on where the page has no such box.
    if (auto *box = find<QCheckBox>("clubLoginSaveDetails")) {
        box->setChecked(true);
    }
    find<QPushButton>("clubLoginSubmit")->click();
    // The home page, then the seeded games in their order and the club's name, each within its limit.
    const auto seededHomeShown = [&](std::chrono::seconds homeLimit, std::chrono::seconds gamesLimit) {
        ASSERT_TRUE(pollUntil([&] { return home() != nullptr; }, homeLimit))
            << (top() ? top()->objectName().toStdString() : "no page");
        ASSERT_TRUE(pollUntil([&] { return shownTeams().size() == 3; }, gamesLimit))
            << shownTeams().join(" | ").toStdString();
        EXPECT_EQ(shownTeams(), kSeededGames);
        EXPECT_EQ(home()->state().organization()->name, QStringLiteral("FC Demo Quorvel"));
    };
    ASSERT_NO_FATAL_FAILURE(seededHomeShown(std::chrono::seconds(40), std::chrono::seconds(40)));
    // Holds in any test order because the teardown sets the live game back to scheduled.
    EXPECT_TRUE(home()->state().activeGames().empty());
    shot(QStringLiteral("home_backend_online"));

    // The backend is gone (nothing listens at its address any more); the same device starts again.
    stopApp();
    // Nobody signs in this time: the session must come from the kept store and the games from the
    // database folder.
    startApp(QStringLiteral("http://127.0.0.1:9"));
    ASSERT_NO_FATAL_FAILURE(seededHomeShown(std::chrono::seconds(60), std::chrono::seconds(30)));
    shot(QStringLiteral("home_backend_gone"));
}

TEST_F(HomeByHandTest, ALiveGameShowsItsClockAndReachesTheLiveActivitiesInEnglish) {
    aLiveGameShowsItsClockAndReachesTheLiveActivities(QStringLiteral("en"), "Status: 2nd half");
}

TEST_F(HomeByHandTest, ALiveGameShowsItsClockAndReachesTheLiveActivitiesInGerman) {
    aLiveGameShowsItsClockAndReachesTheLiveActivities(QStringLiteral("de"), "Status: 2. Halbzeit");
}
