// The window as a screen reader walks it: every index it may ask by stays safe while parts come and
// go, notices are alerts named by their text, and what a modal overlay covers is out of reach.

#include "support/accessibility_walk.h"
#include "widgets/app_dialog.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quorvel;
using namespace quorvel::widgets;

namespace {

class ReaderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        installKeyboardAccess(*qApp);
        QAccessible::setActive(true);
        KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
        KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        window.resize(640, 480);
        page = new QWidget;
        column = new QVBoxLayout(page);
        window.setCentralWidget(page);
    }
    void TearDown() override {
        KitEnvironment::setAnimationsEnabledProvider({});
        KitEnvironment::setLanguageProvider({});
    }
    void showWindow() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }
    // Every node of the tree below root, hidden ones included (a reader may hold those too).
    static std::vector<QAccessibleInterface *> nodes(QAccessibleInterface *root) {
        std::vector<QAccessibleInterface *> all;
        std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
            if (!node || !node->isValid() || depth > 100) {
                return;
            }
            all.push_back(node);
            for (int i = 0; i < node->childCount(); ++i) {
                walk(node->child(i), depth + 1);
            }
        };
        walk(root, 0);
        return all;
    }
    QAccessibleInterface *reader(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

    QMainWindow window;
    QWidget *page = nullptr;
    QVBoxLayout *column = nullptr;
};

} // namespace

// A reader counts a node's children and asks for them by index a moment later (AT-SPI does so
// over the bus): an index counted before a scroll bar went away must give nothing, not a pointer
// read past the end of the list.
TEST_F(ReaderTreeTest, AnIndexCountedBeforeAScrollBarWentGivesNothing) {
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setMinimumHeight(4000);
    area->setWidget(content);
    column->addWidget(area);
    showWindow();
    settle();
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());
    QAccessibleInterface *node = reader(area);
    const int counted = node->childCount();
    ASSERT_EQ(counted, 2); // the viewport and the bar's box

    content->setMinimumHeight(10);
    settle();
    ASSERT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->child(counted - 1), nullptr);
    EXPECT_EQ(node->child(-1), nullptr);
    ASSERT_TRUE(node->child(0));
    EXPECT_EQ(node->child(0)->object(), area->viewport());
    EXPECT_EQ(node->indexOfChild(node->child(0)), 0);
    EXPECT_EQ(node->child(0)->parent()->object(), area);

    // No node of the window answers an index past its children with anything.
    for (QAccessibleInterface *each : nodes(reader(&window))) {
        EXPECT_EQ(each->child(each->childCount()), nullptr) << each->object()->metaObject()->className();
    }
}

TEST_F(ReaderTreeTest, ANoticeIsAnAlertNamedByItsText) {
    column->addWidget(new QPushButton(QStringLiteral("Save")));
    showWindow();
    CustomSnackBar::showInfo(page, QStringLiteral("You do not have permission for this action."));
    settle();
    SnackBarWidget *notice = CustomSnackBar::current(page);
    ASSERT_TRUE(notice);

    QAccessibleInterface *found = nullptr;
    for (QAccessibleInterface *node : nodes(reader(&window))) {
        if (node->object() == notice) {
            found = node;
        }
    }
    ASSERT_TRUE(found) << "the notice is not in the window's tree";
    EXPECT_EQ(found->role(), QAccessible::AlertMessage);
    EXPECT_EQ(found->text(QAccessible::Name), QStringLiteral("You do not have permission for this action."));
    EXPECT_FALSE(found->state().invisible);

    // The next notice replaces it and is named by its own text.
    CustomSnackBar::showSuccess(page, QStringLiteral("Joined game."));
    settle();
    SnackBarWidget *next = CustomSnackBar::current(page);
    ASSERT_TRUE(next);
    EXPECT_EQ(reader(next)->role(), QAccessible::AlertMessage);
    EXPECT_EQ(reader(next)->text(QAccessible::Name), QStringLiteral("Joined game."));
}

TEST_F(ReaderTreeTest, WhatAModalOverlayCoversIsOutOfTheReadersReach) {
    column->addWidget(new QPushButton(QStringLiteral("Menu")));
    column->addWidget(new QPushButton(QStringLiteral("Notifications")));
    showWindow();
    const auto names = [&] { return test::accessibleControls(&window).join(QStringLiteral(" | ")); };
    ASSERT_TRUE(names().contains(QStringLiteral("'Menu'"))) << names().toStdString();

    auto *leave = new QPushButton(QStringLiteral("Sign out"));
    auto *dialog = new AppDialog(QStringLiteral("Action required"), std::nullopt, std::nullopt,
                                 new QLabel(QStringLiteral("Accept the terms.")), {leave});
    auto *overlay = new DialogOverlay(page, dialog, false);
    overlay->open();
    settle();
    EXPECT_TRUE(names().contains(QStringLiteral("'Sign out'"))) << names().toStdString();
    EXPECT_FALSE(names().contains(QStringLiteral("'Menu'"))) << names().toStdString();
    EXPECT_FALSE(names().contains(QStringLiteral("'Notifications'"))) << names().toStdString();
    // A notice shown over the overlay is still heard.
    CustomSnackBar::showInfo(page, QStringLiteral("Joined game."));
    settle();
    bool noticeReached = false;
    for (QAccessibleInterface *node : nodes(reader(&window))) {
        noticeReached = noticeReached || node->role() == QAccessible::AlertMessage;
    }
    EXPECT_TRUE(noticeReached);

    QPointer<QWidget> closing = overlay;
    overlay->closeWith(QVariant());
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    EXPECT_TRUE(names().contains(QStringLiteral("'Menu'"))) << names().toStdString();
}
