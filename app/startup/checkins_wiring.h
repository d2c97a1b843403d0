#pragma once

#include "models/game.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class AppServices;
class BackendServices;

namespace checkins_wiring {

// Opens the stadium positions of an organisation over from for a member.
using StadiumSettingsOpener = std::function<QWidget *(QString organizationId, std::optional<QString> memberId)>;

// The check-ins screen of a game on the app's local copy, outbox, rights and live locations.
QWidget *makeGamePositionCheckinsScreen(AppServices &services, BackendServices &backend, const Game &game,
                                        std::optional<QString> memberId, bool openLocationTab,
                                        StadiumSettingsOpener openStadiumSettings);

// Pushes it over from.
void openGamePositionCheckins(AppServices &services, BackendServices &backend, QPointer<QWidget> from, const Game &game,
                              std::optional<QString> memberId, bool openLocationTab,
                              StadiumSettingsOpener openStadiumSettings);

} // namespace checkins_wiring

} // namespace quorvel
