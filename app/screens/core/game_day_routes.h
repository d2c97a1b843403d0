#pragma once

#include "models/game.h"
#include "models/unit.h"
#include "utils/completion.h"
#include "utils/json_utils.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The pages the match day and a game's workspace open besides those of game_routes.h, by name:
// nav::open(from, GameAuditRoute{.game = game}).
namespace quorvel {

// The dashboard of an organisation for a member, the way home from a game.
struct DashboardRoute {
    static constexpr const char *kRoute = "/home/dashboard";
    QString organizationId;
    std::optional<QString> loginIdentifier;
    QString memberId;
};

// The stadium page of a game (its positions' check-ins), for the member signed in.
struct GamePositionCheckinsRoute {
    static constexpr const char *kRoute = "/game/position-checkins";
    Game game;
};

// The audit of a game; onGameUpdated receives the game read again after a restore.
struct GameAuditRoute {
    static constexpr const char *kRoute = "/game/audit";
    Game game;
    std::function<void(const Game &)> onGameUpdated;
};

// The positioning of a game's units; onSaved runs once it stored an arrangement.
struct GameUnitPositioningRoute {
    static constexpr const char *kRoute = "/game/unit-positioning";
    Game game;
    std::vector<GameUnit> units;
    std::function<void()> onSaved;
};

// The export settings of a game's protocol; chosen receives the settings map once the member
// exported, none when the member went back.
struct ProtocolPdfExportRoute {
    static constexpr const char *kRoute = "/game/protocol-export";
    QString gameId;
    std::shared_ptr<Completion<std::optional<Json>>> chosen;
};

// The AI radio log's hub of an organisation. canManage: whether the member may manage the game's
// settings (the hub's test recording and radio names); withDrawer: with the home frame's drawer.
struct RadioProtocolRoute {
    static constexpr const char *kRoute = "/organization/radio-protocol";
    QString organizationId;
    std::optional<QString> memberId;
    bool canManage = false;
    bool withDrawer = false;
};

} // namespace quorvel
