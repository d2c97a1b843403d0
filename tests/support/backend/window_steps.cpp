/*
 * Drives the app's window the way a user would, so that a test can reach the screen it is about.
 * The steps wait with pollUntil, which runs the event loop between checks, so pages, drawers and
 * loads can arrive meanwhile. Steps that return a value report a miss as null or false, while the
 * sign-in steps use fatal assertions. The home page steps expect a signed-in app with the home
 * page showing.
 */
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/home/dashboard_games_list.h"
#include "screens/home/home_frame.h"
#include "support/coro_test.h"
#include "widgets/keyboard_access.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {

QPushButton *homeGameSettingsButton(WindowApp &app, std::chrono::milliseconds limit) {
    QPushButton *settings = nullptr;
    pollUntil(
        [&] {
            QWidget *window = app.window();
            // With no window yet the loop runs over an empty list, so this pass fails and polling
            // goes on.
            for (auto *button : window ? window->findChildren<QPushButton *>(QStringLiteral("homeGameSettings"))
                                       : QList<QPushButton *>{}) {
                if (button->isVisible() && button->isEnabled()) {
                    settings = button;
                    return true;
                }
            }
            return false;
        },
        limit);
    return settings;
}

GameUnifiedScreen *openFirstGameWorkspace(WindowApp &app) {
    // The first card's settings button: an active gameday's widget, or an upcoming card the list paints.
    const bool pressed = pollUntil(
        [&] {
            QWidget *window = app.window();
            if (!window) {
                return false;
            }
            for (auto *button : window->findChildren<QPushButton *>(QStringLiteral("homeGameSettings"))) {
                if (button->isVisible() && button->isEnabled()) {
                    // The click sits inside the polled condition, so it must be followed by true
                    // at once: another pass would click again.
                    button->click();
                    return true;
                }
            }
            for (auto *list : window->findChildren<home::DashboardGamesList *>()) {
                // A hidden list ends the loop before its first row.
                for (int row = 0; list->isVisible() && row < list->model()->rowCount(); ++row) {
                    if (list->games()->rowAt(row)->showSettings) {
                        // The row's button is painted and has no widget to click, so the click
                        // goes to the viewport at the centre of the painted area.
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->settingsRect(row).center());
                        return true;
                    }
                }
            }
            return false;
        },
        std::chrono::seconds(90));
    if (!pressed) {
        ADD_FAILURE() << "no game settings button on " << app.topName().toStdString();
        return nullptr;
    }
    if (!pollUntil([&] { return app.topName() == QStringLiteral("gameUnifiedScreen"); })) {
        ADD_FAILURE() << "the workspace did not come: " << app.topName().toStdString();
        return nullptr;
    }
    auto *workspace = qobject_cast<GameUnifiedScreen *>(app.top());
    if (!workspace) {
        ADD_FAILURE() << "the top page is no workspace";
        return nullptr;
    }
    // The pointer is read on each pass while events run, so the workspace has to stay open during
    // this wait.
    if (!pollUntil([&] { return !workspace->state().permissionsLoading(); }, std::chrono::seconds(30))) {
        ADD_FAILURE() << "the workspace's rights did not load";
        return nullptr;
    }
    return workspace;
}

bool popPagesUntil(WindowApp &app, const std::function<bool(QWidget &top)> &reached, std::chrono::milliseconds limit) {
    return pollUntil(
        [&] {
            QWidget *top = app.top();
            // No page on top counts as not reached and keeps the wait going.
            if (!top || reached(*top)) {
                return top != nullptr;
            }
            // One pop per pass, then the top is read afresh. With two pages over the wanted one,
            // two passes pop and the third returns true, provided each pop has taken effect by
            // then.
            nav::popTop(top);
            return false;
        },
        limit);
}

bool backToHomeFrame(WindowApp &app, std::chrono::milliseconds limit) {
    return popPagesUntil(
        app, [](QWidget &top) { return qobject_cast<home::HomeFrame *>(&top) != nullptr; }, limit);
}

bool pressDrawerEntry(home::HomeFrame &frame, const QString &entry, std::chrono::milliseconds limit) {
    frame.menuButton()->click();
    QWidget *found = nullptr;
    const bool came = pollUntil(
        [&] {
            // Looked up anew on each pass, because the drawer and its entry may appear only after
            // the click.
            found = frame.currentDrawer() ? frame.currentDrawer()->findChild<QWidget *>(entry) : nullptr;
            return found && found->isEnabled();
        },
        limit);
    if (came) {
        widgets::pressPressable(found);
    }
    return came;
}

// The frame comes back through a reference because gtest's fatal assertions need a void function.
// It stays untouched when the sign-in fails and becomes null when another page is on top.
void signInToHomeFrame(WindowApp &app, const QString &identifier, const QString &password, home::HomeFrame *&frame) {
    ASSERT_TRUE(app.signInByHand(identifier, password)) << app.topName().toStdString();
    frame = qobject_cast<home::HomeFrame *>(app.top());
    ASSERT_TRUE(frame) << app.topName().toStdString();
}

void openFromDrawerAsLead(WindowApp &app, const QString &entry, std::chrono::milliseconds limit) {
    ASSERT_TRUE(app.signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app.topName().toStdString();
    ASSERT_TRUE(app.waitForQuietSync());
    auto *frame = qobject_cast<home::HomeFrame *>(app.top());
    ASSERT_TRUE(frame) << app.topName().toStdString();
    // The limit covers only the wait for the entry, not the sign-in or the sync before it.
    ASSERT_TRUE(pressDrawerEntry(*frame, entry, limit));
}

} // namespace quorvel::test
