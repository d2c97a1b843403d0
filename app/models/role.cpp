/*
 * Turns roles and member game scopes into records from JSON, writes roles back, and decides
 * whether a member's role covers a game. A field table carries a role's plain columns both ways;
 * its permissions are read and written by hand around that table. A scope comes either from
 * fromJson, which checks mode and list, or from legacyAll, and allowsGame then decides from its
 * role, mode and game list.
 */
#include "models/role.h"

#include "models/record_fields.h"

namespace quorvel {

using namespace record_read;

namespace {

// The permissions follow these fields in both directions.
const auto kRoleFields = record_fields::fieldTable<Role>(
    record_fields::field("id", &Role::id), record_fields::field("organization_id", &Role::organizationId),
    record_fields::field("name", &Role::name), record_fields::field("description", &Role::description),
    record_fields::field("created_at", &Role::createdAt), record_fields::field("updated_at", &Role::updatedAt));

} // namespace

Role Role::fromJson(const Json &json) {
    Role role = kRoleFields.read(json);
    if (const Json *permissions = present(json, "permissions")) {
        if (!permissions->is_array()) {
            throwWrongKind("permissions", "list", *permissions);
        }
        for (const Json &entry : *permissions) {
            if (!entry.is_object()) {
                throwWrongKind("permissions", "list of objects", entry);
            }
            role.permissions.push_back(Permission::fromJson(entry));
        }
    }
    return role;
}

Json Role::toJson() const {
    Json list = Json::array();
    for (const Permission &permission : permissions) {
        list.push_back(permission.toJson());
    }
    Json json = kRoleFields.write(*this);
    json["permissions"] = std::move(list);
    return json;
}

Role Role::copyWith(const Changes &changes) const {
    Role copy = *this;
    copy.name = changes.name.value_or(name);
    // An empty optional means no change, so a description can be replaced, even by an empty text,
    // but not removed.
    if (changes.description) {
        copy.description = changes.description;
    }
    copy.updatedAt = changes.updatedAt.value_or(updatedAt);
    return copy;
}

MemberRoleGameScope MemberRoleGameScope::fromJson(const Json &json) {
    MemberRoleGameScope scope;
    scope.scopeMode = optTextForm(json, "scope_mode").value_or(QString());
    // A missing mode has become an empty text by now and is refused here like any unknown one.
    if (scope.scopeMode != QLatin1String("all") && scope.scopeMode != QLatin1String("selected")) {
        throw FormatException(QStringLiteral("Unknown member game scope: ") + scope.scopeMode);
    }
    const Json *gameIds = json::find(json, "game_ids");
    // The list is required in mode "all" too, where an empty array is enough.
    if (!gameIds || !gameIds->is_array()) {
        throw FormatException(QStringLiteral("Member game scope has no game list"));
    }
    for (const Json &gameId : *gameIds) {
        const QString text = textForm(gameId);
        // Ids "a", "b", "a" give "a", "b".
        if (!scope.gameIds.contains(text)) {
            scope.gameIds.push_back(text);
        }
    }
    scope.memberId = optTextForm(json, "member_id").value_or(QString());
    scope.roleId = optTextForm(json, "role_id");
    scope.selectedEnabled = isTrue(json, "selected_enabled");
    const Json *supported = json::find(json, "supported");
    // Only an explicit false turns support off; a missing key or a value that is not a boolean
    // counts as supported.
    scope.supported = !(supported && supported->is_boolean() && !supported->get<bool>());
    return scope;
}

MemberRoleGameScope MemberRoleGameScope::legacyAll(const QString &memberId, const std::optional<QString> &roleId) {
    MemberRoleGameScope scope;
    scope.memberId = memberId;
    scope.roleId = roleId;
    scope.scopeMode = QStringLiteral("all");
    scope.selectedEnabled = false;
    scope.supported = false;
    return scope;
}

bool MemberRoleGameScope::allowsGame(const QString &gameId) const {
    // Without a role no game is allowed, not even in mode "all".
    if (!roleId) {
        return false;
    }
    if (scopeMode == QLatin1String("selected")) {
        return gameIds.contains(gameId);
    }
    return true;
}

} // namespace quorvel
