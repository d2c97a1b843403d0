#pragma once

#include "screens/planning/private_games_screen.h"

#include <functional>

namespace quorvel {

class AppServices;
class BackendServices;

// The private games screen over the composition root: the guest-access services, the guest
// rights, and the match day and workspace routes of the home navigation.
class AppPrivateGamesEnvironment final : public PrivateGamesEnvironment {
public:
    using OpenDrawer = std::function<void(QWidget *host, QString organizationId, std::optional<QString> memberId)>;

    AppPrivateGamesEnvironment(AppServices &services, BackendServices &backend, OpenDrawer openDrawer)
        : _services(services), _backend(backend), _openDrawer(std::move(openDrawer)) {}

    std::optional<QString> storedMemberId() override;
    QCoro::Task<std::vector<Game>> listJoinedGames(QString memberId) override;
    QCoro::Task<std::vector<GameMemberInvitation>> listInvitations(QString memberId) override;
    QCoro::Task<std::optional<GuestPermissionMap>> guestPermissions(QString memberId, QString gameId) override;
    QCoro::Task<GameGuestAccessResult> leaveJoinedGame(QString gameId, QString memberId) override;
    QCoro::Task<GameInviteRedemption> redeem(QString typedCode, QString memberId) override;
    QCoro::Task<GameInvitationAnswer> respond(bool accept, QString invitationId) override;
    void openGameDay(QWidget *from, const Game &game) override;
    void openGameSettings(QWidget *from, const Game &game, QString memberId) override;
    void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) override;

private:
    AppServices &_services;
    BackendServices &_backend;
    OpenDrawer _openDrawer;
};

} // namespace quorvel
