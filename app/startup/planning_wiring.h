#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "screens/home/app_menu_drawer.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class AppNavigator;
class AppServices;
class BackendServices;
class HomeNavigation;

// The planning screens as the home screen, its shortcuts and its drawer reach them. A game's
// workspace is always opened through home's own route to it.
namespace planning_wiring {

// The finish of a match day over from; done(true) after the game was finished.
QWidget *openGameFinish(AppServices &services, BackendServices &backend, QWidget *from, const Game &game,
                        std::optional<QString> actorMemberId, std::function<void(bool)> done);
// The finish page of a game's match day by name (GameFinishRoute).
void registerPlanningRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend);
// The games of the organisation's current season; without one, the seasons. popOnBack: back
// closes the list (opened from the home screen) instead of showing the seasons.
void openCurrentSeasonGames(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                            QString organizationId, std::optional<QString> memberId, bool popOnBack);
// The games of a season the caller resolved, back returning to the caller; without a season, the
// seasons.
void openSeasonGames(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                     QString organizationId, std::optional<QString> memberId, std::optional<GameSeason> season);

// The drawer's game overview: with autoRedirect, the games of season (its back shows the seasons)
// or, without one, of the current season; otherwise the seasons.
void openGameOverview(AppServices &services, BackendServices &backend, HomeNavigation &home, QWidget *from,
                      QString organizationId, std::optional<QString> memberId, bool autoRedirect,
                      std::optional<GameSeason> season);

// The competitions of an organisation (the settings' Competitions tile); with a drawer, its header
// opens it for the member, marked on the club settings.
QWidget *competitionsScreen(AppServices &services, BackendServices &backend, QString organizationId,
                            std::optional<QString> memberId = std::nullopt,
                            std::optional<home::AppMenuDrawerContext> drawer = std::nullopt);

} // namespace planning_wiring
} // namespace quorvel
