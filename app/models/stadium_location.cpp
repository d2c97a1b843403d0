#include "models/stadium_location.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace {

constexpr quint32 kDefaultColor = 0xFF1E40AF;

} // namespace

StadiumLocation StadiumLocation::fromMap(const Json &map) {
    StadiumLocation location;
    location.id = requireText(map, "id");
    location.organizationId = requireText(map, "organization_id");
    location.name = requireText(map, "name");
    location.description = optText(map, "description");
    location.shortName = optText(map, "short_name");
    location.color = textOr(map, "color", location.color);
    location.positionTag = textOr(map, "position_tag", location.positionTag);
    location.latitude = json::optDouble(map, "latitude");
    location.longitude = json::optDouble(map, "longitude");
    location.instructionPdfPath = optText(map, "instruction_pdf_path");
    location.createdAt = requireTime(map, "created_at").toLocal();
    location.updatedAt = requireTime(map, "updated_at").toLocal();
    return location;
}

Json StadiumLocation::toMap() const {
    Json map = Json::object();
    map["id"] = id;
    map["organization_id"] = organizationId;
    map["name"] = name;
    map["description"] = textOrNull(description);
    map["short_name"] = textOrNull(shortName);
    map["color"] = color;
    map["position_tag"] = positionTag;
    map["latitude"] = latitude ? Json(*latitude) : Json(nullptr);
    map["longitude"] = longitude ? Json(*longitude) : Json(nullptr);
    map["instruction_pdf_path"] = textOrNull(instructionPdfPath);
    map["created_at"] = createdAt.toUtc().toIso8601();
    map["updated_at"] = updatedAt.toUtc().toIso8601();
    return map;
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
