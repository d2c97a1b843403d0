#include "services/outbox/offline_conflict_service.h"

#include "services/supabase/postgrest_answer.h"
#include "services/supabase/supabase_service.h"

namespace quorvel {

using namespace outbox;

namespace {

qint64 integerOr(const Json &row, std::string_view key, qint64 fallback) {
    return json::lenientInt(row, key).value_or(fallback);
}

// The expected values a game operation carries, as the server holds them now; only keys the
// payload already has are replaced.
Json rebasedPayload(const Json &payload, const Json &game) {
    Json rebased = payload;
    auto replace = [&rebased](const char *key, Json value) {
        if (rebased.contains(key)) {
            rebased[key] = std::move(value);
        }
    };
    replace("expectedHomeScore", integerOr(game, "home_score", 0));
    replace("expectedGuestScore", integerOr(game, "guest_score", 0));
    replace("expectedHomePenaltyScore", integerOr(game, "home_penalty_score", 0));
    replace("expectedGuestPenaltyScore", integerOr(game, "guest_penalty_score", 0));
    const Json *status = fieldOf(game, "status");
    replace("expectedStatus", status ? *status : Json(nullptr));
    const std::optional<qint64> revision = json::lenientInt(game, "revision");
    replace("expectedRevision", revision ? *revision : integerOr(game, "sync_revision", 0));
    return rebased;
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
    row["resolved_at"] = nullptr;
    auto inserting = db.insert(QLatin1String(kConflictsTable), row, ConflictRule::replace);
    co_await inserting;
}

QCoro::Task<void> OfflineConflictService::recordRefusal(Json operation, BackendRefusal refusal, DbContext context) {
    const Json &payload = payloadOf(operation);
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
    auto reading = db.query(QStringLiteral("SELECT * FROM offline_conflicts WHERE viewer_id = ? AND organization_id = "
                                           "? AND status IN ('open', 'permission_denied') ORDER BY created_at"),
                            Json::array({viewerId.toStdString(), organizationId.toStdString()}));
    const SqlRows rows = co_await reading;
    std::vector<OfflineConflict> conflicts;
    for (const Json &row : rows) {
        OfflineConflict conflict = OfflineConflict::fromRow(row);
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
    auto updating = db.update(
        QLatin1String(kConflictsTable),
        Json{{"status", status.toStdString()}, {"resolved_at", timeText(_localDb.clock().now()).toStdString()}},
        QStringLiteral("id = ?"), Json::array({id.toStdString()}));
    co_await updating;
}

QCoro::Task<void> OfflineConflictService::useServerVersion(OfflineConflict conflict) {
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
        auto rebasing = rebaseGameMutation(conflict);
        co_await rebasing;
        auto retrying = _queue.retryDeadLetter(*conflict.mutationId);
        co_await retrying;
    }
    auto resolving = resolve(conflict.id, kRetryingLocal);
    co_await resolving;
}

QCoro::Task<void> OfflineConflictService::rebaseGameMutation(OfflineConflict conflict) {
    const QString gameId = textOf(conflict.localPayload, "gameId").value_or(conflict.entityId);
    if (!conflict.mutationId || gameId.isEmpty()) {
        co_return;
    }
    const QString mutationId = *conflict.mutationId;
    auto readingPending = _queue.getPending();
    std::vector<Json> candidates = co_await readingPending;
    auto readingDead = _queue.getDeadLetters();
    std::vector<Json> deadLetters = co_await readingDead;
    candidates.insert(candidates.end(), deadLetters.begin(), deadLetters.end());
    std::optional<Json> operation;
    for (Json &candidate : candidates) {
        if (textOf(candidate, "id") == mutationId) {
            operation = std::move(candidate);
            break;
        }
    }
    if (!operation) {
        co_return;
    }
    auto readingGame = _games.readGame(gameId);
    const Json game = co_await readingGame;
    const Json *payload = fieldOf(*operation, "payload");
    const Json rebased =
        payload && payload->is_object() ? rebasedPayload(*payload, game) : (payload ? *payload : Json(Json::object()));
    auto updating = _queue.updatePayload(mutationId, rebased);
    co_await updating;
}

} // namespace quorvel
