// The running application against the local backend with the demo club: the steward signs in on a
// device whose game lock holds the first demo game; a link to another game opens nothing, the
// link to the locked game opens its game day, where the steward is present on the backend. Then,
// unlocked and with the device offline, a link opens the third demo game from the local copy.
// With $QUORVEL_RENDER_DIR set, each step is saved as a picture.

#include "backend_harness.h"
#include "domain_seed.h"
#include "window_app.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/gameday/gameday_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/deep_link_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/settings/localization_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/shell_services.h"
#include "support/coro_test.h"
#include "support/screen_look.h"
#include "support/test_app_options.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kThirdGame = QStringLiteral("d0000000-0000-4000-8000-000000000703");

class GameDayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        folder = renderFolder();
        installApplicationEnvironment(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        AppServices::Options options = testAppOptions(dir);
        options.backend.localDatabaseFolder = dir.filePath(QStringLiteral("db"));
        services = std::make_unique<AppServices>(std::move(options));
        services->connectBackend(QUrl(b.url()), QString::fromLatin1(b.anonKey()));
        services->preferences().setString(LocalizationService::languagePreferenceKey, QStringLiteral("de"));
        // The device's game lock holds the first demo game.
        services->preferences().setString(QStringLiteral("locked_game_id"), kDemoGame1);
        shell = std::make_unique<ApplicationShell>(*services, [](MainWindow *window) {
            window->resize(1280, 720);
            window->show();
        });
        shell->start();
    }

    void TearDown() override {
        drainEvents(std::chrono::milliseconds(9000));
        shell.reset();
        drainEvents(std::chrono::milliseconds(1000));
        services.reset();
        drainEvents(std::chrono::milliseconds(500));
    }

    QWidget *top() const { return shell->window() ? shell->window()->navigator().topPage() : nullptr; }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    template <typename W> W *find(const char *name) const {
        return top() ? top()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
    }
    bool waitFor(const char *name, int deadlineMs = 30000) {
        return pollUntil([&] { return find<QWidget>(name) && find<QWidget>(name)->isVisible(); },
                         std::chrono::milliseconds(deadlineMs));
    }
    void shot(const QString &step) {
        drainEvents(std::chrono::milliseconds(400));
        if (!folder.isEmpty() && shell->window()) {
            shell->window()->grab().save(QStringLiteral("%1/gameday_window_%2.png").arg(folder, step));
        }
    }
    qint64 presenceRows(const QString &gameId) {
        const auto rows =
            b.sql("SELECT count(*) FROM public.member_gameday_presence WHERE game_id = $1", {gameId.toStdString()});
        return std::stoll(rows.at(0).at(0).value_or("0"));
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<ApplicationShell> shell;
};

TEST_F(GameDayWindowTest, GameLinksOpenTheGameDayOnlineAndOffline) {
    ASSERT_TRUE(pollUntil([&] { return shell->window() != nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor("startScreenSignIn")) << topName().toStdString();
    find<QPushButton>("startScreenSignIn")->click();
    ASSERT_TRUE(waitFor("clubLoginIdentifier")) << topName().toStdString();
    find<QLineEdit>("clubLoginIdentifier")->setText(QStringLiteral("4711-2"));
    find<QLineEdit>("clubLoginPassword")->setText(QStringLiteral("demo-steward-2024"));
    find<QPushButton>("clubLoginSubmit")->click();
    // The dashboard opens, and reopens the locked game's day by itself.
    ASSERT_TRUE(
        pollUntil([&] { return topName() == QStringLiteral("homeFrame") || qobject_cast<GameDayScreen *>(top()); },
                  std::chrono::seconds(60)))
        << topName().toStdString();
    DeepLinkCoordinator *links = shell->shell().deepLinkCoordinator();
    ASSERT_TRUE(links);

    // A link opens what the device knows: wait for the organisation's local copy (a busy machine
    // takes its time), so the link does not race the first connection.
    ASSERT_TRUE(pollUntil(
        [&] {
            return runTask(services->backendServices().localDatabase().games().getGameById(kDemoGame1)).has_value();
        },
        std::chrono::seconds(90)));

    // Another game's link leaves the device where it is; the locked game's link opens its game day.
    EXPECT_TRUE(links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kThirdGame)));
    drainEvents(std::chrono::milliseconds(1500));
    auto *shown = qobject_cast<GameDayScreen *>(top());
    EXPECT_TRUE(topName() == QStringLiteral("homeFrame") || (shown && shown->state().current().id == kDemoGame1))
        << topName().toStdString();
    EXPECT_TRUE(links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)));
    ASSERT_TRUE(waitFor("gameday_layout", 60000)) << topName().toStdString();
    auto *screen = qobject_cast<GameDayScreen *>(top());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->state().current().id, kDemoGame1);
    EXPECT_EQ(find<QLabel>("gameday_header_title")->text(), QStringLiteral("FCD | SVB"));
    EXPECT_TRUE(screen->state().isLocked());
    EXPECT_FALSE(find<QWidget>("gameday_nav_back")->isVisible());
    EXPECT_TRUE(screen->state().rights().canChat);
    EXPECT_TRUE(screen->state().rights().canViewProtocol);
    EXPECT_FALSE(screen->state().rights().canViewTodos);
    // Without a task right the steward sees the task given to it, and that one only.
    ASSERT_TRUE(pollUntil([&] { return screen->state().rights().hasPersonalTodos; }, std::chrono::seconds(20)));
    ASSERT_EQ(screen->state().todos().size(), 1);
    EXPECT_EQ(screen->state().todos().front().text, QStringLiteral("Block C vor Anpfiff begehen"));
    // Present on the backend, and the game's units came from it.
    ASSERT_TRUE(pollUntil([&] { return presenceRows(kDemoGame1) == 1; }, std::chrono::seconds(20)));
    // A busy machine can miss the first read's limit; the next refresh pass (30 s) reads again.
    ASSERT_TRUE(pollUntil([&] { return screen->state().unitsLoaded(); }, std::chrono::seconds(75)));
    EXPECT_FALSE(screen->state().unitsLoadFailed());
    EXPECT_FALSE(screen->state().gameUnits().empty());
    shot("01_locked_game_online");

    // Let the organisation's local copy settle, then go offline on the device.
    ASSERT_TRUE(pollUntil(
        [&] {
            return runTask(services->backendServices().localDatabase().games().getGameById(kThirdGame)).has_value();
        },
        std::chrono::seconds(60)));
    services->preferences().setBool(ConnectivityService::offlineModeKey, true);
    emit services->backendServices().core().connectivity().changed();
    ASSERT_TRUE(pollUntil([&] { return !screen->state().isOnline(); }, std::chrono::seconds(10)));

    // Unlocked, a game link opens the third game's game day from the local copy alone.
    screen->state().applyLockChoice(true);
    EXPECT_FALSE(services->preferences().getString(QStringLiteral("locked_game_id")).has_value());
    EXPECT_TRUE(links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kThirdGame)));
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *open = qobject_cast<GameDayScreen *>(top());
            return open && open->state().current().id == kThirdGame && !open->state().isLoading();
        },
        std::chrono::seconds(20)))
        << topName().toStdString();
    auto *offline = qobject_cast<GameDayScreen *>(top());
    EXPECT_TRUE(offline->state().hasAccess());
    EXPECT_FALSE(offline->state().isOnline());
    EXPECT_EQ(find<QLabel>("gameday_header_title")->text(), QStringLiteral("FCD | RWM"));
    EXPECT_EQ(presenceRows(kThirdGame), 0); // nothing reaches the backend while offline
    shot("02_game_link_offline");
}

} // namespace
