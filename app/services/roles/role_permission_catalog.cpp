/*
 * Turns the backend's permission catalogue and roles into what the role pages show, and keeps an
 * edited key selection consistent. The key sets, the product's own texts and the implications
 * between keys come from rights; the code here only applies them. Role names are classified
 * through normalisedRoleName, and visibleRoles sorts by the priority that follows from it.
 * RoleKeySelection holds the selected keys as an ordered list: toggle handles a single switch,
 * setAll a whole section, and both consult the same implication table.
 */
#include "services/roles/role_permission_catalog.h"

#include "generated_l10n/app_localizations.h"
#include "services/permissions/permission_keys.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quorvel::roles {

namespace {

// Looks the text up in German or English as the flag says, independent of the locale the
// application currently runs in.
QString roleCatalogueText(const char *key, bool english) {
    return lookupAppLocalizations(AppLocale{english ? QStringLiteral("en") : QStringLiteral("de"), {}})
        .text(QLatin1String(key));
}

QString normalisedRoleName(const QString &name) {
    return name.trimmed().toLower();
}

} // namespace

QStringList RolePermissionCatalog::additionalAssignableKeys(const QStringList &catalogueKeys) {
    // Built once, on the first call, and shared by later calls; sectionRoleKeys and olderRoleKeys
    // must therefore be complete by then.
    static const QSet<QString> excluded = [] {
        QSet<QString> set(rights::sectionRoleKeys().begin(), rights::sectionRoleKeys().end());
        for (const QString &key : rights::olderRoleKeys()) {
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

QString RolePermissionCatalog::displayName(const Permission &permission, bool english) {
    // The product's own texts win over everything the server sends. The pair holds text keys, not
    // texts: first for the name, second for the description.
    if (const auto own = rights::ownRoleKeyTexts(permission.key)) {
        return roleCatalogueText(own->first, english);
    }
    // The server names its permissions in German; a known key reads in the app's language.
    const QString known = TextCatalog::instance()
                              .texts(english ? QStringLiteral("en") : QStringLiteral("de"))
                              .value(QStringLiteral("permissionName_") + permission.key);
    // A key without a permissionName_ text comes back empty, so a permission the app does not know
    // yet still shows under its server name.
    return known.isEmpty() ? permission.name : known;
}

QString RolePermissionCatalog::displayDescription(const Permission &permission, bool english) {
    if (const auto own = rights::ownRoleKeyTexts(permission.key)) {
        return roleCatalogueText(own->second, english);
    }
    return permission.description.value_or(QString());
}

// Fills rows greedily from the left without reordering. With width 200 and label widths 60, 70 and
// 50 the chips are 84, 94 and 74 wide: the second ends at 84 + 6 + 94 = 184 and fits, the third
// would end at 264 and opens row 2, so the result is 2 rows with 3 chips counted.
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
            // Only a sum above the width wraps; a chip that ends exactly at the edge stays in its
            // row.
            rowWidth = chip;
        } else if (rowWidth + 6 + chip > width) {
            ++info.rows;
            rowWidth = chip;
        } else {
            rowWidth += 6 + chip;
        }
        // The row number never falls, so the chips counted here are an unbroken run from the start
        // of labels.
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
    // The sort is stable: roles whose priority and lower-cased name are both equal keep the order
    // they were passed in.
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

bool RoleKeySelection::adminSelected() const {
    return contains(rights::administratorKey());
}

bool RoleKeySelection::sameSetAs(const QStringList &other) const {
    // Compared as sets, so order and duplicates do not count as a difference.
    return QSet<QString>(_keys.begin(), _keys.end()) == QSet<QString>(other.begin(), other.end());
}

bool RoleKeySelection::needsAdminConfirmation(const QString &key) const {
    if (key != rights::administratorKey()) {
        return false;
    }
    // Administrator would replace the other keys. Standard access alone is not worth a question,
    // so only a further key makes the answer true.
    return std::any_of(_keys.begin(), _keys.end(), [](const QString &k) {
        return k != rights::administratorKey() && k != rights::standardAccessKey();
    });
}

void RoleKeySelection::add(const QString &key) {
    if (!_keys.contains(key)) {
        _keys.push_back(key);
    }
}

void RoleKeySelection::toggle(const QString &key, bool on) {
    if (!on) {
        _keys.removeAll(key);
        // Switching off an implied key also takes away the keys that imply it, since they cannot
        // stand without it; pairs marked keptWhenImpliedOff are exempt.
        for (const auto &implication : rights::roleKeyImplications()) {
            if (key == implication.implied && !implication.keptWhenImpliedOff) {
                _keys.removeAll(implication.implying);
            }
        }
        return;
    }
    if (key == rights::administratorKey()) {
        _keys = {rights::administratorKey()};
        return;
    }
    // While administrator is selected, switching on another key changes nothing, except standard
    // access, which takes administrator's place.
    if (adminSelected()) {
        if (key == rights::standardAccessKey()) {
            _keys = {rights::standardAccessKey()};
        }
        return;
    }
    add(key);
    for (const auto &implication : rights::roleKeyImplications()) {
        if (key == implication.implying) {
            add(implication.implied);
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
    // Runs after the whole batch, because a key just removed may still be implied by one that
    // stays. If A implies B and both are selected, setAll with only B off removes B and adds it
    // again here, whereas toggle would drop A with it unless the pair is exempt.
    restoreDependencies();
}

void RoleKeySelection::restoreDependencies() {
    for (const auto &implication : rights::roleKeyImplications()) {
        if (contains(implication.implying)) {
            add(implication.implied);
        }
    }
}

} // namespace quorvel::roles
