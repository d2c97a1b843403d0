#pragma once

// Outbox payloads of a game's log entries and their media.

#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// A log entry as its create and its edit store it. The edit of an entry changes its unit and its
// member only where the row stores their keys, a stored null clearing them. A queued create that
// the editor changed in time lacks its game time (the sync computes it anew) and lists the fields
// the editor changed, which the activity screen shows.
struct GameLogEntry : Payload<GameLogEntry> {
    std::optional<QString> id;
    std::optional<QString> gameId;
    std::optional<QString> organizationId;
    std::optional<std::optional<QString>> unitId;
    std::optional<std::optional<QString>> memberId;
    std::optional<QString> eventType;
    std::optional<QString> message;
    std::optional<QString> occurredAt;
    std::optional<std::optional<qint64>> gameTimeSeconds;
    std::optional<QString> eventCode;
    std::optional<QString> teamSide;
    std::optional<qint64> scoreHome;
    std::optional<qint64> scoreGuest;
    std::optional<qint64> penaltyScoreHome;
    std::optional<qint64> penaltyScoreGuest;
    bool isTimeMarker = false;
    Json changedFields;

    static constexpr auto fields() {
        using S = GameLogEntry;
        return std::tuple{nullable("id", &S::id),
                          nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          whenSet("unitId", &S::unitId),
                          whenSet("memberId", &S::memberId),
                          nullable("eventType", &S::eventType),
                          nullable("message", &S::message),
                          nullable("occurredAt", &S::occurredAt),
                          whenSet("gameTimeSeconds", &S::gameTimeSeconds),
                          nullable("eventCode", &S::eventCode),
                          nullable("teamSide", &S::teamSide),
                          nullable("scoreHome", &S::scoreHome),
                          nullable("scoreGuest", &S::scoreGuest),
                          nullable("penaltyScoreHome", &S::penaltyScoreHome),
                          nullable("penaltyScoreGuest", &S::penaltyScoreGuest),
                          nullable("isTimeMarker", &S::isTimeMarker),
                          whenSet("changedFields", &S::changedFields)};
    }
};

struct DeleteGameLog : Payload<DeleteGameLog> {
    QString id;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGameLog;
        return std::tuple{required("id", &S::id), nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// The game and the log entry are named when the local copy of the media row knows them.
// A protocol clear names the entries its author saw, so entries other devices wrote before it
// was sent stay. A clear queued before the list existed has none and clears the whole protocol.
struct ClearGameLogs : Payload<ClearGameLogs> {
    static constexpr OperationType kType = OperationType::clearGameLogs;

    QString gameId;
    QString organizationId;
    Json logIds; // a list of ids; null when the clear names none

    static constexpr auto fields() {
        using S = ClearGameLogs;
        return std::tuple{required("gameId", &S::gameId), nullable("organizationId", &S::organizationId),
                          whenSet("logIds", &S::logIds)};
    }
};

struct DeleteGameLogAudio : Payload<DeleteGameLogAudio> {
    static constexpr OperationType kType = OperationType::deleteGameLogAudio;

    std::optional<QString> mutationId;
    std::optional<QString> organizationId;
    QString audioId;
    std::optional<QString> gameId;
    std::optional<QString> gameLogId;

    static constexpr auto fields() {
        using S = DeleteGameLogAudio;
        return std::tuple{whenSet("mutationId", &S::mutationId), whenSet("organizationId", &S::organizationId),
                          required("audioId", &S::audioId), whenSet("gameId", &S::gameId),
                          whenSet("gameLogId", &S::gameLogId)};
    }
};

struct DeleteGameFile : Payload<DeleteGameFile> {
    static constexpr OperationType kType = OperationType::deleteGameFile;

    std::optional<QString> mutationId;
    std::optional<QString> organizationId;
    QString fileId;
    QString filePath;
    std::optional<QString> gameId;
    std::optional<QString> gameLogId;

    static constexpr auto fields() {
        using S = DeleteGameFile;
        return std::tuple{whenSet("mutationId", &S::mutationId), whenSet("organizationId", &S::organizationId),
                          required("fileId", &S::fileId),        required("filePath", &S::filePath),
                          whenSet("gameId", &S::gameId),         whenSet("gameLogId", &S::gameLogId)};
    }
};

// A recording transcribed again. The sync run queues it with the log message it expects to
// replace; the entry editor queues the transcript it showed, its message following separately.
struct RetranscribeAudio : Payload<RetranscribeAudio> {
    static constexpr OperationType kType = OperationType::retranscribeAudio;

    QString audioId;
    QString storagePath;
    QString gameId;
    QString gameLogId;
    std::optional<QString> expectedLogMessage;
    std::optional<QString> transcript;

    static constexpr auto fields() {
        using S = RetranscribeAudio;
        return std::tuple{nullable("audioId", &S::audioId),
                          nullable("storagePath", &S::storagePath),
                          nullable("gameId", &S::gameId),
                          nullable("gameLogId", &S::gameLogId),
                          nullable("expectedLogMessage", &S::expectedLogMessage),
                          whenSet("transcript", &S::transcript)};
    }
};

// A picked photo or video of a game, queued with its copy on the device. The dispatcher falls
// back to the operation's id for a row without its own upload key.
struct UploadGameFile : Payload<UploadGameFile> {
    static constexpr OperationType kType = OperationType::uploadGameFile;

    QString path;
    QString gameId;
    QString organizationId;
    std::optional<QString> gameLogId;
    QString fileType;
    QString memberId;
    QString originalFilename;
    std::optional<QString> uploadId;
    QString checksum;

    static constexpr auto fields() {
        using S = UploadGameFile;
        return std::tuple{nullable("path", &S::path),
                          nullable("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId),
                          nullable("gameLogId", &S::gameLogId),
                          nullable("fileType", &S::fileType),
                          nullable("memberId", &S::memberId),
                          nullable("originalFilename", &S::originalFilename),
                          nullable("uploadId", &S::uploadId),
                          nullable("checksum", &S::checksum)};
    }
};

// A recorded clip of a log entry, queued with its copy on the device. Older rows also name the
// member and an initial transcript; the dispatcher falls back to the operation's id for a row
// without its own upload key.
struct UploadAudio : Payload<UploadAudio> {
    static constexpr OperationType kType = OperationType::uploadAudio;

    std::optional<QString> gameId;
    QString organizationId;
    std::optional<QString> gameLogId;
    std::optional<QString> expectedLogMessage;
    QString path;
    std::optional<qint64> durationSeconds;
    std::optional<QString> uploadId;
    QString checksum;
    std::optional<QString> memberId;
    std::optional<QString> transcript;

    static constexpr auto fields() {
        using S = UploadAudio;
        return std::tuple{nullable("gameId", &S::gameId),       nullable("organizationId", &S::organizationId),
                          nullable("gameLogId", &S::gameLogId), nullable("expectedLogMessage", &S::expectedLogMessage),
                          nullable("path", &S::path),           nullable("durationSeconds", &S::durationSeconds),
                          nullable("uploadId", &S::uploadId),   nullable("checksum", &S::checksum),
                          whenSet("memberId", &S::memberId),    whenSet("transcript", &S::transcript)};
    }
};

} // namespace quorvel::outbox::payloads
