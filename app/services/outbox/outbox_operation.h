#pragma once

#include "services/outbox/outbox_operation_types.h"
#include "utils/errors.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string_view>

namespace quorvel {

// An operation that can never succeed (an invalid payload, a type without a handler, a local file
// that is gone). The sync worker turns it into a dead letter with this text as the last error.
class OutboxPermanentException : public AppException {
public:
    using AppException::AppException;
};

// The map form of an outbox operation and its rows in "offline_outbox" and
// "offline_media_uploads". Every writer and reader of the outbox shares these rules.
namespace outbox {

inline constexpr auto kStatusPending = "pending";
inline constexpr auto kStatusSending = "sending";
inline constexpr auto kStatusRetrying = "retrying";
inline constexpr auto kStatusDead = "dead";

inline constexpr auto kOutboxTable = "offline_outbox";
inline constexpr auto kMediaTable = "offline_media_uploads";
inline constexpr auto kConflictsTable = "offline_conflicts";

// The upload types carry a local file and have a media row beside the outbox row.
bool isUploadType(const QString &type);
bool isUploadType(std::string_view type);

// An upload waits behind the operations of its game queued before it (its entry's create among
// them) but holds back only the later media of its own entry: a photo or clip on a weak link must
// not stall the game's phase steps, goals and messages.
inline constexpr auto kMediaEntryRecord = "game_log_media";

// A transcription retry only fills in the transcript of an audio row that is stored already. It
// is its own record (its descriptor's record, the audio id) and takes no part in its game's order:
// it must never hold back the match day's entries behind a transcription service that may not
// answer for a long time.
inline constexpr OperationType kTranscriptionRetry = OperationType::retranscribeAudio;
bool isTranscriptionRetry(std::string_view type);
// Failed attempts after which a transcription retry becomes a dead letter.
inline constexpr qint64 kTranscriptionRetryAttempts = 10;
// Failed attempts after which any other operation becomes a dead letter: about half an hour of
// backoff, after which the user decides from the dead letters whether to send it again.
inline constexpr qint64 kSendAttempts = 12;

// A value as text: text as it is, numbers and booleans in their JSON form; null and absent give none.
std::optional<QString> textOf(const Json *value);
std::optional<QString> textOf(const Json &map, std::string_view key);
// The value under key, or null when map is not an object or lacks it (a null value is returned).
const Json *fieldOf(const Json &map, std::string_view key);
// The first of keys whose value is not null.
const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys);
// The operation's payload when it is an object, else an empty object.
const Json &payloadOf(const Json &operation);
// The game a payload names: its "gameId", or "game_id" where the payload is a log entry's row.
// The outbox's stored game column reads the two alike.
std::optional<QString> payloadGameOf(const Json &payload);

// Times of the outbox, parsed leniently: a text that does not parse is no time. Texts written by
// this application ("2026-01-01T12:00:00.000Z", optionally with three more digits) take a fast
// path, since the due and causal walks parse every row's times.
std::optional<Timestamp> parseTime(std::string_view text);
std::optional<Timestamp> parseTime(const Json *value);
QString timeText(const Timestamp &time);

// The row of "offline_outbox" for an operation map. Values the map lacks come from its payload.
// The viewer is the map's viewerId, else the payload's authUserId, else empty text: a member id
// names no account and never decides whose operation it is.
Json operationToRow(const Json &operation);
// The row of "offline_media_uploads" for an upload operation.
Json mediaOperationToRow(const Json &operation);
// The operation map of a row, with all seventeen keys holding what the columns hold. A payload or
// dependency list that is not valid JSON fails the read.
Json rowToOperation(const Json &row);

// Sending order of operation types: 0 before 1 before 2.
int priorityForType(const QString &type);
int priorityForType(std::string_view type);

// Delay before the next attempt after attempt n (clamped to 1..11): 2^(n-1) s, at most 900 s.
std::chrono::seconds computeBackoff(qint64 attempt);

// A refusal for lack of permission: the text starts with the code 42501 (not followed by a
// further word character), or names row-level security or "permission denied for".
bool isPermissionDeniedFailure(const std::optional<QString> &lastError);

// An attempt count as stored: a number cut to an integer, anything else 0.
qint64 attemptCountOf(const Json &operation);

} // namespace outbox
} // namespace quorvel
