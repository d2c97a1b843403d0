/*
 * Reads and writes units and their deployments in games through one field table per type. Both
 * fromJson methods run inside readRecord under their own name, and a game unit passes an embedded
 * unit on to Unit::fromJson. The embedded unit is handled outside the table, which is why toJson
 * leaves it out.
 */
#include "models/unit.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace quorvel::record_fields;
using quorvel::record_read::readRecord;

namespace {

// The backend's column allows a unit without a built-in icon; it reads as no icon name.
QString readIcon(const Json &json, std::string_view key) {
    const Json *icon = json::find(json, key);
    // Only an explicit null becomes an empty name; a missing icon still goes to requireString.
    return icon && icon->is_null() ? QString() : json::requireString(json, key);
}

const auto kUnitFields = fieldTable<Unit>(
    field("id", &Unit::id), field("organization_id", &Unit::organizationId), field("name", &Unit::name),
    field("icon", &Unit::icon, Custom{readIcon, Text::write}), field("icon_url", &Unit::iconUrl),
    field("description", &Unit::description), field("abbreviation", &Unit::abbreviation),
    field("default_responsible", &Unit::defaultResponsible), field("phone_number", &Unit::phoneNumber),
    field("created_at", &Unit::createdAt));

const auto kGameUnitFields = fieldTable<GameUnit>(
    field("id", &GameUnit::id), field("game_id", &GameUnit::gameId), field("unit_id", &GameUnit::unitId),
    field("responsible", &GameUnit::responsible), field("phone_number", &GameUnit::phoneNumber),
    field("created_at", &GameUnit::createdAt),
    field("position", &GameUnit::position, Custom{record_read::optTruncatedTypeStrict, OptInteger::write}));

} // namespace

Unit Unit::fromJson(const Json &json) {
    return readRecord("Unit.fromJson", [&] { return kUnitFields.read(json); });
}

Json Unit::toJson() const {
    return kUnitFields.write(*this);
}

GameUnit GameUnit::fromJson(const Json &json) {
    return readRecord("GameUnit.fromJson", [&] {
        GameUnit g = kGameUnitFields.read(json);
        // A game unit without an embedded row keeps unit empty; otherwise the value has to be an
        // object.
        if (!json::isAbsent(json, "units")) {
            g.unit = Unit::fromJson(json::requireObject(json, "units"));
        }
        return g;
    });
}

Json GameUnit::toJson() const {
    return kGameUnitFields.write(*this);
}

GameUnit GameUnit::copyWith(const GameUnitChanges &changes) const {
    GameUnit g = *this;
    // An empty optional keeps the current value, so neither position nor unit can be cleared this
    // way.
    if (changes.position) {
        g.position = changes.position;
    }
    if (changes.unit) {
        g.unit = changes.unit;
    }
    return g;
}

} // namespace quorvel
