#include "services/roles/role_permission_catalog.h"

#include "generated_l10n/app_localizations.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quorvel::roles {

namespace {

const QString kAdmin = QStringLiteral("admin");
const QString kStandard = QStringLiteral("standard_access");

QString roleCatalogueText(const char *key, bool english) {
    return lookupAppLocalizations(AppLocale{english ? QStringLiteral("en") : QStringLiteral("de"), {}})
        .text(QLatin1String(key));
}

QString normalisedRoleName(const QString &name) {
    return name.trimmed().toLower();
}

// Keys whose switch implies another key, and the reverse for switching off.
const QList<std::pair<QString, QString>> &impliedKeys() {
    static const QList<std::pair<QString, QString>> pairs = {
        {QStringLiteral("settings_manage_roles"), QStringLiteral("settings_manage_members")},
        {QStringLiteral("gameday_protocol_edit"), QStringLiteral("gameday_protocol_view")},
        {QStringLiteral("gameday_stadium_editor"), QStringLiteral("gameday_stadium_view")},
    };
    return pairs;
}

} // namespace

const std::vector<RolePermissionSection> &RolePermissionCatalog::sections() {
    static const std::vector<RolePermissionSection> all = {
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

const QStringList &RolePermissionCatalog::sectionKeys() {
    static const QStringList keys = [] {
        QStringList all;
        for (const auto &section : sections()) {
            all += section.keys;
        }
        return all;
    }();
    return keys;
}

const QStringList &RolePermissionCatalog::olderKeys() {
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

QStringList RolePermissionCatalog::additionalAssignableKeys(const QStringList &catalogueKeys) {
    static const QSet<QString> excluded = [] {
        QSet<QString> set(sectionKeys().begin(), sectionKeys().end());
        for (const QString &key : olderKeys()) {
            set.insert(key);
        }
        return set;
    }();
    QSet<QString> seen;
    QStringList result;
    for (const QString &key : catalogueKeys) {
        if (!excluded.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            result.push_back(key);
        }
    }
    // QString's operator< compares UTF-16 code units, the plain character-code order.
    std::sort(result.begin(), result.end());
    return result;
}

QString RolePermissionCatalog::iconFor(const QString &key) {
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
    return icons.value(key, QStringLiteral("lock_outline"));
}

QColor RolePermissionCatalog::chipColor(const QString &key) {
    static const QHash<QString, QRgb> colours = [] {
        QHash<QString, QRgb> map;
        const auto put = [&map](const QStringList &keys, QRgb colour) {
            for (const QString &key : keys) {
                map.insert(key, colour);
            }
        };
        put({"admin", "org_admin"}, 0xFFE53935);
        put({"settings", "can_edit_team_settings", "can_edit_units", "can_edit_competition", "can_edit_members_roles",
             "can_delete_team"},
            0xFF388E3C);
        put(sections()[1].keys, 0xFF388E3C);
        put({"can_access_gameday", "can_start_gameday", "can_delete_gameday", "can_configure_gametime",
             "can_log_events"},
            0xFFF57C00);
        put(sections()[4].keys, 0xFFF57C00);
        put({"games_overview", "can_see_games_in_menu", "can_see_game_data", "can_edit_game_data", "can_add_game",
             "game_manage_data", "game_manage_protocol", "game_manage_todos", "game_assign_todos", "game_manage_radio",
             "game_manage_settings"},
            0xFF673AB7);
        put({"can_read_protocol", "can_edit_protocol", "can_export_protocol_pdf"}, 0xFF607D8B);
        put({"can_read_todo", "can_make_todo", "can_edit_todo"}, 0xFF009688);
        return map;
    }();
    return QColor::fromRgba(colours.value(key, 0xFF001A4D));
}

QString RolePermissionCatalog::displayName(const Permission &permission, bool english) {
    if (permission.key == QLatin1String("game_assign_todos")) {
        return roleCatalogueText("rolesAssignTodosName", english);
    }
    if (permission.key == QLatin1String("game_assign_members")) {
        return roleCatalogueText("rolesAssignMembersName", english);
    }
    // The server names its permissions in German; a known key reads in the app's language.
    const QString known = TextCatalog::instance()
                              .texts(english ? QStringLiteral("en") : QStringLiteral("de"))
                              .value(QStringLiteral("permissionName_") + permission.key);
    return known.isEmpty() ? permission.name : known;
}

QString RolePermissionCatalog::displayDescription(const Permission &permission, bool english) {
    if (permission.key == QLatin1String("game_assign_todos")) {
        return roleCatalogueText("rolesAssignTodosDescription", english);
    }
    if (permission.key == QLatin1String("game_assign_members")) {
        return roleCatalogueText("rolesAssignMembersDescription", english);
    }
    return permission.description.value_or(QString());
}

PermissionLayoutInfo permissionLayoutInfo(const QStringList &labels, double width,
                                          const std::function<double(const QString &)> &labelWidth) {
    PermissionLayoutInfo info;
    if (labels.isEmpty() || width <= 0) {
        return info;
    }
    double rowWidth = 0;
    for (const QString &label : labels) {
        const double chip = labelWidth(label) + 24;
        if (info.rows == 0) {
            info.rows = 1;
            rowWidth = chip;
        } else if (rowWidth + 6 + chip > width) {
            ++info.rows;
            rowWidth = chip;
        } else {
            rowWidth += 6 + chip;
        }
        if (info.rows <= 3) {
            ++info.chipsInFirstThreeRows;
        }
    }
    return info;
}

bool isStandardRoleName(const QString &name) {
    return normalisedRoleName(name) == QLatin1String("standard");
}

bool isAdminRoleName(const QString &name) {
    const QString normal = normalisedRoleName(name);
    return normal == QLatin1String("vereinsadministrator") || normal == QLatin1String("vereinsadmin") ||
           normal == QLatin1String("administrator");
}

bool isReservedRoleName(const QString &name) {
    return isStandardRoleName(name) || isAdminRoleName(name);
}

int rolePriority(const Role &role) {
    if (isStandardRoleName(role.name)) {
        return 0;
    }
    return isAdminRoleName(role.name) ? 1 : 2;
}

bool hideRoleActions(const Role &role) {
    return isReservedRoleName(role.name) && normalisedRoleName(role.name) != QLatin1String("administrator");
}

bool isCoreRole(const Role &role) {
    return isReservedRoleName(role.name);
}

QList<Role> visibleRoles(const QList<Role> &roles, const QString &query) {
    const QString needle = query.trimmed().toLower();
    QList<Role> kept;
    for (const Role &role : roles) {
        if (needle.isEmpty() || role.name.toLower().contains(needle) ||
            role.description.value_or(QString()).toLower().contains(needle)) {
            kept.push_back(role);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Role &a, const Role &b) {
        const int pa = rolePriority(a);
        const int pb = rolePriority(b);
        if (pa != pb) {
            return pa < pb;
        }
        return a.name.toLower() < b.name.toLower();
    });
    return kept;
}

bool RoleKeySelection::sameSetAs(const QStringList &other) const {
    return QSet<QString>(_keys.begin(), _keys.end()) == QSet<QString>(other.begin(), other.end());
}

bool RoleKeySelection::needsAdminConfirmation(const QString &key) const {
    if (key != kAdmin) {
        return false;
    }
    return std::any_of(_keys.begin(), _keys.end(), [](const QString &k) { return k != kAdmin && k != kStandard; });
}

void RoleKeySelection::add(const QString &key) {
    if (!_keys.contains(key)) {
        _keys.push_back(key);
    }
}

void RoleKeySelection::toggle(const QString &key, bool on) {
    if (!on) {
        _keys.removeAll(key);
        for (const auto &[implying, implied] : impliedKeys()) {
            // Viewing off takes editing with it; members off leaves roles alone.
            if (key == implied && implying != QLatin1String("settings_manage_roles")) {
                _keys.removeAll(implying);
            }
        }
        return;
    }
    if (key == kAdmin) {
        _keys = {kAdmin};
        return;
    }
    if (adminSelected()) {
        if (key == kStandard) {
            _keys = {kStandard};
        }
        return;
    }
    add(key);
    for (const auto &[implying, implied] : impliedKeys()) {
        if (key == implying) {
            add(implied);
        }
    }
}

void RoleKeySelection::setAll(const QStringList &keys, bool on) {
    if (keys.isEmpty() || adminSelected()) {
        return;
    }
    for (const QString &key : keys) {
        if (on) {
            add(key);
        } else {
            _keys.removeAll(key);
        }
    }
    restoreDependencies();
}

void RoleKeySelection::restoreDependencies() {
    for (const auto &[implying, implied] : impliedKeys()) {
        if (contains(implying)) {
            add(implied);
        }
    }
}

} // namespace quorvel::roles
