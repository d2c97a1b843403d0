#pragma once

#include "models/competition.h"
#include "services/planning/planning_environment.h"

#include <QString>

#include <optional>

// The season and game planning pages, opened by name: nav::open(from, SeasonsRoute{...}). home is
// the navigation of the home screen they were reached from, where a game's workspace opens; it
// outlives the pages.
namespace quorvel {

class HomeNavigation;

struct SeasonsRoute {
    static constexpr const char *kRoute = "/planning/seasons";
    HomeNavigation *home = nullptr;
    QString organizationId;
    std::optional<QString> memberId;
};

// popOnBack: back closes the list (opened from the home screen) instead of showing the seasons.
struct SeasonGamesRoute {
    static constexpr const char *kRoute = "/planning/season-games";
    HomeNavigation *home = nullptr;
    QString organizationId;
    GameSeason season;
    std::optional<QString> memberId;
    bool popOnBack = true;
};

struct GameCreationRoute {
    static constexpr const char *kRoute = "/planning/game-creation";
    HomeNavigation *home = nullptr;
    QString organizationId;
    QString seasonId;
};

struct GameEditorRoute {
    static constexpr const char *kRoute = "/planning/game-editor";
    HomeNavigation *home = nullptr;
    GameEditorPrefill prefill;
};

// The archive of the organisation's finished protocols.
struct ProtocolArchiveRoute {
    static constexpr const char *kRoute = "/planning/protocol-archive";
    QString organizationId;
    std::optional<QString> memberId;
};

} // namespace quorvel
