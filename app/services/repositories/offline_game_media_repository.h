#pragma once

#include "services/outbox/payloads/queued_payload.h"
#include "services/repositories/offline_write_context.h"

#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// How many files and recordings one log entry has.
struct GameLogMediaCount {
    qint64 files = 0;
    qint64 audios = 0;
    bool operator==(const GameLogMediaCount &) const = default;
};

// A game's uploaded files and log-entry recordings from the mirrored cache, and their deletion
// offline: the cached row becomes a tombstone and the delete is queued in one transaction.
// Rows keep the backend's column names and the cache's order.
class OfflineGameMediaRepository {
public:
    explicit OfflineGameMediaRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<std::vector<Json>> readGameFiles(QString gameId, QString organizationId);
    QCoro::Task<std::vector<Json>> readGameLogFiles(QString gameId, QString gameLogId, QString organizationId);
    QCoro::Task<std::vector<Json>> readGameLogAudio(QString gameLogId, QString organizationId);
    // Only entries with at least one file or recording; a repeated id counts once.
    QCoro::Task<QHash<QString, GameLogMediaCount>> countForLogs(QString gameId, QStringList gameLogIds,
                                                                QString organizationId);
    // The game's files now and after every change of the organisation's cached files.
    WatchStream<std::vector<Json>> watchGameFiles(QString gameId, QString organizationId);
    QCoro::Task<void> deleteGameFile(QString fileId, QString filePath, QString organizationId);
    QCoro::Task<void> deleteGameLogAudio(QString audioId, QString organizationId,
                                         std::optional<QString> storagePath = std::nullopt);

private:
    // The cached row becomes its tombstone and the payload is queued, in one transaction.
    QCoro::Task<void> queueMediaDelete(QString table, QString id, Json tombstone, outbox::QueuedPayload payload,
                                       QString operationId, QString organizationId, QString viewerId);

    OfflineWriteContext _context;
};

} // namespace quorvel
