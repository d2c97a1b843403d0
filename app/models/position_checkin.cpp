/*
 * Turns check-in rows and check-in log rows into records and back, through one field table per
 * record. Each table entry names a key, a member and a small rule type that decides how the value
 * is read and written. The rules give an empty value instead of failing, so a sparse row still
 * yields a record, and writing it back then stores those empty values.
 */
#include "models/position_checkin.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::record_fields;

namespace {

// Rows of these tables come from the backend, the local copy and the outbox's replies alike, with
// numbers where the backend has integer columns: a value reads as its text, a missing one as none.
struct CheckinText {
    static std::optional<QString> read(const Json &obj, std::string_view key) {
        const Json *value = record_read::present(obj, key);
        return value ? std::optional<QString>(record_read::textForm(*value)) : std::nullopt;
    }
    static Json write(const std::optional<QString> &value) { return record_read::textOrNull(value); }
};

// A missing key reads as an empty string and does not throw, so a record can carry an empty id;
// code that needs the id has to check for it.
struct CheckinKey {
    static QString read(const Json &obj, std::string_view key) {
        return CheckinText::read(obj, key).value_or(QString());
    }
    static Json write(const QString &value) { return value; }
};

// Only the boolean true and the number 1 (rows that went through an integer column) check in.
struct CheckinFlag {
    static bool read(const Json &obj, std::string_view key) {
        const Json *value = record_read::present(obj, key);
        if (!value) {
            return false;
        }
        if (value->is_boolean()) {
            return value->get<bool>();
        }
        // Numbers are compared as double, so 1 and 1.0 both check in, while 0, 2 and the text "1"
        // do not.
        return value->is_number() && value->get<double>() == 1.0;
    }
    static Json write(bool value) { return value; }
};

// A count held as text, such as "7", reads as none. A fraction loses its decimals: 7.9 gives 7.
struct CheckinCount {
    static std::optional<qint64> read(const Json &obj, std::string_view key) {
        const Json *value = record_read::present(obj, key);
        if (!value || !value->is_number()) {
            return std::nullopt;
        }
        return value->is_number_integer() ? value->get<qint64>() : qint64(value->get<double>());
    }
    static Json write(const std::optional<qint64> &value) { return value ? Json(*value) : Json(nullptr); }
};

const auto kPositionCheckinFields = fieldTable<PositionCheckin>(
    field("id", &PositionCheckin::id, CheckinKey{}), field("game_id", &PositionCheckin::gameId, CheckinKey{}),
    field("position_id", &PositionCheckin::positionId, CheckinKey{}),
    field("checked_in", &PositionCheckin::checkedIn, CheckinFlag{}),
    field("checked_in_at", &PositionCheckin::checkedInAt, CheckinText{}),
    field("checked_out_at", &PositionCheckin::checkedOutAt, CheckinText{}),
    field("position_number", &PositionCheckin::positionNumber, CheckinText{}),
    field("sync_revision", &PositionCheckin::syncRevision, CheckinCount{}),
    field("sync_updated_at", &PositionCheckin::syncUpdatedAt, CheckinText{}));

const auto kPositionCheckinLogFields = fieldTable<PositionCheckinLog>(
    field("id", &PositionCheckinLog::id, CheckinKey{}), field("game_id", &PositionCheckinLog::gameId, CheckinKey{}),
    field("position_id", &PositionCheckinLog::positionId, CheckinText{}),
    field("checked_in", &PositionCheckinLog::checkedIn, CheckinFlag{}),
    field("event_type", &PositionCheckinLog::eventType, CheckinText{}),
    field("occurred_at", &PositionCheckinLog::occurredAt, CheckinText{}),
    field("created_at", &PositionCheckinLog::createdAt, CheckinText{}),
    field("source", &PositionCheckinLog::source, CheckinText{}),
    field("actor_member_id", &PositionCheckinLog::actorMemberId, CheckinText{}),
    field("position_number", &PositionCheckinLog::positionNumber, CheckinText{}),
    field("sync_revision", &PositionCheckinLog::syncRevision, CheckinCount{}),
    field("sync_updated_at", &PositionCheckinLog::syncUpdatedAt, CheckinText{}));

} // namespace

PositionCheckin PositionCheckin::fromJson(const Json &json) {
    return kPositionCheckinFields.read(json);
}

Json PositionCheckin::toJson() const {
    return kPositionCheckinFields.write(*this);
}

void PositionCheckin::writeInto(Json &row) const {
    // Keys can only be set on an object, so anything else in row, null included, is replaced by an
    // empty object first and its old content is lost.
    if (!row.is_object()) {
        row = Json::object();
    }
    kPositionCheckinFields.writeInto(*this, row);
}

PositionCheckinLog PositionCheckinLog::fromJson(const Json &json) {
    return kPositionCheckinLogFields.read(json);
}

Json PositionCheckinLog::toJson() const {
    return kPositionCheckinLogFields.write(*this);
}

// Either sign is enough: an entry with checked_in false still counts when its event type is
// "check_in", and an entry without an event type is judged by the flag alone.
bool PositionCheckinLog::isCheckIn() const {
    return checkedIn || eventType == QLatin1String("check_in");
}

} // namespace quorvel
