// The club sign-in at the smallest window size (800×600): an error notice floats over the lower
// edge of the window, and the form's last links must stay reachable above it. With
// $QUORVEL_RENDER_DIR set the screen is saved with the notice showing.

#include "signin_fixture.h"

#include "screens/auth/club_login_screen.h"
#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

TEST(SignInLayout, TheErrorNoticeLeavesTheLinksUnderTheFormReachableAt800By600) {
    theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    SignInWorld world;
    world.backend.onFunction = [](QString, Json) -> QCoro::Task<EdgeFunctionResponse> {
        co_return EdgeFunctionResponse{200, Json{{"success", false}, {"error", "Ungültige Anmeldedaten"}}};
    };
    auto *screen = new ClubLoginScreen(world.context(), std::nullopt);
    world.navigator.push(screen);
    world.navigator.resize(800, 600);
    world.navigator.show();
    world.settle(10);
    screen->findChild<QLineEdit *>("clubLoginIdentifier")->setText("4711-2");
    screen->findChild<QLineEdit *>("clubLoginPassword")->setText("wrong");
    screen->findChild<QPushButton *>("clubLoginSubmit")->click();
    world.settle(10);
    widgets::SnackBarWidget *notice = widgets::CustomSnackBar::current(screen);
    ASSERT_TRUE(notice);
    // A person scrolls down to the links; at the end they must sit clear of the notice.
    auto *scroll = screen->findChild<QScrollArea *>("signInScroll");
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    world.settle(5);
    QWidget *window = world.navigator.window();
    const QRect noticeBox(notice->mapTo(window, QPoint(0, 0)), notice->size());
    for (const char *name : {"clubLoginBackToStart", "clubLoginForgotPassword"}) {
        auto *link = screen->findChild<QPushButton *>(name);
        ASSERT_TRUE(link) << name;
        const QRect linkBox(link->mapTo(window, QPoint(0, 0)), link->size());
        EXPECT_TRUE(
            scroll->viewport()->rect().contains(QRect(link->mapTo(scroll->viewport(), QPoint(0, 0)), link->size())))
            << name << " is not in view";
        EXPECT_FALSE(linkBox.intersects(noticeBox)) << name << " lies under the notice";
    }
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        window->grab().save(folder + QStringLiteral("/club_login_800x600_notice.png"));
    }
}
