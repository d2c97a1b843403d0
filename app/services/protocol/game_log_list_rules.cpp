/*
 * Answers the questions a protocol list has about its entries: first photo, queued work, refused
 * changes, media counts, edit rights, order and reporter names. Most of the functions scan the
 * outbox's operations and filter them by type, game or entry id. An entry may be known by its own
 * id or by "local_" and an operation id, so the media counts and the lookup of related operations
 * handle both forms. Nothing is stored between calls, and the inputs stay unchanged.
 */
#include "services/protocol/game_log_list_rules.h"

#include "services/media/game_media_parent.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

void addOneMedia(ProtocolMediaCounts &counts, const QString &id, bool file) {
    // The index operator creates the count for an id seen for the first time, so entries without
    // stored media can be counted too.
    GameLogMediaCount &count = counts[id];
    (file ? count.files : count.audios) += 1;
}

} // namespace

ProtocolFirstPhotos firstProtocolPhotosByLog(const std::vector<GameFile> &files) {
    // Points into files instead of copying, which holds because the list outlives this call.
    std::vector<const GameFile *> photos;
    for (const GameFile &file : files) {
        if (file.fileType != QLatin1String("photo") || file.gameLogId.value_or(QString()).isEmpty() ||
            file.id.isEmpty() || file.filePath.isEmpty()) {
            continue;
        }
        photos.push_back(&file);
    }
    // The id breaks ties, so photos created at the same time give the same first photo whatever
    // the input order. After sorting, the first one met per entry is kept: of photos from 10:02
    // and 10:01, the latter.
    std::sort(photos.begin(), photos.end(), [](const GameFile *a, const GameFile *b) {
        return a->createdAt != b->createdAt ? a->createdAt < b->createdAt : a->id < b->id;
    });
    ProtocolFirstPhotos first;
    for (const GameFile *photo : photos) {
        if (!first.contains(*photo->gameLogId)) {
            first.insert(*photo->gameLogId, ProtocolLogPhoto{photo->id, photo->filePath});
        }
    }
    return first;
}

bool hasPendingGameLogTranscription(const std::vector<QueuedOperation> &operations, const QString &gameId) {
    return std::any_of(operations.cbegin(), operations.cend(), [&gameId](const QueuedOperation &operation) {
        return (operation.is(OperationType::uploadAudio) || operation.is(OperationType::retranscribeAudio)) &&
               operation.gameId == gameId;
    });
}

QSet<QString> pendingGameLogIds(const std::vector<QueuedOperation> &operations, const QString &gameId) {
    QSet<QString> ids;
    for (const QueuedOperation &operation : operations) {
        if (operation.gameId != gameId) {
            continue;
        }
        // Several operations of one entry, such as an update and a photo upload, collapse into a
        // single id.
        const QString id = operation.recordOrEntryId();
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }
    return ids;
}

RefusedGameLogs refusedGameLogs(const std::vector<QueuedOperation> &deadLetters, const QString &gameId) {
    RefusedGameLogs result;
    for (const QueuedOperation &operation : deadLetters) {
        const bool creation = operation.is(OperationType::createGameLog);
        if (!creation && !operation.is(OperationType::updateGameLog)) {
            continue;
        }
        if (operation.recordId.isEmpty() || operation.gameId != gameId) {
            continue;
        }
        // Each id in neverStored is therefore also in refused. A refused update alone adds to
        // refused only, since its entry may exist on the backend.
        result.refused.insert(operation.recordId);
        if (creation) {
            result.neverStored.insert(operation.recordId);
        }
    }
    return result;
}

ProtocolQueuedMedia addQueuedMedia(const ProtocolMediaCounts &repositoryCounts,
                                   const std::vector<QueuedOperation> &operations,
                                   const std::function<bool(const QString &)> &fileExists) {
    ProtocolQueuedMedia result{repositoryCounts, {}};
    // Filled in a pass of its own, so an upload finds its entry's alias even when it stands before
    // the create in the queue.
    QHash<QString, QString> aliases;
    for (const QueuedOperation &operation : operations) {
        if (operation.is(OperationType::createGameLog) && !operation.recordId.isEmpty() && !operation.id.isEmpty()) {
            aliases.insert(operation.recordId, QStringLiteral("local_") + operation.id);
        }
    }
    for (const QueuedOperation &operation : operations) {
        const bool file = operation.is(OperationType::uploadGameFile);
        if ((!file && !operation.is(OperationType::uploadAudio)) || operation.gameLogId.isEmpty()) {
            continue;
        }
        const QString &logId = operation.gameLogId;
        const QString alias = aliases.value(logId);
        if (file) {
            const QString &path = operation.localPath;
            // An upload whose file is gone, or any upload when no fileExists is given, yields no
            // path but is still counted below. With several photos of one entry, the last existing
            // path wins.
            if (!path.isEmpty() && fileExists && fileExists(path)) {
                result.localPhotoPaths.insert(logId, path);
                if (!alias.isEmpty()) {
                    result.localPhotoPaths.insert(alias, path);
                }
            }
        }
        addOneMedia(result.counts, logId, file);
        // One upload can raise two keys: with a create of record "u1" and operation id "7", a
        // queued photo adds one file to "u1" and one to "local_7". Adding up the counts over all
        // keys would count it twice.
        if (!alias.isEmpty()) {
            addOneMedia(result.counts, alias, file);
        }
    }
    return result;
}

QStringList relatedQueueOperationIds(const std::vector<QueuedOperation> &operations, const QString &logId) {
    QStringList ids;
    const QString localId = QStringLiteral("local_") + logId;
    for (const QueuedOperation &operation : operations) {
        if (operation.id.isEmpty() || operation.type.isEmpty()) {
            continue;
        }
        bool related = false;
        if (operation.is(OperationType::updateGameLog)) {
            // Updates are matched by the plain id only, while audio operations may also name the
            // entry with the prefix: for logId "7", both "7" and "local_7" match. Other types,
            // creates among them, stay unrelated.
            related = operation.recordId == logId;
        } else if (operation.is(OperationType::uploadAudio) || operation.is(OperationType::retranscribeAudio)) {
            related = operation.gameLogId == logId || operation.gameLogId == localId;
        }
        if (related) {
            ids << operation.id;
        }
    }
    return ids;
}

bool isProtocolUuid(const QString &text) {
    // Static, so the pattern is built on the first call and reused after that.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

bool canModifyGameLog(const GameLog &entry, bool readOnly, bool canControlGame) {
    // Checked first, so read-only wins even for a member who controls the game.
    if (readOnly) {
        return false;
    }
    if (entry.eventType != QLatin1String("game_event") && !entry.isGameTimeMarker()) {
        return true;
    }
    return canControlGame;
}

bool gameLogWaitsForSync(const QString &id, const QSet<QString> &pendingIds) {
    // A local id waits by its form alone, even when pendingIds does not list it.
    return isLocalLogId(id) || pendingIds.contains(id);
}

std::vector<GameLog> sortedNewestFirst(std::vector<GameLog> entries) {
    // The comparison must stay strict: with >= equal times would each sort before the other, which
    // std::stable_sort does not allow. The list is taken by value, so the caller's order is
    // untouched.
    std::stable_sort(entries.begin(), entries.end(), [](const GameLog &a, const GameLog &b) {
        return a.occurredAt.microsSinceEpoch() > b.occurredAt.microsSinceEpoch();
    });
    return entries;
}

QHash<QString, QString> gameLogReporterOptions(const std::optional<QString> &currentMemberId,
                                               const std::optional<QString> &userIdentifier,
                                               const QHash<QString, QString> &memberNames) {
    QHash<QString, QString> options = memberNames;
    const QString member = currentMemberId.value_or(QString()).trimmed();
    // A name already listed is kept over the user identifier. For an unlisted member " m1 " and a
    // blank identifier, the added option is "m1" labelled "m1"; a blank member adds nothing.
    if (!member.isEmpty() && !options.contains(member)) {
        const QString label = userIdentifier.value_or(QString()).trimmed();
        options.insert(member, label.isEmpty() ? member : label);
    }
    return options;
}

} // namespace quorvel
