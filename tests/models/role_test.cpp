/*
 * Checks roles with their permissions, and the scope that decides for which games a member's role
 * counts. Role and permission rows are read strictly: a missing required column or a wrong kind is
 * an error. Scope rows are read more loosely, turning ids into text and falling back on odd flags,
 * but an unknown mode or a missing game list is refused with a fixed message. The last test
 * follows a scope through to its yes or no answer for a single game.
 */
#include "json_rows.h"
#include "model_row_checks.h"
#include "models/role.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

Json permissionRow(const char *key) {
    // The key starts out empty to hold its place between id and name; the assignment below fills
    // it without changing the order that the dump comparison relies on.
    Json row = Json::parse(R"({"id":"p-1","key":"","name":"Aufgaben bearbeiten","description":null,
                               "created_at":"2025-01-01T00:00:00.000Z"})");
    row["key"] = key;
    return row;
}

Json roleRow() {
    Json row = Json::parse(R"({"id":"r-1","organization_id":"o-1","name":"Ordner","description":"Ordnerdienst",
                               "created_at":"2025-01-01T00:00:00.000Z","updated_at":"2025-01-02T00:00:00.000Z"})");
    row["permissions"] = Json::array({permissionRow("todos_edit"), permissionRow("games_view")});
    return row;
}

// Mode and game list come in as Json, not as text and list, so that a test can pass null or a
// wrong kind for either.
Json scopeRow(Json mode, Json gameIds) {
    Json row = Json::parse(R"({"member_id":"m-1","role_id":"r-1"})");
    row["scope_mode"] = std::move(mode);
    row["game_ids"] = std::move(gameIds);
    return row;
}

// Gives the message of the refused read, so that the table below can compare exact texts and not
// just the exception type.
QString formatFailureOf(const Json &row) {
    return test::failureMessage<FormatException>(MemberRoleGameScope::fromJson, row);
}

} // namespace

TEST(RoleRecord, RoundTripsWithPermissionsInOrder) {
    const Role role = Role::fromJson(roleRow());
    // This has to stop the test on failure, since the next lines index into the list.
    ASSERT_EQ(role.permissions.size(), 2);
    EXPECT_EQ(role.permissions[0].key, "todos_edit");
    EXPECT_EQ(role.permissions[1].key, "games_view");
    EXPECT_EQ(role.toJson().dump(), roleRow().dump());
    EXPECT_EQ(role.permissions[0].toJson().dump(), permissionRow("todos_edit").dump());
}

TEST(RoleRecord, MissingOrNullPermissionsReadAsEmptyList) {
    for (const Json &row : {without(roleRow(), "permissions"), with(roleRow(), "permissions", nullptr)}) {
        const Role role = Role::fromJson(row);
        EXPECT_TRUE(role.permissions.isEmpty());
        // The written form has an empty list in both cases, so the difference between missing and
        // null is gone after one round trip.
        EXPECT_EQ(role.toJson()["permissions"], Json::array());
    }
}

TEST(RoleRecord, RejectsMissingAndWrongKinds) {
    // One bad entry spoils the whole role: first a plain string among the permission objects, then
    // a second permission without its name.
    Json badElement = roleRow();
    badElement["permissions"].push_back("todos_edit");
    Json badPermission = roleRow();
    badPermission["permissions"][1].erase("name");
    const Json roleTypeErrors[] = {
        without(roleRow(), "id"),
        with(roleRow(), "organization_id", 1),
        without(roleRow(), "name"),
        with(roleRow(), "description", false),
        without(roleRow(), "updated_at"),
        with(roleRow(), "permissions", Json::object()),
        with(roleRow(), "permissions", "todos_edit"),
        badElement,
        badPermission,
    };
    for (const Json &row : roleTypeErrors) {
        EXPECT_THROW(Role::fromJson(row), JsonTypeError) << row.dump();
    }
    const Json permissionTypeErrors[] = {
        without(permissionRow("k"), "id"),
        without(permissionRow("k"), "key"),
        with(permissionRow("k"), "name", 2),
        with(permissionRow("k"), "description", Json::array()),
        with(permissionRow("k"), "created_at", nullptr),
    };
    for (const Json &row : permissionTypeErrors) {
        EXPECT_THROW(Permission::fromJson(row), JsonTypeError) << row.dump();
    }
    // Month 13 is text of the right kind but no valid time, hence the format error and not a type
    // error.
    EXPECT_THROW(Role::fromJson(with(roleRow(), "created_at", "2025-13-01")), FormatException);
    EXPECT_THROW(Permission::fromJson(with(permissionRow("k"), "created_at", "nope")), FormatException);
}

TEST(RoleRecord, CopyWithKeepsIdentityAndPermissions) {
    const Role role = Role::fromJson(roleRow());
    const Role renamed = role.copyWith({.name = QStringLiteral("Einlass")});
    EXPECT_EQ(renamed.name, "Einlass");
    EXPECT_EQ(renamed.description, role.description);
    EXPECT_EQ(renamed.permissions, role.permissions);
    EXPECT_EQ(renamed.createdAt, role.createdAt);
    // Renaming does not move updatedAt by itself; a caller who wants a new time has to pass it, as
    // the last check does.
    EXPECT_EQ(renamed.updatedAt, role.updatedAt);
    const Timestamp later = Timestamp::parse(u"2026-01-01T00:00:00Z");
    EXPECT_EQ(role.copyWith({.description = QStringLiteral("neu"), .updatedAt = later}).updatedAt, later);
}

TEST(MemberRoleGameScope, ScopeParsingErrors) {
    // The message quotes the mode as text: the number 3 appears as "3", while null and a missing
    // key leave nothing after the colon. The mode is case-sensitive, so "ALL" is unknown too.
    const std::pair<Json, QString> cases[] = {
        {scopeRow("ALL", Json::array()), QStringLiteral("Unknown member game scope: ALL")},
        {scopeRow("some", Json::array()), QStringLiteral("Unknown member game scope: some")},
        {scopeRow(nullptr, Json::array()), QStringLiteral("Unknown member game scope: ")},
        {without(scopeRow("all", Json::array()), "scope_mode"), QStringLiteral("Unknown member game scope: ")},
        {scopeRow(3, Json::array()), QStringLiteral("Unknown member game scope: 3")},
        {scopeRow("all", nullptr), QStringLiteral("Member game scope has no game list")},
        {without(scopeRow("selected", Json::array()), "game_ids"),
         QStringLiteral("Member game scope has no game list")},
        {scopeRow("selected", "g-1"), QStringLiteral("Member game scope has no game list")},
        // The mode is checked before the game list.
        {scopeRow("none", "g-1"), QStringLiteral("Unknown member game scope: none")},
    };
    for (const auto &[row, message] : cases) {
        EXPECT_EQ(formatFailureOf(row), message) << row.dump();
    }
}

TEST(MemberRoleGameScope, ReadsTextFormsAndFlags) {
    // Numbers become text and repeats are dropped with the first one kept, so four entries give
    // the three ids g-1, 42 and 42.5.
    Json row = scopeRow("selected", Json::parse(R"(["g-1", 42, "g-1", 42.5])"));
    row["member_id"] = 7;
    // Only a real boolean true switches this flag on; the number 1 leaves it off. Game 42 is still
    // allowed further down, so the answer does not hang on this flag.
    row["selected_enabled"] = 1;
    const MemberRoleGameScope scope = MemberRoleGameScope::fromJson(row);
    EXPECT_EQ(scope.memberId, "7");
    EXPECT_EQ(scope.gameIds, QStringList({"g-1", "42", "42.5"}));
    EXPECT_FALSE(scope.selectedEnabled);
    EXPECT_TRUE(scope.supported);
    EXPECT_TRUE(scope.allowsGame(QStringLiteral("42")));
    EXPECT_FALSE(scope.allowsGame(QStringLiteral("g-2")));

    row.erase("member_id");
    row["selected_enabled"] = true;
    row["supported"] = false;
    const MemberRoleGameScope other = MemberRoleGameScope::fromJson(row);
    EXPECT_EQ(other.memberId, QString());
    EXPECT_TRUE(other.selectedEnabled);
    EXPECT_FALSE(other.supported);
    // The rule is reversed for supported: only boolean false clears it, and null, 0 or the text
    // "false" leave it true, as does a missing key.
    for (const Json &value : {Json(nullptr), Json(0), Json("false")}) {
        EXPECT_TRUE(MemberRoleGameScope::fromJson(with(row, "supported", value)).supported) << value.dump();
    }
}

TEST(MemberRoleGameScope, AllowsGame) {
    // "selected" with an empty list allows nothing, whereas "all" ignores the list. Without a role
    // id even "all" refuses, because there is no role to apply.
    EXPECT_FALSE(MemberRoleGameScope::fromJson(scopeRow("selected", Json::array())).allowsGame("g-1"));
    EXPECT_TRUE(MemberRoleGameScope::fromJson(scopeRow("all", Json::array())).allowsGame("g-1"));
    EXPECT_FALSE(MemberRoleGameScope::fromJson(without(scopeRow("all", Json::array()), "role_id")).allowsGame("g-1"));
    EXPECT_FALSE(
        MemberRoleGameScope::fromJson(with(scopeRow("all", Json::array()), "role_id", nullptr)).allowsGame("g-1"));

    const MemberRoleGameScope legacy = MemberRoleGameScope::legacyAll(QStringLiteral("m-1"), QStringLiteral("r-1"));
    EXPECT_EQ(legacy.scopeMode, "all");
    EXPECT_TRUE(legacy.gameIds.isEmpty());
    EXPECT_FALSE(legacy.selectedEnabled);
    EXPECT_FALSE(legacy.supported);
    // The unsupported mark does not block access: a legacy scope still allows each game as long as
    // it has a role id.
    EXPECT_TRUE(legacy.allowsGame("g-9"));
    EXPECT_FALSE(MemberRoleGameScope::legacyAll(QStringLiteral("m-1"), std::nullopt).allowsGame("g-9"));
}
