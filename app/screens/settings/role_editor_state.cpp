/*
 * Holds the edits to one role until they are saved, and decides whether a save may go ahead.
 * Setters and toggles change the name, description and key selection and emit changed(), on which
 * the page redraws; notice() carries messages and saved() ends the edit. The selection works in
 * permission keys while the directory is given ids, so setCatalogue() must run before
 * selectRoleKeys() and before save() maps keys back. captureBaseline() records the state that
 * hasUnsavedChanges() compares with, and a reload without force yields to unsaved edits.
 */
#include "screens/settings/role_editor_state.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <algorithm>

namespace quorvel::roles {

RoleEditorState::RoleEditorState(std::shared_ptr<RoleDirectory> directory, QString organizationId,
                                 std::optional<Role> role, QList<Permission> catalogue, ConfirmAdmin confirmAdmin,
                                 QObject *parent)
    : QObject(parent), _directory(std::move(directory)), _organizationId(std::move(organizationId)),
      _role(std::move(role)), _confirmAdmin(std::move(confirmAdmin)) {
    if (_role) {
        _name = _role->name;
        _description = _role->description.value_or(QString());
    }
    // The catalogue comes first because selectRoleKeys() matches the role against it, and the
    // baseline comes last so that a freshly opened role counts as unedited.
    setCatalogue(catalogue);
    if (_role) {
        selectRoleKeys(*_role);
    }
    captureBaseline();
}

void RoleEditorState::setCatalogue(const QList<Permission> &catalogue) {
    _catalogue.clear();
    _indexByKey.clear();
    for (const Permission &permission : catalogue) {
        if (const auto found = _indexByKey.constFind(permission.key); found != _indexByKey.constEnd()) {
            // A repeated key overwrites in place: for keys a, b, a the list stays two long, with
            // the third permission at position 0, so the stored index stays valid.
            _catalogue[*found] = permission;
        } else {
            _indexByKey.insert(permission.key, static_cast<int>(_catalogue.size()));
            _catalogue.push_back(permission);
        }
    }
}

// Matches by id, not key, and selects in catalogue order. If the role has ids 7 and 9 and the
// catalogue only 7, the key of 7 is selected and 9 goes to _roleKeys, so unmappedKeys() reports it
// and save() refuses.
void RoleEditorState::selectRoleKeys(const Role &role) {
    QSet<QString> ids;
    for (const Permission &permission : role.permissions) {
        ids.insert(permission.id);
    }
    QStringList keys;
    QSet<QString> known;
    for (const Permission &permission : _catalogue) {
        known.insert(permission.id);
        if (ids.contains(permission.id)) {
            keys.push_back(permission.key);
        }
    }
    _selection = RoleKeySelection(keys);
    _roleKeys.clear();
    _roleIdsMissing.clear();
    for (const Permission &permission : role.permissions) {
        if (!known.contains(permission.id)) {
            _roleIdsMissing.insert(permission.id);
            // The id stands in for an empty key, so that a missing right without a key can still
            // be named in the log.
            _roleKeys.push_back(permission.key.isEmpty() ? permission.id : permission.key);
        }
    }
}

void RoleEditorState::captureBaseline() {
    _baselineName = _name;
    _baselineDescription = _description;
    _baselineKeys = _selection.keys();
}

void RoleEditorState::setName(const QString &name) {
    // Staying silent on an equal value ends the loop in which changed() makes the page set its
    // field and the field calls back here.
    if (name != _name) {
        _name = name;
        emit changed();
    }
}

void RoleEditorState::setDescription(const QString &description) {
    if (description != _description) {
        _description = description;
        emit changed();
    }
}

std::optional<Permission> RoleEditorState::permissionFor(const QString &key) const {
    const auto found = _indexByKey.constFind(key);
    if (found == _indexByKey.constEnd()) {
        return std::nullopt;
    }
    return _catalogue[*found];
}

QStringList RoleEditorState::additionalKeys() const {
    QStringList keys;
    for (const Permission &permission : _catalogue) {
        keys.push_back(permission.key);
    }
    return RolePermissionCatalog::additionalAssignableKeys(keys);
}

QStringList RoleEditorState::keptKeys(const QStringList &sectionKeys) const {
    QStringList kept;
    for (const QString &key : sectionKeys) {
        if (_indexByKey.contains(key)) {
            kept.push_back(key);
        }
    }
    return kept;
}

// Name and description compare untrimmed, so a trailing space already counts as an edit and holds
// off a reload without force.
bool RoleEditorState::hasUnsavedChanges() const {
    return _name != _baselineName || _description != _baselineDescription || !_selection.sameSetAs(_baselineKeys);
}

QStringList RoleEditorState::unmappedKeys() const {
    QStringList keys = _roleKeys;
    // Selected keys can fall out of the index when a reload brings a smaller catalogue while the
    // selection stays, as it does for a new role.
    for (const QString &key : _selection.keys()) {
        if (!_indexByKey.contains(key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

QCoro::Task<void> RoleEditorState::togglePermission(QString key, bool on) {
    auto alive = _lifetime.token();
    if (on && _selection.needsAdminConfirmation(key)) {
        bool confirmed = false;
        // Without a callback the answer stays false, so a key that needs confirmation cannot be
        // switched on.
        if (_confirmAdmin) {
            auto asking = guarded(alive, _confirmAdmin());
            confirmed = co_await asking;
        }
        if (!confirmed) {
            // The switch shows the unchanged selection again.
            emit changed();
            co_return;
        }
    }
    _selection.toggle(key, on);
    emit changed();
}

void RoleEditorState::setCategorySelection(const QStringList &keys, bool on) {
    // Keys the catalogue lacks are dropped first; once selected they would make
    // catalogueComplete() false and block the save.
    _selection.setAll(keptKeys(keys), on);
    emit changed();
}

QCoro::Task<void> RoleEditorState::reloadRole(bool force) {
    auto alive = _lifetime.token();
    std::exception_ptr failure;
    QList<Role> roles;
    QList<Permission> permissions;
    // Both reads are requested before either is awaited, so they can overlap, and a failure of the
    // first still lets the second finish.
    auto readingRoles = guarded(alive, _directory->fetchRoles(_organizationId));
    auto readingPermissions = guarded(alive, _directory->fetchPermissions());
    try {
        roles = co_await readingRoles;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        permissions = co_await readingPermissions;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = failure ? failure : std::current_exception();
    }
    // Checked after the reads, so that edits typed while they ran also count. The loaded data is
    // then dropped without a notice, even if a read failed.
    if (!force && hasUnsavedChanges()) {
        co_return;
    }
    if (failure || permissions.isEmpty()) {
        // The previous catalogue stays, so the selection can still be saved as it is.
        appLog(QStringLiteral("[RoleEditor] reload kept the previous catalogue: ") +
               (failure ? errorText(failure) : QStringLiteral("empty permission list")));
        emit notice(RoleNoticeKind::error, roleText("rolesReloadFailed"));
        emit changed();
        co_return;
    }
    setCatalogue(permissions);
    if (_role) {
        const auto found =
            std::find_if(roles.begin(), roles.end(), [this](const Role &loaded) { return loaded.id == _role->id; });
        if (found != roles.end()) {
            _role = *found;
            _name = found->name;
            _description = found->description.value_or(QString());
            selectRoleKeys(*found);
        }
    }
    captureBaseline();
    emit changed();
}

QCoro::Task<void> RoleEditorState::save() {
    auto alive = _lifetime.token();
    const QString name = _name.trimmed();
    if (name.isEmpty()) {
        emit notice(RoleNoticeKind::error, roleText("rolesEnterName"));
        co_return;
    }
    if (isReservedRoleName(name)) {
        emit notice(RoleNoticeKind::info, roleText("rolesNoAccess"));
        co_return;
    }
    if (!catalogueComplete()) {
        // Saving now would take rights from the role without anyone asking for it; without any
        // catalogue (a failed load) not even the role's own rights are known.
        appLog(QStringLiteral("[RoleEditor] save refused, catalogue size %1, unmapped keys: %2")
                   .arg(_catalogue.size())
                   .arg(unmappedKeys().join(QLatin1Char(','))));
        emit notice(RoleNoticeKind::error, roleText("rolesCatalogueIncomplete"));
        co_return;
    }
    QStringList ids;
    // catalogueComplete() has shown each selected key to be indexed. Otherwise value() would give
    // 0 for an unknown key and the save would grant the catalogue's first permission.
    for (const QString &key : _selection.keys()) {
        ids.push_back(_catalogue[_indexByKey.value(key)].id);
    }
    _saving = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // The role is written also when the editor closed meanwhile; only its notices end.
        if (_role) {
            auto updating = guarded(alive, _directory->updateRole(_role->id, name, _description.trimmed(), ids));
            co_await updating;
        } else {
            auto creating = guarded(alive, _directory->createRole(_organizationId, name, _description.trimmed(), ids));
            co_await creating;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before changed() goes out on either path, since the page reads it to enable its save
    // button again.
    _saving = false;
    if (failure) {
        appLog(QStringLiteral("[RoleEditor] save failed: ") + quorvel::errorText(failure));
        emit notice(RoleNoticeKind::error, roleText("rolesSaveFailed").arg(roleErrorText(failure)));
        emit changed();
        co_return;
    }
    emit changed();
    emit saved();
}

} // namespace quorvel::roles
