#include "screens/home/home_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/core/app_navigator.h"
#include "screens/home/dashboard_view.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

HomeScreen::HomeScreen(HomeContext context, HomeScreenArguments arguments, QWidget *parent)
    : QWidget(parent), _context(std::move(context)) {
    setObjectName(QStringLiteral("homeScreen"));
    _state =
        std::make_unique<HomeScreenState>(*_context.data, _context.preferences, _context.clock, std::move(arguments));
    _dashboard = new home::DashboardView(_context.branding);
    if (_context.showAccountEntries) {
        auto *row = new QWidget;
        auto *buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->addStretch(1);
        auto *switchAccount =
            signin::outlinedButton(widgets::kitText("homeSwitchAccount"), QStringLiteral("homeSwitchAccount"));
        auto *ownAccount = signin::outlinedButton(widgets::kitText("homeOwnAccount"), QStringLiteral("homeOwnAccount"));
        buttons->addWidget(switchAccount);
        buttons->addWidget(ownAccount);
        connect(switchAccount, &QPushButton::clicked, this, [this] { _context.navigation.openSwitchAccount(this); });
        connect(ownAccount, &QPushButton::clicked, this, [this] { _context.navigation.openOwnAccount(this); });
        _dashboard->addTopRow(row);
    }

    auto *column = new QWidget;
    auto *centre = new QHBoxLayout(column);
    centre->setContentsMargins(24, 20, 24, 24);
    centre->addStretch(1);
    _dashboard->setMaximumWidth(960);
    centre->addWidget(_dashboard, 100);
    centre->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new widgets::AppBackground(scroll));

    connect(_dashboard, &home::DashboardView::gameOpened, this,
            [this](const Game &game) { _context.navigation.openGameDay(this, game); });
    connect(_dashboard, &home::DashboardView::reloadOrganizationRequested, this,
            [this] { _state->reloadOrganization(); });
    connect(_dashboard, &home::DashboardView::reloadGamesRequested, this, [this] {
        fireAndForget(_state->loadUpcomingGames(), QStringLiteral("HomeScreen"), QStringLiteral("games load"));
    });
    connect(_state.get(), &HomeScreenState::changed, this, &HomeScreen::refresh);
    connect(_state.get(), &HomeScreenState::unreadCountChanged, this, &HomeScreen::unreadCountChanged);
    connect(_state.get(), &HomeScreenState::gamesLoadFailedNotice, this,
            [this] { widgets::CustomSnackBar::showError(this, widgets::kitText("homeErrorLoadingGames")); });

    // Covered by another page, the periodic work rests.
    QPointer<HomeScreen> self(this);
    _state->setRouteIsCurrent([self] {
        if (!self) {
            return false;
        }
        AppNavigator *navigator = signin::navigatorOf(self);
        return !navigator || navigator->isTopmost(self);
    });
    _state->start();
    refresh();
}

HomeScreen::~HomeScreen() {
    _state->dispose();
}

void HomeScreen::refresh() {
    _dashboard->render(*_state);
}

} // namespace quorvel
