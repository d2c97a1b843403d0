#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>

namespace quorvel {

// A position's check-in at one game: a row of the backend table "position_checkins" and of its
// local copy. Times stay the text they are stored as: the newest row and the newest log entry
// are found by that text, as the backend's own ordering of the same columns does.
struct PositionCheckin {
    QString id;
    QString gameId;
    QString positionId;
    // The boolean true, or 1 from an integer column; anything else is checked out.
    bool checkedIn = false;
    std::optional<QString> checkedInAt;
    std::optional<QString> checkedOutAt;
    std::optional<QString> positionNumber;
    std::optional<qint64> syncRevision;
    std::optional<QString> syncUpdatedAt;

    // Reads leniently: a missing or mistyped key gives its empty value.
    static PositionCheckin fromJson(const Json &json);
    Json toJson() const;
    // The fields over the keys row already holds (columns this record does not name stay).
    void writeInto(Json &row) const;

    bool operator==(const PositionCheckin &) const = default;
};

// One check-in or check-out at a position: a row of "position_checkin_logs" and of its local copy.
struct PositionCheckinLog {
    QString id;
    QString gameId;
    std::optional<QString> positionId;
    bool checkedIn = false;
    // "check_in" or "check_out"; older rows have none.
    std::optional<QString> eventType;
    std::optional<QString> occurredAt;
    std::optional<QString> createdAt;
    // Which client wrote it ("quorvel_desktop", "website_qr", …).
    std::optional<QString> source;
    std::optional<QString> actorMemberId;
    // Set by the website's check-in by number.
    std::optional<QString> positionNumber;
    std::optional<qint64> syncRevision;
    std::optional<QString> syncUpdatedAt;

    static PositionCheckinLog fromJson(const Json &json);
    Json toJson() const;

    // A check-in: checked in, or of the event type "check_in".
    bool isCheckIn() const;

    bool operator==(const PositionCheckinLog &) const = default;
};

} // namespace quorvel
