/*
 * Puts a header bar with a bell and a menu button above the body and opens the navigation drawer
 * over both. The unread count is kept here, so the bell, an open drawer and any drawer opened
 * later get the same number.
 */
#include "screens/home/home_frame.h"

#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/kit_environment.h"
#include "widgets/styled_box.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorvel::home {

// A null body is replaced by an empty widget, so body() has something to return and the layout
// below needs no check.
HomeFrame::HomeFrame(HomeFrameContext ctx, QWidget *body, QWidget *parent)
    : QWidget(parent), _ctx(std::move(ctx)), _body(body ? body : new QWidget) {
    setObjectName(QStringLiteral("homeFrame"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _bar = new widgets::AppHeaderBar(widgets::kitText("homeFrameTitle"), this);
    auto *bell = new NotificationBellButton(Qt::white, _bar);
    bell->setObjectName(QStringLiteral("home_frame_notifications"));
    theme::AppTheme::setRole(bell, "onDark");
    _bell = bell;
    _bar->addAction(_bell);
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("homeFrameMenu"),
                                              QStringLiteral("home_frame_menu"), _bar);
    _bar->addAction(_menu);
    column->addWidget(_bar);
    column->addWidget(new widgets::AppBackground(_body), 1);
    connect(_menu, &QToolButton::clicked, this, [this] { openDrawer(); });
    connect(_bell, &QToolButton::clicked, this, [this] {
        _ctx.drawer.navigation.openNotifications(this);
        emit notificationsRequested();
    });
}

// Negative counts become 0 before they are stored, so -3 is passed on as 0.
void HomeFrame::setUnreadCount(int count) {
    _unread = std::max(0, count);
    static_cast<NotificationBellButton *>(_bell)->setUnread(_unread);
    if (_drawer) {
        _drawer->drawer()->setUnreadCount(_unread);
    }
}

AppMenuDrawerOverlay *HomeFrame::openDrawer() {
    // A drawer that is still closing does not count as open: a new one is built and _drawer moves
    // on to it.
    if (_drawer && !_drawer->isClosing()) {
        return _drawer;
    }
    DrawerInputs inputs{_ctx.organizationId, _ctx.memberId, AppMenuDestination::dashboard};
    auto *drawer = new AppMenuDrawer(_ctx.drawer, std::move(inputs));
    // A new drawer knows nothing of earlier counts, so it gets the stored one before it opens.
    drawer->setUnreadCount(_unread);
    _drawer = new AppMenuDrawerOverlay(this, drawer);
    _drawer->open();
    emit drawerOpened(_drawer);
    return _drawer;
}

} // namespace quorvel::home
