#include "models/permission.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

Permission Permission::fromJson(const Json &json) {
    Permission permission;
    permission.id = requireText(json, "id");
    permission.key = requireText(json, "key");
    permission.name = requireText(json, "name");
    permission.description = optText(json, "description");
    permission.createdAt = requireTime(json, "created_at");
    return permission;
}

Json Permission::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["key"] = key;
    json["name"] = name;
    json["description"] = textOrNull(description);
    json["created_at"] = createdAt.toIso8601();
    return json;
}

} // namespace quorvel
