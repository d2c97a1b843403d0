#pragma once

#include "models/game_todo.h"
#include "models/unit.h"
#include "services/supabase/supabase_service.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

namespace quorvel {

class PreferencesStore;

// The per-game side tables of the match day: tasks and their possible assignees, the units
// deployed in the game (ordered by the game's layout, with a stored copy for when the backend
// cannot be reached), and the reset of the stadium check-ins. Writes that the backend's
// row-level rules may filter silently are read back and reported.
class GameTaskOperations {
public:
    // prefs: where the game's units are kept for offline reads.
    GameTaskOperations(SupabaseService &gateway, PreferencesStore &prefs);

    // Open tasks first, then done ones, each by text ignoring case.
    QCoro::Task<QList<GameTodo>> getGameTodos(QString gameId);
    // By full name ignoring case, then by member number.
    QCoro::Task<QList<GameTodoAssignee>> getGameTodoAssignees(QString gameId);
    QCoro::Task<void> deleteGameTodo(QString todoId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> clearGameTodos(QString gameId, SessionScopePtr scope = nullptr);
    QCoro::Task<QList<GameUnit>> getGameUnits(QString gameId);
    QCoro::Task<void> resetPositionCheckinsForGame(QString gameId, SessionScopePtr scope = nullptr);
    // clearedBefore: only the entries that occurred by then (none: all of the game's).
    QCoro::Task<void> clearPositionCheckinLogsForGame(QString gameId, SessionScopePtr scope = nullptr,
                                                      std::optional<QString> clearedBefore = std::nullopt);

    static QString cachedGameUnitsKey(const QString &gameId) { return QStringLiteral("cached_game_units_") + gameId; }
    // Units with positions by position; then those without, by unit name ignoring case and by
    // creation time.
    static void sortGameUnits(QList<GameUnit> &units);
    static void sortGameTodos(QList<GameTodo> &todos);
    static void sortAssignees(QList<GameTodoAssignee> &assignees);

private:
    QCoro::Task<QList<GameUnit>> readGameUnits(QString gameId);
    QList<GameUnit> cachedGameUnits(const QString &gameId) const;
    void storeGameUnits(const QString &gameId, const QList<GameUnit> &units);

    SupabaseService &_gateway;
    PreferencesStore &_prefs;
};

} // namespace quorvel
