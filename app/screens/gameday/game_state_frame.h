#pragma once

#include "services/gameday/game_session.h"
#include "utils/lifetime_guard.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

namespace quorvel {

// The frame that the game day's and the game workspace's states share around their own parts:
// the rights check, the guard against a transient empty read and the end of their work.

// What one rights check of a game screen does at each of its turns; the game day and the game
// workspace differ only here.
struct GameAccessCheckSteps {
    // The member whose rights are read; none ends the check through noMember.
    std::function<std::optional<QString>()> member;
    std::function<void()> noMember;
    // Whether the game's tasks are read too (the roles alone grant no task right).
    std::function<bool(const GameAccessRead &)> needsTasks;
    // The game lies outside the member's role scope: access goes at once.
    std::function<void()> outsideScope;
    // A completed read of the member's access.
    std::function<void(const QString &member, const GameAccessRead &read)> apply;
    // The check ended without a read to apply: the loading state ends.
    std::function<void()> endLoading;
};

// One rights check of a game screen, the frame both game screens share: one check at a time (the
// checking flag), the access read through the session, a closed screen's cancellation passed on
// and any other failure logged under the screen's tag, its loading state ended.
QCoro::Task<void> runGameAccessCheck(GameSession &session, LifetimeGuard &lifetime, bool &checking, QString logTag,
                                     GameAccessCheckSteps steps);

// The session's guard against one transient empty read; the access kept is logged under the
// screen's tag. True when the new access applies.
bool acceptGameAccess(GameSession &session, bool hadAccess, bool hasAccess, const QString &logTag,
                      const QString &memberId);

// Ends the session and the state's running work, which sees the screen as gone from then on;
// false when they had ended before.
bool endGameStateWork(GameSession &session, LifetimeGuard &lifetime);

} // namespace quorvel
