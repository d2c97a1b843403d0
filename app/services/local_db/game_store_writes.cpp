// Local writes of a game: its upsert with the optimistic cached row, the match-state changes and
// time corrections, the settling of a delete or a refused create, and the full reset.
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/match_payloads.h"

#include "models/game_time_calculator.h"
#include "services/core/service_errors.h"
#include "utils/clock.h"

#include <QUuid>

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::text;

// The same data goes by two kinds of name here: the offline_ tables hold the mapped rows of games
// and logs, while the bare names are the table_name values under which the JSON copies sit in
// offline_entity_cache. A write that changes a row in one usually has to change its copy in the
// other, so mixing up the pairs leaves the two out of step.
const QString kGameRows = QStringLiteral("offline_games");
const QString kGameLogRows = QStringLiteral("offline_game_logs");
const QString kGameTable = QStringLiteral("games");
const QString kLogTable = QStringLiteral("game_logs");
// Upper bound for goals and penalty goals alike. The score correction also clamps its expected
// differences to it, so raising it changes both the checks and that comparison.
constexpr qint64 kMaxScore = 99;

// Both ends count: 0 and 99 pass, -1 and 100 do not. The callers test the new score before
// anything is written or queued.
bool plausible(qint64 score) {
    return score >= 0 && score <= kMaxScore;
}

// Change keys that the write callbacks in this file start from; each callback appends the keys of
// the other data it touched and returns the list to runLocalWrite. For an id of "42" the result is
// "game:42" and "games".
QStringList gameKeys(const QString &gameId) {
    return {QStringLiteral("game:") + gameId, QStringLiteral("games")};
}

// Queues a payload under the aggregate ("game", game id), also when the change is mainly to a log
// entry, so discardRejectedLocalGameDraft can find it by the game's id. The base revision stays
// empty for operations that send none, such as the score correction and the full reset.
OutboxRow gameOperation(const QString &mutationId, const QString &viewerId, const Game &game,
                        const outbox::QueuedPayload &payload, std::optional<qint64> baseRevision) {
    return recordOperation(payload, mutationId, viewerId, game.organizationId, {QStringLiteral("game"), game.id},
                           baseRevision);
}

// Gives an empty optional for a game that is not stored, which the callers here turn into a
// StateError. It takes the open connection so that the read happens inside the same write callback
// as the changes based on it.
std::optional<Game> readGame(SqliteConnection &c, const QString &gameId) {
    const SqlRows rows =
        c.query(QStringLiteral("SELECT * FROM offline_games WHERE id = ? LIMIT 1"), Json::array({text(gameId)}));
    if (rows.empty()) {
        return std::nullopt;
    }
    return LocalDbMapper::gameFromRow(rows.front());
}

// The query has no ORDER BY, so the entries come in no promised order; a caller that needs match
// order has to sort them.
std::vector<GameLog> readGameLogs(SqliteConnection &c, const QString &gameId) {
    std::vector<GameLog> logs;
    for (const Json &row :
         c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE game_id = ?"), Json::array({text(gameId)}))) {
        logs.push_back(LocalDbMapper::gameLogFromRow(row));
    }
    return logs;
}

// Keeps the order and any repeats of the list, so the values line up with the placeholders
// generated for the same list. The score correction also uses the array as the removal list in its
// payload.
Json idArgs(const QStringList &ids) {
    Json args = Json::array();
    for (const QString &id : ids) {
        args.push_back(text(id));
    }
    return args;
}

// Phase timestamps in match order; full time and the shoot-out stand outside it.
std::vector<std::optional<Timestamp>> phaseOrder(const Game &game) {
    // The order of this list is the rule itself: applyLocalStructuredEventTime walks it and
    // refuses a time that lies before the last one set. Unset phases stay in as empty optionals
    // and are skipped there, so a new phase has to be inserted at its place in the match, not
    // appended.
    return {game.kickoffAt,
            game.firstHalfEndAt,
            game.secondHalfStartAt,
            game.regularTimeEndAt,
            game.extraTimeFirstHalfStartAt,
            game.extraTimeFirstHalfEndAt,
            game.extraTimeSecondHalfStartAt,
            game.extraTimeEndAt};
}

// Sets the phase time a structured event anchors; false for an event code that anchors none.
bool anchorPhaseTime(Game &game, const QString &code, const Timestamp &at) {
    // Maps each code to a pointer to the Game member it sets. Several codes may share one member:
    // "kickoff" and "kickoff_first_half" both move kickoffAt, "first_half_end" and "halftime" both
    // move firstHalfEndAt.
    const QHash<QString, std::optional<Timestamp> Game::*> anchors{
        {QStringLiteral("kickoff"), &Game::kickoffAt},
        {QStringLiteral("kickoff_first_half"), &Game::kickoffAt},
        {QStringLiteral("first_half_end"), &Game::firstHalfEndAt},
        {QStringLiteral("halftime"), &Game::firstHalfEndAt},
        {QStringLiteral("second_half_start"), &Game::secondHalfStartAt},
        {QStringLiteral("kickoff_second_half"), &Game::secondHalfStartAt},
        {QStringLiteral("regular_time_end"), &Game::regularTimeEndAt},
        {QStringLiteral("extra_time_first_half_kickoff"), &Game::extraTimeFirstHalfStartAt},
        {QStringLiteral("extra_time_halftime"), &Game::extraTimeFirstHalfEndAt},
        {QStringLiteral("extra_time_second_half_kickoff"), &Game::extraTimeSecondHalfStartAt},
        {QStringLiteral("extra_time_end"), &Game::extraTimeEndAt},
        {QStringLiteral("penalty_shootout_start"), &Game::penaltyShootoutStartAt},
        {QStringLiteral("fulltime"), &Game::fullTimeAt},
    };
    // This event is accepted although it sets no phase time. Returning false would make
    // applyLocalStructuredEventTime refuse it as unsupported, so the entry's own time could not be
    // moved.
    if (code == QStringLiteral("gameday_started")) {
        return true;
    }
    // The end of the shoot-out also ends the match, so one event sets two fields. The map holds
    // one member per code, which is why this case is handled apart from it.
    if (code == QStringLiteral("penalty_shootout_end")) {
        game.penaltyShootoutEndAt = at;
        game.fullTimeAt = at;
        return true;
    }
    auto it = anchors.find(code);
    if (it == anchors.end()) {
        return false;
    }
    game.*(it.value()) = at;
    return true;
}

// The event codes the backend counts as the clock's markers (quorvel.gameday_is_time_marker).
const QString kClockMarkerCodes =
    QStringLiteral("coalesce(event_code LIKE '%kickoff%' OR event_code IN ('halftime', 'regular_time_end', "
                   "'extra_time_halftime', 'extra_time_end', 'fulltime'), 0)");

// Queued operations that a full reset makes pointless, because it wipes the entries, scores and
// phase times they would change. createGame and deleteGame are not listed, so a queued create
// outlives the reset. fullGameReset is listed, so an earlier reset still in the queue gives way to
// the new one.
const QStringList kResetSupersededTypes = outbox::typeTexts({OperationType::createGameLog,
                                                             OperationType::updateGameLog,
                                                             OperationType::deleteGameLog,
                                                             OperationType::clearGameLogs,
                                                             OperationType::uploadAudio,
                                                             OperationType::retranscribeAudio,
                                                             OperationType::deleteGameLogAudio,
                                                             OperationType::uploadGameFile,
                                                             OperationType::upsertGameTodo,
                                                             OperationType::deleteGameTodo,
                                                             OperationType::clearGameTodos,
                                                             OperationType::createGameChatMessage,
                                                             OperationType::updateGameChatMessage,
                                                             OperationType::deleteGameChatMessage,
                                                             OperationType::clearGameChatMessages,
                                                             OperationType::togglePositionCheckin,
                                                             OperationType::clearPositionCheckinLogs,
                                                             OperationType::resetPositionCheckinsForGame,
                                                             OperationType::setGameTimeSetup,
                                                             OperationType::updateGameScore,
                                                             OperationType::updatePenaltyScore,
                                                             OperationType::applyGoalMutation,
                                                             OperationType::applyPhaseMutation,
                                                             OperationType::applyScoreCorrection,
                                                             OperationType::updateStructuredEventTime,
                                                             OperationType::transitionCupGamePhase,
                                                             OperationType::setPreparation,
                                                             OperationType::startFirstHalf,
                                                             OperationType::endFirstHalf,
                                                             OperationType::startSecondHalf,
                                                             OperationType::endFullTime,
                                                             OperationType::resetToScheduled,
                                                             OperationType::revertToHalftime,
                                                             OperationType::fullGameReset});
// Names as they appear in the entity cache, without the offline_ prefix. Cached game_log_audio
// rows are not in this list: the reset clears them through the ids of the game's log entries
// instead.
const QStringList kResetCachedTables{QStringLiteral("game_logs"),
                                     QStringLiteral("game_todos"),
                                     QStringLiteral("game_chat_messages"),
                                     QStringLiteral("position_checkins"),
                                     QStringLiteral("position_checkin_logs"),
                                     QStringLiteral("member_live_locations")};
// Local tables whose rows hang on a game through game_id. A further table of that kind belongs
// here, or its rows stay behind when the game is deleted or its draft discarded.
const QStringList kDependentTables{QStringLiteral("offline_game_chat_messages"), QStringLiteral("offline_game_todos"),
                                   QStringLiteral("offline_game_logs"), QStringLiteral("offline_game_units")};

// The dependent rows go first, so at no point between the statements does a row refer to a game
// that is already gone. The entity cache is left to the caller: a confirmed delete marks its
// cached row, a discarded draft removes its rows.
void deleteGameWithDependents(SqliteConnection &c, const QString &gameId) {
    for (const QString &table : kDependentTables) {
        c.remove(table, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
    }
    c.remove(kGameRows, QStringLiteral("id = ?"), Json::array({text(gameId)}));
}

// Reads a JSON column without throwing: the last argument of Json::parse turns exceptions off, and
// a text that does not parse comes back as a discarded value. That and any value other than an
// object give an empty optional, so one unreadable cached row does not stop the scan in
// discardRejectedLocalGameDraft.
std::optional<Json> parsedObject(const Json &stored) {
    if (!stored.is_string()) {
        return std::nullopt;
    }
    Json value = Json::parse(stored.get<std::string>(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Stores the game three ways in one callback: the mapped row, the cached JSON with the optimistic
// changes, and the queued operation. The overrides go only into the cached JSON; the mapped row
// comes from the game as passed in.
QCoro::Task<void> GameStore::applyLocalGameUpsert(qint64 baseRevision, Game game, QString mutationId,
                                                  outbox::QueuedPayload payload, QString viewerId,
                                                  Json entityOverrides) {
    const QString now = nowText();
    // The JSON and the row are built before the callback, and both carry the same time text as the
    // cache and outbox rows written later, so one write does not spread over several timestamps.
    const Json data = optimisticGameData(game, entityOverrides, baseRevision, now);
    const Json row = LocalDbMapper::gameToRow(game);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kGameRows, row, ConflictRule::replace);
        // The cached row is stored one revision ahead of the base while the queued operation keeps
        // the base itself: an edit made on revision 7 is cached as 8 and queued with 7.
        writeCacheRow(
            c, CacheRow{viewerId, game.organizationId, kGameTable, game.id, data, baseRevision + 1, Json(text(now))},
            now);
        insertOutboxRow(c, gameOperation(mutationId, viewerId, game, payload, baseRevision), now);
        // The stream operator returns a reference to the temporary list, but the lambda's deduced
        // return type drops the reference, so the caller receives a list of its own. An explicit
        // reference return type here would dangle.
        return gameKeys(game.id) << entityTableKey(viewerId, game.organizationId, kGameTable);
    });
    co_await writing;
}

// Common path of the phase and goal mutations, which differ only in their checks and payload. The
// game, its cached copy, the log entry and the outbox row are written in one callback, so a
// mutation is queued together with the state it produced. Checks belong in the callers, since
// nothing is validated here.
QCoro::Task<void> GameStore::writeGameWithEntry(Game game, GameLog entry, QString mutationId,
                                                outbox::QueuedPayload mutation, QString viewerId) {
    const QString now = nowText();
    const Json gameRow = LocalDbMapper::gameToRow(game);
    const Json logRow = LocalDbMapper::gameLogToRow(entry);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kGameRows, gameRow, ConflictRule::replace);
        upsertOptimisticGameEntity(c, game, now, mutation.stored(), viewerId);
        c.insert(kGameLogRows, logRow, ConflictRule::replace);
        // The base revision is taken from the stored form of the payload, not passed separately,
        // so the outbox row and the payload cannot name different revisions.
        insertOutboxRow(c, gameOperation(mutationId, viewerId, game, mutation, payloadBaseRevision(mutation.stored())),
                        now);
        return gameKeys(game.id) << QStringLiteral("game_logs:") + game.id
                                 << entityTableKey(viewerId, game.organizationId, kGameTable);
    });
    co_await writing;
}

// The typed payload is converted to a QueuedPayload by the call to writeGameWithEntry, which needs
// only its stored form.
QCoro::Task<void> GameStore::applyLocalPhaseMutation(Game game, GameLog marker, QString mutationId,
                                                     outbox::payloads::PhaseMutation mutation, QString viewerId) {
    // The game day has decided the transition already; nothing to check here.
    auto writing = writeGameWithEntry(game, marker, mutationId, mutation, viewerId);
    co_await writing;
}

// The game must arrive with the goal already counted: this method checks the range of the new
// score and stores it, but adds nothing to it.
QCoro::Task<void> GameStore::applyLocalGoalMutation(Game game, GameLog goal, QString mutationId,
                                                    outbox::payloads::GoalMutation mutation, QString viewerId) {
    // A score that is not set counts as 0 for this check only; the game is stored as it came.
    if (!plausible(game.homeScore.value_or(0)) || !plausible(game.guestScore.value_or(0))) {
        throw RangeError(QStringLiteral("Score outside plausible range"));
    }
    // The server writes the goal's entry under the mutation's id: the device's entry and the
    // server's are one row, so removing it before or after it synced removes that goal.
    if (!QUuid::fromString(mutationId).isNull()) {
        // An id that does not parse as a UUID comes back as a null QUuid, and the entry then keeps
        // the id it was passed with.
        goal.id = mutationId;
    }
    auto writing = writeGameWithEntry(game, goal, mutationId, mutation, viewerId);
    co_await writing;
}

// Takes the score the caller started from next to the game that already holds the new one, and
// stores the change only if the database still has the old score. The two expected values share a
// type and the guest comes first, so swapped arguments would compile without complaint.
QCoro::Task<void> GameStore::applyLocalPenaltyScoreMutation(qint64 expectedGuest, qint64 expectedHome, Game game,
                                                            QString mutationId, outbox::payloads::PenaltyScore change,
                                                            QString viewerId) {
    if (!plausible(game.homePenaltyScore) || !plausible(game.guestPenaltyScore)) {
        throw RangeError(QStringLiteral("Penalty score outside plausible range"));
    }
    // The sum of both differences must be exactly one. From 3:2, a change to 4:2 or back to 2:2
    // gives 1 and passes; 4:3 gives 2, and an unchanged 3:2 gives 0, so both are refused.
    if (std::abs(game.homePenaltyScore - expectedHome) + std::abs(game.guestPenaltyScore - expectedGuest) != 1) {
        throw StateError(QStringLiteral("Exactly one penalty goal must change"));
    }
    const QString now = nowText();
    const Json gameRow = LocalDbMapper::gameToRow(game);
    // Converted once up front, as the callback needs the stored form twice: for the optimistic
    // cached game and for the base revision.
    const outbox::QueuedPayload mutation = change;
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // The score is read again inside the write callback, because another change may have been
        // stored since the caller read it. Writing the whole game row without this comparison
        // would overwrite that change. Both refusals come before the first insert.
        const SqlRows stored = c.query(QStringLiteral("SELECT home_penalty_score, guest_penalty_score FROM "
                                                      "offline_games WHERE id = ? LIMIT 1"),
                                       Json::array({text(game.id)}));
        if (stored.empty()) {
            throw StateError(QStringLiteral("Game is not available offline"));
        }
        // A column that is not a number, such as NULL, counts as 0, so a game with no penalty
        // goals stored matches an expected 0:0. Numbers are read as double first, so an integer
        // and a real value in the column are treated alike.
        auto scoreOf = [&](const char *key) {
            const Json &value = stored.front()[key];
            return value.is_number() ? static_cast<qint64>(value.get<double>()) : 0;
        };
        if (scoreOf("home_penalty_score") != expectedHome || scoreOf("guest_penalty_score") != expectedGuest) {
            throw StateError(QStringLiteral("Penalty score changed"));
        }
        c.insert(kGameRows, gameRow, ConflictRule::replace);
        upsertOptimisticGameEntity(c, game, now, mutation.stored(), viewerId);
        insertOutboxRow(c, gameOperation(mutationId, viewerId, game, mutation, payloadBaseRevision(mutation.stored())),
                        now);
        return gameKeys(game.id) << entityTableKey(viewerId, game.organizationId, kGameTable);
    });
    co_await writing;
}

// Corrects the score together with the goal entries behind it. The request names the score it
// expects, the target, the entries to remove and the ones to add; the callback first proves that
// these fit each other and the stored game, then rewrites the game, the entries and their cached
// copies and queues one operation. Returns the game with the corrected score.
QCoro::Task<Game> GameStore::applyLocalScoreCorrection(ScoreCorrectionRequest request) {
    ScoreCorrectionRequest r = std::move(request);
    if (!plausible(r.targetHome) || !plausible(r.targetGuest)) {
        throw RangeError(QStringLiteral("Score outside plausible range"));
    }
    // A goal listed twice is still one entry: counted twice, it would let the stored score fall
    // below the goal entries that remain.
    r.removeLogIds.removeDuplicates();
    // One reading of the clock gives both the creation time of the added entries and the time text
    // of the cache and outbox rows. When an added goal fell comes from the request instead.
    const Timestamp at = clock().now().toUtc();
    const QString now = at.toIso8601();
    // The callback's return value is taken up by the change keys, so the game leaves through a
    // shared pointer. The captured copy points to the same object, which is read only after the
    // write has been awaited.
    auto result = std::make_shared<Game>();
    auto writing = runLocalWrite([r, result, at, now](SqliteConnection &c) {
        std::optional<Game> stored = readGame(c, r.gameId);
        if (!stored) {
            throw StateError(QStringLiteral("Game is not available offline"));
        }
        // Stops a correction worked out from an outdated score. An unset score counts as 0, and
        // this error carries a code of its own, unlike the other refusals in this method, so a
        // caller can tell this case apart.
        if (stored->homeScore.value_or(0) != r.expectedHome || stored->guestScore.value_or(0) != r.expectedGuest) {
            throw StateError(QStringLiteral("Game score changed"), kGameScoreChangedCode);
        }
        // Only the goal entries and their sides: decoding every entry of a busy game cost more
        // than the rest of the correction.
        QHash<QString, QString> goalSides; // goal entry id → team side
        for (const Json &row : c.query(QStringLiteral("SELECT id, team_side FROM offline_game_logs WHERE game_id = ? "
                                                      "AND event_code = 'goal'"),
                                       Json::array({text(r.gameId)}))) {
            goalSides.insert(textOf(row["id"]), textOf(row["team_side"]));
        }
        // Only goal entries of this game may go: anything else listed would be lost with them.
        qint64 removedHome = 0;
        qint64 removedGuest = 0;
        // Looking up each id among the game's goal entries both proves that it may be removed and
        // tells which side loses the goal. The sums are compared with the score change further
        // down.
        for (const QString &id : r.removeLogIds) {
            auto goal = goalSides.constFind(id);
            if (goal == goalSides.constEnd()) {
                throw StateError(QStringLiteral("Score correction may remove only goal entries of this game"));
            }
            removedHome += *goal == QStringLiteral("home") ? 1 : 0;
            removedGuest += *goal == QStringLiteral("guest") ? 1 : 0;
        }
        qint64 addedHome = 0;
        qint64 addedGuest = 0;
        QSet<QString> addedIds;
        // An addition needs a client_id that is not empty and not used twice in the request, since
        // it becomes the id of the stored entry.
        for (const Json &addition : r.additions) {
            // Two additions under one id would count twice but store one entry.
            const QString id = textOf(addition.value("client_id", Json(nullptr)));
            if (id.isEmpty() || addedIds.contains(id)) {
                throw StateError(QStringLiteral("Score correction does not match goal changes"));
            }
            addedIds.insert(id);
            const QString side = textOf(addition.value("team_side", Json(nullptr)));
            addedHome += side == QStringLiteral("home") ? 1 : 0;
            addedGuest += side == QStringLiteral("guest") ? 1 : 0;
        }
        // Clamping at 0 splits a change into its removing and its adding direction. From 2:1 to
        // 1:3 the removals must be 1 home and 0 guest, the additions 0 home and 2 guest. Removing
        // a home goal and adding another while the home score stays the same is refused, because
        // both numbers must then be 0.
        auto clamp = [](qint64 value) { return std::clamp<qint64>(value, 0, kMaxScore); };
        if (removedHome != clamp(r.expectedHome - r.targetHome) ||
            removedGuest != clamp(r.expectedGuest - r.targetGuest) ||
            addedHome != clamp(r.targetHome - r.expectedHome) || addedGuest != clamp(r.targetGuest - r.expectedGuest)) {
            throw StateError(QStringLiteral("Score correction does not match goal changes"));
        }
        // The arguments follow the placeholders: first the game id, then the ids in list order.
        // The game condition limits the delete to this game's rows once more.
        if (!r.removeLogIds.isEmpty()) {
            Json args = Json::array({text(r.gameId)});
            for (const Json &id : idArgs(r.removeLogIds)) {
                args.push_back(id);
            }
            c.remove(kGameLogRows,
                     QStringLiteral("game_id = ? AND id IN (") + SqliteConnection::placeholders(r.removeLogIds.size()) +
                         QLatin1Char(')'),
                     args);
        }
        // Works on a copy of the game just read, not on one sent by the caller, so fields other
        // than the two scores keep their stored values.
        Game updated = *stored;
        updated.homeScore = r.targetHome;
        updated.guestScore = r.targetGuest;
        c.insert(kGameRows, LocalDbMapper::gameToRow(updated), ConflictRule::replace);
        upsertOptimisticGameEntity(c, updated, now, Json::object(), r.viewerId);
        // The cached copies of the removed entries go as well; otherwise the cache would still
        // show goals that the table no longer has.
        for (const QString &id : r.removeLogIds) {
            deleteCacheRow(c, r.viewerId, updated.organizationId, kLogTable, id);
        }
        // Each addition becomes a full goal entry, in the table and in the cache. Its client_id
        // and occurred_at are required, while a missing message falls back to a fixed text.
        for (const Json &addition : r.additions) {
            GameLog entry;
            entry.id = json::requireString(addition, "client_id");
            entry.gameId = r.gameId;
            entry.memberId = r.memberId;
            entry.eventType = QStringLiteral("game_event");
            const std::optional<QString> message = json::optString(addition, "message");
            entry.message = message.value_or(QStringLiteral("Tor nachgetragen"));
            entry.createdAt = at;
            entry.occurredAt = Timestamp::parse(json::requireString(addition, "occurred_at")).toUtc();
            // The match time is worked out from the game's phase times and the moment of the goal.
            // Since the source is automatic, a later move of a phase time in
            // applyLocalStructuredEventTime works it out again.
            entry.gameTimeSeconds = GameTimeCalculator::calculate(updated, entry.occurredAt);
            entry.gameTimeSource = GameTimeSource::automatic;
            entry.eventCode = QStringLiteral("goal");
            entry.teamSide = json::optString(addition, "team_side");
            c.insert(kGameLogRows, LocalDbMapper::gameLogToRow(entry), ConflictRule::replace);
            writeCacheRow(c,
                          CacheRow{r.viewerId, updated.organizationId, kLogTable, entry.id, entry.toJson(),
                                   std::nullopt, Json(text(now))},
                          now);
        }
        // The payload repeats the expected and target scores and both lists of changes, so the
        // queued operation describes the whole correction. It is queued without a base revision.
        outbox::payloads::ScoreCorrection correction;
        correction.mutationId = r.mutationId;
        correction.gameId = r.gameId;
        correction.expectedHome = r.expectedHome;
        correction.expectedGuest = r.expectedGuest;
        correction.targetHome = r.targetHome;
        correction.targetGuest = r.targetGuest;
        correction.removeLogIds = idArgs(r.removeLogIds);
        correction.additions = Json(r.additions);
        correction.memberId = r.memberId;
        insertOutboxRow(c, gameOperation(r.mutationId, r.viewerId, updated, correction, {}), now);
        *result = updated;
        return gameKeys(r.gameId) << QStringLiteral("game_logs:") + r.gameId
                                  << entityTableKey(r.viewerId, updated.organizationId, kGameTable)
                                  << entityTableKey(r.viewerId, updated.organizationId, kLogTable);
    });
    co_await writing;
    co_return *result;
}

// Moves a structured event to another time and carries the consequences through: the phase time it
// anchors, the order of the phases and the match time of the game's automatic entries. Returns the
// moved entry as it was stored, with its match time worked out anew.
QCoro::Task<GameLog> GameStore::applyLocalStructuredEventTime(QString logId, QString mutationId, Timestamp occurredAt,
                                                              QString viewerId) {
    const Timestamp at = occurredAt.toUtc();
    // Two different times from here on: "at" is when the event took place, "now" is when this
    // change is written.
    const QString now = nowText();
    auto result = std::make_shared<GameLog>();
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        const SqlRows rows =
            c.query(QStringLiteral("SELECT * FROM offline_game_logs WHERE id = ? LIMIT 1"), Json::array({text(logId)}));
        if (rows.empty()) {
            throw StateError(QStringLiteral("Structured event is not available offline"));
        }
        const GameLog moved = LocalDbMapper::gameLogFromRow(rows.front());
        // An entry without an event code anchors nothing, so it is turned away here with its own
        // message instead of reaching the lookup of codes.
        const QString code = moved.eventCode.value_or(QString());
        if (code.isEmpty()) {
            throw StateError(QStringLiteral("Log entry is not a structured event"));
        }
        std::optional<Game> game = readGame(c, moved.gameId);
        if (!game) {
            throw StateError(QStringLiteral("Game is not available offline"));
        }
        // Changes only the copy of the game in memory. The new phase time is stored after the
        // order check below, so a refused move leaves the game row as it was.
        if (!anchorPhaseTime(*game, code, at)) {
            throw StateError(QStringLiteral("Unsupported structured event: ") + code);
        }
        // Each phase that is set is compared with the last one set before it, across gaps; equal
        // times pass. With the first half ending at 15:46 and no start of the second half, a
        // regular time end of 15:40 is compared with 15:46 and refused.
        std::optional<Timestamp> previous;
        for (const std::optional<Timestamp> &phase : phaseOrder(*game)) {
            if (!phase) {
                continue;
            }
            if (previous && *phase < *previous) {
                throw StateError(QStringLiteral("Invalid game phase time order"));
            }
            previous = phase;
        }
        c.insert(kGameRows, LocalDbMapper::gameToRow(*game), ConflictRule::replace);
        upsertOptimisticGameEntity(c, *game, now, Json::object(), viewerId);
        // Moving an anchor can shift the match time of the game's other entries too: with kickoff
        // five minutes later, an automatic entry may belong to an earlier minute. So the loop
        // covers the whole game, not just the moved entry. Entries whose source is not automatic
        // keep their seconds.
        for (GameLog log : readGameLogs(c, game->id)) {
            // Has to come before the recalculation, which reads occurredAt; the other way round,
            // the moved entry would get the match time of its old moment.
            if (log.id == logId) {
                log.occurredAt = at;
            }
            if (log.gameTimeSource == GameTimeSource::automatic) {
                log.gameTimeSeconds = GameTimeCalculator::calculate(*game, log.occurredAt);
            }
            c.insert(kGameLogRows, LocalDbMapper::gameLogToRow(log), ConflictRule::replace);
            writeCacheRow(c,
                          CacheRow{viewerId, game->organizationId, kLogTable, log.id, log.toJson(), std::nullopt,
                                   Json(text(now))},
                          now);
            // Taken after both changes, so the caller gets the entry as stored and not the one
            // read at the start.
            if (log.id == logId) {
                *result = log;
            }
        }
        outbox::payloads::StructuredEventTime retimed;
        retimed.mutationId = mutationId;
        retimed.gameId = game->id;
        retimed.organizationId = game->organizationId;
        retimed.logId = logId;
        retimed.occurredAt = at.toIso8601();
        insertOutboxRow(c, gameOperation(mutationId, viewerId, *game, retimed, {}), now);
        return gameKeys(game->id) << QStringLiteral("game_logs:") + game->id
                                  << entityTableKey(viewerId, game->organizationId, kGameTable)
                                  << entityTableKey(viewerId, game->organizationId, kLogTable);
    });
    co_await writing;
    co_return *result;
}

// Replaces the game's clock setup: the game itself and the markers of the clock's boundaries, in
// the log table and in the cache. Both deletes share kClockMarkerCodes; for the cache, its column
// name is swapped for an extraction from the JSON, so a change to the condition reaches both. The
// coalesce makes an entry without a code count as no match, and the cached flag has to be the JSON
// value true, not the number 1.
QCoro::Task<void> GameStore::applyLocalGameTimeSetup(qint64 baseRevision, Game game, std::vector<GameLog> markers,
                                                     QString mutationId, outbox::payloads::GameTimeSetup timeSetup,
                                                     QString viewerId) {
    const QString now = nowText();
    const Json data = optimisticGameData(game, Json::object(), baseRevision, now);
    const Json gameRow = LocalDbMapper::gameToRow(game);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        c.insert(kGameRows, gameRow, ConflictRule::replace);
        // Only the markers of the clock's boundaries are the setup's to replace, as on the server:
        // "Spieltag gestartet" and other past markers stay.
        c.remove(kGameLogRows, QStringLiteral("game_id = ? AND is_time_marker = 1 AND ") + kClockMarkerCodes,
                 Json::array({text(game.id)}));
        // Inserted after the delete above, whose condition the new markers can match themselves;
        // in the reverse order they could be wiped right after being stored.
        for (const GameLog &marker : markers) {
            c.insert(kGameLogRows, LocalDbMapper::gameLogToRow(marker), ConflictRule::replace);
        }
        // As in applyLocalGameUpsert, the cached game is put one revision ahead of the base, while
        // the queued operation keeps the base.
        writeCacheRow(
            c, CacheRow{viewerId, game.organizationId, kGameTable, game.id, data, baseRevision + 1, Json(text(now))},
            now);
        // Through the index on the cached row's game: only the game's rows are decoded, not every
        // cached entry of the club.
        c.execute(QStringLiteral("DELETE FROM offline_entity_cache WHERE viewer_id = ? AND organization_id = ? AND "
                                 "table_name = 'game_logs' AND ") +
                      QLatin1String(local_db_schema::kEntityCacheGameColumn) +
                      QStringLiteral(" = ? AND json_type(data_json) = 'object' AND "
                                     "json_type(data_json, '$.is_time_marker') = 'true' AND ") +
                      QString(kClockMarkerCodes)
                          .replace(QStringLiteral("event_code"),
                                   QStringLiteral("CAST(json_extract(data_json, '$.event_code') AS TEXT)")),
                  Json::array({text(viewerId), text(game.organizationId), text(game.id)}));
        // The new markers enter the cache at revision 1, both inside the JSON and on the row, so
        // the two places agree. This too has to follow the delete of the old cached markers.
        for (const GameLog &marker : markers) {
            Json markerData = marker.toJson();
            markerData["sync_revision"] = 1;
            markerData["sync_updated_at"] = text(now);
            writeCacheRow(
                c, CacheRow{viewerId, game.organizationId, kLogTable, marker.id, markerData, 1, Json(text(now))}, now);
        }
        insertOutboxRow(c, gameOperation(mutationId, viewerId, game, timeSetup, baseRevision), now);
        return gameKeys(game.id) << QStringLiteral("game_logs:") + game.id
                                 << entityTableKey(viewerId, game.organizationId, kGameTable)
                                 << entityTableKey(viewerId, game.organizationId, kLogTable);
    });
    co_await writing;
}

// Clears a game from the local tables once its delete is confirmed. The outbox row of the
// operation must still exist, because the viewer and the organization are read from it rather than
// passed in; this method leaves that row in place.
QCoro::Task<void> GameStore::finalizeConfirmedGameDelete(QString gameId, QString operationId, DbContext context) {
    // The return type is spelled out because the early exit returns an empty braced list, from
    // which a lambda cannot deduce one.
    const auto write = [=](SqliteConnection &c) -> QStringList {
        const SqlRows rows = c.query(QStringLiteral("SELECT aggregate_id, viewer_id, organization_id FROM "
                                                    "offline_outbox WHERE id = ? AND operation_type = ? LIMIT 1"),
                                     Json::array({text(operationId), outbox::typeText(OperationType::deleteGame)}));
        // An unknown operation, one of another type or one that belongs to another game changes
        // nothing and reports no keys. This keeps a mismatched pair of ids from deleting a game.
        if (rows.empty() || textOf(rows.front()["aggregate_id"]) != gameId) {
            return {};
        }
        const QString viewerId = textOf(rows.front()["viewer_id"]);
        const QString organizationId = textOf(rows.front()["organization_id"]);
        deleteGameWithDependents(c, gameId);
        // The cached row is marked as deleted, not removed, and its JSON stays in place.
        c.update(QStringLiteral("offline_entity_cache"), Json{{"deleted", 1}},
                 QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"),
                 Json::array({text(viewerId), text(organizationId), "games", text(gameId)}));
        QStringList keys = gameKeys(gameId);
        keys << QStringLiteral("game_logs:") + gameId << QStringLiteral("game_todos:") + gameId
             << QStringLiteral("game_units:") + gameId;
        // A table key is built only when both ids are known; the keys of the game itself are
        // reported either way.
        if (!viewerId.isEmpty() && !organizationId.isEmpty()) {
            keys << entityTableKey(viewerId, organizationId, kGameTable);
        }
        return keys;
    };
    auto writing = runLocalWrite(write, context);
    co_await writing;
}

QCoro::Task<void> GameStore::restoreRejectedGameDelete(QString gameId, QString operationId, DbContext context) {
    const auto write = [=](SqliteConnection &c) -> QStringList {
        // Unlike finalizeConfirmedGameDelete, this also asks for the status "dead": a delete that
        // is still waiting in the queue must not be undone here.
        const SqlRows rows =
            c.query(QStringLiteral("SELECT aggregate_id, viewer_id, organization_id FROM "
                                   "offline_outbox WHERE id = ? AND operation_type = ? AND status = "
                                   "? LIMIT 1"),
                    Json::array({text(operationId), outbox::typeText(OperationType::deleteGame), "dead"}));
        if (rows.empty() || textOf(rows.front()["aggregate_id"]) != gameId) {
            return {};
        }
        const QString viewerId = textOf(rows.front()["viewer_id"]);
        const QString organizationId = textOf(rows.front()["organization_id"]);
        if (viewerId.isEmpty() || organizationId.isEmpty()) {
            return {};
        }
        const Json key = Json::array({text(viewerId), text(organizationId), "games", text(gameId)});
        // Asking for deleted = 1 makes a second call harmless to later edits: after the first one
        // the row is no longer marked, so the query finds nothing and the method returns early.
        const SqlRows cached = c.query(QStringLiteral("SELECT data_json FROM offline_entity_cache WHERE viewer_id = ? "
                                                      "AND organization_id = ? AND table_name = ? AND entity_id = ? "
                                                      "AND deleted = 1 LIMIT 1"),
                                       key);
        if (cached.empty()) {
            return {};
        }
        Json data = json::parse(QByteArray::fromStdString(cached.front()["data_json"].get<std::string>()));
        if (!data.is_object()) {
            throw JsonTypeError(QStringLiteral("Cached game is not an object"));
        }
        // The deletion mark goes before the JSON is used, so neither the rebuilt game nor the JSON
        // written back to the cache still carries it.
        data.erase("sync_deleted_at");
        c.insert(kGameRows, LocalDbMapper::gameToRow(Game::fromJson(data)), ConflictRule::replace);
        // The cleaned JSON and the cleared flag are written in one update, so the row is not
        // visible as live with the old JSON.
        c.update(QStringLiteral("offline_entity_cache"), Json{{"data_json", data.dump()}, {"deleted", 0}},
                 QStringLiteral("viewer_id = ? AND organization_id = ? AND table_name = ? AND entity_id = ?"), key);
        return gameKeys(gameId) << entityTableKey(viewerId, organizationId, kGameTable);
    };
    auto writing = runLocalWrite(write, context);
    co_await writing;
}

// Removes every trace of a game whose create was refused, within one viewer and organization for
// the queue, the uploads and the cache. An empty optional means there was no refused create and
// nothing was removed; a list, even an empty one, means the draft is gone. The list names the
// files its operations and uploads referred to; no file is deleted here, that is left to the
// caller.
QCoro::Task<std::optional<QStringList>> GameStore::discardRejectedLocalGameDraft(QString gameId, QString organizationId,
                                                                                 QString viewerId) {
    auto paths = std::make_shared<std::optional<QStringList>>();
    const QString now = nowText();
    auto writing = runLocalWrite([=](SqliteConnection &c) -> QStringList {
        const Json scope = Json::array({text(viewerId), text(organizationId)});
        const SqlRows operations = c.query(QStringLiteral("SELECT id, aggregate_type, aggregate_id, operation_type, "
                                                          "payload_json, status FROM offline_outbox WHERE viewer_id = "
                                                          "? AND organization_id = ?"),
                                           scope);
        // Holds pointers into the operations list, so that list must stay alive and unchanged
        // until the second loop is done. Keeping the decoded payloads saves parsing each of them
        // twice.
        std::vector<std::pair<const Json *, Json>> decoded;
        bool rejected = false;
        for (const Json &operation : operations) {
            Json payload = Json::object();
            if (operation["payload_json"].is_string()) {
                Json value = json::parse(QByteArray::fromStdString(operation["payload_json"].get<std::string>()));
                if (value.is_object()) {
                    payload = std::move(value);
                }
            }
            // A payload may name its game by a game reference or, when that is absent, by its own
            // "id"; the fallback covers a create, where the game is the object itself.
            const QString payloadGame =
                outbox::payloadGameOf(payload).value_or(textOf(payload.value("id", Json(nullptr))));
            // The operation's columns and its payload must both point to this game. The loop goes
            // on after a hit, because the second pass needs the payloads of all operations.
            rejected =
                rejected || (textOf(operation["status"]) == QStringLiteral("dead") &&
                             textOf(operation["operation_type"]) == outbox::typeText(OperationType::createGame) &&
                             textOf(operation["aggregate_type"]) == QStringLiteral("game") &&
                             textOf(operation["aggregate_id"]) == gameId && payloadGame == gameId);
            decoded.emplace_back(&operation, std::move(payload));
        }
        // Leaves before the first change, with the shared result still empty; that is how the
        // caller learns that nothing was discarded.
        if (!rejected) {
            return {};
        }
        QStringList ids;
        QStringList found;
        for (const auto &[operation, payload] : decoded) {
            // An operation belongs to the game either by its aggregate or by the game its payload
            // names, which also catches operations queued under another aggregate type. The
            // fallback to "id" is not used here, since the id of another kind of object is not a
            // game id.
            const bool ofGame = (textOf((*operation)["aggregate_type"]) == QStringLiteral("game") &&
                                 textOf((*operation)["aggregate_id"]) == gameId) ||
                                outbox::payloadGameOf(payload) == gameId;
            if (!ofGame) {
                continue;
            }
            const QString id = textOf((*operation)["id"]);
            if (!id.isEmpty()) {
                ids << id;
            }
            auto path = payload.find("path");
            if (path != payload.end() && path->is_string() && !path->get<std::string>().empty()) {
                found << QString::fromStdString(path->get<std::string>());
            }
        }
        // The paths are read before the upload rows are deleted further down, since afterwards
        // nothing here would name those files.
        const Json mediaScope = Json::array({text(viewerId), text(organizationId), text(gameId)});
        for (const Json &media : c.query(QStringLiteral("SELECT local_path FROM offline_media_uploads WHERE viewer_id "
                                                        "= ? AND organization_id = ? AND game_id = ?"),
                                         mediaScope)) {
            const QString path = textOf(media["local_path"]);
            if (!path.isEmpty()) {
                found << path;
            }
        }
        // An operation and an upload row can name the same file; the caller gets it once.
        found.removeDuplicates();
        if (!ids.isEmpty()) {
            Json args = idArgs(ids);
            const QString in = SqliteConnection::placeholders(ids.size());
            // The order follows the statement: the time first, then the ids for the IN list, then
            // the two statuses. Conflicts in other statuses keep their outcome.
            Json conflictArgs = Json::array({text(now)});
            for (const Json &id : args) {
                conflictArgs.push_back(id);
            }
            conflictArgs.push_back("open");
            conflictArgs.push_back("permission_denied");
            c.execute(QStringLiteral("UPDATE offline_conflicts SET status = 'resolved_discarded', resolved_at = ? "
                                     "WHERE mutation_id IN (") +
                          in + QStringLiteral(") AND status IN (?, ?)"),
                      conflictArgs);
            // The conflicts above refer to these operations by id, so both statements use the same
            // id list and placeholders.
            c.remove(QStringLiteral("offline_outbox"), QStringLiteral("id IN (") + in + QLatin1Char(')'), args);
        }
        c.remove(QStringLiteral("offline_media_uploads"),
                 QStringLiteral("viewer_id = ? AND organization_id = ? AND game_id = ?"), mediaScope);
        for (const Json &row : c.query(QStringLiteral("SELECT table_name, entity_id, data_json FROM "
                                                      "offline_entity_cache WHERE viewer_id = ? AND organization_id "
                                                      "= ?"),
                                       scope)) {
            const QString table = textOf(row["table_name"]);
            const QString entityId = textOf(row["entity_id"]);
            // A cached game is recognised by its entity id alone. Rows of other tables are matched
            // through their JSON, under either spelling of the key; a row whose JSON is not a
            // readable object is left alone.
            bool ofGame = table == kGameTable && entityId == gameId;
            if (!ofGame && table != kGameTable) {
                if (std::optional<Json> data = parsedObject(row["data_json"])) {
                    ofGame = (data->contains("game_id") && textOf((*data)["game_id"]) == gameId) ||
                             (data->contains("gameId") && textOf((*data)["gameId"]) == gameId);
                }
            }
            if (ofGame) {
                deleteCacheRow(c, viewerId, organizationId, table, entityId);
            }
        }
        deleteGameWithDependents(c, gameId);
        // The write generations are not among kDependentTables, so a plain delete of the game
        // leaves them; discarding the draft has to remove them itself.
        c.remove(QStringLiteral("offline_game_write_generations"), QStringLiteral("game_id = ?"),
                 Json::array({text(gameId)}));
        *paths = found;
        QStringList keys = gameKeys(gameId);
        keys << QStringLiteral("game_logs:") + gameId << QStringLiteral("game_todos:") + gameId
             << QStringLiteral("game_chat:") + gameId << QStringLiteral("game_units:") + gameId
             << entityTableKey(viewerId, organizationId, kGameTable) << QStringLiteral("outbox");
        return keys;
    });
    co_await writing;
    co_return *paths;
}

// Puts a game back to its state before kickoff and drops what was recorded for it. Names, teams
// and other fields pass through from the game given, and its rows in offline_game_units stay.
// Returns the reset game.
QCoro::Task<Game> GameStore::applyLocalFullGameReset(Game game, QString mutationId, QString viewerId) {
    const QString now = nowText();
    // The reset is done on the JSON and the game is then read back from it, so the mapped row and
    // the cached copy come from one source. A phase time or score added to the game later has to
    // be listed here as well, or it would survive the reset.
    Json data = game.toJson();
    data["status"] = "scheduled";
    for (const char *key :
         {"kickoff_at", "first_half_end_at", "second_half_start_at", "regular_time_end_at", "full_time_at",
          "extra_time_first_half_start_at", "extra_time_first_half_end_at", "extra_time_second_half_start_at",
          "extra_time_end_at", "penalty_shootout_start_at", "penalty_shootout_end_at"}) {
        data[key] = nullptr;
    }
    for (const char *key : {"home_score", "guest_score", "home_penalty_score", "guest_penalty_score"}) {
        data[key] = 0;
    }
    data["sync_updated_at"] = text(now);
    const Game reset = Game::fromJson(data);
    const QString organizationId = game.organizationId;
    const outbox::QueuedPayload payload = outbox::payloads::FullGameReset{{}, mutationId, game.id, organizationId};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Has to run before the deletes: the ids come from the log entries, and both the removal
        // of queued operations and that of the cached audio rows need them afterwards.
        const QSet<QString> logIds = collectGameLogIds(c, game.id, organizationId, viewerId);
        // Comes before the new operation is queued, because the superseded types include
        // fullGameReset itself; run later, it could remove the very reset being stored.
        removeSupersededOperations(c, game.id, kResetSupersededTypes, logIds);
        for (const char *table : {"offline_game_logs", "offline_game_todos", "offline_game_chat_messages"}) {
            c.remove(QLatin1String(table), QStringLiteral("game_id = ?"), Json::array({text(game.id)}));
        }
        for (const QString &table : kResetCachedTables) {
            deleteCachedGameRows(c, game.id, organizationId, table, viewerId);
        }
        deleteCachedAudioRows(c, logIds, organizationId, viewerId);
        c.insert(kGameRows, LocalDbMapper::gameToRow(reset), ConflictRule::replace);
        // Stored without a revision, unlike the upsert and the time setup, since this method is
        // given no base revision to count from.
        writeCacheRow(c, CacheRow{viewerId, organizationId, kGameTable, game.id, data, std::nullopt, Json(text(now))},
                      now);
        // With the replace rule, queuing the reset again under the same mutation id overwrites its
        // row instead of running into the existing one.
        insertOutboxRow(c, gameOperation(mutationId, viewerId, reset, payload, {}), now, ConflictRule::replace);
        QStringList keys = gameKeys(game.id);
        keys << QStringLiteral("game_logs:") + game.id << QStringLiteral("game_todos:") + game.id
             << QStringLiteral("game_chat:") + game.id;
        // Covers the cached games, the tables in kResetCachedTables and game_log_audio, which is
        // cleared through the log ids. A table added to the reset needs its key here too, so that
        // its change is reported.
        for (const char *table : {"games", "game_logs", "game_todos", "game_chat_messages", "game_log_audio",
                                  "position_checkins", "position_checkin_logs", "member_live_locations"}) {
            keys << entityTableKey(viewerId, organizationId, QLatin1String(table));
        }
        keys << QStringLiteral("outbox");
        return keys;
    });
    co_await writing;
    co_return reset;
}

} // namespace quorvel
