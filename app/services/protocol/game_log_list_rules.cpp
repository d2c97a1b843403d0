#include "services/protocol/game_log_list_rules.h"

#include "services/media/game_media_parent.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace protocol_rules {

QString textOf(const Json &row, std::string_view key) {
    if (!row.is_object()) {
        return {};
    }
    return json::lenientString(row, key).value_or(QString());
}

const Json *payloadOf(const Json &operation) {
    if (!operation.is_object()) {
        return nullptr;
    }
    const Json *payload = json::find(operation, "payload");
    return payload && payload->is_object() ? payload : nullptr;
}

void addOne(ProtocolMediaCounts &counts, const QString &id, bool file) {
    GameLogMediaCount &count = counts[id];
    (file ? count.files : count.audios) += 1;
}

} // namespace protocol_rules

ProtocolFirstPhotos firstProtocolPhotosByLog(const std::vector<Json> &rows) {
    struct Row {
        QString logId;
        QString id;
        QString path;
        QString createdAt;
    };
    std::vector<Row> photos;
    for (const Json &row : rows) {
        if (protocol_rules::textOf(row, "file_type") != QLatin1String("photo")) {
            continue;
        }
        Row photo{protocol_rules::textOf(row, "game_log_id"), protocol_rules::textOf(row, "id"),
                  protocol_rules::textOf(row, "file_path"), protocol_rules::textOf(row, "created_at")};
        if (photo.logId.isEmpty() || photo.id.isEmpty() || photo.path.isEmpty()) {
            continue;
        }
        photos.push_back(std::move(photo));
    }
    std::sort(photos.begin(), photos.end(), [](const Row &a, const Row &b) {
        return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
    });
    ProtocolFirstPhotos first;
    for (const Row &photo : photos) {
        if (!first.contains(photo.logId)) {
            first.insert(photo.logId, ProtocolLogPhoto{photo.id, photo.path});
        }
    }
    return first;
}

bool hasPendingGameLogTranscription(const std::vector<Json> &operations, const QString &gameId) {
    for (const Json &operation : operations) {
        const QString type = protocol_rules::textOf(operation, "type");
        if (!outbox::isType(type, OperationType::uploadAudio) &&
            !outbox::isType(type, OperationType::retranscribeAudio)) {
            continue;
        }
        const Json *payload = protocol_rules::payloadOf(operation);
        if (payload && protocol_rules::textOf(*payload, "gameId") == gameId) {
            return true;
        }
    }
    return false;
}

QSet<QString> pendingGameLogIds(const std::vector<Json> &operations, const QString &gameId) {
    QSet<QString> ids;
    for (const Json &operation : operations) {
        const Json *payload = protocol_rules::payloadOf(operation);
        if (!payload || outbox::payloadGameOf(*payload) != gameId) {
            continue;
        }
        QString id = protocol_rules::textOf(*payload, "id");
        if (id.isEmpty()) {
            id = protocol_rules::textOf(*payload, "gameLogId");
        }
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }
    return ids;
}

RefusedGameLogs refusedGameLogs(const std::vector<Json> &deadLetters, const QString &gameId) {
    RefusedGameLogs result;
    for (const Json &operation : deadLetters) {
        const QString type = protocol_rules::textOf(operation, "type");
        const bool creation = outbox::isType(type, OperationType::createGameLog);
        if (!creation && !outbox::isType(type, OperationType::updateGameLog)) {
            continue;
        }
        const Json *payload = protocol_rules::payloadOf(operation);
        const QString id = payload ? protocol_rules::textOf(*payload, "id") : QString();
        if (id.isEmpty() || outbox::payloadGameOf(*payload) != gameId) {
            continue;
        }
        result.refused.insert(id);
        if (creation) {
            result.neverStored.insert(id);
        }
    }
    return result;
}

ProtocolQueuedMedia addQueuedMedia(const ProtocolMediaCounts &repositoryCounts, const std::vector<Json> &operations,
                                   const std::function<bool(const QString &)> &fileExists) {
    ProtocolQueuedMedia result{repositoryCounts, {}};
    QHash<QString, QString> aliases;
    for (const Json &operation : operations) {
        const Json *payload = protocol_rules::payloadOf(operation);
        if (!payload || !outbox::isType(protocol_rules::textOf(operation, "type"), OperationType::createGameLog)) {
            continue;
        }
        const QString entryId = protocol_rules::textOf(*payload, "id");
        const QString operationId = protocol_rules::textOf(operation, "id");
        if (!entryId.isEmpty() && !operationId.isEmpty()) {
            aliases.insert(entryId, QStringLiteral("local_") + operationId);
        }
    }
    for (const Json &operation : operations) {
        const Json *payload = protocol_rules::payloadOf(operation);
        if (!payload) {
            continue;
        }
        const QString type = protocol_rules::textOf(operation, "type");
        const bool file = outbox::isType(type, OperationType::uploadGameFile);
        if (!file && !outbox::isType(type, OperationType::uploadAudio)) {
            continue;
        }
        const QString logId = protocol_rules::textOf(*payload, "gameLogId");
        if (logId.isEmpty()) {
            continue;
        }
        const QString alias = aliases.value(logId);
        if (file) {
            const QString path = protocol_rules::textOf(*payload, "path");
            if (!path.isEmpty() && fileExists && fileExists(path)) {
                result.localPhotoPaths.insert(logId, path);
                if (!alias.isEmpty()) {
                    result.localPhotoPaths.insert(alias, path);
                }
            }
        }
        protocol_rules::addOne(result.counts, logId, file);
        if (!alias.isEmpty()) {
            protocol_rules::addOne(result.counts, alias, file);
        }
    }
    return result;
}

QStringList relatedQueueOperationIds(const std::vector<Json> &operations, const QString &logId) {
    QStringList ids;
    const QString localId = QStringLiteral("local_") + logId;
    for (const Json &operation : operations) {
        const Json *payload = protocol_rules::payloadOf(operation);
        const QString id = protocol_rules::textOf(operation, "id");
        const QString type = protocol_rules::textOf(operation, "type");
        if (!payload || id.isEmpty() || type.isEmpty()) {
            continue;
        }
        bool related = false;
        if (outbox::isType(type, OperationType::updateGameLog)) {
            related = protocol_rules::textOf(*payload, "id") == logId;
        } else if (outbox::isType(type, OperationType::uploadAudio) ||
                   outbox::isType(type, OperationType::retranscribeAudio)) {
            const QString entry = protocol_rules::textOf(*payload, "gameLogId");
            related = entry == logId || entry == localId;
        }
        if (related) {
            ids << id;
        }
    }
    return ids;
}

bool isProtocolUuid(const QString &text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

bool canModifyGameLog(const GameLog &entry, bool readOnly, bool canControlGame) {
    if (readOnly) {
        return false;
    }
    if (entry.eventType != QLatin1String("game_event") && !entry.isGameTimeMarker()) {
        return true;
    }
    return canControlGame;
}

bool gameLogWaitsForSync(const QString &id, const QSet<QString> &pendingIds) {
    return isLocalLogId(id) || pendingIds.contains(id);
}

std::vector<GameLog> sortedNewestFirst(std::vector<GameLog> entries) {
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
    if (!member.isEmpty() && !options.contains(member)) {
        const QString label = userIdentifier.value_or(QString()).trimmed();
        options.insert(member, label.isEmpty() ? member : label);
    }
    return options;
}

} // namespace quorvel
