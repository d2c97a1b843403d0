/*
 * Reads and clears the tasks, deployed units and check-in data that belong to one game. Rows
 * arrive as JSON, are checked to be a list, turned into model objects and sorted here rather than
 * left in the backend's order. Units take a further step: layout positions are merged in, and the
 * finished list is stored in the preferences to be served when a later read fails. Deletes and
 * resets query the affected rows again afterwards, and a row that is left turns a seemingly
 * successful call into an error.
 */
#include "services/supabase/game_task_operations.h"

#include "platform/preferences_store.h"
#include "services/supabase/postgrest_answer.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

const QString kTodoTable = QStringLiteral("game_todos");
const QString kGameUnitTable = QStringLiteral("game_units");
const QString kLayouts = QStringLiteral("game_unit_layouts");
const QString kCheckinTable = QStringLiteral("position_checkins");
const QString kCheckinLogTable = QStringLiteral("position_checkin_logs");
// Rows deleted on the backend stay as tombstones for the mirror; reads skip them.
const QString kTaskTombstone = QStringLiteral("sync_deleted_at");

Json taskRowsOf(const Json &data) {
    return requireRowList(data, QStringLiteral("game task rows"));
}

// The check-in log rows a clear is about: the game's, and with a cut-off those that occurred by then.
supabase::PostgrestQuery clearedLogs(supabase::PostgrestQuery query, const std::optional<QString> &clearedBefore) {
    // The bound is inclusive: with a cut-off of 18:00 an entry from 18:00 is covered and one from
    // 18:05 is not. The delete and both probes take their filter from here, so the read-back does
    // not count entries that the delete left alone on purpose.
    if (clearedBefore) {
        query.lte(QStringLiteral("occurred_at"), *clearedBefore);
    }
    return query;
}

QCoro::Task<bool> anyClearedLogLeft(supabase::PostgrestClient rest, QString gameId,
                                    std::optional<QString> clearedBefore) {
    auto probe = clearedLogs(liveRowIds(rest, kCheckinLogTable, QStringLiteral("game_id"), gameId), clearedBefore);
    auto reading = answerOf(probe);
    const Json answer = co_await reading;
    co_return !taskRowsOf(answer).empty();
}

// Collects ids for an "in" filter. Text ids are taken as they are and other types are written out
// as JSON, so the number 42 becomes "42"; rows with a missing, null or empty id are dropped.
QStringList taskIdsOf(const Json &rows) {
    QStringList ids;
    for (const auto &row : rows) {
        if (row.is_object() && row.contains("id") && !row["id"].is_null()) {
            const QString id = row["id"].is_string() ? QString::fromStdString(row["id"].get<std::string>())
                                                     : QString::fromStdString(row["id"].dump());
            if (!id.isEmpty()) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

QString unitName(const GameUnit &unit) {
    return unit.unit ? unit.unit->name.toLower() : QString();
}

// Fractions are cut toward zero, so 3.0 and 3.7 both give 3. Text such as "3", null and non-finite
// numbers give no position, and the caller then skips that layout row.
std::optional<qint64> layoutPosition(const Json &value) {
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (std::isfinite(number)) {
            return static_cast<qint64>(std::trunc(number));
        }
    }
    return std::nullopt;
}

} // namespace

GameTaskOperations::GameTaskOperations(SupabaseService &gateway, PreferencesStore &prefs)
    : _gateway(gateway), _prefs(prefs) {}

void GameTaskOperations::sortGameTodos(QList<GameTodo> &todos) {
    QList<GameTodo> open;
    QList<GameTodo> done;
    // Splitting first keeps the text comparison from moving a finished task ahead of an open one:
    // open "water" and "Balls" with a done "Armbands" come out as Balls, water, Armbands.
    for (const auto &todo : todos) {
        (todo.done ? done : open).push_back(todo);
    }
    const auto byText = [](const GameTodo &a, const GameTodo &b) { return a.text.toLower() < b.text.toLower(); };
    std::stable_sort(open.begin(), open.end(), byText);
    std::stable_sort(done.begin(), done.end(), byText);
    todos = open + done;
}

void GameTaskOperations::sortAssignees(QList<GameTodoAssignee> &assignees) {
    std::stable_sort(assignees.begin(), assignees.end(), [](const GameTodoAssignee &a, const GameTodoAssignee &b) {
        const QString left = a.fullName().toLower();
        const QString right = b.fullName().toLower();
        if (left != right) {
            return left < right;
        }
        // Decides only between names that are equal ignoring case: "Anna Berg" with number 7 comes
        // after "anna berg" with number 3.
        return a.memberNumber < b.memberNumber;
    });
}

void GameTaskOperations::sortGameUnits(QList<GameUnit> &units) {
    std::stable_sort(units.begin(), units.end(), [](const GameUnit &a, const GameUnit &b) {
        // Two equal positions are a tie and keep their incoming order; the name is not consulted
        // for them.
        if (a.position && b.position) {
            return *a.position < *b.position;
        }
        if (a.position || b.position) {
            // Exactly one side has a position here, so the answer puts that side first whichever
            // way round the two are compared, as a sort requires.
            return a.position.has_value();
        }
        const QString left = unitName(a);
        const QString right = unitName(b);
        if (left != right) {
            return left < right;
        }
        return a.createdAt < b.createdAt;
    });
}

QCoro::Task<QList<GameTodo>> GameTaskOperations::getGameTodos(QString gameId) {
    auto query = liveRowsWhere(_gateway.rest(), kTodoTable, QStringLiteral("*"), QStringLiteral("game_id"), gameId)
                     .order(QStringLiteral("done"))
                     .order(QStringLiteral("text"));
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    QList<GameTodo> todos;
    for (const auto &row : taskRowsOf(rows)) {
        todos.push_back(GameTodo::fromJson(row));
    }
    // This decides the final order. The order requested from the backend shows through only
    // between tasks with the same state and the same text ignoring case.
    sortGameTodos(todos);
    co_return todos;
}

QCoro::Task<QList<GameTodoAssignee>> GameTaskOperations::getGameTodoAssignees(QString gameId) {
    Json params = Json::object();
    params["p_game_id"] = gameId;
    auto query = _gateway.client().rpc(QStringLiteral("get_game_todo_assignees"), params);
    auto calling = answerOf(query);
    const Json rows = co_await calling;
    // Looping over a null answer would simply yield no rows and look like a game without
    // assignees, so anything but a list is an error.
    if (!rows.is_array()) {
        throw JsonTypeError(
            QStringLiteral("get_game_todo_assignees did not answer a list but %1").arg(json::kindName(rows)));
    }
    QList<GameTodoAssignee> assignees;
    for (const auto &row : rows) {
        assignees.push_back(GameTodoAssignee::fromJson(row));
    }
    sortAssignees(assignees);
    co_return assignees;
}

QCoro::Task<void> GameTaskOperations::deleteGameTodo(QString todoId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    auto deleting = rowSurvivesDelete(rest, kTodoTable, QStringLiteral("id"), todoId, QStringLiteral("game task rows"),
                                      {rest.from(kTodoTable).delete_().eq(QStringLiteral("id"), todoId)});
    if (co_await deleting) {
        throwMutationVerificationFailure(QStringLiteral("Delete game todo"), todoId);
    }
    // Comes after the survival check, so the audit trail does not report a deletion that left the
    // task in place.
    _gateway.logAuditAsync(QStringLiteral("todo_deleted"), QStringLiteral("todo"), todoId, QStringLiteral("game_todo"));
}

QCoro::Task<void> GameTaskOperations::clearGameTodos(QString gameId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    // The ids are noted before the delete because the read-back asks for just these rows. If 4 and
    // 5 were there and another device adds 6 meanwhile, 6 does not make the clear look failed.
    auto before = liveRowIds(rest, kTodoTable, QStringLiteral("game_id"), gameId);
    auto readingBefore = answerOf(before);
    const Json answer3 = co_await readingBefore;
    const Json existing = taskRowsOf(answer3);

    auto removal = rest.from(kTodoTable).delete_().eq(QStringLiteral("game_id"), gameId);
    auto removing = answerOf(removal);
    co_await removing;

    const QStringList ids = taskIdsOf(existing);
    // With no ids noted there is nothing to verify, though the delete has been sent all the same.
    // In the query below, a row that carries the tombstone counts as deleted.
    if (!ids.isEmpty()) {
        auto after = rest.from(kTodoTable)
                         .select(QStringLiteral("id"))
                         .in(QStringLiteral("id"), ids)
                         .is(kTaskTombstone, nullptr);
        auto readingAfter = answerOf(after);
        const Json answer4 = co_await readingAfter;
        if (!taskRowsOf(answer4).empty()) {
            throwMutationVerificationFailure(QStringLiteral("Clear game todos"), gameId);
        }
    }
}

// Combines two reads: the layout gives positions by unit id, the unit rows give the rest. A unit
// that the layout does not place keeps whatever position its own row produced, and a layout entry
// for a unit that is not among the rows has no effect.
QCoro::Task<QList<GameUnit>> GameTaskOperations::readGameUnits(QString gameId) {
    auto rest = _gateway.rest();
    auto layoutQuery =
        liveRowsWhere(rest, kLayouts, QStringLiteral("unit_id,position"), QStringLiteral("game_id"), gameId);
    auto readingLayout = answerOf(layoutQuery);
    const Json answer5 = co_await readingLayout;
    const Json layoutRows = taskRowsOf(answer5);
    QHash<QString, qint64> positions;
    for (const auto &row : layoutRows) {
        if (!row.is_object() || !row.contains("unit_id") || !row["unit_id"].is_string()) {
            continue;
        }
        const auto position = row.contains("position") ? layoutPosition(row["position"]) : std::nullopt;
        if (!position) {
            continue;
        }
        positions.insert(QString::fromStdString(row["unit_id"].get<std::string>()), *position); // last row wins
    }

    auto unitQuery =
        liveRowsWhere(rest, kGameUnitTable, QStringLiteral("*, units(*)"), QStringLiteral("game_id"), gameId);
    auto readingUnits = answerOf(unitQuery);
    const Json answer6 = co_await readingUnits;
    const Json unitRows = taskRowsOf(answer6);
    QList<GameUnit> units;
    for (const auto &row : unitRows) {
        GameUnit unit = GameUnit::fromJson(row);
        const auto found = positions.constFind(unit.unitId);
        if (found != positions.constEnd()) {
            unit = unit.copyWith({.position = *found});
        }
        units.push_back(unit);
    }
    sortGameUnits(units);
    co_return units;
}

// The stored list is used only when the backend read throws. A successful but empty read is
// returned as empty and is also what gets stored, so units removed from the game do not come back
// offline.
QCoro::Task<QList<GameUnit>> GameTaskOperations::getGameUnits(QString gameId) {
    std::exception_ptr failure;
    try {
        auto reading = readGameUnits(gameId);
        QList<GameUnit> units = co_await reading;
        storeGameUnits(gameId, units);
        co_return units;
    } catch (...) {
        // Kept so that it can be rethrown unchanged when nothing is stored: the caller then sees
        // why the read failed instead of an empty list.
        failure = std::current_exception();
    }
    QList<GameUnit> cached = cachedGameUnits(gameId);
    if (cached.isEmpty()) {
        std::rethrow_exception(failure);
    }
    // A unit without a position counts as 999 and so follows those placed at 1 or 2. The sort is
    // stable, which leaves such units in their stored order.
    std::stable_sort(cached.begin(), cached.end(), [](const GameUnit &a, const GameUnit &b) {
        return a.position.value_or(999) < b.position.value_or(999);
    });
    appLog(QStringLiteral("[game_units] using cached game units for gameId=") + gameId + QStringLiteral(" count=") +
           QString::number(cached.size()));
    co_return cached;
}

QList<GameUnit> GameTaskOperations::cachedGameUnits(const QString &gameId) const {
    QList<GameUnit> units;
    try {
        const auto text = _prefs.getString(cachedGameUnitsKey(gameId));
        if (!text || text->isEmpty()) {
            return units;
        }
        const auto parsed = json::tryParse(text->toUtf8());
        if (!parsed || !parsed->is_array()) {
            return units;
        }
        for (const auto &row : *parsed) {
            units.push_back(GameUnit::fromJson(row));
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[game_units] cached game units unreadable for gameId=") + gameId + QStringLiteral(": ") +
               QString::fromUtf8(e.what()));
        // One unreadable row also discards the rows already converted, so the caller gets the
        // whole stored list or none of it.
        units.clear();
    }
    return units;
}

void GameTaskOperations::storeGameUnits(const QString &gameId, const QList<GameUnit> &units) {
    try {
        Json list = Json::array();
        for (const auto &unit : units) {
            Json row = unit.toJson();
            // The related record is added under the key that the backend's "units(*)" selection
            // uses, so GameUnit::fromJson meets the same shape in stored and in fetched rows.
            if (unit.unit) {
                row["units"] = unit.unit->toJson();
            }
            list.push_back(row);
        }
        _prefs.setString(cachedGameUnitsKey(gameId), json::dumpString(list));
    } catch (const std::exception &) {
        // The stored copy is a convenience; the read itself succeeded.
    }
}

// Works in two stages: the check-in rows stay but lose their state, then the log entries are
// removed. The second stage starts only once the first is verified, so a filtered update leaves
// the log as it was.
QCoro::Task<void> GameTaskOperations::resetPositionCheckinsForGame(QString gameId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    Json cleared = Json::object();
    cleared["checked_in"] = false;
    cleared["checked_in_at"] = nullptr;
    cleared["checked_out_at"] = nullptr;
    cleared["position_number"] = nullptr;
    auto update = rest.from(kCheckinTable).update(cleared).eq(QStringLiteral("game_id"), gameId);
    auto updating = answerOf(update);
    co_await updating;

    // One field still set is enough to fail the reset: a row with checked_in false but a
    // position_number left over is found here too.
    auto remaining = rest.from(kCheckinTable)
                         .select(QStringLiteral("id"))
                         .eq(QStringLiteral("game_id"), gameId)
                         .or_(QStringLiteral("checked_in.eq.true,checked_in_at.not.is.null,checked_out_at.not.is.null,"
                                             "position_number.not.is.null"));
    auto reading = answerOf(remaining);
    const Json answer7 = co_await reading;
    if (!taskRowsOf(answer7).empty()) {
        throwMutationVerificationFailure(QStringLiteral("Reset position check-ins"), gameId);
    }
    auto clearing = clearPositionCheckinLogsForGame(gameId, scope);
    co_await clearing;
}

QCoro::Task<void> GameTaskOperations::clearPositionCheckinLogsForGame(QString gameId, SessionScopePtr scope,
                                                                      std::optional<QString> clearedBefore) {
    auto rest = _gateway.rest(scope);
    // A removed entry stays as a tombstone, so the mirror learns of it; only live ones count, and
    // of those only the ones the clear is about.
    auto probingBefore = anyClearedLogLeft(rest, gameId, clearedBefore);
    // Having nothing to clear counts as success and sends no delete, so a repeated call ends here.
    if (!co_await probingBefore) {
        co_return;
    }
    auto removal =
        clearedLogs(rest.from(kCheckinLogTable).delete_().eq(QStringLiteral("game_id"), gameId), clearedBefore);
    auto removing = answerOf(removal);
    co_await removing;
    auto probingAfter = anyClearedLogLeft(rest, gameId, clearedBefore);
    if (co_await probingAfter) {
        throw AppException(QStringLiteral("Position check-in logs could not be deleted for game ") + gameId +
                           QStringLiteral(". Likely missing DELETE RLS policy on position_checkin_logs."));
    }
}

} // namespace quorvel
