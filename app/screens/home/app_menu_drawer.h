#pragma once

#include "screens/auth/sign_in_context.h"
#include "screens/home/app_menu_drawer_state.h"
#include "services/home/drawer_state.h"
#include "widgets/list_screen_kit.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QVBoxLayout;

namespace quorvel::home {

// Where the drawer's entries lead. Destinations this build lacks open their labelled stand-in.
class AppMenuNavigation {
public:
    virtual ~AppMenuNavigation() = default;
    // Every entry but the dashboard and sign-out; from is the page that showed the drawer.
    virtual void openEntry(QWidget *from, DrawerEntry entry) = 0;
    // The support entry, for the organisation and member of the drawer's page.
    virtual void openSupport(QWidget *from, QString organizationId, std::optional<QString> memberId) {
        (void)organizationId;
        (void)memberId;
        openEntry(from, DrawerEntry::support);
    }
    // The dashboard in place of the whole stack, for the organisation and member of the drawer's page.
    virtual void openDashboard(QWidget *from, QString organizationId, std::optional<QString> memberId) {
        (void)organizationId;
        (void)memberId;
        openEntry(from, DrawerEntry::dashboard);
    }
    // "Spielübersicht" for the drawer's organisation and route member, led by the stored preference.
    virtual void openGameOverview(QWidget *from, QString organizationId, std::optional<QString> memberId,
                                  GameOverviewTarget target) {
        (void)organizationId;
        (void)memberId;
        (void)target;
        openEntry(from, DrawerEntry::gameOverview);
    }
    virtual void openOwnAccount(QWidget *from, QString organizationId, QString memberId) = 0;
    virtual void openNotifications(QWidget *from) = 0;
    // The signed-in member's unread notifications, for the drawer's bell when it opens.
    virtual int unreadNotificationCount() const { return 0; }
    // Keeps the member's unread count live: onChange runs with each new count while context lives.
    virtual void watchUnreadNotifications(QObject *context, const std::optional<QString> &memberId,
                                          std::function<void(int count)> onChange) {
        (void)context;
        (void)memberId;
        (void)onChange;
    }
};

// What a drawer works with.
struct AppMenuDrawerContext {
    SignInContext signIn; // the sign-out road: authentication, device session, start screen
    PermissionService &permissions;
    DrawerBackend &backend;
    DrawerRefreshThrottle &throttle;
    AppMenuNavigation &navigation;
};

// A bell button, filled from one unread notification on, with the count on a red pill.
class NotificationBellButton : public QToolButton {
public:
    NotificationBellButton(QColor colour, QWidget *parent = nullptr);
    void setUnread(int unread);
    int unread() const { return _unread; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
    int _unread = 0;
};

// The drawer's catalogue label of an entry in the active language.
QString drawerEntryLabel(DrawerEntry entry);

// The navigation drawer's content: who is signed in and for which club, every main area, the
// account switch and sign-out. A new state is made at each opening and goes with the drawer.
class AppMenuDrawer : public QWidget {
    Q_OBJECT

public:
    AppMenuDrawer(AppMenuDrawerContext ctx, DrawerInputs inputs, QWidget *parent = nullptr);

    DrawerState &state() { return *_state; }
    void setUnreadCount(int count);
    // The page that shows the drawer; entries open their screens over it.
    void setHostPage(QWidget *page) { _page = page; }
    // Runs an entry as a tap would (tests, keyboard).
    void activate(DrawerEntry entry);

signals:
    // Asks whoever holds the drawer to close it.
    void closeRequested();

protected:
    void showEvent(QShowEvent *) override;

private:
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildRow(const DrawerEntryView &view);
    // Closes the drawer, then runs what the entry does over the page beneath.
    void closeThen(std::function<void(QWidget *page)> then);
    // Closes the drawer and signs out; once at a time.
    void logout();

    AppMenuDrawerContext _ctx;
    DrawerState *_state;
    QVBoxLayout *_layout;
    QWidget *_content = nullptr;
    QPointer<QWidget> _page;
    int _unread = 0;
    bool _signingOut = false;
    LifetimeGuard _lifetime;
};

// The drawer's frame: slides in from the end edge over a barrier, 360 wide from a 600 wide
// window, else 90 % of it.
class AppMenuDrawerOverlay : public widgets::SideDrawer {
    Q_OBJECT

public:
    AppMenuDrawerOverlay(QWidget *host, AppMenuDrawer *drawer);
    AppMenuDrawer *drawer() const { return _drawer; }

protected:
    void layoutSurface() override;

private:
    AppMenuDrawer *_drawer;
};

} // namespace quorvel::home
