#pragma once

#include "screens/home/app_menu_drawer.h"
#include "widgets/app_header_bar.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace quorvel::home {

// What the home frame works with: the drawer's services and the route it is opened for.
struct HomeFrameContext {
    AppMenuDrawerContext drawer;
    // The route organisation (text id or UUID) and member; none falls back to the active account.
    QString organizationId;
    std::optional<QString> memberId;
};

// The home screen's frame: the header bar ("Dashboard", the notification bell with its unread
// count, the menu button that opens the navigation drawer) above a body that the frame holds as
// it is. The drawer marks the dashboard as the current entry.
class HomeFrame : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of body.
    HomeFrame(HomeFrameContext ctx, QWidget *body, QWidget *parent = nullptr);

    widgets::AppHeaderBar *headerBar() const { return _bar; }
    QWidget *body() const { return _body; }
    QToolButton *menuButton() const { return _menu; }
    QToolButton *notificationButton() const { return _bell; }

    // The bell's red count (hidden at 0, a filled bell from 1); also shown in an open drawer.
    void setUnreadCount(int count);
    int unreadCount() const { return _unread; }

    // Opens a fresh drawer (a new state each time); the open one while it is open.
    AppMenuDrawerOverlay *openDrawer();
    AppMenuDrawerOverlay *currentDrawer() const { return _drawer; }

signals:
    // The bell was pressed (after the frame opened the notifications).
    void notificationsRequested();
    void drawerOpened(AppMenuDrawerOverlay *drawer);

private:
    HomeFrameContext _ctx;
    widgets::AppHeaderBar *_bar;
    QWidget *_body;
    QToolButton *_menu;
    QToolButton *_bell;
    QPointer<AppMenuDrawerOverlay> _drawer;
    int _unread = 0;
};

} // namespace quorvel::home
