#include "models/stadium_location.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_fields;
using namespace record_read;

namespace {

constexpr quint32 kDefaultColor = 0xFF1E40AF;

// Kept in local time for display, sent in UTC.
struct LocalTime {
    static Timestamp read(const Json &obj, std::string_view key) { return requireTime(obj, key).toLocal(); }
    static Json write(const Timestamp &value) { return UtcTime::write(value); }
};

const StadiumLocation kDefaultLocation;

const auto kLocationFields = fieldTable<StadiumLocation>(
    field("id", &StadiumLocation::id), field("organization_id", &StadiumLocation::organizationId),
    field("name", &StadiumLocation::name), field("description", &StadiumLocation::description),
    field("short_name", &StadiumLocation::shortName),
    field("color", &StadiumLocation::color, TextOr{kDefaultLocation.color}),
    field("position_tag", &StadiumLocation::positionTag, TextOr{kDefaultLocation.positionTag}),
    field("latitude", &StadiumLocation::latitude), field("longitude", &StadiumLocation::longitude),
    field("instruction_pdf_path", &StadiumLocation::instructionPdfPath),
    field("created_at", &StadiumLocation::createdAt, LocalTime{}),
    field("updated_at", &StadiumLocation::updatedAt, LocalTime{}));

} // namespace

StadiumLocation StadiumLocation::fromMap(const Json &map) {
    return kLocationFields.read(map);
}

Json StadiumLocation::toMap() const {
    return kLocationFields.write(*this);
}

StadiumLocation StadiumLocation::copyWith(const Changes &changes) const {
    StadiumLocation copy = *this;
    copy.name = changes.name.value_or(name);
    if (changes.description) {
        copy.description = changes.description;
    }
    if (changes.shortName) {
        copy.shortName = changes.shortName;
    }
    copy.color = changes.color.value_or(color);
    copy.positionTag = changes.positionTag.value_or(positionTag);
    copy.updatedAt = changes.updatedAt.value_or(updatedAt);
    return copy;
}

QString StadiumLocation::getDisplayName() const {
    if (shortName && !shortName->isEmpty()) {
        return shortName->toUpper();
    }
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    // A whole character, so a name that starts with a surrogate pair is not cut in half.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

quint32 StadiumLocation::getColorFromHex() const {
    QString hex = color;
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        hex.remove(hash, 1);
    }
    if (hex.size() == 6) {
        hex.prepend(QStringLiteral("FF"));
    }
    bool ok = false;
    const qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok || hex.isEmpty() || hex.startsWith(QLatin1Char('+')) || hex.startsWith(QLatin1Char('-'))) {
        return kDefaultColor;
    }
    // Like a 32-bit colour value: only the low 32 bits count.
    return quint32(value & 0xFFFFFFFFu);
}

namespace {

// A row of "member_live_locations" as the backend and the local copy hold it; the record keeps
// what the screens use, the rest is read so that a row of the wrong shape is refused whole.
struct LiveLocationRow {
    QString id;
    QString organizationId;
    QString gameId;
    QString memberId;
    std::optional<QString> memberLabel;
    double latitude = 0;
    double longitude = 0;
    std::optional<double> normX;
    std::optional<double> normY;
    std::optional<bool> onMap;
    std::optional<double> accuracy;
    std::optional<Timestamp> updatedAt;
};

// A required number; missing, null or another kind is a type error.
struct LiveCoordinate {
    static double read(const Json &obj, std::string_view key) {
        const std::optional<double> value = json::optDouble(obj, key);
        if (!value) {
            throw JsonTypeError(QStringLiteral("JSON key \"%1\": expected number, got nothing")
                                    .arg(QString::fromUtf8(key.data(), qsizetype(key.size()))));
        }
        return *value;
    }
    static Json write(double value) { return value; }
};

struct LiveOptBool {
    static std::optional<bool> read(const Json &obj, std::string_view key) { return json::optBool(obj, key); }
    static Json write(const std::optional<bool> &value) { return value ? Json(*value) : Json(nullptr); }
};

// A time that does not read as one is none (the record then takes the time it was read).
struct LiveTime {
    static std::optional<Timestamp> read(const Json &obj, std::string_view key) {
        return Timestamp::tryParse(optTextForm(obj, key).value_or(QString()));
    }
    static Json write(const std::optional<Timestamp> &value) { return timeOrNull(value); }
};

const auto kLiveLocationFields = fieldTable<LiveLocationRow>(
    field("id", &LiveLocationRow::id), field("organization_id", &LiveLocationRow::organizationId),
    field("game_id", &LiveLocationRow::gameId), field("member_id", &LiveLocationRow::memberId),
    field("member_label", &LiveLocationRow::memberLabel),
    field("latitude", &LiveLocationRow::latitude, LiveCoordinate{}),
    field("longitude", &LiveLocationRow::longitude, LiveCoordinate{}), field("norm_x", &LiveLocationRow::normX),
    field("norm_y", &LiveLocationRow::normY), field("on_map", &LiveLocationRow::onMap, LiveOptBool{}),
    field("accuracy", &LiveLocationRow::accuracy), field("updated_at", &LiveLocationRow::updatedAt, LiveTime{}));

} // namespace

MemberLiveLocation MemberLiveLocation::fromJson(const Json &json, const Timestamp &now) {
    const LiveLocationRow row = kLiveLocationFields.read(json);
    MemberLiveLocation location;
    location.id = row.id;
    location.memberId = row.memberId;
    location.memberLabel = row.memberLabel;
    location.latitude = row.latitude;
    location.longitude = row.longitude;
    location.updatedAt = row.updatedAt ? row.updatedAt->toUtc() : now.toUtc();
    return location;
}

} // namespace quorvel
