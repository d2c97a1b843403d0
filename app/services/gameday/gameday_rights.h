#pragma once

#include "models/invitation.h"
#include "services/permissions/game_subject.h"

#include <QStringList>

#include <optional>

namespace quorvel {

// The game-day rights that a member's role keys give, each also given by the administrator right.
struct GameDayRoleAccess {
    bool administrator = false;
    bool anyGameDayAccess = false;
    bool gameTimeControl = false;
    bool logEvents = false;
    bool readTasks = false;
    bool makeTasks = false;
    bool editTasks = false;
    bool assignTasks = false;
    bool readProtocol = false;
    bool editProtocol = false;
    bool chat = false;
    bool viewStadium = false;
    bool editStadium = false;
};

GameDayRoleAccess resolveGameDayRoleAccess(const QStringList &keys);

// The right flags of one game-day screen. Each flag that offers a write or a read of the backend is
// the rulebook's answer for that action, so the screen offers what the backend takes.
struct GameDayRights {
    bool canControlGame = false;
    // Protocol entries (a guest's "protocol_edit" adds entries) ...
    bool canLogEvents = false;
    // ... and goals, which change the score.
    bool canLogGoals = false;
    bool canClearProtocol = false;
    bool canCorrectScore = false;
    bool canViewProtocol = false;
    bool canChat = false;
    bool canViewStadium = false;
    bool canCheckInPositions = false;
    bool canViewTodos = false;
    bool canCreateTodos = false;
    bool canEditTodos = false;
    bool canToggleTodos = false;
    bool canAssignTodos = false;
    bool isAdmin = false;
    bool guestChat = false;
    bool guestStadiumView = false;
    bool hasPersonalTodos = false;
    bool hasAccess = false;

    bool anyTaskRight() const { return canViewTodos || canCreateTodos || canEditTodos; }
    bool operator==(const GameDayRights &) const = default;
};

// The flags from the member's keys and the guest map of the game (a missing key or map counts as
// false); personal task access and the access itself are filled in by completeGameDayAccess.
GameDayRights computeGameDayRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest);
// Sets personal task access (only for a member without any task right) and the access: the
// role's game-day access, any granted guest key, or personal task access.
void completeGameDayAccess(GameDayRights &rights, const GameDayRoleAccess &role,
                           const std::optional<GuestPermissions> &guest, bool hasPersonalTask);

// ---- definitions ----

inline GameDayRoleAccess resolveGameDayRoleAccess(const QStringList &keys) {
    QSet<QString> set;
    for (const QString &key : keys) {
        set.insert(key.trimmed());
    }
    const auto has = [&](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (set.contains(QLatin1String(name))) {
                return true;
            }
        }
        return false;
    };
    GameDayRoleAccess a;
    a.administrator = has({"admin", "org_admin"});
    const bool admin = a.administrator;
    bool anyGameday = has({"can_access_gameday"});
    for (const QString &key : set) {
        anyGameday = anyGameday || key.startsWith(QLatin1String("gameday_"));
    }
    a.anyGameDayAccess = admin || anyGameday;
    a.gameTimeControl = admin || has({"gameday_settings", "can_configure_gametime"});
    a.logEvents = admin || has({"can_log_events", "gameday_protocol_edit"});
    a.readTasks = admin || has({"can_read_todo", "gameday_todos"});
    a.makeTasks = admin || has({"can_make_todo", "gameday_todos"});
    a.editTasks = admin || has({"can_edit_todo", "gameday_todos"});
    a.assignTasks = admin || has({"game_assign_todos"});
    a.readProtocol = admin || has({"can_read_protocol", "gameday_protocol_view"});
    a.editProtocol = admin || has({"can_edit_protocol", "gameday_protocol_edit"});
    a.chat = admin || has({"gameday_chat"});
    a.viewStadium = admin || has({"gameday_stadium_view", "gameday_stadium_editor"});
    a.editStadium = admin || has({"gameday_stadium_editor", "stadium_manage"});
    return a;
}

inline GameDayRights computeGameDayRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest) {
    const GameDayRoleAccess role = resolveGameDayRoleAccess(roleKeys);
    const rights::Subject subject = rights::gameSubject(roleKeys, guest);
    const auto may = [&](const char *action) { return rights::allows(QLatin1String(action), subject); };
    const auto g = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            if (subject.guestKeys.contains(QLatin1String(key))) {
                return true;
            }
        }
        return false;
    };
    GameDayRights r;
    r.canControlGame = may("setGameTimeSetup");
    r.canLogEvents = may("createGameLog");
    r.canLogGoals = may("applyGoalMutation");
    r.canClearProtocol = may("clearGameLogs");
    r.canCorrectScore = may("applyScoreCorrection");
    r.canViewProtocol = may("read:protocol");
    r.canChat = may("createGameChatMessage");
    // Seeing the stadium map writes nothing and reads no game row: the screen's own rule.
    r.canViewStadium = role.viewStadium || g({"stadium_view", "stadium_edit"});
    r.canCheckInPositions = may("togglePositionCheckin");
    r.canViewTodos = may("read:tasks");
    r.canCreateTodos = may("upsertGameTodo");
    r.canEditTodos = may("deleteGameTodo");
    r.canToggleTodos = r.canCreateTodos;
    r.canAssignTodos = role.assignTasks && r.canCreateTodos;
    r.isAdmin = role.administrator;
    r.guestChat = g({"chat"});
    r.guestStadiumView = g({"stadium_view", "stadium_edit"});
    return r;
}

inline void completeGameDayAccess(GameDayRights &rights, const GameDayRoleAccess &role,
                                  const std::optional<GuestPermissions> &guest, bool hasPersonalTask) {
    rights.hasPersonalTodos = !rights.anyTaskRight() && hasPersonalTask;
    bool anyGuestKey = false;
    if (guest) {
        for (auto it = guest->cbegin(); it != guest->cend(); ++it) {
            anyGuestKey = anyGuestKey || it.value();
        }
    }
    rights.hasAccess = role.anyGameDayAccess || anyGuestKey || rights.hasPersonalTodos;
}

} // namespace quorvel
