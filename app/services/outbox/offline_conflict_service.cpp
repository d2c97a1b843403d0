/*
 * Stores refused operations as conflict rows in the local database and carries out the way chosen
 * for each. recordRefusal gathers a row's fields and record inserts it; openForGame reads the rows
 * of one game, and the three choices end in resolve, which sets the new status. Taking the
 * server's version removes the queued operation, while keeping the own change rewrites its
 * expected values from the server's game and retries it. Both handle the queue before the row, so
 * a throw on the way leaves the conflict's status as it was.
 */
#include "services/outbox/offline_conflict_service.h"

#include "services/outbox/payloads/match_payloads.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/supabase_service.h"

namespace quorvel {

using namespace outbox;

namespace {

qint64 integerOr(const Json &row, std::string_view key, qint64 fallback) {
    return json::lenientInt(row, key).value_or(fallback);
}

// What a refused game operation expects of its game, as the server holds it now.
struct ServerGame {
    qint64 homeScore = 0;
    qint64 guestScore = 0;
    qint64 homePenaltyScore = 0;
    qint64 guestPenaltyScore = 0;
    QString status;
    qint64 revision = 0;
};

// Missing scores count as 0 and a missing status as empty, so each expectation gets a value even
// from a sparse row.
ServerGame serverGameOf(const Json &game) {
    ServerGame server;
    server.homeScore = integerOr(game, "home_score", 0);
    server.guestScore = integerOr(game, "guest_score", 0);
    server.homePenaltyScore = integerOr(game, "home_penalty_score", 0);
    server.guestPenaltyScore = integerOr(game, "guest_penalty_score", 0);
    server.status = textOf(game, "status").value_or(QString());
    const std::optional<qint64> revision = json::lenientInt(game, "revision");
    // A "revision" wins even when it is 0: with sync_revision 7 it gives 0, and only without a
    // readable "revision" is 7 taken. With neither, the result is 0.
    server.revision = revision ? *revision : integerOr(game, "sync_revision", 0);
    return server;
}

// The operation with the expectations of its game set to the server's; none for an operation
// that expects nothing of the game (a check-in's revision is its position's, not the game's).
std::optional<QueuedPayload> rebasedPayload(OperationType type, const Json &stored, const ServerGame &game) {
    // Only the expectations change, the rest stays as queued: a goal queued against 1:0 while the
    // server holds 1:1 goes on expecting 1:1. A payload that does not read may throw
    // JsonTypeError, which rebaseGameMutation catches.
    switch (type) {
    case OperationType::applyGoalMutation: {
        payloads::GoalMutation goal = payloads::GoalMutation::fromPayload(stored);
        goal.expectedHomeScore = game.homeScore;
        goal.expectedGuestScore = game.guestScore;
        return goal;
    }
    case OperationType::applyPhaseMutation: {
        payloads::PhaseMutation phase = payloads::PhaseMutation::fromPayload(stored);
        phase.expectedStatus = game.status;
        return phase;
    }
    case OperationType::transitionCupGamePhase: {
        payloads::CupPhaseTransition phase = payloads::CupPhaseTransition::fromPayload(stored);
        phase.expectedStatus = game.status;
        return phase;
    }
    case OperationType::updatePenaltyScore: {
        payloads::PenaltyScore score = payloads::PenaltyScore::fromPayload(stored);
        score.expectedHomePenaltyScore = game.homePenaltyScore;
        score.expectedGuestPenaltyScore = game.guestPenaltyScore;
        return score;
    }
    case OperationType::setGameTimeSetup: {
        payloads::GameTimeSetup setup = payloads::GameTimeSetup::fromPayload(stored);
        setup.expectedRevision = game.revision;
        return setup;
    }
    default:
        // None leaves the stored payload untouched; useLocalVersion retries the operation all the
        // same.
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<Json> SupabaseServerGameReader::readGame(QString gameId) {
    // "*": the backend's games keep their revision in sync_revision; a "revision" column is read
    // when the backend has one.
    auto query = _gateway.rest()
                     .from(QStringLiteral("games"))
                     .select(QStringLiteral("*"))
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .eq(QStringLiteral("id"), gameId);
    // Exactly one row is asked for, so a game that is absent, hidden by the row rules or marked in
    // sync_deleted_at gives an error answer instead of an empty list.
    query.single();
    auto running = answerOf(query);
    co_return co_await running;
}

OfflineConflictService::OfflineConflictService(LocalDatabaseService &localDb, OfflineQueueService &queue,
                                               ServerGameReader &games)
    : _localDb(localDb), _queue(queue), _games(games) {}

QCoro::Task<void> OfflineConflictService::record(QString entityId, QString entityType, QString mutationId,
                                                 Json localPayload, QString organizationId, Json serverAnswer,
                                                 QString status, QString viewerId, DbContext context) {
    auto resolving = _localDb.resolve(context);
    const DbContext db = co_await resolving;
    Json row = Json::object();
    // The operation's id is also the row's id, which is what lets the replace rule below overwrite
    // an earlier refusal of the same operation instead of adding a second row.
    row["id"] = mutationId.toStdString();
    row["viewer_id"] = viewerId.toStdString();
    row["organization_id"] = organizationId.toStdString();
    row["entity_type"] = entityType.toStdString();
    row["entity_id"] = entityId.toStdString();
    row["mutation_id"] = mutationId.toStdString();
    row["local_json"] = localPayload.dump();
    row["server_json"] = serverAnswer.dump();
    row["field_keys_json"] = "[]";
    row["status"] = status.toStdString();
    row["created_at"] = timeText(_localDb.clock().now()).toStdString();
    // Null on a replacement too, so a conflict that was resolved and then refused again carries no
    // old resolution time.
    row["resolved_at"] = nullptr;
    auto inserting = db.insert(QLatin1String(kConflictsTable), row, ConflictRule::replace);
    co_await inserting;
}

QCoro::Task<void> OfflineConflictService::recordRefusal(Json operation, BackendRefusal refusal, DbContext context) {
    const Json &payload = payloadOf(operation);
    // The first of aggregateId, the payload's gameId, its id and at last the operation's own id
    // names the entity. With aggregateId "p1" and gameId "g1" the row is filed under "p1", and
    // openForGame still finds it for "g1" through the payload.
    std::optional<QString> entityId = textOf(operation, "aggregateId");
    for (const char *key : {"gameId", "id"}) {
        if (!entityId) {
            entityId = textOf(payload, key);
        }
    }
    const QString mutationId = textOf(operation, "id").value_or(QString());
    std::optional<QString> organizationId = textOf(operation, "organizationId");
    if (!organizationId) {
        organizationId = textOf(payload, "organizationId");
    }
    // openForGame filters by viewer and organisation, so a row filed with an empty one would not
    // show up for a real one; hence the second look into the payload for both.
    std::optional<QString> viewerId = textOf(operation, "viewerId");
    if (!viewerId) {
        viewerId = textOf(payload, "authUserId");
    }
    const Json *localPayload = fieldOf(operation, "payload");
    Json answer = Json::object();
    answer["code"] = refusal.code.toStdString();
    answer["message"] = refusal.message.toStdString();
    answer["details"] = refusal.details;
    answer["hint"] = refusal.hint;
    // 42501 is PostgreSQL's code for insufficient privilege. openForGame lists both statuses, so
    // the difference only tells a reader why the operation was refused.
    const QString status = refusal.code == QLatin1String("42501") ? kPermissionDenied : kOpen;
    auto recording =
        record(entityId.value_or(mutationId), textOf(operation, "aggregateType").value_or(QStringLiteral("entity")),
               mutationId, localPayload && !localPayload->is_null() ? *localPayload : Json::object(),
               organizationId.value_or(QString()), answer, status, viewerId.value_or(QString()), context);
    co_await recording;
}

QCoro::Task<std::vector<OfflineConflict>> OfflineConflictService::openForGame(QString gameId, QString organizationId,
                                                                              QString viewerId, DbContext context) {
    auto resolving = _localDb.resolve(context);
    const DbContext db = co_await resolving;
    // Viewer, organisation and status are narrowed here; the game is matched afterwards, because
    // it may be named only inside the payload's JSON.
    auto reading = db.query(QStringLiteral("SELECT * FROM offline_conflicts WHERE viewer_id = ? AND organization_id = "
                                           "? AND status IN ('open', 'permission_denied') ORDER BY created_at"),
                            Json::array({viewerId.toStdString(), organizationId.toStdString()}));
    const SqlRows rows = co_await reading;
    std::vector<OfflineConflict> conflicts;
    for (const Json &row : rows) {
        OfflineConflict conflict = OfflineConflict::fromRow(row);
        // A payload without the key gives none, which equals no gameId, so such a row matches by
        // its entity alone. Rows are taken in turn, which keeps the order by created_at.
        if (conflict.entityId == gameId || textOf(conflict.localPayload, "gameId") == gameId ||
            textOf(conflict.localPayload, "game_id") == gameId) {
            conflicts.push_back(std::move(conflict));
        }
    }
    co_return conflicts;
}

QCoro::Task<void> OfflineConflictService::resolve(QString id, QString status) {
    auto resolving = _localDb.database();
    const DbContext db = co_await resolving;
    // resolved_at is set for whichever status is passed, so for "retrying_local" and
    // "manual_merge" it holds the time of the choice. An id without a row changes nothing.
    auto updating = db.update(
        QLatin1String(kConflictsTable),
        Json{{"status", status.toStdString()}, {"resolved_at", timeText(_localDb.clock().now()).toStdString()}},
        QStringLiteral("id = ?"), Json::array({id.toStdString()}));
    co_await updating;
}

QCoro::Task<void> OfflineConflictService::useServerVersion(OfflineConflict conflict) {
    // A conflict without a mutation id has no operation to remove and is only marked.
    if (conflict.mutationId) {
        auto removing = _queue.removeById(*conflict.mutationId);
        co_await removing;
    }
    auto resolving = resolve(conflict.id, kResolvedServer);
    co_await resolving;
}

QCoro::Task<void> OfflineConflictService::markManualMerge(OfflineConflict conflict) {
    auto resolving = resolve(conflict.id, kManualMerge);
    co_await resolving;
}

QCoro::Task<void> OfflineConflictService::useLocalVersion(OfflineConflict conflict) {
    if (conflict.mutationId) {
        // Must come before the retry: once queued again, the operation could be sent with its old
        // expectations and be refused a second time. If reading the game throws, neither the retry
        // nor the new status happens.
        auto rebasing = rebaseGameMutation(conflict);
        co_await rebasing;
        auto retrying = _queue.retryDeadLetter(*conflict.mutationId);
        co_await retrying;
    }
    // The new status takes the conflict off openForGame's list; another refusal brings it back
    // through record under the same id.
    auto resolving = resolve(conflict.id, kRetryingLocal);
    co_await resolving;
}

QCoro::Task<void> OfflineConflictService::rebaseGameMutation(OfflineConflict conflict) {
    // The payload goes first because entityId may name something other than the game, as
    // recordRefusal prefers aggregateId.
    const QString gameId = textOf(conflict.localPayload, "gameId").value_or(conflict.entityId);
    if (!conflict.mutationId || gameId.isEmpty()) {
        co_return;
    }
    const QString mutationId = *conflict.mutationId;
    // The operation may still be pending or already be a dead letter, so both lists are searched,
    // pending ones first.
    auto readingPending = _queue.getPending();
    std::vector<Json> candidates = co_await readingPending;
    auto readingDead = _queue.getDeadLetters();
    std::vector<Json> deadLetters = co_await readingDead;
    candidates.insert(candidates.end(), deadLetters.begin(), deadLetters.end());
    std::optional<Json> operation;
    for (Json &candidate : candidates) {
        if (textOf(candidate, "id") == mutationId) {
            // Moving out of the list is fine here, as the loop ends at once and the candidates are
            // not used again.
            operation = std::move(candidate);
            break;
        }
    }
    if (!operation) {
        co_return;
    }
    // Asked for only once the operation is found, so a conflict whose operation has left the queue
    // costs no request.
    auto readingGame = _games.readGame(gameId);
    const Json game = co_await readingGame;
    const std::optional<OperationType> type = operationTypeOf(textOf(*operation, "type").value_or(QString()));
    std::optional<QueuedPayload> rebased;
    try {
        // An unknown type and a type without expectations both end as none, and the stored payload
        // then stays as it is.
        rebased = type ? rebasedPayload(*type, payloadOf(*operation), serverGameOf(game)) : std::nullopt;
    } catch (const JsonTypeError &) {
        // A payload that does not read goes again as it is; its send is refused as before.
    }
    if (rebased) {
        // Stored under the same mutation id, so the retry that follows in useLocalVersion picks up
        // the new expectations.
        auto updating = _queue.updatePayload(mutationId, *rebased);
        co_await updating;
    }
}

} // namespace quorvel
