/*
 * Checks the policy functions by themselves: how stored keys expand, when a set grants a key, and
 * which member numbers mark an owner. They take plain values and return plain values, so the cases
 * are tables and need no service, clock or store.
 */
#include "permission_key_sets.h"

#include "services/permissions/permission_policy.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

QStringList listOf(std::initializer_list<const char *> keys) {
    QStringList list;
    for (const char *key : keys) {
        list << QString::fromLatin1(key);
    }
    return list;
}

TEST(PermissionPolicy, ExpansionTranslatesOneLevelAndPairsBasicAccess) {
    struct Case {
        QStringList given;
        PermissionSet expected;
    };
    // Blank keys vanish and the others are trimmed, so "  default " yields default and its partner
    // standard_access. An unknown key such as custom_key passes through unchanged.
    const Case cases[] = {
        {listOf({"  default "}), test::permissionSetOf({"default", "standard_access"})},
        {listOf({"standard_access"}), test::permissionSetOf({"default", "standard_access"})},
        {listOf({"", "   "}), {}},
        {listOf({"can_edit_members_roles"}),
         test::permissionSetOf({"can_edit_members_roles", "settings_manage_members"})},
        {listOf({"settings_manage_roles"}), test::permissionSetOf({"settings_manage_roles", "can_edit_members_roles"})},
        // What a translation adds is not translated again.
        {listOf({"can_read_protocol"}), test::permissionSetOf({"can_read_protocol", "game_manage_protocol"})},
        {listOf({"gameday_protocol_view"}),
         test::permissionSetOf({"gameday_protocol_view", "can_access_gameday", "can_read_protocol"})},
        {listOf({"custom_key"}), test::permissionSetOf({"custom_key"})},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(expandPermissions(c.given), c.expected) << c.given.join(',').toStdString();
    }
    const PermissionSet orgAdmin = expandPermissions(listOf({"org_admin"}));
    // The expanded set is one larger than the catalogue, 52 against 51, and both counts are
    // pinned, so a change to the catalogue has to be followed here.
    EXPECT_EQ(fullPermissionKeySet().size(), 51);
    EXPECT_EQ(orgAdmin.size(), 52);
    EXPECT_TRUE(orgAdmin.contains(QStringLiteral("org_admin")));
    EXPECT_TRUE(orgAdmin.contains(QStringLiteral("admin")));
}

TEST(PermissionPolicy, AdministratorsGetEverythingButOwnerKeys) {
    const PermissionSet admin = test::permissionSetOf({"admin"});
    // The last argument says whether the member is the owner. The same admin set is refused with
    // false and granted with true.
    for (const QString &key : ownerOnlyPermissionKeys()) {
        EXPECT_FALSE(isGrantedByPermissionPolicy(admin, key, false)) << key.toStdString();
        EXPECT_TRUE(isGrantedByPermissionPolicy(admin, key, true)) << key.toStdString();
    }
    EXPECT_TRUE(isGrantedByPermissionPolicy(admin, QStringLiteral("game_manage_data"), false));
    EXPECT_TRUE(isGrantedByPermissionPolicy(admin, QStringLiteral("outside_the_catalogue"), false));
    // Being the owner grants nothing alone: with an empty set even default is refused.
    EXPECT_FALSE(isGrantedByPermissionPolicy({}, QStringLiteral("default"), true));
    EXPECT_FALSE(isGrantedByPermissionPolicy(test::permissionSetOf({"default"}), QStringLiteral("gameday_chat"), true));
    // Keys compare exactly.
    EXPECT_FALSE(
        isGrantedByPermissionPolicy(test::permissionSetOf({"gameday_chat"}), QStringLiteral("Gameday_Chat"), false));
}

TEST(PermissionPolicy, OwnerMemberNumbers) {
    // After trimming, the number must be a prefix, one dash and exactly "1". So "12-10" and
    // "12-01" fail on the suffix, "-1" on the missing prefix and "12-1-3" on the extra part.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("12-1"), true},   {QStringLiteral("  12-1 "), true},
        {QStringLiteral("12-10"), false}, {QStringLiteral("12-01"), false},
        {QStringLiteral("-1"), false},    {QStringLiteral("12-1-3"), false},
        {QStringLiteral("12"), false},    {std::nullopt, false},
        {QStringLiteral("  "), false},
    };
    for (const auto &[number, owner] : cases) {
        EXPECT_EQ(isOwnerMemberNumber(number), owner) << number.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
} // namespace quorvel
