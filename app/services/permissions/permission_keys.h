#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The permission keys themselves: which keys a role can hold and how the role editor arranges
// them, and which keys a guest's code can grant and how the guest editors group them. Screens
// name no key of their own; they list what these answer and decide by actions (rulebook.h).
namespace quorvel::rights {

// A section of the role editor: its catalogue title, its glyph and its keys in display order.
struct RoleKeySection {
    QString id;       // general, settings, stadium, game, gameday
    QString titleKey; // catalogue text key
    QString icon;     // glyph name of the open Material Icons font
    QStringList keys;
};

// The role editor's five fixed sections in display order.
const std::vector<RoleKeySection> &roleKeySections();
// The keys of the fixed sections, in section order.
const QStringList &sectionRoleKeys();
// The older keys that no section shows and that never count as additional.
const QStringList &olderRoleKeys();
// The key that holds every right, and the key of plain access.
const QString &administratorKey();
const QString &standardAccessKey();

// Switching `implying` on switches `implied` on; switching `implied` off takes `implying` with it
// unless `keptWhenImpliedOff`.
struct RoleKeyImplication {
    QString implying;
    QString implied;
    bool keptWhenImpliedOff = false;
};
const QList<RoleKeyImplication> &roleKeyImplications();

// The glyph of a key's row in the role editor; "lock_outline" for a key without one.
QString roleKeyIcon(const QString &key);
// The colour of a key's chip on a role card.
QColor roleKeyChipColour(const QString &key);
// The catalogue text keys (name, description) of the keys this product names itself rather than
// by the backend's names.
std::optional<std::pair<const char *, const char *>> ownRoleKeyTexts(const QString &key);

// A key a guest's code can grant, in the guest editors' display order.
struct GuestKey {
    QString key;
    QString icon;       // glyph name; the radio keys show a padlock
    const char *label;  // the invitation's fixed label, the same in both languages
    bool radio = false; // a radio partner right, never handed out from the editors
    QString olderKey;   // the key that covered it before it existed, read when it is absent
};
const std::vector<GuestKey> &guestKeys();
const GuestKey *guestKey(const QString &key);

// The guest editors' groups of keys, in display order (game data, tasks, protocol, more).
struct GuestKeyGroup {
    const char *titleKey;
    QString icon;
    QStringList keys;
};
const std::vector<GuestKeyGroup> &guestKeyGroups();

// Every key either list names (role keys of the sections and the older ones, guest keys).
QStringList allPermissionKeys();

} // namespace quorvel::rights
