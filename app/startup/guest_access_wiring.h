#pragma once

#include "models/game.h"
#include "screens/planning/game_invite_codes_screen.h"

#include <QWidget>

namespace quorvel {

class AppServices;
class BackendServices;
class SignInWiring;

// The guest access page of game, owning its environment. openDrawer: the drawer of the page
// that opened it (none: no drawer button).
QWidget *makeGameInviteCodesScreen(AppServices &services, BackendServices &backend, SignInWiring &screens, Game game,
                                   GuestDrawerOpener openDrawer = {});

} // namespace quorvel
