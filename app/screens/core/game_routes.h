#pragma once

#include "models/game.h"

#include <QString>

#include <optional>

// The pages around a game, opened by name: nav::open(from, GameDayRoute{.game = game}).
namespace quorvel {

// The match-day screen of a game. popOnBack: opened over another page, to which its way back
// returns; initialPage: 0 the protocol, 1 the tasks, 2 the game.
struct GameDayRoute {
    static constexpr const char *kRoute = "/game/match-day";
    Game game;
    bool popOnBack = true;
    int initialPage = 2;
};

// The workspace of a game opening on tabKey (the game tab by default), for memberId (none: for no
// particular member); withDrawer: with the home frame's navigation drawer.
struct GameWorkspaceRoute {
    static constexpr const char *kRoute = "/game/workspace";
    Game game;
    std::optional<QString> memberId;
    int tabKey = 2;
    bool withDrawer = false;
};

// The finish page of a game's match day; actorMemberId: the member who concludes it.
struct GameFinishRoute {
    static constexpr const char *kRoute = "/game/finish";
    Game game;
    std::optional<QString> actorMemberId;
};

// The guest access page of a game; withDrawer: with the home frame's navigation drawer.
struct GameGuestAccessRoute {
    static constexpr const char *kRoute = "/game/guest-access";
    Game game;
    bool withDrawer = false;
};

// The stadium page of an organisation, its drawer the home frame's.
struct StadiumSettingsRoute {
    static constexpr const char *kRoute = "/organization/stadium";
    QString organizationId;
    std::optional<QString> memberId;
};

// The units of an organisation.
struct UnitsRoute {
    static constexpr const char *kRoute = "/organization/units";
    QString organizationId;
    std::optional<QString> memberId;
};

// The competitions of an organisation, its drawer the home frame's.
struct CompetitionsRoute {
    static constexpr const char *kRoute = "/organization/competitions";
    QString organizationId;
    std::optional<QString> memberId;
};

// The scanner of a position's QR code, its drawer the home frame's.
struct PositionScannerRoute {
    static constexpr const char *kRoute = "/position-scanner";
};

} // namespace quorvel
