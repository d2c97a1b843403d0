#pragma once

#include "services/permissions/permission_policy.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

// The match-day rights of one member at once, from the effective set (older and newer keys both
// count; the markers "admin" and "org_admin" grant every field).
struct GameDayPermissionAccess {
    bool isAdmin = false;
    bool hasGameDayAccess = false;
    bool canControlGameTime = false;
    bool canLogEvents = false;
    bool canReadTodos = false;
    bool canCreateTodos = false;
    bool canEditTodos = false;
    bool canAssignTodos = false;
    bool canReadProtocol = false;
    bool canEditProtocol = false;
    bool canUseChat = false;
    bool canViewStadium = false;
    bool canEditStadium = false;

    bool operator==(const GameDayPermissionAccess &) const = default;
};

GameDayPermissionAccess resolveGameDayPermissionAccess(const PermissionSet &permissions);

// Whether the member may run the match clock and phases; a guest's "game_control" counts too.
bool hasGameTimeControlPermission(const PermissionSet &permissions, bool guestGameControl = false);

// Right before acting on the clock: true at once when the caller already has control; otherwise
// a fresh load of the member's set decides, and only then the guest's "game_control" of the game.
// Failures of the loaders reach the caller.
QCoro::Task<bool> confirmGameTimeControlAccess(bool currentAccess, std::function<QCoro::Task<bool>()> guestGameControl,
                                               std::function<QCoro::Task<PermissionSet>()> permissions);

class EffectivePermissionService;
class GameGuestPermissionService;

// The same over the application's services: a fresh load of the member's set, then the guest's
// "game_control" of the game (false without a guest map).
QCoro::Task<bool> confirmGameTimeControlAccess(bool currentAccess, EffectivePermissionService &permissions,
                                               GameGuestPermissionService &guests, QString memberId, QString gameId);

} // namespace quorvel
