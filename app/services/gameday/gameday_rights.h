#pragma once

#include "models/invitation.h"
#include "services/permissions/game_subject.h"

#include <QStringList>

#include <optional>

namespace quorvel {

// The right flags of one game-day screen. Each flag that offers a write or a read of the backend is
// the rulebook's answer for that action, so the screen offers what the backend takes.
struct GameDayRights {
    bool canControlGame = false;
    // Concluding and the check-in code change the games row.
    bool canEditGameData = false;
    // Protocol entries (createGameLog; a guest writes its own) ...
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
// false); personal task access is added by completeGameDayAccess.
GameDayRights computeGameDayRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest);
// Sets personal task access (only for a member without any task right), which alone also opens
// the game day.
void completeGameDayAccess(GameDayRights &rights, bool hasPersonalTask);

// ---- definitions ----

inline GameDayRights computeGameDayRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest) {
    const rights::Subject subject = rights::gameSubject(roleKeys, guest);
    const rights::Subject asGuest = rights::guestPart(subject);
    const auto may = [&](const char *action) { return rights::allows(QLatin1String(action), subject); };
    GameDayRights r;
    r.canControlGame = may("setGameTimeSetup");
    r.canEditGameData = may("updateGame");
    r.canLogEvents = may("createGameLog");
    r.canLogGoals = may("applyGoalMutation");
    r.canClearProtocol = may("clearGameLogs");
    r.canCorrectScore = may("applyScoreCorrection");
    r.canViewProtocol = may("read:protocol");
    r.canChat = may("createGameChatMessage");
    r.canViewStadium = may("read:stadium_map");
    r.canCheckInPositions = may("togglePositionCheckin");
    r.canViewTodos = may("read:tasks");
    r.canCreateTodos = may("upsertGameTodo");
    r.canEditTodos = may("deleteGameTodo");
    r.canToggleTodos = r.canCreateTodos;
    r.canAssignTodos = may("write:game_todo_assignee") && r.canCreateTodos;
    r.isAdmin = rights::holdsEveryRight(subject);
    r.guestChat = rights::allows(QStringLiteral("createGameChatMessage"), asGuest);
    r.guestStadiumView = rights::allows(QStringLiteral("read:stadium_map"), asGuest);
    r.hasAccess = may("read:gameday");
    return r;
}

inline void completeGameDayAccess(GameDayRights &rights, bool hasPersonalTask) {
    rights.hasPersonalTodos = !rights.anyTaskRight() && hasPersonalTask;
    rights.hasAccess = rights.hasAccess || rights.hasPersonalTodos;
}

} // namespace quorvel
