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

MemberLiveLocation MemberLiveLocation::fromJson(const Json &json, const Timestamp &now) {
    MemberLiveLocation location;
    location.id = requireText(json, "id");
    checkText(json, "organization_id");
    checkText(json, "game_id");
    location.memberId = requireText(json, "member_id");
    location.memberLabel = optText(json, "member_label");
    const auto latitude = json::optDouble(json, "latitude");
    const auto longitude = json::optDouble(json, "longitude");
    if (!latitude) {
        throw JsonTypeError(QStringLiteral("JSON key \"latitude\": expected number, got nothing"));
    }
    if (!longitude) {
        throw JsonTypeError(QStringLiteral("JSON key \"longitude\": expected number, got nothing"));
    }
    location.latitude = *latitude;
    location.longitude = *longitude;
    checkOptNumber(json, "norm_x");
    checkOptNumber(json, "norm_y");
    checkOptBool(json, "on_map");
    checkOptNumber(json, "accuracy");
    const auto updatedAt = Timestamp::tryParse(optTextForm(json, "updated_at").value_or(QString()));
    location.updatedAt = updatedAt ? updatedAt->toUtc() : now.toUtc();
    return location;
}

} // namespace quorvel
