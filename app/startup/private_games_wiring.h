#pragma once

#include "screens/planning/private_games_screen.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;

// The private games screen over the composition root: the guest-access services, the guest
// rights, and the match day and workspace routes of the home navigation.
class AppPrivateGamesEnvironment final : public PrivateGamesEnvironment {
public:
    using OpenDrawer = std::function<void(QWidget *host, QString organizationId, std::optional<QString> memberId)>;

    AppPrivateGamesEnvironment(AppServices &services, BackendServices &backend, OpenDrawer openDrawer);

    const AccountSession &account() override { return _account; }
    JoinedGameAccess &joinedGames() override { return _joinedGames; }
    InvitationInbox &invitations() override { return _invitations; }
    GuestPermissionReads &guestPermissions() override { return _guestPermissions; }
    void openGameDay(QWidget *from, const Game &game) override;
    void openGameSettings(QWidget *from, const Game &game, QString memberId) override;
    void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) override;

private:
    const AccountSession &_account;
    JoinedGameAccess &_joinedGames;
    InvitationInbox &_invitations;
    GuestPermissionReads &_guestPermissions;
    OpenDrawer _openDrawer;
};

} // namespace quorvel
