#pragma once

#include "models/permission.h"
#include "models/role.h"
#include "screens/settings/role_management_state.h"
#include "services/roles/role_permission_catalog.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::roles {

// One role's name, description and keys while it is edited, or a new role's.
class RoleEditorState : public QObject {
    Q_OBJECT

public:
    using ConfirmAdmin = std::function<QCoro::Task<bool>()>;

    RoleEditorState(std::shared_ptr<RoleDirectory> directory, QString organizationId, std::optional<Role> role,
                    QList<Permission> catalogue, ConfirmAdmin confirmAdmin, QObject *parent = nullptr);

    bool isNew() const { return !_role; }
    const QString &name() const { return _name; }
    const QString &description() const { return _description; }
    void setName(const QString &name);
    void setDescription(const QString &description);

    // The catalogue in its order, a later permission with the same key replacing an earlier one.
    const QList<Permission> &catalogue() const { return _catalogue; }
    std::optional<Permission> permissionFor(const QString &key) const;
    const RoleKeySelection &selection() const { return _selection; }
    QStringList additionalKeys() const;
    // The section's keys the catalogue holds, in the section's order.
    QStringList keptKeys(const QStringList &sectionKeys) const;

    bool hasUnsavedChanges() const;
    bool canSave() const { return !_name.trimmed().isEmpty(); }
    bool saving() const { return _saving; }
    // Keys of the role or the selection that the catalogue cannot name: saving would drop them.
    QStringList unmappedKeys() const;
    // Whether a save can name every right the role keeps: a catalogue was loaded and knows them all.
    bool catalogueComplete() const { return !_catalogue.isEmpty() && unmappedKeys().isEmpty(); }

    QCoro::Task<void> togglePermission(QString key, bool on);
    void setCategorySelection(const QStringList &keys, bool on);
    QCoro::Task<void> reloadRole(bool force);
    QCoro::Task<void> save();

signals:
    void changed();
    void notice(quorvel::roles::RoleNoticeKind kind, QString text);
    // The role was saved (or its save queued); the page closes.
    void saved();

private:
    void setCatalogue(const QList<Permission> &catalogue);
    void selectRoleKeys(const Role &role);
    void captureBaseline();

    std::shared_ptr<RoleDirectory> _directory;
    QString _organizationId;
    std::optional<Role> _role;
    ConfirmAdmin _confirmAdmin;
    QList<Permission> _catalogue;
    QHash<QString, int> _indexByKey;
    QString _name;
    QString _description;
    RoleKeySelection _selection;
    // Keys of the role's permissions as last loaded, also those the catalogue lacks.
    QStringList _roleKeys;
    QSet<QString> _roleIdsMissing;
    QString _baselineName;
    QString _baselineDescription;
    QStringList _baselineKeys;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::roles
