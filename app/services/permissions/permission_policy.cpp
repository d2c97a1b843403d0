/*
 * Expands a member's raw keys into the effective set and decides whether that set grants a key.
 * Two translation tables link older and newer key names, so code that asks for either spelling
 * finds it after expandPermissions has run. Administrators receive the full key list on top,
 * including the keys reserved for the owner. For that reason the decision belongs to
 * isGrantedByPermissionPolicy, which checks ownership first, and not to a plain lookup in the set.
 */
#include "services/permissions/permission_policy.h"

#include <QHash>

namespace quorvel {

namespace {

// Each older key leads to one newer key, though several may share it. The table is not the mirror
// of newerToOlder: "game_manage_settings" brings "can_edit_competition", but that older key leads
// back to "settings_manage_competitions" alone.
const QHash<QString, QString> &olderToNewer() {
    static const QHash<QString, QString> table{
        {QStringLiteral("default"), QStringLiteral("standard_access")},
        {QStringLiteral("can_edit_team_settings"), QStringLiteral("settings_manage_organization_data")},
        {QStringLiteral("can_edit_members_roles"), QStringLiteral("settings_manage_members")},
        {QStringLiteral("can_edit_units"), QStringLiteral("settings_manage_radio")},
        {QStringLiteral("can_edit_competition"), QStringLiteral("settings_manage_competitions")},
        {QStringLiteral("can_delete_team"), QStringLiteral("settings_delete_club")},
        {QStringLiteral("manage_organization"), QStringLiteral("stadium_manage")},
        {QStringLiteral("can_see_games_in_menu"), QStringLiteral("game_manage_data")},
        {QStringLiteral("can_see_game_data"), QStringLiteral("game_manage_data")},
        {QStringLiteral("can_edit_game_data"), QStringLiteral("game_manage_data")},
        {QStringLiteral("can_add_game"), QStringLiteral("game_manage_data")},
        {QStringLiteral("can_read_protocol"), QStringLiteral("game_manage_protocol")},
        {QStringLiteral("can_edit_protocol"), QStringLiteral("game_manage_protocol")},
        {QStringLiteral("can_export_protocol_pdf"), QStringLiteral("game_manage_protocol")},
        {QStringLiteral("can_read_todo"), QStringLiteral("game_manage_todos")},
        {QStringLiteral("can_make_todo"), QStringLiteral("game_manage_todos")},
        {QStringLiteral("can_edit_todo"), QStringLiteral("game_manage_todos")},
        {QStringLiteral("can_access_gameday"), QStringLiteral("gameday_protocol_view")},
        {QStringLiteral("can_configure_gametime"), QStringLiteral("gameday_settings")},
        {QStringLiteral("can_log_events"), QStringLiteral("gameday_protocol_edit")},
    };
    return table;
}

QStringList keys(std::initializer_list<const char *> names) {
    QStringList list;
    for (const char *name : names) {
        list.append(QString::fromLatin1(name));
    }
    return list;
}

// A newer key can stand for several older ones, and an older one can appear in several rows:
// "can_access_gameday" follows from both stadium keys and from "gameday_protocol_view".
const QHash<QString, QStringList> &newerToOlder() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("standard_access"), keys({"default"})},
        {QStringLiteral("settings_manage_organization_data"), keys({"can_edit_team_settings"})},
        {QStringLiteral("settings_manage_members"), keys({"can_edit_members_roles"})},
        {QStringLiteral("settings_manage_roles"), keys({"can_edit_members_roles"})},
        {QStringLiteral("settings_manage_competitions"), keys({"can_edit_competition"})},
        {QStringLiteral("settings_manage_radio"), keys({"can_edit_units"})},
        {QStringLiteral("settings_delete_club"), keys({"can_delete_team"})},
        {QStringLiteral("stadium_manage"), keys({"manage_organization"})},
        {QStringLiteral("game_manage_data"),
         keys({"can_see_games_in_menu", "can_see_game_data", "can_edit_game_data", "can_add_game"})},
        {QStringLiteral("game_manage_protocol"),
         keys({"can_read_protocol", "can_edit_protocol", "can_export_protocol_pdf"})},
        {QStringLiteral("game_manage_todos"), keys({"can_read_todo", "can_make_todo", "can_edit_todo"})},
        {QStringLiteral("game_manage_settings"), keys({"can_edit_competition"})},
        {QStringLiteral("gameday_stadium_view"), keys({"can_access_gameday"})},
        {QStringLiteral("gameday_stadium_editor"), keys({"can_access_gameday"})},
        {QStringLiteral("gameday_protocol_view"), keys({"can_access_gameday", "can_read_protocol"})},
        {QStringLiteral("gameday_protocol_edit"), keys({"can_log_events", "can_edit_protocol"})},
        {QStringLiteral("gameday_settings"), keys({"can_configure_gametime"})},
        {QStringLiteral("gameday_todos"), keys({"can_read_todo", "can_make_todo", "can_edit_todo"})},
    };
    return table;
}

} // namespace

// What an administrator's set is filled with. The list is kept by hand, apart from the tables in
// permission_keys.cpp, so a new key must be added here too or a direct lookup in an
// administrator's expanded set will miss it. "org_admin" is not part of it.
const QStringList &fullPermissionKeySet() {
    static const QStringList all = keys({
        "admin",
        "default",
        "standard_access",
        "settings_manage_organization_data",
        "settings_manage_members",
        "settings_manage_roles",
        "settings_manage_competitions",
        "settings_data_transfer",
        "settings_manage_radio",
        "settings_manage_beta",
        "settings_delete_club",
        "settings_legal_documents",
        "stadium_manage",
        "game_manage_data",
        "game_manage_protocol",
        "game_audit_view",
        "game_manage_todos",
        "game_assign_todos",
        "game_assign_members",
        "game_manage_radio",
        "game_manage_settings",
        "gameday_stadium_view",
        "gameday_stadium_editor",
        "gameday_location_view",
        "gameday_location_share",
        "gameday_chat",
        "gameday_protocol_view",
        "gameday_protocol_edit",
        "gameday_settings",
        "gameday_todos",
        "can_access_gameday",
        "can_start_gameday",
        "can_delete_gameday",
        "can_configure_gametime",
        "can_log_events",
        "can_read_protocol",
        "can_edit_protocol",
        "can_read_todo",
        "can_make_todo",
        "can_edit_todo",
        "can_see_games_in_menu",
        "can_see_game_data",
        "can_edit_game_data",
        "can_add_game",
        "can_export_protocol_pdf",
        "can_edit_team_settings",
        "can_edit_units",
        "can_edit_competition",
        "can_edit_members_roles",
        "can_delete_team",
        "manage_organization",
    });
    return all;
}

// Deleting the club is listed under both its newer and its older name, so neither spelling gets
// round the owner check.
const QSet<QString> &ownerOnlyPermissionKeys() {
    static const QSet<QString> owner{QStringLiteral("settings_data_transfer"), QStringLiteral("settings_delete_club"),
                                     QStringLiteral("settings_legal_documents"), QStringLiteral("can_delete_team")};
    return owner;
}

// Pass raw keys, and only once. "gameday_stadium_editor" gives itself and "can_access_gameday";
// expanding that result again would also add "gameday_protocol_view", a right the role was never
// given.
PermissionSet expandPermissions(const QStringList &keys) {
    PermissionSet set;
    for (const QString &raw : keys) {
        const QString key = raw.trimmed();
        // Blank entries are dropped, so a list of blanks gives an empty set, which grants nothing.
        if (key.isEmpty()) {
            continue;
        }
        set.insert(key);
        // One level only: what a translation adds is not translated again.
        if (const auto newer = olderToNewer().constFind(key); newer != olderToNewer().cend()) {
            set.insert(*newer);
        }
        if (const auto older = newerToOlder().constFind(key); older != newerToOlder().cend()) {
            for (const QString &implied : *older) {
                set.insert(implied);
            }
        }
    }
    if (set.contains(QStringLiteral("default"))) {
        set.insert(QStringLiteral("standard_access"));
    }
    // From here on the set holds both names of plain access or neither.
    if (set.contains(QStringLiteral("standard_access"))) {
        set.insert(QStringLiteral("default"));
    }
    const bool orgAdmin = set.contains(QStringLiteral("org_admin"));
    // The list contains "admin", so a set with "org_admin" ends up with both markers.
    if (orgAdmin || set.contains(QStringLiteral("admin"))) {
        for (const QString &key : fullPermissionKeySet()) {
            set.insert(key);
        }
    }
    return set;
}

// Expects exactly two parts around one hyphen, the first not empty and the second exactly "1".
// "AB-1" passes, also with spaces around the whole; "-1", "AB-01", "AB-2" and "A-B-1" do not.
bool isOwnerMemberNumber(const std::optional<QString> &memberNumber) {
    if (!memberNumber) {
        return false;
    }
    const QStringList parts = memberNumber->trimmed().split(QLatin1Char('-'));
    return parts.size() == 2 && !parts[0].isEmpty() && parts[1] == QLatin1String("1");
}

bool isGrantedByPermissionPolicy(const PermissionSet &permissions, const QString &key, bool isOwner) {
    if (permissions.isEmpty()) {
        return false;
    }
    // This must stay ahead of the administrator check, which would otherwise grant these keys to
    // every administrator. Being the owner grants nothing alone: the set must still hold the key
    // or a marker.
    if (ownerOnlyPermissionKeys().contains(key) && !isOwner) {
        return false;
    }
    if (permissions.contains(QStringLiteral("admin")) || permissions.contains(QStringLiteral("org_admin"))) {
        return true;
    }
    // No translation happens here, so an unexpanded set matches just the spelling it holds.
    return permissions.contains(key);
}

} // namespace quorvel
