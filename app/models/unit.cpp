#include "models/unit.h"

#include "models/record_read.h"

namespace quorvel {

using namespace quorvel::json;
using namespace quorvel::record_read;

Unit Unit::fromJson(const Json &json) {
    return readRecord("Unit.fromJson", [&] {
        Unit u;
        u.id = requireString(json, "id");
        u.organizationId = requireString(json, "organization_id");
        u.name = requireString(json, "name");
        // The backend's column allows a unit without a built-in icon; it reads as no icon name.
        const Json *icon = find(json, "icon");
        u.icon = icon && icon->is_null() ? QString() : requireString(json, "icon");
        u.iconUrl = optString(json, "icon_url");
        u.description = optString(json, "description");
        u.abbreviation = optString(json, "abbreviation");
        u.defaultResponsible = optString(json, "default_responsible");
        u.phoneNumber = optString(json, "phone_number");
        u.createdAt = requireTime(json, "created_at");
        return u;
    });
}

Json Unit::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["organization_id"] = organizationId;
    j["name"] = name;
    j["icon"] = icon;
    j["icon_url"] = iconUrl;
    j["description"] = description;
    j["abbreviation"] = abbreviation;
    j["default_responsible"] = defaultResponsible;
    j["phone_number"] = phoneNumber;
    j["created_at"] = createdAt.toIso8601();
    return j;
}

GameUnit GameUnit::fromJson(const Json &json) {
    return readRecord("GameUnit.fromJson", [&] {
        GameUnit g;
        g.id = requireString(json, "id");
        g.gameId = requireString(json, "game_id");
        g.unitId = requireString(json, "unit_id");
        g.responsible = optString(json, "responsible");
        g.phoneNumber = optString(json, "phone_number");
        g.createdAt = requireTime(json, "created_at");
        g.position = optTruncatedTypeStrict(json, "position");
        if (!isAbsent(json, "units")) {
            g.unit = Unit::fromJson(requireObject(json, "units"));
        }
        return g;
    });
}

Json GameUnit::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["game_id"] = gameId;
    j["unit_id"] = unitId;
    j["responsible"] = responsible;
    j["phone_number"] = phoneNumber;
    j["created_at"] = createdAt.toIso8601();
    j["position"] = position;
    return j;
}

GameUnit GameUnit::copyWith(const GameUnitChanges &changes) const {
    GameUnit g = *this;
    if (changes.position) {
        g.position = changes.position;
    }
    if (changes.unit) {
        g.unit = changes.unit;
    }
    return g;
}

} // namespace quorvel
