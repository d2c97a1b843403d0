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

// The calls hand back the services' own tasks: nothing of this object is kept across their waits.

std::optional<QString> AppPrivateGamesEnvironment::storedMemberId() {
    return _services.session().member().storedMemberId();
}

QCoro::Task<std::vector<Game>> AppPrivateGamesEnvironment::listJoinedGames(QString memberId) {
    return _backend.gameInviteCodes().listJoinedGames(std::move(memberId));
}

QCoro::Task<std::vector<GameMemberInvitation>> AppPrivateGamesEnvironment::listInvitations(QString memberId) {
    return _backend.gameMemberInvitations().listForMember(std::move(memberId));
}

QCoro::Task<std::optional<GuestPermissionMap>> AppPrivateGamesEnvironment::guestPermissions(QString memberId,
                                                                                            QString gameId) {
    return _services.guestPermissions().getGuestPermissions(std::move(memberId), std::move(gameId));
}

QCoro::Task<GameGuestAccessResult> AppPrivateGamesEnvironment::leaveJoinedGame(QString gameId, QString memberId) {
    return _backend.gameInviteCodes().leaveJoinedGame(std::move(gameId), std::move(memberId));
}

QCoro::Task<GameInviteRedemption> AppPrivateGamesEnvironment::redeem(QString typedCode, QString memberId) {
    return _backend.gameInviteCodes().redeem(std::move(typedCode), std::move(memberId));
}

QCoro::Task<GameInvitationAnswer> AppPrivateGamesEnvironment::respond(bool accept, QString invitationId) {
    return _backend.gameMemberInvitations().respond(accept, std::move(invitationId));
}

void AppPrivateGamesEnvironment::openGameDay(QWidget *from, const Game &game) {
    if (HomeNavigation *home = homeNavigationOf(from)) {
        home->openGameDay(from, game);
    }
}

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
