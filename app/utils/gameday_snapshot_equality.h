#pragma once

#include "models/game_todo.h"

#include <QList>

namespace quorvel {

// The comparisons the game-day screen uses to skip a rebuild when a refresh brought nothing new.
struct GameDaySnapshotEquality {
    // Position by position by the tasks' JSON forms: the same tasks in another order differ.
    static bool todos(const QList<GameTodo> &a, const QList<GameTodo> &b);
};

} // namespace quorvel
