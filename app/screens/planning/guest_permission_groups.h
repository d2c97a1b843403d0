#pragma once

#include "models/invitation.h"
#include "widgets/material_icons.h"
#include "widgets/switch_toggle.h"

#include <QCheckBox>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

// The guest permissions of a game as the guest access screens offer and summarise them.
namespace quorvel::guest_permissions {

// The 18 keys a guest of a game can hold, in their display order.
const QStringList &gameGuestPermissionKeys();
// The key's label in the active language; a key outside the list is shown as itself.
QString gameGuestPermissionLabel(const QString &key);
// The glyph name of the key's icon; a padlock for the radio keys and any key outside the list.
QString permissionIcon(const QString &key);
// The labels of the keys granted exactly true, in display order, joined with ", "; "No
// permissions" when none is.
QString permissionSummary(const GuestPermissions &permissions);

// The start selection from a code's map or the remembered one: every key, false when absent; the
// create and radio keys fall back to the older keys that once covered them; unknown keys dropped.
GuestPermissions initialPermissions(const GuestPermissions &source);
// The radio partner rights are never handed to guests from these editors.
void clearRadioKeys(GuestPermissions &selected);

enum class GameInvitePermissionGroup { gameData, todos, protocol, more };
inline constexpr GameInvitePermissionGroup kGameInvitePermissionGroups[] = {
    GameInvitePermissionGroup::gameData, GameInvitePermissionGroup::todos, GameInvitePermissionGroup::protocol,
    GameInvitePermissionGroup::more};
QString gameInvitePermissionGroupTitle(GameInvitePermissionGroup group);
QString gameInvitePermissionGroupIcon(GameInvitePermissionGroup group);
QStringList gameInvitePermissionGroupKeys(GameInvitePermissionGroup group);

// The guest editors' switch, in the guest accent.
class PermissionSwitch : public widgets::SwitchToggle {
    Q_OBJECT

public:
    explicit PermissionSwitch(QWidget *parent = nullptr);
};

// One permission: its icon on a small square, the label and the switch; accent colour while on.
class GameInvitePermissionTile : public QWidget {
    Q_OBJECT

public:
    GameInvitePermissionTile(const QString &key, bool value, bool isLast, std::function<void(bool)> onChanged,
                             QWidget *parent = nullptr);
    PermissionSwitch *toggle() const { return _switch; }

private:
    void paintState(bool on);

    QString _key;
    QLabel *_icon;
    QLabel *_label;
    PermissionSwitch *_switch;
};

// A card with the group's icon and title in its header strip, then its tiles.
class GameInvitePermissionSection : public QFrame {
    Q_OBJECT

public:
    GameInvitePermissionSection(const QString &title, const QString &icon, QWidget *parent = nullptr);
    void addTile(GameInvitePermissionTile *tile);

private:
    QVBoxLayout *_tiles;
};

// Names a sheet field's input after its label, for readers.
void nameFieldInput(QWidget *field, const QString &label);

// The four sections in order, each tile reading and changing selected (which must outlive them).
void addPermissionSections(QVBoxLayout *column, GuestPermissions &selected, QWidget *parent);

} // namespace quorvel::guest_permissions
