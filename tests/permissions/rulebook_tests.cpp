#include "permission_key_sets.h"

#include "services/outbox/outbox_operation_types.h"
#include "services/permissions/rulebook.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Rulebook, EveryOutboxOperationHasItsRowAndEveryRowNamesKnownKeys) {
    for (const outbox::OperationDescriptor &operation : outbox::operationDescriptors()) {
        const rights::Rule *rule = rights::ruleFor(operation.text);
        ASSERT_NE(rule, nullptr) << operation.text;
        EXPECT_EQ(rule->kind, rights::ActionKind::outbox) << operation.text;
        EXPECT_TRUE(rule->writes) << operation.text;
    }
    const QSet<QString> roleKeys(fullPermissionKeySet().cbegin(), fullPermissionKeySet().cend());
    const QSet<QString> guestKeys{"game_data_view", "game_data_edit",      "game_control",    "todos_view",
                                  "todos_create",   "todos_edit",          "protocol_view",   "protocol_edit",
                                  "chat",           "stadium_view",        "stadium_edit",    "location_view",
                                  "location_share", "position_qr_checkin", "settings_manage", "*"};
    QSet<QString> seen;
    for (const rights::Rule &rule : rights::rulebook()) {
        const QString action = QString::fromLatin1(rule.action.data(), qsizetype(rule.action.size()));
        EXPECT_FALSE(seen.contains(action)) << "twice: " << action.toStdString();
        seen.insert(action);
        // An outbox row is an operation type, any other row names its kind.
        EXPECT_EQ(rule.kind == rights::ActionKind::outbox, outbox::operationTypeOf(rule.action).has_value())
            << action.toStdString();
        for (const QString &key : rights::roleKeysOf(rule)) {
            EXPECT_TRUE(roleKeys.contains(key)) << action.toStdString() << ": " << key.toStdString();
        }
        for (const QString &key : rights::guestKeysOf(rule)) {
            EXPECT_TRUE(guestKeys.contains(key)) << action.toStdString() << ": " << key.toStdString();
        }
        // Someone holds every action, but those only the server's own runs do.
        const bool serverOnly = action == QLatin1String("procedure:cleanup_stale_live_locations");
        EXPECT_NE(!rights::roleKeysOf(rule).isEmpty() || !rights::guestKeysOf(rule).isEmpty() ||
                      rule.holders != rights::keysOnly,
                  serverOnly)
            << action.toStdString();
    }
}

TEST(Rulebook, ReadingKeysWriteNothing) {
    struct Case {
        PermissionSet effective;
        PermissionSet writing;
    };
    const Case cases[] = {
        // The PDF right reads; what it translated into writes nothing.
        {test::permissionSetOf({"can_export_protocol_pdf", "game_manage_protocol"}), {}},
        {test::permissionSetOf({"can_see_game_data", "game_manage_data"}), {}},
        // The same newer key given by a key that writes stays.
        {test::permissionSetOf({"can_read_protocol", "can_edit_protocol", "game_manage_protocol"}),
         test::permissionSetOf({"can_edit_protocol", "game_manage_protocol"})},
        {test::permissionSetOf({"gameday_protocol_view", "can_access_gameday", "can_read_protocol"}),
         test::permissionSetOf({"gameday_protocol_view", "can_access_gameday", "can_read_protocol"})},
        {test::permissionSetOf({"admin", "can_read_protocol"}), test::permissionSetOf({"admin", "can_read_protocol"})},
        // The server's set is expanded once: the older key the role right gave does not grant the
        // member management it would translate into again.
        {test::permissionSetOf({"settings_manage_roles", "can_edit_members_roles"}),
         test::permissionSetOf({"settings_manage_roles"})},
    };
    for (const Case &c : cases) {
        PermissionSet got = rights::writingKeys(c.effective);
        // One level of translation comes back for the keys that stay; compare on the write keys.
        for (const QString &key :
             {QStringLiteral("game_manage_protocol"), QStringLiteral("game_manage_data"),
              QStringLiteral("can_edit_protocol"), QStringLiteral("admin"), QStringLiteral("settings_manage_roles"),
              QStringLiteral("settings_manage_members")}) {
            EXPECT_EQ(got.contains(key), c.writing.contains(key))
                << QStringList(c.effective.cbegin(), c.effective.cend()).join(',').toStdString() << " "
                << key.toStdString();
        }
    }
}

TEST(Rulebook, DecidesByKeysGuestsOwnerAndMembership) {
    rights::Subject none;
    rights::Subject steward;
    steward.member = true;
    // The server's set for "gameday_protocol_view", expanded once there.
    steward.keys = test::permissionSetOf({"gameday_protocol_view", "can_access_gameday", "can_read_protocol"});
    rights::Subject stadiumView;
    stadiumView.member = true;
    stadiumView.keys = test::permissionSetOf({"gameday_stadium_view", "can_access_gameday"});
    rights::Subject pdf;
    pdf.member = true;
    pdf.keys = test::permissionSetOf({"can_export_protocol_pdf", "game_manage_protocol"});
    rights::Subject time;
    time.member = true;
    time.keys = test::permissionSetOf({"gameday_settings", "can_configure_gametime"});
    rights::Subject admin;
    admin.member = true;
    admin.keys = test::permissionSetOf({"admin"});
    rights::Subject owner = admin;
    owner.owner = true;
    rights::Subject chatGuest;
    chatGuest.guestKeys = {QStringLiteral("chat")};
    rights::Subject systemAdministrator;
    systemAdministrator.systemAdministrator = true;
    // The sender of a message, the member of its own row, a task's assignee: the row is its own.
    rights::Subject ownRow;
    ownRow.ownRow = true;
    rights::Subject gameControlGuest;
    gameControlGuest.guestKeys = {QStringLiteral("game_control")};
    rights::Subject settingsGuest;
    settingsGuest.guestKeys = {QStringLiteral("settings_manage")};

    struct Case {
        const char *action;
        const rights::Subject *subject;
        bool allowed;
    };
    const Case cases[] = {
        {"read:protocol", &steward, true},
        {"createGameLog", &steward, false},
        {"read:protocol_pdf", &steward, false},
        // One level on the server: stadium view does not reach the protocol.
        {"read:protocol", &stadiumView, false},
        {"read:units", &stadiumView, true},
        {"read:protocol_pdf", &pdf, true},
        {"createGameLog", &pdf, false},
        {"updateGameLog", &pdf, false},
        {"applyPhaseMutation", &time, true},
        {"applyGoalMutation", &time, false},
        {"updateGame", &time, false},
        {"clearGameChatMessages", &time, true},
        {"createGameChatMessage", &chatGuest, true},
        {"read:chat", &chatGuest, true},
        {"read:games", &chatGuest, true},
        {"read:protocol", &chatGuest, false},
        {"clearGameChatMessages", &chatGuest, false},
        {"createUnit", &admin, true},
        {"read:audit", &admin, true},
        {"write:beta_codes", &admin, false},
        {"write:beta_codes", &systemAdministrator, true},
        {"write:beta_codes", &owner, false},
        {"dismissGame", &steward, true},
        {"dismissGame", &none, false},
        {"read:games", &none, false},
        {"no:such_action", &owner, false},
        // Own rows: the sender edits and removes its message, nothing beyond what its row allows.
        {"updateGameChatMessage", &ownRow, true},
        {"updateGameChatMessage", &steward, false},
        {"deleteGameChatMessage", &ownRow, true},
        {"clearGameChatMessages", &ownRow, false},
        {"read:tasks", &ownRow, true},
        {"updateMember", &ownRow, true},
        {"deleteMember", &ownRow, false},
        // Guests by their code's groups: the clock with game control, the games row with its data
        // or settings group, no more.
        {"applyPhaseMutation", &gameControlGuest, true},
        {"setGameTimeSetup", &gameControlGuest, true},
        {"updateGame", &gameControlGuest, false},
        {"applyGoalMutation", &gameControlGuest, false},
        {"updateGame", &settingsGuest, true},
        {"applyPhaseMutation", &settingsGuest, false},
        // A phase step of an older queue writes the games row: decided as the row's write.
        {"startFirstHalf", &settingsGuest, true},
        {"startFirstHalf", &gameControlGuest, false},
        {"write:game_invite_codes", &settingsGuest, false},
        // The drawer's game overview.
        {"read:game_overview", &pdf, true},
        {"read:game_overview", &steward, true},
        {"read:game_overview", &stadiumView, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rights::allows(QString::fromLatin1(c.action), *c.subject), c.allowed) << c.action;
    }
}

} // namespace
} // namespace quorvel
