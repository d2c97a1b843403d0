/*
 * Connects the private games screen to the running application. The constructor takes references
 * to services owned elsewhere plus a drawer callback, and the open methods hand navigation on:
 * match day and settings look up the home navigation from the calling widget, the drawer goes to
 * the callback. Where that lookup or the callback comes up empty, the request does nothing.
 */
#include "startup/private_games_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/home/home_screen.h"
#include "screens/standins/standin_screens.h"
#include "services/accounts/account_session.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/planning/game_invite_code_service.h"
#include "services/planning/game_member_invitation_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/home_wiring.h"

namespace quorvel {

AppPrivateGamesEnvironment::AppPrivateGamesEnvironment(AppServices &services, BackendServices &backend,
                                                       OpenDrawer openDrawer)
    : _account(services.session()), _joinedGames(backend.gameInviteCodes()),
      _invitations(backend.gameMemberInvitations()), _guestPermissions(services.guestPermissions()),
      _openDrawer(std::move(openDrawer)) {}

void AppPrivateGamesEnvironment::openGameDay(QWidget *from, const Game &game) {
    if (HomeNavigation *home = homeNavigationOf(from)) {
        home->openGameDay(from, game);
    }
}

// Opens the workspace on tab index 4; the member id goes unused, since the home route takes only
// the game and the tab.
void AppPrivateGamesEnvironment::openGameSettings(QWidget *from, const Game &game, QString) {
    if (HomeNavigation *home = homeNavigationOf(from)) {
        home->openGameManagementOnTab(from, game, 4);
    }
}

void AppPrivateGamesEnvironment::openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) {
    if (_openDrawer) {
        _openDrawer(host, std::move(organizationId), std::move(memberId));
    }
}

} // namespace quorvel
