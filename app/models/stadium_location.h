#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// A position of an organisation's stadium (entrance, block, check-in post), a row of
// "stadium_locations" or of the local entity cache.
struct StadiumLocation {
    QString id;
    QString organizationId;
    QString name;
    std::optional<QString> description;
    std::optional<QString> shortName;
    QString color = QStringLiteral("#1E40AF");
    QString positionTag = QStringLiteral("both"); // "home", "away" or "both"
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> instructionPdfPath; // in the storage bucket "instructions_pdf"
    Timestamp createdAt;                       // local time
    Timestamp updatedAt;                       // local time

    static StadiumLocation fromMap(const Json &map);
    Json toMap() const;

    // Given fields replace the current ones; a description or short name cannot be cleared here.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> description = std::nullopt;
        std::optional<QString> shortName = std::nullopt;
        std::optional<QString> color = std::nullopt;
        std::optional<QString> positionTag = std::nullopt;
        std::optional<Timestamp> updatedAt = std::nullopt;
    };
    StadiumLocation copyWith(const Changes &changes) const;

    // The short label inside a position marker.
    QString getDisplayName() const;
    // The marker colour as 0xAARRGGBB; six digits are opaque, eight carry their own alpha.
    // A colour text that is not hexadecimal gives the default position colour.
    quint32 getColorFromHex() const;

    bool operator==(const StadiumLocation &) const = default;
};

// A member's shared live position during a game, a row of "member_live_locations".
struct MemberLiveLocation {
    QString id;
    QString memberId;
    std::optional<QString> memberLabel;
    double latitude = 0;
    double longitude = 0;
    Timestamp updatedAt; // UTC

    // An "updated_at" that does not read as a time gives now.
    static MemberLiveLocation fromJson(const Json &json, const Timestamp &now);
    static MemberLiveLocation fromJson(const Json &json) { return fromJson(json, Timestamp::nowUtc()); }

    bool operator==(const MemberLiveLocation &) const = default;
};

} // namespace quorvel
