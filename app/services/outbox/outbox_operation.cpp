/*
 * Translates queued operations between their JSON map and the rows of the outbox and media tables,
 * and holds the small rules on types, times, priorities and back-off. Writing goes through
 * operationToRow, whose result mediaOperationToRow reuses for the columns both rows share;
 * rowToOperation is the way back. The field readers at the bottom of both paths turn a missing
 * field into none instead of throwing, but a stored column with broken JSON raises
 * FormatException. No function keeps changing state, so they can be called in any order.
 */
#include "services/outbox/outbox_operation.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace quorvel::outbox {

namespace {

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text such as "3" is not a number
// here and gives none.
std::optional<qint64> truncatedNumber(const Json *value) {
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    const double number = value->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    // Casting a double outside the 64-bit range is undefined, so values are capped just before the
    // limit of about 9.22e18.
    if (number >= 9.2e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (number <= -9.2e18) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(std::trunc(number));
}

Json textOrNull(const std::optional<QString> &text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json timeColumn(const Json *value) {
    if (!value || value->is_null()) {
        return nullptr;
    }
    // The column holds text, so a time given as the number 1700000000 is stored as "1700000000".
    return value->is_string() ? *value : Json(value->dump());
}

// A missing or null column reads as JSON null; a column that is not text or does not parse throws
// with the column's name, so a damaged row is not mistaken for an empty one.
Json decodeColumn(const Json &row, const char *column) {
    const Json *value = fieldOf(row, column);
    if (!value || value->is_null()) {
        return nullptr;
    }
    if (!value->is_string()) {
        throw FormatException(QStringLiteral("offline_outbox.%1 is not JSON text").arg(QLatin1String(column)));
    }
    try {
        return Json::parse(value->get_ref<const std::string &>());
    } catch (const Json::exception &error) {
        throw FormatException(QStringLiteral("offline_outbox.%1 is not valid JSON: %2")
                                  .arg(QLatin1String(column), QString::fromUtf8(error.what())));
    }
}

// The caller must make sure that at + count lies within the text, as nothing is checked here. -1
// marks a character that is not a digit and cannot be confused with a value, since no sign is
// accepted.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
qint64 daysFromCivil(int year, int month, int day) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the year's end. For 1970-01-01 the year becomes 1969, era 4 and year of era 369; day of year
    // is 306 and day of era 135080, so 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so a negative year is shifted first: January of year 0
    // becomes year -1 and must land in era -1.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// month must be 1 to 12, as it indexes the table. Century years are leap only when divisible by
// 400: 2000 is, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// "YYYY-MM-DDTHH:MM:SS[.f{1,6}]Z"; anything else goes to the general reader.
std::optional<Timestamp> parseCanonical(std::string_view text) {
    // The length test has to come first: it keeps the fixed positions read here and below inside
    // the text. "2024-01-01T00:00:00Z" has exactly 20 characters.
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The month's range is tested before daysInMonth is called, so short-circuiting protects its
    // table. Second 60 is refused here and left to the general reader.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    qint64 fraction = 0;
    const std::size_t end = text.size() - 1;
    // The index of "Z" is 19 without a fraction. With ".25Z" it is 22, so count is 2, the value is
    // 25, and four multiplications by ten make it 250000 microseconds.
    if (end > 19) {
        const std::size_t count = end - 20;
        if (text[19] != '.' || count < 1 || count > 6) {
            return std::nullopt;
        }
        const int value = digits(text, 20, count);
        if (value < 0) {
            return std::nullopt;
        }
        fraction = value;
        for (std::size_t i = count; i < 6; ++i) {
            fraction *= 10;
        }
    }
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return Timestamp::fromMicrosSinceEpoch(seconds * 1000000 + fraction, true);
}

} // namespace

// A type that operationTypeOf does not know counts as no upload.
bool isUploadType(const QString &type) {
    const std::optional<OperationType> known = operationTypeOf(type);
    return known && describe(*known).upload;
}

bool isUploadType(std::string_view type) {
    const std::optional<OperationType> known = operationTypeOf(type);
    return known && describe(*known).upload;
}

bool isTranscriptionRetry(std::string_view type) {
    return type == describe(kTranscriptionRetry).text;
}

// The pointer leads into map and is valid only while map lives unchanged. A key holding null still
// gives a pointer, so callers can tell "null" from "absent".
const Json *fieldOf(const Json &map, std::string_view key) {
    if (!map.is_object()) {
        return nullptr;
    }
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Unlike fieldOf, this passes over null values, so a null under the first key lets the next key
// answer.
const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const Json *value = fieldOf(map, key);
        if (value && !value->is_null()) {
            return value;
        }
    }
    return nullptr;
}

// Strings come back without quotes, and other values as their JSON text, so the number 42 becomes
// "42". An empty string is still a text, not none.
std::optional<QString> textOf(const Json *value) {
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get_ref<const std::string &>());
    }
    return QString::fromStdString(value->dump());
}

std::optional<QString> textOf(const Json &map, std::string_view key) {
    return textOf(fieldOf(map, key));
}

std::optional<QString> payloadGameOf(const Json &payload) {
    return textOf(firstPresent(payload, {"gameId", "game_id"}));
}

// The result refers into operation, or to a shared empty object when the payload is missing or no
// object, so operation must outlive it.
const Json &payloadOf(const Json &operation) {
    static const Json empty = Json::object();
    const Json *payload = fieldOf(operation, "payload");
    return payload && payload->is_object() ? *payload : empty;
}

std::optional<Timestamp> parseTime(std::string_view text) {
    // The fixed form is read without building a QString; whatever it refuses still gets its chance
    // with the general reader.
    if (auto fast = parseCanonical(text)) {
        return fast;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return Timestamp::tryParse(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::optional<Timestamp> parseTime(const Json *value) {
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return parseTime(std::string_view(value->get_ref<const std::string &>()));
}

QString timeText(const Timestamp &time) {
    return time.toUtc().toIso8601();
}

Json operationToRow(const Json &operation) {
    const Json &payload = payloadOf(operation);
    const Json *payloadField = fieldOf(operation, "payload");

    // The operation's own field wins and the payload only fills a gap. An empty string counts as
    // present and blocks the fallback.
    std::optional<QString> viewer = textOf(operation, "viewerId");
    if (!viewer) {
        viewer = textOf(payload, "authUserId");
    }
    std::optional<QString> organization = textOf(operation, "organizationId");
    if (!organization) {
        organization = textOf(firstPresent(payload, {"organizationId", "orgId"}));
    }
    std::optional<QString> aggregateType = textOf(operation, "aggregateType");
    std::optional<QString> aggregateId = textOf(operation, "aggregateId");
    const bool transcriptionRetry = isTranscriptionRetry(textOf(operation, "type").value_or(QString()).toStdString());
    // A transcription retry is filed under its audio record. This must run before the general
    // rules below, which would file it under the payload's game.
    if (transcriptionRetry && !aggregateType && !aggregateId) {
        const std::string_view record = describe(kTranscriptionRetry).record;
        aggregateType = QString::fromLatin1(record.data(), qsizetype(record.size()));
        aggregateId = textOf(payload, "audioId");
    }
    if (!aggregateType && firstPresent(payload, {"gameId"})) {
        aggregateType = QStringLiteral("game");
    }
    // The first key present wins: a payload with gameId "g1" and logId "l1" is filed under game
    // "g1", while one with only logId gets the id "l1" and no aggregate type.
    if (!aggregateId) {
        aggregateId = textOf(firstPresent(payload, {"gameId", "todoId", "logId", "unitId", "id"}));
    }
    // Here presence decides, not value: a null baseRevision in the payload is stored as null and
    // the operation's own is not consulted.
    const Json *baseRevision = fieldOf(payload, "baseRevision");
    if (!baseRevision) {
        baseRevision = fieldOf(operation, "baseRevision");
    }
    const std::optional<qint64> revision = truncatedNumber(baseRevision);
    const Json *dependencies = firstPresent(operation, {"dependencyIds"});
    if (!dependencies) {
        dependencies = firstPresent(payload, {"dependencyIds"});
    }
    const Json *created = firstPresent(operation, {"createdAt", "ts"});
    // An operation never updated takes its creation time, so updated_at is null only when none of
    // the three keys holds a value.
    const Json *updated = firstPresent(operation, {"updatedAt", "createdAt", "ts"});

    Json row = Json::object();
    row["id"] = textOrNull(textOf(operation, "id"));
    // A missing viewer is stored as empty text, whereas a missing organisation stays null.
    row["viewer_id"] = viewer.value_or(QString()).toStdString();
    row["organization_id"] = textOrNull(organization);
    row["aggregate_type"] = textOrNull(aggregateType);
    row["aggregate_id"] = textOrNull(aggregateId);
    row["operation_type"] = textOf(operation, "type").value_or(QStringLiteral("unknown")).toStdString();
    // A payload that is no object is stored as "{}", matching what payloadOf gives the reads
    // above.
    row["payload_json"] = payloadField && payloadField->is_object() ? payloadField->dump() : std::string("{}");
    row["base_revision"] = revision ? Json(*revision) : Json(nullptr);
    row["dependency_ids_json"] = dependencies ? dependencies->dump() : std::string("[]");
    row["created_at"] = timeColumn(created);
    row["updated_at"] = timeColumn(updated);
    row["attempt_count"] = attemptCountOf(operation);
    row["next_attempt_at"] = timeColumn(fieldOf(operation, "nextAttemptAt"));
    row["last_error"] = textOrNull(textOf(operation, "lastError"));
    row["status"] = textOf(operation, "status").value_or(QLatin1String(kStatusPending)).toStdString();
    row["dead_letter_at"] = timeColumn(fieldOf(operation, "deadLetterAt"));
    return row;
}

Json mediaOperationToRow(const Json &operation) {
    const Json outboxRow = operationToRow(operation);
    const Json &payload = payloadOf(operation);
    const QString type = textOf(operation, "type").value_or(QString());
    const QString id = textOf(operation, "id").value_or(QString());
    const QString gameId = textOf(payload, "gameId").value_or(QString());
    const std::optional<QString> logId = textOf(payload, "gameLogId");
    // Without an uploadId the operation's id stands in, so building the row again gives the same
    // storage path.
    const QString uploadId = textOf(payload, "uploadId").value_or(id);
    const bool audio = isType(type, OperationType::uploadAudio);
    // Game "g1", log "l1" and upload "u1" give "audio/game_logs/g1/l1_u1.m4a"; a type other than
    // uploadAudio gives "game_files/g1/u1". Passing the ids in one arg call keeps a "%1" inside an
    // id from being replaced in turn.
    const QString storagePath =
        audio ? QStringLiteral("audio/game_logs/%1/%2_%3.m4a").arg(gameId, logId.value_or(QString()), uploadId)
              : QStringLiteral("game_files/%1/%2").arg(gameId, uploadId);

    Json row = Json::object();
    row["id"] = id.toStdString();
    // Viewer, status, attempts, error and times are copied from the outbox row, so both rows agree
    // on the fallbacks. The organisation differs: null becomes empty text here.
    row["viewer_id"] = outboxRow["viewer_id"];
    row["organization_id"] = outboxRow["organization_id"].is_null() ? Json("") : outboxRow["organization_id"];
    row["game_id"] = gameId.toStdString();
    row["log_id"] = textOrNull(logId);
    row["local_path"] = textOf(payload, "path").value_or(QString()).toStdString();
    row["storage_path"] = storagePath.toStdString();
    row["media_type"] =
        audio ? std::string("audio") : textOf(payload, "fileType").value_or(QStringLiteral("photo")).toStdString();
    row["checksum"] = textOrNull(textOf(payload, "checksum"));
    row["metadata_json"] = payload.dump();
    row["status"] = outboxRow["status"];
    row["attempt_count"] = outboxRow["attempt_count"];
    row["last_error"] = outboxRow["last_error"];
    row["created_at"] = outboxRow["created_at"];
    row["updated_at"] = outboxRow["updated_at"];
    return row;
}

// A column missing from the row becomes a null field, so the operation carries the full set of
// keys either way.
Json rowToOperation(const Json &row) {
    auto column = [&row](const char *name) -> Json {
        const Json *value = fieldOf(row, name);
        return value ? *value : Json(nullptr);
    };
    // The operation's keys in their stored order (Json keeps it), each with its column; "ts" is the
    // creation time again, and the payload is stored as JSON text.
    static constexpr std::pair<const char *, const char *> kKeyColumns[] = {
        {"id", "id"},
        {"type", "operation_type"},
        {"payload", "payload_json"},
        {"ts", "created_at"},
        {"createdAt", "created_at"},
        {"updatedAt", "updated_at"},
        {"attemptCount", "attempt_count"},
        {"nextAttemptAt", "next_attempt_at"},
        {"lastError", "last_error"},
        {"status", "status"},
        {"deadLetterAt", "dead_letter_at"},
        {"viewerId", "viewer_id"},
        {"organizationId", "organization_id"},
        {"aggregateType", "aggregate_type"},
        {"aggregateId", "aggregate_id"},
        {"baseRevision", "base_revision"},
    };
    Json dependencies = decodeColumn(row, "dependency_ids_json");
    Json operation = Json::object();
    for (const auto &[key, name] : kKeyColumns) {
        operation[key] = std::string_view(key) == "payload" ? decodeColumn(row, name) : column(name);
    }
    // A missing dependency list reads as an empty array, the counterpart of the "[]" that
    // operationToRow writes.
    operation["dependencyIds"] = dependencies.is_null() ? Json::array() : std::move(dependencies);
    return operation;
}

int priorityForType(std::string_view type) {
    const std::optional<OperationType> known = operationTypeOf(type);
    // Unknown types get priority 2 instead of failing, so they still have a place in the sending
    // order.
    return known ? describe(*known).priority : 2;
}

int priorityForType(const QString &type) {
    // The byte array must stay a named local, because the view passed on only points into it.
    const QByteArray utf8 = type.toUtf8();
    return priorityForType(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// Doubles with each attempt up to 900 seconds: attempt 1 waits 1 s, attempt 5 waits 16 s, attempt
// 10 waits 512 s, and attempt 11 would be 1024 s and is cut to 900. The clamp also keeps the shift
// valid for zero, negative or huge counts.
std::chrono::seconds computeBackoff(qint64 attempt) {
    const qint64 n = std::clamp<qint64>(attempt, 1, 11);
    return std::chrono::seconds(std::min<qint64>(qint64(1) << (n - 1), 900));
}

bool isPermissionDeniedFailure(const std::optional<QString> &lastError) {
    static const QRegularExpression code(QStringLiteral("^42501\\b"));
    // The text is lowered before matching, so the phrases below must stay in lower case. The code
    // counts only at the start and as a whole number: "42501: denied" matches, "425010" does not.
    const QString text = lastError.value_or(QString()).trimmed().toLower();
    return code.match(text).hasMatch() || text.contains(QLatin1String("row-level security")) ||
           text.contains(QLatin1String("permission denied for"));
}

qint64 attemptCountOf(const Json &operation) {
    // A missing count, or one that is no number, reads as 0, the same as never attempted.
    return truncatedNumber(fieldOf(operation, "attemptCount")).value_or(0);
}

} // namespace quorvel::outbox
