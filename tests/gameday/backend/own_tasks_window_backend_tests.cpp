// The running application against the local backend with the demo club: the steward, whose role
// holds no task right, has a task of the locked game. The steward's game day shows it on its Tasks
// page, and the Tasks tab counts what that page lists; a steward without a task of its own sees
// the page's notice and no count.

#include "demo_window_test.h"
#include "window_app.h"

#include "screens/gameday/gameday_screen.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class OwnTasksWindowTest : public DemoWindowTest {
protected:
    OwnTasksWindowTest() { closeAfter = std::chrono::milliseconds(2000); }
    void SetUp() override {
        DemoWindowTest::SetUp();
        app->services().preferences().setString(QStringLiteral("locked_game_id"),
                                                QString::fromStdString(demo_seed::kGame));
    }
    GameDayScreen *stewardsGameDay() {
        if (!app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024"))) {
            return nullptr;
        }
        GameDayScreen *screen = nullptr;
        pollUntil([&] { return (screen = qobject_cast<GameDayScreen *>(app->top())) != nullptr; },
                  std::chrono::seconds(90));
        return screen;
    }
    QWidget *visible(GameDayScreen &screen, const char *name) {
        auto *widget = screen.findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(&screen) ? widget : nullptr;
    }
};

TEST_F(OwnTasksWindowTest, TheStewardsOwnTaskShowsOnTheTasksPageItsTabCounts) {
    GameDayScreen *screen = stewardsGameDay();
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return screen->state().todos().size() == 1; }, std::chrono::seconds(60)))
        << screen->state().todos().size();
    app->find<QToolButton>("gameday_nav_tasks")->click();
    ASSERT_TRUE(pollUntil([&] { return visible(*screen, "gameday_todo_title") != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(visible(*screen, "gameday_todo_no_permission"), nullptr);
    auto *badge = qobject_cast<QLabel *>(visible(*screen, "gameday_tasks_badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), QStringLiteral("1"));
}

// Done, the own task stays listed and the tab counts nothing.
TEST_F(OwnTasksWindowTest, AnOwnTaskDoneIsListedAndCountedNoMore) {
    b.sql("UPDATE public.game_todos SET done = true WHERE assigned_member_id = $1", {demo_seed::kSteward});
    GameDayScreen *screen = stewardsGameDay();
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return screen->state().todos().size() == 1; }, std::chrono::seconds(60)));
    app->find<QToolButton>("gameday_nav_tasks")->click();
    ASSERT_TRUE(pollUntil([&] { return visible(*screen, "gameday_todo_title") != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(visible(*screen, "gameday_tasks_badge"), nullptr);
}

TEST_F(OwnTasksWindowTest, WithoutATaskOfItsOwnTheStewardSeesTheNoticeAndNoCount) {
    b.sql("UPDATE public.game_todos SET assigned_member_id = NULL WHERE assigned_member_id = $1",
          {demo_seed::kSteward});
    GameDayScreen *screen = stewardsGameDay();
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    app->find<QToolButton>("gameday_nav_tasks")->click();
    ASSERT_TRUE(
        pollUntil([&] { return visible(*screen, "gameday_todo_no_permission") != nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(visible(*screen, "gameday_tasks_badge"), nullptr);
}

} // namespace
