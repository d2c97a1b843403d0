#pragma once

#include "models/game_file.h"
#include "models/game_log.h"
#include "services/outbox/queued_operation.h"
#include "services/protocol/protocol_log_search.h"
#include "utils/json_utils.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvel {

// The first photo of a protocol entry: its file id and object path.
struct ProtocolLogPhoto {
    QString fileId;
    QString filePath;
    bool operator==(const ProtocolLogPhoto &) const = default;
};

inline size_t qHash(const ProtocolLogPhoto &photo, size_t seed = 0) {
    return qHashMulti(seed, photo.fileId, photo.filePath);
}

using ProtocolFirstPhotos = QHash<QString, ProtocolLogPhoto>;

// Per entry its earliest photo of the game's files (by creation time, then by id); files that
// are no photo or miss the entry, id or path are skipped.
ProtocolFirstPhotos firstProtocolPhotosByLog(const std::vector<GameFile> &files);

// Whether an audio upload or re-transcription of the game is still queued.
bool hasPendingGameLogTranscription(const std::vector<QueuedOperation> &operations, const QString &gameId);

// The ids of the game's entries that still have queued operations (payload "id", else "gameLogId").
QSet<QString> pendingGameLogIds(const std::vector<QueuedOperation> &operations, const QString &gameId);

// What the backend refused for good of the game's entries, read from the outbox's dead letters.
struct RefusedGameLogs {
    // Entries whose creation or change was refused: what the device shows of them is not what
    // the backend holds.
    QSet<QString> refused;
    // Entries whose creation was refused: the backend never held them.
    QSet<QString> neverStored;
};
RefusedGameLogs refusedGameLogs(const std::vector<QueuedOperation> &deadLetters, const QString &gameId);

// The repository's counts with the queued photo and audio uploads added, and the photo files of
// queued uploads that exist on the device. An entry whose creation is still queued is counted
// under its own id and under "local_" and the creation's operation id.
struct ProtocolQueuedMedia {
    ProtocolMediaCounts counts;
    QHash<QString, QString> localPhotoPaths;
};
ProtocolQueuedMedia addQueuedMedia(const ProtocolMediaCounts &repositoryCounts,
                                   const std::vector<QueuedOperation> &operations,
                                   const std::function<bool(const QString &)> &fileExists);

// The queued operations that refer to a deleted entry (its updates, audio uploads and
// re-transcriptions); queued photo uploads are left to the repository.
QStringList relatedQueueOperationIds(const std::vector<QueuedOperation> &operations, const QString &logId);

// An id of the UUID form the backend gives (versions 1 to 5), the whole text.
bool isProtocolUuid(const QString &text);

// Plain entries may be changed by every member who may write the protocol; game events and time
// markers only by a member who controls the game.
bool canModifyGameLog(const GameLog &entry, bool readOnly, bool canControlGame);

bool gameLogWaitsForSync(const QString &id, const QSet<QString> &pendingIds);

// Newest first by occurred time; entries of the same time keep their order.
std::vector<GameLog> sortedNewestFirst(std::vector<GameLog> entries);

// The member names, plus the signed-in member when the list lacks them, labelled with the user
// identifier, or with the member id itself when none is known.
QHash<QString, QString> gameLogReporterOptions(const std::optional<QString> &currentMemberId,
                                               const std::optional<QString> &userIdentifier,
                                               const QHash<QString, QString> &memberNames);

} // namespace quorvel
