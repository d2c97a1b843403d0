#pragma once

// Outbox payloads of a game's log entries and their media.

#include "services/outbox/payloads/game_log_payloads.h"
#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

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
