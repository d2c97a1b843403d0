/*
 * Draws the notification switches from NotificationSettingsState and sends changes back to it. The
 * constructor builds the fixed frame once; rebuild() empties the column and fills it anew on every
 * changed() of the state, so the state and not the widgets keeps the settings. A notification
 * switch starts a coroutine of the state without waiting for it, and the answer returns as
 * changed(), saved() or errorShown(), the last two shown as snack bars. The auto-delete settings
 * take a direct call instead.
 */
#include "screens/settings/notification_settings_screen.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/settings/page_scaffold.h"
#include "screens/settings/settings_switch_cards.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kNotificationSettingsTag = QStringLiteral("NotificationSettings");

// Literal names for one switch row: key is the preference key the state knows, icon an icon name,
// and title and text are kitText() keys rather than shown text.
struct ToggleSpec {
    const char *key;
    const char *icon;
    const char *title;
    const char *text;
};

// Kept in the order of visibleGamedayKeys(), because rebuild() takes the last visible key to spot
// the last row.
constexpr ToggleSpec kGamedayToggles[] = {
    {"gameday_start", "play_circle", "notifGamedayStartTitle", "notifGamedayStartText"},
    {"gameday_protocol_entry", "description", "notifProtocolTitle", "notifProtocolText"},
    {"gameday_chat_message", "chat_bubble", "notifChatTitle", "notifChatText"},
    {"gameday_goal", "sports_score", "notifGoalTitle", "notifGoalText"},
    {"gameday_checkin", "check_circle", "notifCheckinTitle", "notifCheckinText"},
    {"gameday_todo_assignment", "assignment_ind", "notifTodoTitle", "notifTodoText"},
    {"gameday_access_assignment", "verified_user", "notifAccessTitle", "notifAccessText"},
};

constexpr ToggleSpec kSettingsToggles[] = {
    {"settings_member_added", "person_add", "notifMemberAddedTitle", "notifMemberAddedText"},
    {"settings_member_removed", "person_remove", "notifMemberRemovedTitle", "notifMemberRemovedText"},
};

} // namespace

// memberId is copied into the state, not moved, because the drawer button below may need it too.
// The state is a child of this widget and goes with it; env has to outlive both.
NotificationSettingsScreen::NotificationSettingsScreen(NotificationSettingsEnvironment &env, QString organizationId,
                                                       std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env), _organizationId(std::move(organizationId)),
      _state(new NotificationSettingsState(env, memberId, this)) {
    setObjectName(QStringLiteral("notificationSettingsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar =
        page_scaffold::backHeaderBar(this, widgets::kitText("notifSettingsTitle"),
                                     widgets::kitText("notifSettingsBack"), QStringLiteral("notificationSettingsBack"));
    if (_env.offersDrawer()) {
        std::optional<QString> drawerMember = memberId;
        page_scaffold::addDrawerButton(this, bar, widgets::kitText("notifSettingsMenu"),
                                       QStringLiteral("notificationSettingsMenu"),
                                       [this, drawerMember] { _env.openDrawer(this, _organizationId, drawerMember); });
    }
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("notificationSettingsBody"));
    _column = widgets::newLayout<QVBoxLayout>(_body, {16, 16, 16, 24}, 12);
    // On a wide window the cards keep a readable width, centred.
    _body->setMaximumWidth(960);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(_body);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    connect(_state, &NotificationSettingsState::changed, this, [this] { rebuild(); });
    connect(_state, &NotificationSettingsState::saved, this,
            [this] { widgets::CustomSnackBar::showSuccess(this, widgets::kitText("notifSaved")); });
    connect(_state, &NotificationSettingsState::errorShown, this,
            [this](const QString &text) { widgets::CustomSnackBar::showError(this, text); });
    // The connections have to stand before the load starts, as loadPreferences() emits changed()
    // before its first wait. The rebuild ahead of it fills the column from the state's starting
    // values.
    rebuild();
    fireAndForget(_state->loadPreferences(), kNotificationSettingsTag, QStringLiteral("load"));
}

// Builds one row from the state's present values: the selection gives the switch position, the
// global switch decides whether the row is active. It can be operated only while notifications are
// on and no save is running.
QWidget *NotificationSettingsScreen::toggleRow(const QString &key, const char *iconName, const char *titleKey,
                                               const char *textKey, bool last) {
    const bool active = _state->globalEnabled();
    const bool value = _state->selection().value(key);
    auto *row = settings_cards::switchRow(QString::fromLatin1(iconName), widgets::kitText(titleKey),
                                          widgets::kitText(textKey), value, active, !last);
    // The name ends in the key so that rebuild() can find the same switch again and give it back
    // the focus.
    row->toggle()->setObjectName(QStringLiteral("notificationSwitch_") + key);
    row->toggle()->setEnabled(active && !_state->saving());
    // Connected after switchRow() has been given the value, so filling in the state does not count
    // as a change and save it.
    connect(row->toggle(), &QCheckBox::toggled, this, [this, key](bool checked) {
        fireAndForget(_state->toggleSingle(key, checked), kNotificationSettingsTag, QStringLiteral("switch"));
    });
    return row;
}

// Replaces the whole content of the column. While loading it holds only the progress row, and
// without a member only the info and the warning; these two returns also skip putting the focus
// back.
void NotificationSettingsScreen::rebuild() {
    QWidget *focused = focusWidget();
    const QString focusName = focused ? focused->objectName() : QString();
    page_scaffold::discardItems(_column, true);
    if (_state->loading()) {
        _column->addWidget(settings_cards::progressRow(), 1);
        return;
    }
    _column->addWidget(settings_cards::infoBox(QStringLiteral("info"), widgets::kitText("notifSettingsInfo")));
    if (!_state->memberId()) {
        _column->addWidget(settings_cards::warningCard(widgets::kitText("notifSettingsNoMemberTitle"),
                                                       widgets::kitText("notifSettingsNoMemberText")));
        _column->addStretch(1);
        return;
    }
    const bool active = _state->globalEnabled();

    auto *global =
        settings_cards::switchRow(active ? QStringLiteral("notifications_active") : QStringLiteral("notifications_off"),
                                  widgets::kitText("notifSettingsGlobalTitle"),
                                  widgets::kitText("notifSettingsGlobalText"), active, active, false);
    global->toggle()->setObjectName(QStringLiteral("notificationSwitch_global"));
    // Stays operable while notifications are off, as it is the way to turn them on again; only a
    // running save blocks it.
    global->toggle()->setEnabled(!_state->saving());
    connect(global->toggle(), &QCheckBox::toggled, this, [this](bool checked) {
        fireAndForget(_state->toggleAll(checked), kNotificationSettingsTag, QStringLiteral("global switch"));
    });
    _column->addWidget(settings_cards::card({global}));

    // Two keys are in this list whatever the rights, so last() below has an element. It is
    // "gameday_access_assignment", also the final entry of the table.
    const QStringList gamedayKeys = _state->visibleGamedayKeys();
    QList<QWidget *> gamedayRows;
    for (const ToggleSpec &spec : kGamedayToggles) {
        const QString key = QString::fromLatin1(spec.key);
        if (gamedayKeys.contains(key)) {
            gamedayRows.append(toggleRow(key, spec.icon, spec.title, spec.text, key == gamedayKeys.last()));
        }
    }
    _column->addWidget(settings_cards::categoryCard(QStringLiteral("sports_soccer"),
                                                    widgets::kitText("notifSettingsGameday"), gamedayRows, active));
    if (_state->mayManageMembers()) {
        QList<QWidget *> rows;
        for (const ToggleSpec &spec : kSettingsToggles) {
            // The loop variable is a reference into the array, so comparing addresses finds the
            // second and last entry. A third entry would need another index here.
            rows.append(toggleRow(QString::fromLatin1(spec.key), spec.icon, spec.title, spec.text,
                                  &spec == &kSettingsToggles[1]));
        }
        _column->addWidget(settings_cards::categoryCard(QStringLiteral("settings"),
                                                        widgets::kitText("notifSettingsSettings"), rows, active));
    }

    auto *autoDelete =
        settings_cards::switchRow(QStringLiteral("auto_delete"), widgets::kitText("notifAutoDeleteTitle"), QString(),
                                  _state->autoDeleteEnabled(), true, false);
    autoDelete->toggle()->setObjectName(QStringLiteral("notificationSwitch_autoDelete"));
    connect(autoDelete->toggle(), &QCheckBox::toggled, this,
            [this](bool checked) { _state->saveAutoDeleteSettings(checked); });
    QList<QWidget *> autoDeleteRows{autoDelete};
    if (_state->autoDeleteEnabled()) {
        auto *chips = new QWidget;
        auto *chipRow = widgets::newLayout<QHBoxLayout>(chips, {52, 0, 0, 4}, 8);
        // The chips exist only while auto-delete is on. Pressing 5 stores true with 5, the state
        // emits changed(), and the rebuilt row checks the chip equal to autoDeleteDays().
        for (int days : {3, 5, 7}) {
            auto *chip = new QPushButton(widgets::kitText("notifAutoDeleteDays").arg(days));
            chip->setObjectName(QStringLiteral("notificationAutoDeleteDays%1").arg(days));
            chip->setCheckable(true);
            chip->setChecked(days == _state->autoDeleteDays());
            chip->setCursor(Qt::PointingHandCursor);
            chip->setProperty("notificationDaysChip", true);
            connect(chip, &QPushButton::clicked, this, [this, days] { _state->saveAutoDeleteSettings(true, days); });
            chipRow->addWidget(chip);
        }
        chipRow->addStretch(1);
        autoDeleteRows.append(chips);
    }
    _column->addWidget(settings_cards::card(autoDeleteRows));
    _column->addStretch(1);
    // Gives keyboard users their place back after the rebuild. If the named widget no longer
    // exists, such as a day chip after auto-delete went off, the focus is left alone.
    if (!focusName.isEmpty()) {
        if (auto *again = _body->findChild<QWidget *>(focusName)) {
            again->setFocus();
        }
    }
}

} // namespace quorvel
