#include "models/radio_partner_layout.h"

#include "models/record_read.h"
#include "models/unit.h"

namespace quorvel {

using namespace record_read;

RadioPartnerLayout RadioPartnerLayout::fromJson(const Json &json) {
    RadioPartnerLayout layout;
    layout.id = requireText(json, "id");
    layout.organizationId = requireText(json, "organization_id");
    layout.name = requireText(json, "name");
    layout.createdAt = requireTime(json, "created_at");
    layout.layoutType = optText(json, "layout_type");
    return layout;
}

Json RadioPartnerLayout::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["organization_id"] = organizationId;
    json["name"] = name;
    json["created_at"] = createdAt.toIso8601();
    json["layout_type"] = textOrNull(layoutType);
    return json;
}

RadioPartnerLayoutUnit RadioPartnerLayoutUnit::fromJson(const Json &json) {
    RadioPartnerLayoutUnit unit;
    unit.id = requireText(json, "id");
    unit.layoutId = requireText(json, "layout_id");
    unit.unitId = requireText(json, "unit_id");
    unit.position = optTruncated(json, "position");
    unit.createdAt = requireTime(json, "created_at");
    if (const Json *joined = present(json, "units")) {
        if (!joined->is_object()) {
            throwWrongKind("units", "object", *joined);
        }
        // Read only to reject a broken join; the placed unit is not kept.
        (void)Unit::fromJson(*joined);
    }
    return unit;
}

Json RadioPartnerLayoutUnit::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["layout_id"] = layoutId;
    json["unit_id"] = unitId;
    json["position"] = position ? Json(*position) : Json(nullptr);
    json["created_at"] = createdAt.toIso8601();
    return json;
}

} // namespace quorvel
