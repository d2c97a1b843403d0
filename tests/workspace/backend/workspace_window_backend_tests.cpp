// The workspace through the running application's window against the local backend: the demo
// club's lead opens a game's workspace from the dashboard's game card and finds it on its game
// tab with the tabs the lead's rights show. With $QUORVEL_RENDER_DIR set, the screen is saved.

#include "backend_harness.h"
#include "window_app.h"

#include "screens/workspace/game_unified_screen.h"
#include "support/coro_test.h"

#include <QDir>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class WorkspaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        app =
            std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("de"), QSize(1280, 720)});
    }
    void TearDown() override {
        drainEvents(std::chrono::milliseconds(1000));
        app.reset();
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<WindowApp> app;
};

TEST_F(WorkspaceWindowTest, TheLeadOpensAGamesWorkspaceFromTheDashboard) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    QPushButton *settings = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            QWidget *window = app->window();
            if (!window) {
                return false;
            }
            for (auto *button : window->findChildren<QPushButton *>(QStringLiteral("homeGameSettings"))) {
                if (button->isVisible() && button->isEnabled()) {
                    settings = button;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(90)))
        << app->topName().toStdString();
    settings->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString();
    auto *screen = qobject_cast<GameUnifiedScreen *>(app->top());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(pollUntil([&] { return !screen->state().permissionsLoading(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(screen->state().hasGameAccess());
    // The lead holds every right of the club: every tab of a home game, on the game tab.
    const QList<int> keys = screen->state().visibleTabKeys();
    EXPECT_TRUE(keys.contains(kTabProtocol));
    EXPECT_TRUE(keys.contains(kTabGame));
    EXPECT_TRUE(keys.contains(kTabSettings));
    EXPECT_EQ(screen->state().currentGlobalTabKey(), kTabGame);
    EXPECT_EQ(screen->pages()->currentWidget()->objectName(), QStringLiteral("game-unified-tab-2"));
    for (int key : keys) {
        EXPECT_TRUE(screen->tabBar()->tabButton(key)) << key;
    }
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        drainEvents(std::chrono::milliseconds(300));
        app->window()->grab().save(folder + QStringLiteral("/workspace_window_de_1280x720.png"));
    }

    // The way back returns to the dashboard.
    screen->findChild<QToolButton *>(QStringLiteral("game_unified_back"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("homeFrame"); }))
        << app->topName().toStdString();
}

} // namespace
