/*
 * Reads and changes the protocol entries of a game in the table "game_logs" through the gateway's
 * REST client. A new entry gets its game time computed from the game's state, is inserted, and is
 * built again from the row the backend returns. Creating, updating, deleting and clearing start an
 * audit record, and do so after the backend has answered. Methods that change entries pass their
 * session scope on to the gateway, while the recalculation of game times runs without one.
 * Notifying others about an entry is a separate call that creation does not make.
 */
#include "services/supabase/game_log_operations.h"
#include "services/supabase/postgrest_answer.h"

#include "models/game_time_calculator.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QUuid>

namespace quorvel {

namespace {

// Written by updateGameLog and used as the filter in recalculateSteps. It has to stay equal to the
// text the model stores for GameTimeSource::automatic, or the recalculation would pass over newly
// created entries.
const QString kAutomatic = QStringLiteral("automatic");

// Used for log lines: a missing value reads "null", while an empty string stays empty, so the two
// can be told apart in the log.
QString orNull(const std::optional<QString> &value) {
    return value ? *value : QStringLiteral("null");
}

// A missing key, a JSON null and a value of another type all give nullopt. The contains test has
// to come before row[key], because indexing a const JSON object with an absent key is undefined.
std::optional<QString> stringField(const Json &row, const char *key) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(row[key].get<std::string>());
}

// A number stored as a float, such as 90.0, does not count as an integer and gives nullopt.
// recalculateSteps then sees it as different from a computed 90 and writes the row again.
std::optional<qint64> intField(const Json &row, const char *key) {
    if (!row.is_object() || !row.contains(key) || !row[key].is_number_integer()) {
        return std::nullopt;
    }
    return row[key].get<qint64>();
}

} // namespace

// The notifier may be null, in which case notifyProtocolEntrySteps returns without doing anything.
// A null clock is replaced by the system clock.
GameLogOperations::GameLogOperations(SupabaseService &gateway, GameOperations &games, ProtocolEntryNotifier *notifier,
                                     Clock *clock)
    : _gateway(gateway), _games(games), _notifier(notifier), _clock(clock ? clock : &Clock::system()) {}

// Conversion to models happens row by row after the query. An exception from the query or from a
// row's conversion reaches the caller, who then gets no partial list.
QCoro::Task<std::vector<GameLog>> GameLogOperations::getGameLogs(QString gameId) {
    auto query = liveRows(_gateway.rest(), QStringLiteral("game_logs"))
                     .eq(QStringLiteral("game_id"), gameId)
                     .is(QStringLiteral("deleted_at"), nullptr)
                     .order(QStringLiteral("occurred_at"), true);
    const auto response = co_await query.execute();
    std::vector<GameLog> logs;
    for (const auto &row : response.data) {
        logs.push_back(GameLog::fromJson(row));
    }
    co_return logs;
}

// Sets no filter on deleted_at, so entries marked as deleted are returned too and a caller can
// notice the deletion. The bound is inclusive: a row stamped exactly at since comes back again, so
// callers must cope with rows they already have. Ordering by id as well keeps rows with equal
// stamps in a stable order.
QCoro::Task<std::vector<Json>> GameLogOperations::getGameLogRowsChangedSince(QString gameId, Timestamp since) {
    auto query = _gateway.rest()
                     .from(QStringLiteral("game_logs"))
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("game_id"), gameId)
                     .gte(QStringLiteral("sync_updated_at"), since.toUtc().toIso8601())
                     .order(QStringLiteral("sync_updated_at"), true)
                     .order(QStringLiteral("id"), true);
    const auto response = co_await query.execute();
    std::vector<Json> rows;
    if (response.data.is_array()) {
        rows.assign(response.data.begin(), response.data.end());
    }
    co_return rows;
}

// Fetches just the id column, as the answer depends on whether a row came back and not on its
// content. A failed request throws and is not reported as false.
QCoro::Task<bool> GameLogOperations::gameLogExists(QString logId) {
    auto query = liveRows(_gateway.rest(), QStringLiteral("game_logs"), QStringLiteral("id")).eq("id", logId);
    const auto response = co_await query.execute();
    co_return response.data.is_array() && !response.data.empty();
}

// The returned function holds a plain pointer to this object, so it must not be called once the
// object is gone.
std::function<QCoro::Task<bool>(QString)> GameLogOperations::gameLogExistsFunction() {
    return [this](QString logId) { return gameLogExists(logId); };
}

// The fallback is used when loading the game or calculating throws, not when the calculation
// yields no time. With fallback 300, a failed getGame gives 300, but a calculator result of
// nullopt gives nullopt.
QCoro::Task<std::optional<qint64>> GameLogOperations::calculateGameTimeSecondsForLog(std::optional<qint64> fallback,
                                                                                     QString gameId, Timestamp at) {
    std::optional<qint64> result;
    try {
        auto reading = _games.getGame(gameId);
        const Game game = co_await reading;
        result = GameTimeCalculator::calculate(game, at);
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Failed to calculate game time for log: ") +
               errorText(std::current_exception()));
        co_return fallback;
    }
    co_return result;
}

// Works on a copy and overrides the draft's game time and source. A time the draft brought along
// therefore reaches the row only if the caller passes it in as gameTimeSeconds, as happens through
// the fallback.
Json GameLogOperations::createGameLogRow(const GameLog &draft, std::optional<qint64> gameTimeSeconds) {
    GameLog sent = draft;
    sent.occurredAt = draft.occurredAt.toUtc();
    sent.gameTimeSeconds = gameTimeSeconds;
    sent.gameTimeSource = GameTimeSource::automatic;
    Json row = sent.toJson();
    // The backend stamps the creation; a clip attaches later through its own upload.
    row.erase("created_at");
    row.erase("audio_path");
    return row;
}

QCoro::Task<GameLog> GameLogOperations::createGameLog(GameLog draft, SessionScopePtr scope) {
    // The id is fixed before the insert, so the payload logged on failure names the entry that was
    // attempted. A draft that already has an id keeps it.
    if (draft.id.isEmpty()) {
        draft.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    auto computing = calculateGameTimeSecondsForLog(draft.gameTimeSeconds, draft.gameId, draft.occurredAt);
    const std::optional<qint64> gameTime = co_await computing;
    const Json row = createGameLogRow(draft, gameTime);
    // Holds the exception beyond the handler, so that the details can be logged first and the same
    // exception rethrown at the end. Callers can still catch it by its original type.
    std::exception_ptr failure;
    try {
        auto inserting = insertGameLog(draft, row, scope);
        GameLog log = co_await inserting;
        co_return log;
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[SupabaseService][createGameLog][ERROR] auth.uid=") + orNull(_gateway.currentAuthUserId()) +
           QStringLiteral(" auth.email=") + orNull(_gateway.currentAuthUserEmail()) + QStringLiteral(" gameId=") +
           draft.gameId + QStringLiteral(" memberId=") + orNull(draft.memberId) + QStringLiteral(" unitId=") +
           orNull(draft.unitId) + QStringLiteral(" eventType=") + draft.eventType);
    appLog(QStringLiteral("[SupabaseService][createGameLog][ERROR] payload=") + json::dumpString(row));
    appLog(QStringLiteral("[SupabaseService][createGameLog][ERROR] exception=") + errorText(failure));
    appLog(QStringLiteral("[SupabaseService][createGameLog][STACK] ") +
           QStringLiteral("(no stack trace; the exception above is passed on unchanged)"));
    std::rethrow_exception(failure);
}

// Success requires a row in the answer; anything but an object throws before an audit record is
// started. The returned entry comes from that row and not from the draft, so it carries the values
// the backend filled in.
QCoro::Task<GameLog> GameLogOperations::insertGameLog(GameLog draft, Json row, SessionScopePtr scope) {
    auto query = _gateway.rest(scope).from(QStringLiteral("game_logs")).insert(row).select().maybeSingle();
    const auto response = co_await query.execute();
    if (!response.data.is_object()) {
        appLog(QStringLiteral("[SupabaseService][createGameLog] null response. payload=") + json::dumpString(row));
        throw AppException(QStringLiteral("Failed to create GameLog"));
    }
    GameLog log = GameLog::fromJson(response.data);
    // Started without being awaited, so the caller gets the entry without waiting for the audit.
    // The id is the stored one, while member, game and event type come from the draft.
    _gateway.logAuditAsync(QStringLiteral("game_log_created"), QStringLiteral("protocol"), log.id,
                           QStringLiteral("game_log"), std::nullopt, draft.memberId,
                           Json{{"game_id", draft.gameId}, {"event_type", draft.eventType}});
    co_return log;
}

// A failed notification ends in the log and does not fail the caller, with one exception: an
// interrupted session mutation is passed on, so the caller learns that its work was cut off.
QCoro::Task<void> GameLogOperations::notifyProtocolEntryCreated(GameLog entry, SessionScopePtr scope) {
    try {
        auto steps = notifyProtocolEntrySteps(std::move(entry), std::move(scope));
        co_await steps;
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Protocol notification failed: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameLogOperations::notifyProtocolEntrySteps(GameLog entry, SessionScopePtr scope) {
    // Checked before any query, so entries of type "game_event" cost no request. updateGameLog
    // gives this type to entries whose unit is removed.
    if (entry.eventType == QLatin1String("game_event") || !_notifier) {
        co_return;
    }
    auto gameQuery =
        liveRow(_gateway.rest(scope), QStringLiteral("games"), QStringLiteral("organization_id, home_team, guest_team"),
                QStringLiteral("id"), entry.gameId);
    const auto gameResponse = co_await gameQuery.execute();
    // Without a game row there is neither a name nor an organization to report, so no notification
    // is sent and no error raised.
    if (!gameResponse.data.is_object()) {
        co_return;
    }
    // Stays empty when the entry has no unit, the unit is not found or its name is not text. The
    // notification is still sent in these cases.
    std::optional<QString> unitName;
    if (entry.unitId && !entry.unitId->isEmpty()) {
        auto unitQuery = liveRow(_gateway.rest(scope), QStringLiteral("units"), QStringLiteral("name"),
                                 QStringLiteral("id"), *entry.unitId);
        const auto unitResponse = co_await unitQuery.execute();
        unitName = stringField(unitResponse.data, "name");
    }
    // Refers into gameResponse, which lives in the coroutine frame and so outlasts the await
    // below. A missing team leaves its side blank: home "A" without a guest gives "A vs" after
    // trimming.
    const Json &game = gameResponse.data;
    const QString gameName = (stringField(game, "home_team").value_or(QString()) + QStringLiteral(" vs ") +
                              stringField(game, "guest_team").value_or(QString()))
                                 .trimmed();
    auto notifying = _notifier->notifyProtocolEntry(
        entry.memberId.value_or(QString()), entry.id, entry.eventType, entry.gameId, gameName,
        stringField(game, "organization_id").value_or(QString()), unitName, scope);
    co_await notifying;
}

// Throws when no row is found, so callers such as updateGameLog need no check of their own for a
// missing entry.
QCoro::Task<GameLog> GameLogOperations::getGameLog(QString logId) {
    auto query =
        liveRow(_gateway.rest(), QStringLiteral("game_logs"), QStringLiteral("*"), QStringLiteral("id"), logId);
    const auto response = co_await query.execute();
    if (!response.data.is_object()) {
        throw AppException(QStringLiteral("GameLog with id ") + logId + QStringLiteral(" not found"));
    }
    co_return GameLog::fromJson(response.data);
}

// Collects the changed columns first and sends them in one update. An absent message or time means
// "leave as is"; unit and member need their own update flags, because an absent or empty id there
// means "clear the column".
QCoro::Task<GameLog> GameLogOperations::updateGameLog(QString logId, UpdateGameLogArgs args, SessionScopePtr scope) {
    Json changes = Json::object();
    if (args.message) {
        changes["message"] = *args.message;
    }
    // The stored entry is read for its game id and its previous time. If the new time is the same
    // moment, for example 12:00+02:00 against 10:00Z, occurred_at is written but the game time and
    // its source stay untouched.
    if (args.occurredAt) {
        auto reading = getGameLog(logId);
        const GameLog current = co_await reading;
        changes["occurred_at"] = args.occurredAt->toUtc().toIso8601();
        if (!current.occurredAt.isAtSameMomentAs(*args.occurredAt)) {
            // args.gameTimeSeconds serves as the fallback for a failed calculation and is used
            // nowhere else, so passing it without a changed occurredAt has no effect.
            auto computing = calculateGameTimeSecondsForLog(args.gameTimeSeconds, current.gameId, *args.occurredAt);
            const std::optional<qint64> gameTime = co_await computing;
            changes["game_time_seconds"] = gameTime;
            changes["game_time_source"] = kAutomatic;
        }
    }
    // Unit and event type change together: clearing the unit turns the entry into a "game_event",
    // setting one makes it a "unit_log". Writing one without the other would leave the row
    // contradicting itself.
    if (args.updateUnit) {
        const bool noUnit = !args.unitId || args.unitId->isEmpty();
        changes["unit_id"] = noUnit ? Json(nullptr) : Json(*args.unitId);
        changes["event_type"] = noUnit ? QStringLiteral("game_event") : QStringLiteral("unit_log");
    }
    if (args.updateMember) {
        const bool noMember = !args.memberId || args.memberId->isEmpty();
        changes["member_id"] = noMember ? Json(nullptr) : Json(*args.memberId);
    }
    // With nothing to change, no update is sent and no audit record started; the caller gets the
    // entry as stored, or the exception of getGameLog if it is not found.
    if (changes.empty()) {
        auto reading = getGameLog(logId);
        co_return co_await reading;
    }
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("game_logs"))
                     .update(changes)
                     .eq(QStringLiteral("id"), logId)
                     .select()
                     .maybeSingle();
    const auto response = co_await query.execute();
    if (!response.data.is_object()) {
        throw AppException(QStringLiteral("GameLog with id ") + logId + QStringLiteral(" not found or update failed"));
    }
    // The audit record names the changed columns without their values. A unit change lists both
    // unit_id and event_type.
    QStringList fields;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        fields << QString::fromStdString(it.key());
    }
    _gateway.logAuditAsync(QStringLiteral("game_log_updated"), QStringLiteral("protocol"), logId,
                           QStringLiteral("game_log"), std::nullopt, args.memberId, Json{{"updated_fields", fields}});
    co_return GameLog::fromJson(response.data);
}

// Only a JSON true counts as permission; null, a text or an object gives false. A failed call
// throws.
QCoro::Task<bool> GameLogOperations::canViewGameAudit(QString gameId) {
    auto call = _gateway.rest().rpc(QStringLiteral("can_view_game_audit"), Json{{"p_game_id", gameId}});
    auto response = co_await call.execute();
    co_return response.data.is_boolean() && response.data.get<bool>();
}

QCoro::Task<QHash<QString, QString>> GameLogOperations::getGameReporterNames(QString gameId) {
    auto call = _gateway.rest().rpc(QStringLiteral("get_game_reporter_names"), Json{{"p_game_id", gameId}});
    auto response = co_await call.execute();
    QHash<QString, QString> names;
    if (response.data.is_array()) {
        for (const Json &row : response.data) {
            // The object test has to come first, since value() throws on anything that is not an
            // object. Rows lacking a text id or name are skipped, and for a repeated member id the
            // last name wins.
            if (row.is_object() && row.value("member_id", Json()).is_string() &&
                row.value("name", Json()).is_string()) {
                names.insert(QString::fromStdString(row["member_id"].get<std::string>()),
                             QString::fromStdString(row["name"].get<std::string>()));
            }
        }
    }
    co_return names;
}

// The audit record is started after the call has returned, so a delete that throws leaves none.
QCoro::Task<void> GameLogOperations::deleteGameLog(QString logId, SessionScopePtr scope) {
    auto call = _gateway.rest(scope).rpc(QStringLiteral("game_log_archive_delete"), Json{{"p_log_id", logId}});
    co_await call.execute();
    _gateway.logAuditAsync(QStringLiteral("game_log_deleted"), QStringLiteral("protocol"), logId,
                           QStringLiteral("game_log"));
}

// Counterpart of deleteGameLog, but it starts no audit record here.
QCoro::Task<void> GameLogOperations::restoreGameLog(QString logId, SessionScopePtr scope) {
    auto call = _gateway.rest(scope).rpc(QStringLiteral("game_log_archive_restore"), Json{{"p_log_id", logId}});
    co_await call.execute();
}

QCoro::Task<void> GameLogOperations::clearGameLogs(QString gameId, SessionScopePtr scope,
                                                   std::optional<QStringList> logIds) {
    Json params{{"p_game_id", gameId}, {"p_log_ids", nullptr}};
    // An absent list and an empty one are sent as different values, null and []. The array is
    // created before the ids are filtered, so a list holding only an id like "local-1" is sent as
    // [] and does not turn into null.
    if (logIds) {
        params["p_log_ids"] = Json::array();
        // An id the backend cannot hold names no entry there; it would fail the whole clear.
        for (const QString &id : *logIds) {
            if (SupabaseService::looksLikeUuid(id)) {
                params["p_log_ids"].push_back(id.toStdString());
            }
        }
    }
    auto call = _gateway.rest(scope).rpc(QStringLiteral("game_logs_clear"), params);
    const auto response = co_await call.execute();
    // Audit records follow the ids the backend reports back, not the ids requested, so an entry
    // that was asked for but not reported gets none.
    if (response.data.is_array()) {
        for (const Json &id : response.data) {
            if (id.is_string()) {
                _gateway.logAuditAsync(QStringLiteral("game_log_deleted"), QStringLiteral("protocol"),
                                       QString::fromStdString(id.get<std::string>()), QStringLiteral("game_log"));
            }
        }
    }
}

// Replaces the message whatever it currently is; updateGameLogDescriptionIfUnchanged is the
// variant that respects an edit made in between. Failures are logged and passed on.
QCoro::Task<void> GameLogOperations::updateGameLogDescription(QString logId, QString message, SessionScopePtr scope) {
    try {
        // Asked back and verified: a write the row-level rules filtered must not pass for saved.
        auto query = _gateway.rest(scope)
                         .from(QStringLiteral("game_logs"))
                         .update(Json{{"message", message}})
                         .eq(QStringLiteral("id"), logId)
                         .select(QStringLiteral("id"));
        const auto response = co_await query.execute();
        requireUpdatedRows(response.data, QStringLiteral("Update game log message"), logId);
        appLog(QStringLiteral("[SupabaseService] Game log message updated with transcript: ") + logId);
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Error updating game log message: ") +
               errorText(std::current_exception()));
        throw;
    }
}

// The expected text is part of the update's own filter, so comparing and writing happen in one
// request with no gap for another edit. If "A" is expected but "B" is stored, no row matches and
// the result is false. A missing entry also gives false, so the caller cannot tell the two apart.
QCoro::Task<bool> GameLogOperations::updateGameLogDescriptionIfUnchanged(QString logId, QString expected,
                                                                         QString message, SessionScopePtr scope) {
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("game_logs"))
                     .update(Json{{"message", message}})
                     .eq(QStringLiteral("id"), logId)
                     .eq(QStringLiteral("message"), expected)
                     .select(QStringLiteral("id"));
    const auto response = co_await query.execute();
    co_return response.data.is_array() && !response.data.empty();
}

// Failures end in the log, so a normal return does not tell the caller that the times were
// updated.
QCoro::Task<void> GameLogOperations::recalculateAutomaticGameLogTimes(QString gameId) {
    try {
        auto steps = recalculateSteps(gameId);
        co_await steps;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Failed to recalculate automatic game log times: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> GameLogOperations::recalculateSteps(QString gameId) {
    // Taken before the first await and kept in the coroutine frame, so it can still be asked after
    // this object has been destroyed. It must be checked after an await before members such as
    // _gateway are used again.
    const auto alive = _lifetime.token();
    auto reading = _games.getGame(gameId);
    const Game game = co_await reading;
    if (!alive) {
        co_return;
    }
    // Entries whose game time has another source are left out and keep their value.
    auto query =
        liveRows(_gateway.rest(), QStringLiteral("game_logs"), QStringLiteral("id, occurred_at, game_time_seconds"))
            .eq(QStringLiteral("game_id"), gameId)
            .eq(QStringLiteral("game_time_source"), kAutomatic);
    const auto response = co_await query.execute();
    for (const auto &row : response.data) {
        // Standing at the head of the loop, this check covers the return from the list query as
        // well as from each row's update.
        if (!alive) {
            co_return;
        }
        const QString id = stringField(row, "id").value_or(QString());
        const Timestamp at = Timestamp::parse(stringField(row, "occurred_at").value_or(QString()));
        const std::optional<qint64> computed = GameTimeCalculator::calculate(game, at);
        // Saves a request when nothing changes: stored 754 and computed 754 are skipped, and so is
        // a row with no stored time when none can be computed.
        if (computed == intField(row, "game_time_seconds")) {
            continue;
        }
        // Rows are written one after another, so a failure leaves the earlier ones updated and the
        // rest as they were. A later run skips those that are already right.
        auto update = _gateway.rest()
                          .from(QStringLiteral("game_logs"))
                          .update(Json{{"game_time_seconds", computed}})
                          .eq(QStringLiteral("id"), id);
        co_await update.execute();
    }
}

// Returns without waiting for the result, so this object may be destroyed while the work is still
// running; the lifetime token in recalculateSteps exists for that case.
void GameLogOperations::recalculateAutomaticGameLogTimesInBackground(QString gameId) {
    fireAndForget(recalculateAutomaticGameLogTimes(gameId), QStringLiteral("SupabaseService"),
                  QStringLiteral("recalculateAutomaticGameLogTimes"));
}

} // namespace quorvel
