// The role screens' fixed rules: the catalogue's arrangement, the chip rows, the reserved roles and
// the editor's switch rules.

#include "role_fakes.h"

#include "services/permissions/permission_keys.h"
#include "services/roles/role_permission_catalog.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::roles;
using namespace quorvel::test;

// The filter drops the keys named by a section or by the older list, so this call, made up only of
// such keys, leaves nothing.
TEST(RolePermissionCatalogTest, AdditionalKeysSkipSectionAndOlderKeysDeduplicatedInCodeOrder) {
    EXPECT_TRUE(RolePermissionCatalog::additionalAssignableKeys(
                    {"admin", "default", "gameday_chat", "can_add_game", "org_admin", "settings"})
                    .isEmpty());
    // "admin" drops out as a section key and the second "zeta" as a duplicate. The rest sort by
    // character code, so capital B (0x42) comes before small a (0x61); a sort that ignores case
    // would put "alpha" first.
    EXPECT_EQ(RolePermissionCatalog::additionalAssignableKeys({"zeta", "admin", "Beta", "alpha", "zeta"}),
              (QStringList{"Beta", "alpha", "zeta"}));
    // The two counts pin the lists the filter reads, so adding or removing a section key or an
    // older key means changing the number here.
    EXPECT_EQ(rights::sectionRoleKeys().size(), 29);
    EXPECT_EQ(rights::olderRoleKeys().size(), 29);
    // Exact matches only: a key in another case is an additional one.
    EXPECT_EQ(RolePermissionCatalog::additionalAssignableKeys({"Admin"}), QStringList{"Admin"});
}

TEST(RolePermissionCatalogTest, IconsColoursAndTheTwoOwnNames) {
    EXPECT_EQ(rights::roleKeyIcon("game_audit_view"), "lock_outline");
    EXPECT_EQ(rights::roleKeyIcon("gameday_chat"), "chat_bubble_outline");
    EXPECT_EQ(rights::roleKeyChipColour("game_audit_view"), QColor(0x001A4D));
    // The prefix does not settle the colour: this key has its own, while "game_assign_members"
    // keeps the one that an unknown key also gets.
    EXPECT_EQ(rights::roleKeyChipColour("game_assign_todos"), QColor(0x673AB7));
    EXPECT_EQ(rights::roleKeyChipColour("game_assign_members"), QColor(0x001A4D));
    EXPECT_EQ(rights::roleKeyChipColour("org_admin"), QColor(0xE53935));
    EXPECT_EQ(rights::roleKeyChipColour("settings_delete_club"), QColor(0x388E3C));
    EXPECT_EQ(rights::roleKeyChipColour("can_log_events"), QColor(0xF57C00));
    EXPECT_EQ(rights::roleKeyChipColour("can_edit_protocol"), QColor(0x607D8B));
    EXPECT_EQ(rights::roleKeyChipColour("can_make_todo"), QColor(0x009688));
    EXPECT_EQ(rights::roleKeyChipColour("some_new_key"), QColor(0x001A4D));
    // The flag picks English when true and German when false. The name "Backend" is passed in to
    // show that it loses to the built-in text.
    EXPECT_EQ(RolePermissionCatalog::displayName(rolePermission("game_assign_todos", "Backend"), true),
              "Assign match tasks");
    EXPECT_EQ(RolePermissionCatalog::displayName(rolePermission("game_assign_members", "Backend"), false),
              "Mitglieder Spieltagen zuweisen");
    // A known key reads in the app's language whatever the server calls it; an unknown one keeps its name.
    EXPECT_EQ(RolePermissionCatalog::displayName(rolePermission("gameday_chat", "Spieltags-Chat"), true),
              "Game-day chat");
    EXPECT_EQ(RolePermissionCatalog::displayName(rolePermission("gameday_chat", "Chat"), false), "Spieltags-Chat");
    EXPECT_EQ(RolePermissionCatalog::displayName(rolePermission("some_new_key", "Neues Recht"), true), "Neues Recht");
    EXPECT_EQ(RolePermissionCatalog::displayDescription(rolePermission("gameday_chat"), true), "");
}

TEST(PermissionLayoutInfoTest, RowsWrapAndAnOverWideChipKeepsItsOwnRow) {
    // Every label is 10 per character wide: a chip is that plus 24.
    const auto width = [](const QString &label) { return 10.0 * label.size(); };
    // No labels and no width both give zero rows, so the layout can be asked for before there is a
    // size to lay out in.
    EXPECT_EQ(permissionLayoutInfo({}, 100, width).rows, 0);
    EXPECT_EQ(permissionLayoutInfo({"abc"}, 0, width).rows, 0);
    // 54 + 6 + 54 = 114 fits 120; a third does not.
    const PermissionLayoutInfo two = permissionLayoutInfo({"abc", "abc", "abc"}, 120, width);
    EXPECT_EQ(two.rows, 2);
    // All three chips sit in the first two rows, so the count is the whole list and nothing is
    // left to fold.
    EXPECT_EQ(two.chipsInFirstThreeRows, 3);
    EXPECT_FALSE(two.collapsible());
    // The middle label has 19 characters, so its chip is 214 wide in a row of 120. It is placed
    // all the same, alone, and neither neighbour can join it, which makes three rows.
    const PermissionLayoutInfo wide = permissionLayoutInfo({"abc", "a much longer label", "abc"}, 120, width);
    EXPECT_EQ(wide.rows, 3);
    const PermissionLayoutInfo four =
        permissionLayoutInfo({"abc", "abc", "abcdefgh", "abcdefgh", "abc", "abc"}, 120, width);
    // The rows are 54 + 6 + 54 = 114, then 104, then 104, since 104 + 6 + 54 = 164 is too wide,
    // and last the two short chips again. The first three rows therefore hold 2 + 1 + 1 = 4 chips.
    EXPECT_EQ(four.rows, 4);
    EXPECT_TRUE(four.collapsible());
    EXPECT_EQ(four.chipsInFirstThreeRows, 4);
}

TEST(ReservedRolesTest, StandardFirstThenAdministratorsThenTheRestByName) {
    const QList<Role> roles = {roleWith("1", "b", {}),
                               roleWith("2", "A", {}),
                               roleWith("3", " Standard ", {}),
                               roleWith("4", "VereinsAdministrator", {}),
                               roleWith("5", "Administrator", {}),
                               roleWith("6", "Vereinsadmin", {})};
    QStringList order;
    for (const Role &role : visibleRoles(roles, {})) {
        order << role.name;
    }
    // The padded name is recognised after trimming but shown as stored. "Vereinsadmin" comes
    // before "VereinsAdministrator" because the compare ignores case; by character code the
    // capital A would win.
    EXPECT_EQ(order, (QStringList{" Standard ", "Administrator", "Vereinsadmin", "VereinsAdministrator", "A", "b"}));
    // The indexes refer to the unsorted input list, not to the order just checked: 2 is the
    // standard role, 3 and 5 are the two club administrator names.
    EXPECT_TRUE(hideRoleActions(roles[2]));
    EXPECT_TRUE(hideRoleActions(roles[3]));
    EXPECT_TRUE(hideRoleActions(roles[5]));
    EXPECT_FALSE(hideRoleActions(roles[4])); // shown, but greyed
    EXPECT_TRUE(isCoreRole(roles[4]));
    // A core role is matched by its whole name, so one that merely begins like a reserved name
    // stays an ordinary role.
    EXPECT_FALSE(isCoreRole(roleWith("7", "Admins", {})));
}

TEST(ReservedRolesTest, SearchFindsNameOrDescriptionTrimmedInAnyCase) {
    const QList<Role> roles = {roleWith("1", "Ordner", {}, QStringLiteral("Badmintonhalle")),
                               roleWith("2", "Kasse", {}), roleWith("3", "Admins", {})};
    QStringList found;
    // The search text is trimmed to "ADM" and found inside "Badmintonhalle", the description of
    // "Ordner", as well as in the name "Admins". The hits come out in name order, the reverse of
    // the input.
    for (const Role &role : visibleRoles(roles, QStringLiteral("  ADM "))) {
        found << role.name;
    }
    EXPECT_EQ(found, (QStringList{"Admins", "Ordner"}));
}

namespace {

// One row of the table: the keys held before, the switch moved and its direction, whether a
// question is due, and the keys held after. The name is printed when a row fails.
struct ToggleCase {
    const char *name;
    QStringList before;
    QString key;
    bool on;
    bool asks;
    QStringList after;
};

} // namespace

TEST(RoleKeySelectionTest, TheToggleTable) {
    // Edit and view are tied both ways: edit on adds view, view off removes edit. Roles and
    // members are tied one way only: roles on adds members, but members off keeps roles. "admin"
    // and "standard_access" replace each other, and under "admin" no other key can be turned on.
    const std::vector<ToggleCase> cases = {
        {"edit implies view",
         {},
         "gameday_protocol_edit",
         true,
         false,
         {"gameday_protocol_edit", "gameday_protocol_view"}},
        {"view off takes edit",
         {"gameday_protocol_edit", "gameday_protocol_view"},
         "gameday_protocol_view",
         false,
         false,
         {}},
        {"stadium editor implies view",
         {},
         "gameday_stadium_editor",
         true,
         false,
         {"gameday_stadium_editor", "gameday_stadium_view"}},
        {"stadium view off takes editor",
         {"gameday_stadium_editor", "gameday_stadium_view"},
         "gameday_stadium_view",
         false,
         false,
         {}},
        {"edit off keeps view",
         {"gameday_protocol_edit", "gameday_protocol_view"},
         "gameday_protocol_edit",
         false,
         false,
         {"gameday_protocol_view"}},
        {"roles implies members",
         {},
         "settings_manage_roles",
         true,
         false,
         {"settings_manage_roles", "settings_manage_members"}},
        {"members off keeps roles",
         {"settings_manage_roles", "settings_manage_members"},
         "settings_manage_members",
         false,
         false,
         {"settings_manage_roles"}},
        {"admin over other keys asks and replaces",
         {"settings_manage_members", "standard_access"},
         "admin",
         true,
         true,
         {"admin"}},
        {"admin over standard only asks nothing", {"standard_access"}, "admin", true, false, {"admin"}},
        {"standard replaces admin", {"admin"}, "standard_access", true, false, {"standard_access"}},
        {"other keys stay off under admin", {"admin"}, "gameday_chat", true, false, {"admin"}},
        {"admin off leaves the rest", {"admin", "gameday_chat"}, "admin", false, false, {"gameday_chat"}},
    };
    for (const ToggleCase &c : cases) {
        RoleKeySelection selection(c.before);
        // The question depends on what is held now, so it is asked before the toggle. The check
        // knows the key but not the direction, so the caller has to add that the switch is going
        // on.
        EXPECT_EQ(selection.needsAdminConfirmation(c.key) && c.on, c.asks) << c.name;
        selection.toggle(c.key, c.on);
        EXPECT_TRUE(selection.sameSetAs(c.after)) << c.name << ": " << selection.keys().join(',').toStdString();
    }
}

TEST(RoleKeySelectionTest, BulkChoiceRestoresDependenciesAndDoesNothingUnderAdmin) {
    // Sections are taken by position, here 4 and below 1, so reordering the section list changes
    // what this test covers.
    const QStringList gameday = rights::roleKeySections()[4].keys;
    RoleKeySelection selection({"standard_access"});
    selection.setAll(gameday, true);
    EXPECT_EQ(selection.keys().size(), 10);
    selection.setAll(rights::roleKeySections()[1].keys, true);
    // Turning members off alone keeps roles, so clearing the whole section has to be shown to
    // leave neither of them, nor another settings key.
    selection.setAll(rights::roleKeySections()[1].keys, false);
    EXPECT_TRUE(std::none_of(selection.keys().begin(), selection.keys().end(),
                             [](const QString &key) { return key.startsWith("settings_"); }));
    RoleKeySelection admin({"admin"});
    // With "admin" held the bulk choice changes nothing: no key is added and "admin" is not
    // replaced.
    admin.setAll(gameday, true);
    EXPECT_EQ(admin.keys(), QStringList{"admin"});
}
