// The running application against the local backend with the demo club: the steward signs in,
// lands on the home frame, opens the drawer and signs out while the server cannot end the
// session. The device forgets the identity all the same and shows the start screen.

#include "demo_window_test.h"

#include "main_entry.h"
#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/home/home_frame.h"
#include "services/settings/localization_service.h"
#include "startup/app_services.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class DrawerSignOutTest : public DemoWindowTest {
protected:
    DrawerSignOutTest() {
        size = {1280, 800};
        closeAfter = std::chrono::milliseconds(9000);
    }

    void TearDown() override {
        b.sql("DROP TRIGGER IF EXISTS refuse_sign_out ON auth.sessions");
        b.sql("DROP FUNCTION IF EXISTS public.refuse_sign_out_for_test()");
        DemoWindowTest::TearDown();
    }

    QWidget *top() const { return app->top(); }
    QString topName() const { return app->topName(); }
    template <typename W> W *find(const char *name) const { return app->find<W>(name); }
    bool waitFor(const char *name, int deadlineMs = 30000) { return app->waitFor(name, deadlineMs); }
};

} // namespace

TEST_F(DrawerSignOutTest, ASignOutTheServerRefusesStillEndsOnTheStartScreen) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")))
        << topName().toStdString();
    ASSERT_TRUE(app->services().preferences().getString(QStringLiteral("member_id")).has_value());

    // The server fails every sign-out from now on.
    b.sql("CREATE OR REPLACE FUNCTION public.refuse_sign_out_for_test() RETURNS trigger LANGUAGE plpgsql AS "
          "$f$ BEGIN RAISE EXCEPTION 'sign-out refused for the test'; END $f$");
    b.sql("CREATE TRIGGER refuse_sign_out BEFORE DELETE ON auth.sessions FOR EACH ROW "
          "EXECUTE FUNCTION public.refuse_sign_out_for_test()");

    auto *frame = qobject_cast<home::HomeFrame *>(top());
    ASSERT_TRUE(frame);
    frame->menuButton()->click();
    // The drawer redraws as its checks answer: the entry is looked up afresh each time.
    QWidget *logout = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        logout = frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>("drawer_logout") : nullptr;
        return logout && logout->isEnabled();
    })) << "the drawer counts itself offline";
    widgets::pressPressable(logout);

    ASSERT_TRUE(waitFor("startScreenSignIn", 30000)) << topName().toStdString();
    EXPECT_EQ(app->services().preferences().getString(QStringLiteral("member_id")), std::nullopt);
    EXPECT_EQ(app->services().preferences().getString(QStringLiteral("organization_uuid")), std::nullopt);
    EXPECT_EQ(app->shell().window()->navigator().depth(), 1);
    // The server really refused: the session row is still there.
    EXPECT_NE(*b.sql("SELECT count(*) FROM auth.sessions")[0][0], "0");
}

// "Dashboard" in the drawer of a page above the home leads back to the real home, in place of the
// whole stack.
TEST_F(DrawerSignOutTest, DashboardFromAnotherPagesDrawerReplacesTheStackByTheHome) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")))
        << topName().toStdString();
    auto *frame = qobject_cast<home::HomeFrame *>(top());
    ASSERT_TRUE(frame);
    frame->menuButton()->click();
    QWidget *settings = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        settings =
            frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>("drawer_general_settings") : nullptr;
        return settings && settings->isEnabled();
    }));
    widgets::pressPressable(settings);
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("settingsScreen"); })) << topName().toStdString();
    EXPECT_EQ(app->shell().window()->navigator().depth(), 2);

    QWidget *page = top();
    auto *menu = page->findChild<QToolButton *>("settings_menu");
    ASSERT_TRUE(menu);
    menu->click();
    QWidget *dashboard = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        dashboard = nullptr;
        for (auto *overlay : page->window()->findChildren<home::AppMenuDrawerOverlay *>()) {
            auto *row = overlay->findChild<QWidget *>("drawer_dashboard");
            if (row && row->isVisible() && row->isEnabled()) {
                dashboard = row;
            }
        }
        return dashboard != nullptr;
    }));
    widgets::pressPressable(dashboard);
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<home::HomeFrame *>(top()) != nullptr; }))
        << topName().toStdString();
    EXPECT_EQ(app->shell().window()->navigator().depth(), 1);
}

// The drawer's task badge counts the member's open tasks as the backend holds them.
TEST_F(DrawerSignOutTest, TheDrawersTaskBadgeIsTheBackendsCountOfOpenTasks) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024")))
        << topName().toStdString();
    const QString member = app->services().preferences().getString(QStringLiteral("member_id")).value_or(QString());
    ASSERT_FALSE(member.isEmpty());
    const QString key = QStringLiteral("my_tasks_open_") + member;
    app->services().preferences().remove(key);
    const std::string expected = *b.sql("SELECT count(*) FROM public.game_todos WHERE assigned_member_id = $1 "
                                        "AND NOT done AND sync_deleted_at IS NULL",
                                        {member.toStdString()})[0][0];

    auto *frame = qobject_cast<home::HomeFrame *>(top());
    ASSERT_TRUE(frame);
    frame->menuButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->services().preferences().getInt(key).has_value(); }));
    EXPECT_EQ(std::to_string(*app->services().preferences().getInt(key)), expected);
}
