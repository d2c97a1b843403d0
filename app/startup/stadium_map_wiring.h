#pragma once

#include "models/game.h"
#include "screens/stadium/stadium_map_environment.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class AppServices;
class BackendServices;

// The stadium map screens over the composition root, under the session they were opened in.
// openPosition: the position editor of the embedding stadium screen (home map only).
std::shared_ptr<stadium::StadiumMapEnvironment>
makeStadiumMapEnvironment(AppServices &services, BackendServices &backend, stadium::PositionEditorOpener openPosition);

// The home map's editor for the stadium screen's map tab.
QWidget *makeHomeStadiumMapEditor(AppServices &services, BackendServices &backend, QString organizationId,
                                  std::vector<StadiumLocation> positions, stadium::PositionEditorOpener openPosition);

// The away map's editor of one game for the workspace's away-stadium tab.
QWidget *makeAwayStadiumMapEditor(AppServices &services, BackendServices &backend, const Game &game,
                                  std::function<void()> openStadiumPositions, QWidget *parent);

} // namespace quorvel
