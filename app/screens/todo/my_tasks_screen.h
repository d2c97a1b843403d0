#pragma once

#include "screens/home/app_menu_drawer.h"
#include "screens/todo/my_tasks_screen_state.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace quorvel {

class PullToRefreshArea;

// "My tasks": the game tasks assigned to the signed-in member across all of the member's games,
// in an open and a done tab; a task is ticked done or open again right in the list.
class MyTasksScreen : public QWidget {
    Q_OBJECT

public:
    // drawer none: the menu button opens nothing (a test without the drawer's services).
    MyTasksScreen(MyTasksEnvironment &env, std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                  QString memberId, QWidget *parent = nullptr);
    ~MyTasksScreen() override;

    MyTasksScreenState &state() { return *_state; }
    QTabBar *tabs() const { return _tabs; }
    QToolButton *menuButton() const { return _menu; }
    home::AppMenuDrawerOverlay *openDrawer();

private:
    void refresh();
    void refreshTab(int tab);
    QWidget *buildCard(const MyTask &row);

    std::optional<home::AppMenuDrawerContext> _drawerContext;
    QString _organizationId;
    MyTasksScreenState *_state;
    QTabBar *_tabs = nullptr;
    QToolButton *_menu = nullptr;
    QStackedWidget *_pages = nullptr;
    QList<PullToRefreshArea *> _lists;
    QPointer<home::AppMenuDrawerOverlay> _drawer;
};

} // namespace quorvel
