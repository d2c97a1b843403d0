/*
 * Turns a member's permission keys into answers for match day. One function fills a struct of
 * flags by looking keys up directly, while control of the game's time is also asked of the
 * rulebook's "setGameTimeSetup" action, so the two paths have to be changed separately. The
 * coroutines build on the rulebook path: they load the keys afresh, ask once without the guest
 * right, and ask again with it when the first answer is no.
 */
#include "services/permissions/gameday_permission_access.h"

#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/permissions/rulebook.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel {

namespace {

// One exact, case-sensitive match is enough. An empty set gives false.
bool holdsAny(const PermissionSet &permissions, std::initializer_list<const char *> keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const char *key) { return permissions.contains(QLatin1String(key)); });
}

} // namespace

GameDayPermissionAccess resolveGameDayPermissionAccess(const PermissionSet &permissions) {
    GameDayPermissionAccess access;
    access.isAdmin = holdsAny(permissions, {"admin", "org_admin"});
    // The values are matched to the struct's fields by position. A field added to the struct
    // without another true here would keep its default false for administrators.
    if (access.isAdmin) {
        return GameDayPermissionAccess{true, true, true, true, true, true, true, true, true, true, true, true, true};
    }
    // The prefix test lets any "gameday_" key open the area: "gameday_chat" alone gives access and
    // chat. "can_log_events" alone sets canLogEvents but leaves this flag false.
    access.hasGameDayAccess = std::any_of(permissions.begin(), permissions.end(), [](const QString &key) {
        return key == QLatin1String("can_access_gameday") || key.startsWith(QLatin1String("gameday_"));
    });
    access.canControlGameTime = holdsAny(permissions, {"gameday_settings", "can_configure_gametime"});
    access.canLogEvents = holdsAny(permissions, {"can_log_events", "gameday_protocol_edit"});
    access.canReadTodos = holdsAny(permissions, {"can_read_todo", "gameday_todos"});
    access.canCreateTodos = holdsAny(permissions, {"can_make_todo", "gameday_todos"});
    access.canEditTodos = holdsAny(permissions, {"can_edit_todo", "gameday_todos"});
    // "gameday_todos" covers reading, creating and editing, but not assigning.
    access.canAssignTodos = holdsAny(permissions, {"game_assign_todos"});
    access.canReadProtocol = holdsAny(permissions, {"can_read_protocol", "gameday_protocol_view"});
    access.canEditProtocol = holdsAny(permissions, {"can_edit_protocol", "gameday_protocol_edit"});
    access.canUseChat = holdsAny(permissions, {"gameday_chat"});
    access.canViewStadium = holdsAny(permissions, {"gameday_stadium_view", "gameday_stadium_editor"});
    access.canEditStadium = holdsAny(permissions, {"gameday_stadium_editor", "stadium_manage"});
    return access;
}

bool hasGameTimeControlPermission(const PermissionSet &permissions, bool guestGameControl) {
    // As the backend takes a change of the game's time: the rulebook's answer.
    rights::Subject subject;
    subject.keys = permissions;
    // Membership is read from the keys before the guest right is added, so someone with an empty
    // set and "game_control" is asked about as a guest and not as a member.
    subject.member = !subject.keys.isEmpty();
    if (guestGameControl) {
        subject.guestKeys.insert(QStringLiteral("game_control"));
    }
    return rights::allows(QStringLiteral("setGameTimeSetup"), subject);
}

QCoro::Task<bool> confirmGameTimeControlAccess(bool currentAccess, std::function<QCoro::Task<bool>()> guestGameControl,
                                               std::function<QCoro::Task<PermissionSet>()> permissions) {
    if (currentAccess) {
        co_return true;
    }
    auto loading = permissions();
    const PermissionSet set = co_await loading;
    if (hasGameTimeControlPermission(set)) {
        co_return true;
    }
    // The guest loader runs only after the member's own keys were not enough, and the set already
    // loaded is used again for the second question.
    auto asking = guestGameControl();
    const bool guest = co_await asking;
    co_return hasGameTimeControlPermission(set, guest);
}

QCoro::Task<bool> confirmGameTimeControlAccess(bool currentAccess, EffectivePermissionService &permissions,
                                               GameGuestPermissionService &guests, QString memberId, QString gameId) {
    // Both services are captured by reference and must outlive the returned task. The ids are
    // copied into the lambdas, so they stay valid while the loads are suspended.
    auto confirming = confirmGameTimeControlAccess(
        currentAccess,
        [&guests, memberId, gameId]() -> QCoro::Task<bool> {
            auto reading = guests.getGuestPermissions(memberId, gameId);
            const std::optional<GuestPermissionMap> map = co_await reading;
            co_return guestGrants(map, QStringLiteral("game_control"));
        },
        [&permissions, memberId]() -> QCoro::Task<PermissionSet> {
            auto loading = permissions.loadPermissionsForMember(memberId);
            const QStringList keys = co_await loading;
            co_return PermissionSet(keys.begin(), keys.end());
        });
    co_return co_await confirming;
}

} // namespace quorvel
