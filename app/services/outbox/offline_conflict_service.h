#pragma once

#include "models/offline_conflict.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_queue_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <vector>

namespace quorvel {

class SupabaseService;

// Where keeping the own change reads what the backend holds of a game now.
class ServerGameReader {
public:
    virtual ~ServerGameReader() = default;
    // The backend's row of "games" with this id (status, scores, penalty scores, revisions); throws
    // when it cannot be read (no connection, no such row, no access).
    virtual QCoro::Task<Json> readGame(QString gameId) = 0;
};

// The reader over the backend gateway, under the signed-in session's row rules.
class SupabaseServerGameReader final : public ServerGameReader {
public:
    explicit SupabaseServerGameReader(SupabaseService &gateway) : _gateway(gateway) {}
    QCoro::Task<Json> readGame(QString gameId) override;

private:
    SupabaseService &_gateway;
};

// What the backend answered when it refused an operation.
struct BackendRefusal {
    QString code;
    QString message;
    Json details = nullptr;
    Json hint = nullptr;
};

// The sync conflicts of refused outbox operations: recording them, the open ones of a game, and
// the three ways on (take the server version, keep the own change, merge by hand).
class OfflineConflictService {
public:
    static inline const QString kOpen = QStringLiteral("open");
    static inline const QString kPermissionDenied = QStringLiteral("permission_denied");
    static inline const QString kResolvedServer = QStringLiteral("resolved_server");
    static inline const QString kRetryingLocal = QStringLiteral("retrying_local");
    static inline const QString kManualMerge = QStringLiteral("manual_merge");
    static inline const QString kResolvedOutbox = QStringLiteral("resolved_outbox");
    static inline const QString kResolvedDiscarded = QStringLiteral("resolved_discarded");

    OfflineConflictService(LocalDatabaseService &localDb, OfflineQueueService &queue, ServerGameReader &games);

    // Inserts the conflict of mutationId, replacing an earlier one of the same operation (which
    // opens it again).
    QCoro::Task<void> record(QString entityId, QString entityType, QString mutationId, Json localPayload,
                             QString organizationId, Json serverAnswer, QString status, QString viewerId,
                             DbContext context = {});
    // The conflict of an operation the backend refused: entity, organisation and viewer from the
    // operation (and its payload), "permission_denied" for the code 42501, else "open".
    QCoro::Task<void> recordRefusal(Json operation, BackendRefusal refusal, DbContext context = {});

    // The open conflicts ("open", "permission_denied") of viewer and organisation that concern the
    // game, oldest first.
    QCoro::Task<std::vector<OfflineConflict>> openForGame(QString gameId, QString organizationId, QString viewerId,
                                                          DbContext context = {});

    // Discards the operation and marks the conflict "resolved_server".
    QCoro::Task<void> useServerVersion(OfflineConflict conflict);
    // Rebases the operation's expected values on the server's game, queues it again and marks
    // the conflict "retrying_local". A failed read of the game changes nothing.
    QCoro::Task<void> useLocalVersion(OfflineConflict conflict);
    // Marks the conflict "manual_merge"; the operation stays a dead letter.
    QCoro::Task<void> markManualMerge(OfflineConflict conflict);

private:
    QCoro::Task<void> resolve(QString id, QString status);
    QCoro::Task<void> rebaseGameMutation(OfflineConflict conflict);

    LocalDatabaseService &_localDb;
    OfflineQueueService &_queue;
    ServerGameReader &_games;
};

} // namespace quorvel
