/*
 * Converts a permission row to and from JSON through one table that pairs each key with its
 * member, so that reading and writing share the same key names.
 */
#include "models/permission.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_fields;

namespace {

const auto kPermissionFields = fieldTable<Permission>(
    field("id", &Permission::id), field("key", &Permission::key), field("name", &Permission::name),
    field("description", &Permission::description), field("created_at", &Permission::createdAt));

} // namespace

Permission Permission::fromJson(const Json &json) {
    return kPermissionFields.read(json);
}

Json Permission::toJson() const {
    return kPermissionFields.write(*this);
}

} // namespace quorvel
