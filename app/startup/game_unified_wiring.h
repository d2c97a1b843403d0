#pragma once

#include "models/game.h"
#include "services/game_unified/game_unified_gateway.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

class AppNavigator;
class AppServices;
class BackendServices;
class GameDayEnvironment;
class SignInWiring;

// The game workspace's environment as the composition root builds it.
class AppGameUnifiedEnvironment final : public GameUnifiedGateway {
public:
    AppGameUnifiedEnvironment(AppServices &services, BackendServices &backend, GameDayEnvironment &relay);
};

using GameWorkspaceDrawerOpener =
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)>;

// The workspace of game for memberId, opening on preferredTabKey; it owns its environment. openDrawer:
// any: the screen has the home frame's navigation drawer; none: no drawer button.
QWidget *makeGameUnifiedScreen(AppServices &services, BackendServices &backend, SignInWiring &screens, Game game,
                               std::optional<QString> memberId, int preferredTabKey,
                               GameWorkspaceDrawerOpener openDrawer = {});

// The game's workspace and the pages it opens: the guest access, the units' positioning, the
// protocol's export settings, the organisation's radio log, units, competitions and stadium page.
void registerGameWorkspaceRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend,
                                 SignInWiring &signIn);

} // namespace quorvel
