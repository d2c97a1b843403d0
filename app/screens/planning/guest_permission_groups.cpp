/*
 * Turns the key table of rights::guestKeys() into labels, summaries, start selections and the
 * switch tiles of the guest editors. An editor first gets a complete map from initialPermissions,
 * then hands it to addPermissionSections, which builds a section per group and a tile per key. A
 * flipped switch repaints its tile and writes straight into the editor's map, so no later step
 * collects the input. clearRadioKeys comes last, on the map about to be saved.
 */
#include "screens/planning/guest_permission_groups.h"

#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/permissions/permission_keys.h"
#include "theme/app_colors.h"
#include "widgets/app_sheet.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quorvel::guest_permissions {

namespace {

const QColor kGuestAccent(theme::AppColors::brand);
const QColor kGuestOff(theme::AppColors::neutralStatus);

} // namespace

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// The order is that of rights::guestKeys().
const QStringList &gameGuestPermissionKeys() {
    static const QStringList keys = [] {
        QStringList all;
        for (const rights::GuestKey &entry : rights::guestKeys()) {
            all.append(entry.key);
        }
        return all;
    }();
    return keys;
}

QString gameGuestPermissionLabel(const QString &key) {
    if (!gameGuestPermissionKeys().contains(key)) {
        return key;
    }
    // toUtf8() makes a temporary that lives until the end of this full expression, so the pointer
    // from constData() holds for the call but must not be stored.
    return widgets::kitText(QStringLiteral("guestPerm_%1").arg(key).toUtf8().constData());
}

QString permissionIcon(const QString &key) {
    const rights::GuestKey *entry = rights::guestKey(key);
    return entry ? entry->icon : QStringLiteral("lock_outline");
}

// Walks the key list, not the map: an entry under an unlisted key adds no label, and a listed key
// the map lacks counts as not granted.
QString permissionSummary(const GuestPermissions &permissions) {
    QStringList labels;
    for (const QString &key : gameGuestPermissionKeys()) {
        if (permissions.value(key, false)) {
            labels << gameGuestPermissionLabel(key);
        }
    }
    return labels.isEmpty() ? widgets::kitText("guestNoPermissions") : labels.join(QStringLiteral(", "));
}

GuestPermissions initialPermissions(const GuestPermissions &source) {
    GuestPermissions selected;
    for (const rights::GuestKey &entry : rights::guestKeys()) {
        // The older key counts only while the source has no entry for the new one. A source of
        // {older: true} starts the new key as true; {older: true, new: false} leaves it false, so
        // a right switched off is not revived.
        const bool older = !entry.olderKey.isEmpty() && !source.contains(entry.key);
        selected.insert(entry.key, source.value(older ? entry.olderKey : entry.key, false));
    }
    return selected;
}

// Sets the keys to false instead of removing them, so the map keeps an explicit entry for each. It
// changes the caller's map in place.
void clearRadioKeys(GuestPermissions &selected) {
    for (const rights::GuestKey &entry : rights::guestKeys()) {
        if (entry.radio) {
            selected.insert(entry.key, false);
        }
    }
}

namespace {

const rights::GuestKeyGroup &inviteGroupFacts(GameInvitePermissionGroup group) {
    const auto &groups = rights::guestKeyGroups();
    // A value outside the enum falls to the last group, "more".
    return groups[std::min(static_cast<std::size_t>(group), groups.size() - 1)];
}

} // namespace

QString gameInvitePermissionGroupTitle(GameInvitePermissionGroup group) {
    return widgets::kitText(inviteGroupFacts(group).titleKey);
}

QString gameInvitePermissionGroupIcon(GameInvitePermissionGroup group) {
    return inviteGroupFacts(group).icon;
}

QStringList gameInvitePermissionGroupKeys(GameInvitePermissionGroup group) {
    return inviteGroupFacts(group).keys;
}

PermissionSwitch::PermissionSwitch(QWidget *parent) : widgets::SwitchToggle(kGuestAccent, parent) {}

GameInvitePermissionTile::GameInvitePermissionTile(const QString &key, bool value, bool isLast,
                                                   std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), _key(key) {
    setObjectName(QStringLiteral("guestPermissionTile_") + key);
    auto *column = page_scaffold::pageColumn(this);
    auto *row = widgets::newLayout<QHBoxLayout>(nullptr, {14, 8, 14, 8}, 12);
    _icon = new QLabel(this);
    _icon->setFixedSize(32, 32);
    _icon->setAlignment(Qt::AlignCenter);
    row->addWidget(_icon);
    _label = new QLabel(gameGuestPermissionLabel(key), this);
    _label->setWordWrap(true);
    row->addWidget(_label, 1);
    _switch = new PermissionSwitch(this);
    _switch->setObjectName(QStringLiteral("guestPermission_") + key);
    _switch->setAccessibleName(gameGuestPermissionLabel(key));
    // Set before toggled is connected, so the start value does not reach onChanged;
    // paintState(value) below gives the matching look by hand.
    _switch->setChecked(value);
    _label->setBuddy(_switch);
    row->addWidget(_switch);
    column->addLayout(row);
    if (!isLast) {
        auto *divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setObjectName(QStringLiteral("guestPermissionDivider"));
        column->addWidget(divider);
    }
    paintState(value);
    // The tile repaints before it passes the new value on. An empty onChanged is allowed and
    // leaves just the repaint.
    connect(_switch, &QCheckBox::toggled, this, [this, onChanged = std::move(onChanged)](bool on) {
        paintState(on);
        if (onChanged) {
            onChanged(on);
        }
    });
}

void GameInvitePermissionTile::paintState(bool on) {
    const QColor colour = on ? kGuestAccent : kGuestOff;
    _icon->setPixmap(widgets::iconPixmap(permissionIcon(_key), colour, 18));
    office::setOfficeText(_icon, on ? "guest-permission-icon-on" : "guest-permission-icon-off");
    office::setOfficeText(_label, on ? "guest-permission-on" : "guest-permission-off");
}

GameInvitePermissionSection::GameInvitePermissionSection(const QString &title, const QString &icon, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("guestPermissionSection"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 4}, 0);
    auto *head = new QWidget(this);
    head->setObjectName(QStringLiteral("guestPermissionSectionHead"));
    auto *row = widgets::newLayout<QHBoxLayout>(head, {14, 10, 14, 10}, 10);
    auto *square = new QLabel(head);
    square->setFixedSize(30, 30);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(widgets::iconPixmap(icon, kGuestAccent, 18));
    office::setOfficeText(square, "guest-permission-icon-on");
    row->addWidget(square);
    auto *heading = new QLabel(title, head);
    office::setOfficeText(heading, "ink-15-bold");
    row->addWidget(heading, 1);
    column->addWidget(head);
    _tiles = widgets::newLayout<QVBoxLayout>(nullptr, {0, 0, 0, 0}, 0);
    column->addLayout(_tiles);
}

void GameInvitePermissionSection::addTile(GameInvitePermissionTile *tile) {
    tile->setParent(this);
    _tiles->addWidget(tile);
}

void nameFieldInput(QWidget *field, const QString &label) {
    if (auto *sheetField = qobject_cast<widgets::AppSheetField *>(field)) {
        // lineEdit() is null for a field built on a text edit, which is then used instead. The
        // casts give both branches the one type the conditional needs.
        QWidget *input = sheetField->lineEdit() ? static_cast<QWidget *>(sheetField->lineEdit())
                                                : static_cast<QWidget *>(sheetField->textEdit());
        if (input) {
            input->setAccessibleName(label);
        }
    }
}

void addPermissionSections(QVBoxLayout *column, GuestPermissions &selected, QWidget *parent) {
    for (GameInvitePermissionGroup group : kGameInvitePermissionGroups) {
        auto *section = new GameInvitePermissionSection(gameInvitePermissionGroupTitle(group),
                                                        gameInvitePermissionGroupIcon(group), parent);
        const QStringList keys = gameInvitePermissionGroupKeys(group);
        for (int i = 0; i < keys.size(); ++i) {
            const QString key = keys[i];
            // The lambda keeps the address of the caller's map, so a toggle changes that map and
            // not a copy. The key is copied, since the loop variable is gone by the time a switch
            // is flipped.
            GuestPermissions *target = &selected;
            section->addTile(new GameInvitePermissionTile(key, selected.value(key, false), i == keys.size() - 1,
                                                          [target, key](bool on) { target->insert(key, on); }));
        }
        column->addWidget(section);
    }
}

} // namespace quorvel::guest_permissions
