#pragma once

// Outbox payloads of a game's unit deployment, the position check-ins and the stadium map's
// coordinates.

#include "models/position_checkin.h"
#include "services/outbox/payloads/queued_payload.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

// assignGameUnits (rows under "assignments") and saveGameUnitLayout (under "layoutRows").
template <OperationType Type, const char *RowsKey> struct GameUnitRows : Payload<GameUnitRows<Type, RowsKey>> {
    static constexpr OperationType kType = Type;

    std::optional<QString> mutationId;
    QString organizationId;
    QString gameId;
    // The rows as the local tables hold them.
    Json rows = Json::array();

    static constexpr auto fields() {
        using S = GameUnitRows;
        return std::tuple{nullable("mutationId", &S::mutationId), nullable("organizationId", &S::organizationId),
                          required("gameId", &S::gameId), nullable(std::string_view(RowsKey), &S::rows)};
    }
};
inline constexpr char kAssignmentsKey[] = "assignments";
inline constexpr char kLayoutRowsKey[] = "layoutRows";
using AssignGameUnits = GameUnitRows<OperationType::assignGameUnits, kAssignmentsKey>;
using SaveGameUnitLayout = GameUnitRows<OperationType::saveGameUnitLayout, kLayoutRowsKey>;

struct ClearPositionCheckinLogs : Payload<ClearPositionCheckinLogs> {
    static constexpr OperationType kType = OperationType::clearPositionCheckinLogs;

    QString mutationId;
    QString organizationId;
    QString gameId;
    // When the user cleared (UTC, ISO-8601): a clear sent later removes only the entries that
    // had occurred by then, never a colleague's newer one. Operations queued before it was kept
    // have none and clear everything, as they always did.
    std::optional<QString> clearedBefore;

    static constexpr auto fields() {
        using S = ClearPositionCheckinLogs;
        return std::tuple{nullable("mutationId", &S::mutationId), nullable("organizationId", &S::organizationId),
                          required("gameId", &S::gameId), whenSet("clearedBefore", &S::clearedBefore)};
    }
};

// The push a check-in sends once the backend has it.
struct CheckinNotification : Payload<CheckinNotification> {
    QString gameName;
    QString positionName;

    static constexpr auto fields() {
        using S = CheckinNotification;
        return std::tuple{required("gameName", &S::gameName), required("positionName", &S::positionName)};
    }
};

struct TogglePositionCheckin : Payload<TogglePositionCheckin> {
    static constexpr OperationType kType = OperationType::togglePositionCheckin;

    std::optional<QString> mutationId;
    std::optional<QString> organizationId;
    QString gameId;
    QString positionId;
    QString checkinId;
    QString logId;
    // Copied from the check-in row as it is stored; only the boolean true checks in.
    Json checkedIn;
    QString occurredAt;
    std::optional<QString> actorMemberId;
    std::optional<QString> positionNumber;
    std::optional<QString> source;
    std::optional<qint64> expectedRevision;
    // A CheckinNotification, or null for none.
    Json notification;

    static constexpr auto fields() {
        using S = TogglePositionCheckin;
        return std::tuple{nullable("mutationId", &S::mutationId),
                          nullable("organizationId", &S::organizationId),
                          required("gameId", &S::gameId),
                          required("positionId", &S::positionId),
                          required("checkinId", &S::checkinId),
                          required("logId", &S::logId),
                          nullable("checkedIn", &S::checkedIn),
                          required("occurredAt", &S::occurredAt),
                          nullable("actorMemberId", &S::actorMemberId),
                          nullable("positionNumber", &S::positionNumber),
                          nullable("source", &S::source),
                          nullable("expectedRevision", &S::expectedRevision),
                          nullable("notification", &S::notification)};
    }
};

// The operation of a check-in as the device stored it: its row and its log entry, both as written.
inline TogglePositionCheckin togglePositionCheckin(const PositionCheckin &checkin, const PositionCheckinLog &log,
                                                   const QString &operationId, const QString &organizationId,
                                                   qint64 expectedRevision, Json notification) {
    TogglePositionCheckin p;
    p.mutationId = operationId;
    p.organizationId = organizationId;
    p.gameId = checkin.gameId;
    p.positionId = checkin.positionId;
    p.checkinId = checkin.id;
    p.logId = log.id;
    p.checkedIn = checkin.checkedIn;
    p.occurredAt = log.occurredAt.value_or(QString());
    p.actorMemberId = log.actorMemberId;
    p.positionNumber = checkin.positionNumber;
    p.source = log.source;
    p.expectedRevision = expectedRevision;
    p.notification = std::move(notification);
    return p;
}

// saveStadiumCoordinate and deleteStadiumCoordinate; a delete has no place.
struct StadiumCoordinate : Payload<StadiumCoordinate> {
    QString mutationId;
    QString organizationId;
    std::optional<QString> gameId;
    bool away = false;
    QString entityId;
    QString mapId;
    QString positionId;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<qint64> expectedRevision;

    // Not stored: the row keeps it beside the payload.
    TypeChoice<OperationType::saveStadiumCoordinate, OperationType::deleteStadiumCoordinate> type{};

    static constexpr auto fields() {
        using S = StadiumCoordinate;
        return std::tuple{required("mutationId", &S::mutationId),
                          required("organizationId", &S::organizationId),
                          nullable("gameId", &S::gameId),
                          nullable("away", &S::away),
                          required("entityId", &S::entityId),
                          required("mapId", &S::mapId),
                          required("positionId", &S::positionId),
                          whenSet("x", &S::x),
                          whenSet("y", &S::y),
                          whenSet("expectedRevision", &S::expectedRevision)};
    }
};

} // namespace quorvel::outbox::payloads
