#include "screens/planning/guest_permission_groups.h"

#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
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
const QColor kGuestOff(theme::AppColors::inviteRevoked);

// The glyph of each offered permission; the radio keys and any other key show a padlock.
QString iconOfGuestKey(const QString &key) {
    static const QHash<QString, QString> icons{
        {QStringLiteral("game_data_view"), QStringLiteral("visibility_outlined")},
        {QStringLiteral("game_data_edit"), QStringLiteral("edit_note_outlined")},
        {QStringLiteral("game_control"), QStringLiteral("sports_score_outlined")},
        {QStringLiteral("todos_view"), QStringLiteral("checklist_outlined")},
        {QStringLiteral("todos_create"), QStringLiteral("add_task_outlined")},
        {QStringLiteral("todos_edit"), QStringLiteral("task_alt_outlined")},
        {QStringLiteral("protocol_view"), QStringLiteral("article_outlined")},
        {QStringLiteral("protocol_edit"), QStringLiteral("edit_document")},
        {QStringLiteral("chat"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("stadium_view"), QStringLiteral("stadium_outlined")},
        {QStringLiteral("stadium_edit"), QStringLiteral("edit_location_alt_outlined")},
        {QStringLiteral("location_view"), QStringLiteral("location_on_outlined")},
        {QStringLiteral("location_share"), QStringLiteral("share_location_outlined")},
        {QStringLiteral("position_qr_checkin"), QStringLiteral("qr_code_scanner")},
        {QStringLiteral("settings_manage"), QStringLiteral("tune_outlined")},
    };
    return icons.value(key, QStringLiteral("lock_outline"));
}

} // namespace

const QStringList &gameGuestPermissionKeys() {
    static const QStringList keys{
        QStringLiteral("game_data_view"), QStringLiteral("game_data_edit"),      QStringLiteral("game_control"),
        QStringLiteral("todos_view"),     QStringLiteral("todos_create"),        QStringLiteral("todos_edit"),
        QStringLiteral("protocol_view"),  QStringLiteral("protocol_edit"),       QStringLiteral("radio_create"),
        QStringLiteral("radio_edit"),     QStringLiteral("radio_manage"),        QStringLiteral("chat"),
        QStringLiteral("stadium_view"),   QStringLiteral("stadium_edit"),        QStringLiteral("location_view"),
        QStringLiteral("location_share"), QStringLiteral("position_qr_checkin"), QStringLiteral("settings_manage"),
    };
    return keys;
}

QString gameGuestPermissionLabel(const QString &key) {
    if (!gameGuestPermissionKeys().contains(key)) {
        return key;
    }
    return widgets::kitText(QStringLiteral("guestPerm_%1").arg(key).toUtf8().constData());
}

QString permissionIcon(const QString &key) {
    return iconOfGuestKey(key);
}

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
    for (const QString &key : gameGuestPermissionKeys()) {
        selected.insert(key, source.value(key, false));
    }
    const auto fallback = [&source](const char *key, const char *older) {
        const QString name = QString::fromLatin1(key);
        if (source.contains(name)) {
            return source.value(name);
        }
        return source.value(QString::fromLatin1(older), false);
    };
    selected.insert(QStringLiteral("todos_create"), fallback("todos_create", "todos_edit"));
    selected.insert(QStringLiteral("radio_create"), fallback("radio_create", "radio_manage"));
    selected.insert(QStringLiteral("radio_edit"), fallback("radio_edit", "radio_manage"));
    return selected;
}

void clearRadioKeys(GuestPermissions &selected) {
    selected.insert(QStringLiteral("radio_manage"), false);
    selected.insert(QStringLiteral("radio_create"), false);
    selected.insert(QStringLiteral("radio_edit"), false);
}

namespace {

// What a group of the invite's permissions shows: its title's text key, its glyph and its keys, in
// the order of GameInvitePermissionGroup.
struct InviteGroupFacts {
    const char *titleKey;
    QString icon;
    QStringList keys;
};

const InviteGroupFacts &inviteGroupFacts(GameInvitePermissionGroup group) {
    static const InviteGroupFacts facts[] = {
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
    static_assert(std::size(facts) == std::size(kGameInvitePermissionGroups));
    // A value outside the enum falls to the last group, "more".
    return facts[std::min(static_cast<std::size_t>(group), std::size(facts) - 1)];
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
            GuestPermissions *target = &selected;
            section->addTile(new GameInvitePermissionTile(key, selected.value(key, false), i == keys.size() - 1,
                                                          [target, key](bool on) { target->insert(key, on); }));
        }
        column->addWidget(section);
    }
}

} // namespace quorvel::guest_permissions
