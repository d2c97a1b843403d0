/*
 * Holds the fixed tables of role keys and guest keys, with the icons, colours and texts that
 * belong to them. Each table is a function-local static, built on the first call and handed out by
 * reference, so callers can keep references and pointers into it. The section table feeds the flat
 * key list and part of the chip colours, and the guest table feeds the single-key lookup. Role
 * sections, older keys and guest keys finally come together in one combined list, which is built
 * anew on each call.
 */
#include "services/permissions/permission_keys.h"

#include <QHash>

namespace quorvel::rights {

// The order matters beyond display: roleKeyChipColour reads the settings section at index 1 and
// the gameday section at index 4. Inserting or moving a section means adjusting those indexes too.
const std::vector<RoleKeySection> &roleKeySections() {
    static const std::vector<RoleKeySection> all = {
        {QStringLiteral("general"),
         QStringLiteral("rolesSectionGeneral"),
         QStringLiteral("shield"),
         {QStringLiteral("standard_access"), QStringLiteral("admin")}},
        {QStringLiteral("settings"),
         QStringLiteral("rolesSectionSettings"),
         QStringLiteral("settings"),
         {QStringLiteral("settings_manage_organization_data"), QStringLiteral("settings_manage_members"),
          QStringLiteral("settings_manage_roles"), QStringLiteral("settings_manage_competitions"),
          QStringLiteral("settings_data_transfer"), QStringLiteral("settings_manage_radio"),
          QStringLiteral("settings_manage_beta"), QStringLiteral("settings_delete_club"),
          QStringLiteral("settings_legal_documents")}},
        {QStringLiteral("stadium"),
         QStringLiteral("rolesSectionStadium"),
         QStringLiteral("stadium"),
         {QStringLiteral("stadium_manage")}},
        {QStringLiteral("game"),
         QStringLiteral("rolesSectionGame"),
         QStringLiteral("sports_soccer"),
         {QStringLiteral("game_manage_data"), QStringLiteral("game_manage_protocol"), QStringLiteral("game_audit_view"),
          QStringLiteral("game_manage_todos"), QStringLiteral("game_assign_todos"),
          QStringLiteral("game_assign_members"), QStringLiteral("game_manage_radio"),
          QStringLiteral("game_manage_settings")}},
        {QStringLiteral("gameday"),
         QStringLiteral("rolesSectionGameday"),
         QStringLiteral("today"),
         {QStringLiteral("gameday_stadium_view"), QStringLiteral("gameday_stadium_editor"),
          QStringLiteral("gameday_location_view"), QStringLiteral("gameday_location_share"),
          QStringLiteral("gameday_chat"), QStringLiteral("gameday_protocol_view"),
          QStringLiteral("gameday_protocol_edit"), QStringLiteral("gameday_settings"),
          QStringLiteral("gameday_todos")}},
    };
    return all;
}

const QStringList &sectionRoleKeys() {
    // Flattened once from the sections, so a key added to a section appears here without another
    // edit. At present that makes 2 + 9 + 1 + 8 + 9 = 29 keys.
    static const QStringList keys = [] {
        QStringList all;
        for (const auto &section : roleKeySections()) {
            all += section.keys;
        }
        return all;
    }();
    return keys;
}

// None of these keys appears in a section, which keeps allPermissionKeys free of duplicates. Most
// have a newer counterpart in the translation table of permission_policy.cpp, but some, such as
// "access_games" and "can_start_gameday", have none and stay as they are when a set is expanded.
// "settings" here is a permission key, not the section id of the same spelling.
const QStringList &olderRoleKeys() {
    static const QStringList keys = {"default",
                                     "org_admin",
                                     "admin_access",
                                     "access_gameday",
                                     "access_games",
                                     "edit_games",
                                     "games_overview",
                                     "manage_organization",
                                     "settings",
                                     "can_access_gameday",
                                     "can_start_gameday",
                                     "can_delete_gameday",
                                     "can_configure_gametime",
                                     "can_log_events",
                                     "can_read_protocol",
                                     "can_edit_protocol",
                                     "can_export_protocol_pdf",
                                     "can_read_todo",
                                     "can_make_todo",
                                     "can_edit_todo",
                                     "can_see_games_in_menu",
                                     "can_see_game_data",
                                     "can_edit_game_data",
                                     "can_add_game",
                                     "can_edit_team_settings",
                                     "can_edit_units",
                                     "can_edit_competition",
                                     "can_edit_members_roles",
                                     "can_delete_team"};
    return keys;
}

// This is "admin" alone. "org_admin" is a second administrator marker, so comparing a raw key with
// this one does not recognise it; expandPermissions adds "admin" to a set that holds "org_admin".
const QString &administratorKey() {
    static const QString key = QStringLiteral("admin");
    return key;
}

// Raw role data may carry "default" instead, which expandPermissions pairs with this key.
const QString &standardAccessKey() {
    static const QString key = QStringLiteral("standard_access");
    return key;
}

// The table only describes the pairs; the caller has to apply them. Switching
// "gameday_protocol_edit" on brings "gameday_protocol_view" with it, and switching the view off
// removes the edit right. No key stands on both sides, so one pass over the pairs is enough; a
// pair that chained onto another would need repeated passes.
const QList<RoleKeyImplication> &roleKeyImplications() {
    // Managing roles needs the member list; switching members off leaves roles alone.
    static const QList<RoleKeyImplication> pairs = {
        {QStringLiteral("settings_manage_roles"), QStringLiteral("settings_manage_members"), true},
        {QStringLiteral("gameday_protocol_edit"), QStringLiteral("gameday_protocol_view"), false},
        {QStringLiteral("gameday_stadium_editor"), QStringLiteral("gameday_stadium_view"), false},
    };
    return pairs;
}

QString roleKeyIcon(const QString &key) {
    static const QHash<QString, QString> icons = {
        {"standard_access", "verified_user"},
        {"admin", "admin_panel_settings"},
        {"settings_manage_organization_data", "business"},
        {"settings_manage_members", "group"},
        {"settings_manage_roles", "manage_accounts"},
        {"settings_manage_competitions", "emoji_events"},
        {"settings_data_transfer", "sync_alt"},
        {"settings_manage_radio", "radio"},
        {"settings_manage_beta", "science"},
        {"settings_delete_club", "delete_forever"},
        {"settings_legal_documents", "gavel"},
        {"stadium_manage", "stadium"},
        {"game_manage_data", "edit_note"},
        {"game_manage_protocol", "description"},
        {"game_manage_todos", "checklist"},
        {"game_assign_todos", "assignment_ind"},
        {"game_assign_members", "group_add"},
        {"game_manage_radio", "settings_input_antenna"},
        {"game_manage_settings", "tune"},
        {"gameday_stadium_view", "visibility"},
        {"gameday_stadium_editor", "edit"},
        {"gameday_location_view", "location_searching"},
        {"gameday_location_share", "share_location"},
        {"gameday_chat", "chat_bubble_outline"},
        {"gameday_protocol_view", "article"},
        {"gameday_protocol_edit", "edit_document"},
        {"gameday_settings", "settings"},
        {"gameday_todos", "task"},
    };
    // Keys outside the table, such as the older "can_add_game", get the padlock, so the result is
    // never empty.
    return icons.value(key, QStringLiteral("lock_outline"));
}

QColor roleKeyChipColour(const QString &key) {
    static const QHash<QString, QRgb> colours = [] {
        QHash<QString, QRgb> map;
        // Inserting replaces an earlier value, so a key named in two calls would take the colour
        // of the later one.
        const auto put = [&map](const QStringList &keys, QRgb colour) {
            for (const QString &key : keys) {
                map.insert(key, colour);
            }
        };
        put({"admin", "org_admin"}, 0xFFE53935);
        put({"settings", "can_edit_team_settings", "can_edit_units", "can_edit_competition", "can_edit_members_roles",
             "can_delete_team"},
            0xFF388E3C);
        // Taken by position, so new keys of the settings section get this colour by themselves.
        // The index is not checked: reordering the sections would colour the wrong keys, and
        // removing one could make index 4 below read past the end.
        put(roleKeySections()[1].keys, 0xFF388E3C);
        put({"can_access_gameday", "can_start_gameday", "can_delete_gameday", "can_configure_gametime",
             "can_log_events"},
            0xFFF57C00);
        put(roleKeySections()[4].keys, 0xFFF57C00);
        put({"games_overview", "can_see_games_in_menu", "can_see_game_data", "can_edit_game_data", "can_add_game",
             "game_manage_data", "game_manage_protocol", "game_manage_todos", "game_assign_todos", "game_manage_radio",
             "game_manage_settings"},
            0xFF673AB7);
        put({"can_read_protocol", "can_edit_protocol", "can_export_protocol_pdf"}, 0xFF607D8B);
        put({"can_read_todo", "can_make_todo", "can_edit_todo"}, 0xFF009688);
        return map;
    }();
    // The colours are written as ARGB with FF as full opacity, and fromRgba keeps that alpha. Keys
    // without an entry, such as "standard_access", get the fallback colour.
    return QColor::fromRgba(colours.value(key, 0xFF001A4D));
}

// An empty result tells the caller to use the backend's name for the key. The pointers refer to
// string literals and need no freeing.
std::optional<std::pair<const char *, const char *>> ownRoleKeyTexts(const QString &key) {
    if (key == QLatin1String("game_assign_todos")) {
        return std::pair{"rolesAssignTodosName", "rolesAssignTodosDescription"};
    }
    if (key == QLatin1String("game_assign_members")) {
        return std::pair{"rolesAssignMembersName", "rolesAssignMembersDescription"};
    }
    return std::nullopt;
}

const std::vector<GuestKey> &guestKeys() {
    static const std::vector<GuestKey> keys = {
        {"game_data_view", "visibility_outlined", "View game data", false, {}},
        {"game_data_edit", "edit_note_outlined", "Edit game data", false, {}},
        {"game_control", "sports_score_outlined", "Control game day", false, {}},
        {"todos_view", "checklist_outlined", "View tasks", false, {}},
        {"todos_create", "add_task_outlined", "Create tasks", false, "todos_edit"},
        {"todos_edit", "task_alt_outlined", "Edit tasks", false, {}},
        {"protocol_view", "article_outlined", "View radio log", false, {}},
        {"protocol_edit", "edit_document", "Add radio log entries", false, {}},
        {"radio_create", "lock_outline", "Create radio partners", true, "radio_manage"},
        {"radio_edit", "lock_outline", "Edit radio partners", true, "radio_manage"},
        {"radio_manage", "lock_outline", "Manage radio partners", true, {}},
        {"chat", "chat_bubble_outline", "Use chat", false, {}},
        {"stadium_view", "stadium_outlined", "View stadium", false, {}},
        {"stadium_edit", "edit_location_alt_outlined", "Use stadium function", false, {}},
        {"location_view", "location_on_outlined", "See live positions", false, {}},
        {"location_share", "share_location_outlined", "Share own location", false, {}},
        {"position_qr_checkin", "qr_code_scanner", "Position QR check-in", false, {}},
        {"settings_manage", "tune_outlined", "Manage settings", false, {}},
    };
    return keys;
}

// Searches the rows for an exact match and returns a pointer into the static table, which the
// caller must not delete. An unknown key gives nullptr, so check the result before using it.
const GuestKey *guestKey(const QString &key) {
    for (const GuestKey &entry : guestKeys()) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// The groups hold 3 + 3 + 2 + 7 = 15 of the 18 guest keys; the three left out are those marked as
// radio rights. The lists are written by hand, so a new guest key has to be added here as well to
// belong to a group.
const std::vector<GuestKeyGroup> &guestKeyGroups() {
    static const std::vector<GuestKeyGroup> groups = {
        {"guestGroupGameData",
         QStringLiteral("sports_soccer_outlined"),
         {QStringLiteral("game_data_view"), QStringLiteral("game_data_edit"), QStringLiteral("game_control")}},
        {"guestGroupTodos",
         QStringLiteral("checklist_outlined"),
         {QStringLiteral("todos_view"), QStringLiteral("todos_create"), QStringLiteral("todos_edit")}},
        {"guestGroupProtocol",
         QStringLiteral("article_outlined"),
         {QStringLiteral("protocol_view"), QStringLiteral("protocol_edit")}},
        {"guestGroupMore",
         QStringLiteral("keyboard_control"),
         {QStringLiteral("chat"), QStringLiteral("stadium_view"), QStringLiteral("stadium_edit"),
          QStringLiteral("location_view"), QStringLiteral("location_share"), QStringLiteral("position_qr_checkin"),
          QStringLiteral("settings_manage")}},
    };
    return groups;
}

// Joins 29 section keys, 29 older keys and 18 guest keys into 76, in that order. Nothing removes
// duplicates, so the lists must stay disjoint. The list is copied on each call; keep the result
// when testing many keys.
QStringList allPermissionKeys() {
    QStringList keys = sectionRoleKeys() + olderRoleKeys();
    for (const GuestKey &entry : guestKeys()) {
        keys.append(entry.key);
    }
    return keys;
}

} // namespace quorvel::rights
