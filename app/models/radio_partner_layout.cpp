/*
 * Converts radio partner templates and the units placed in them to and from JSON with one field
 * table per record. Reading a placed unit also checks the unit row joined to it, which writing
 * never puts out again.
 */
#include "models/radio_partner_layout.h"

#include "models/record_fields.h"
#include "models/unit.h"

namespace quorvel {

using namespace record_fields;

namespace {

const auto kLayoutFields = fieldTable<RadioPartnerLayout>(
    field("id", &RadioPartnerLayout::id), field("organization_id", &RadioPartnerLayout::organizationId),
    field("name", &RadioPartnerLayout::name), field("created_at", &RadioPartnerLayout::createdAt),
    field("layout_type", &RadioPartnerLayout::layoutType));

// position is the one field here with its own pair of read and write functions; the others take
// the default rule for their member's type.
const auto kLayoutUnitFields = fieldTable<RadioPartnerLayoutUnit>(
    field("id", &RadioPartnerLayoutUnit::id), field("layout_id", &RadioPartnerLayoutUnit::layoutId),
    field("unit_id", &RadioPartnerLayoutUnit::unitId),
    field("position", &RadioPartnerLayoutUnit::position, Custom{record_read::optTruncated, OptInteger::write}),
    field("created_at", &RadioPartnerLayoutUnit::createdAt));

} // namespace

RadioPartnerLayout RadioPartnerLayout::fromJson(const Json &json) {
    return kLayoutFields.read(json);
}

Json RadioPartnerLayout::toJson() const {
    return kLayoutFields.write(*this);
}

RadioPartnerLayoutUnit RadioPartnerLayoutUnit::fromJson(const Json &json) {
    RadioPartnerLayoutUnit unit = kLayoutUnitFields.read(json);
    // The join is optional: a row without "units" is returned as read, while a list or a text
    // under that key is refused.
    if (const Json *joined = record_read::present(json, "units")) {
        if (!joined->is_object()) {
            record_read::throwWrongKind("units", "object", *joined);
        }
        // Read only to reject a broken join; the placed unit is not kept.
        (void)Unit::fromJson(*joined);
    }
    return unit;
}

Json RadioPartnerLayoutUnit::toJson() const {
    return kLayoutUnitFields.write(*this);
}

} // namespace quorvel
