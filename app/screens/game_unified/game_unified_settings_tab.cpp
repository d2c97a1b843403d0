/*
 * Builds the settings tab: a status card, an optional selector and three panels, of which the one
 * for the current segment is visible. Clicks go to the settings state as tasks that are started
 * and not awaited, and results come back through the screen state's changed signal, which updates
 * the existing widgets in place. A one-second tick rewrites just the status and clock lines.
 * Without the right to manage settings the constructor stops after a message, before any panel,
 * signal connection or tick exists.
 */
#include "screens/game_unified/game_unified_settings_tab.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_settings_state.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "services/game_unified/game_unified_editing_rules.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "utils/repeating_tick.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace wsk = workspace_kit;

namespace settings_tab {

const QString kSettingsTag = QStringLiteral("GameUnified");
// Serves as the conclude button's accent and as the value squareButton compares against, so a
// button built with another green would get the brand frame. The comparison uses rgb() and ignores
// transparency.
const QColor kConcludeGreen(theme::AppColors::conclude);

// Icon colour, enabled state and cursor change together here, both when a button is built and when
// refreshActions switches it. The icon is drawn in a fixed colour, so it has to be made anew for
// the grey state.
void showSquareButtonEnabled(QToolButton *button, QString icon, QColor accent, bool enabled) {
    const QColor shown = enabled ? accent : QColor(theme::AppColors::disabledText);
    button->setIcon(widgets::icon(icon, shown, 28));
    button->setEnabled(enabled);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The icon above its label; grey on a light ground while disabled.
QToolButton *squareButton(const QString &name, const QString &text, QString icon, QColor accent, bool enabled,
                          const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    // The label is German in both languages; the localised tooltip names the button.
    button->setAccessibleName(tooltip);
    // The visible label moves to the description, so assistive technology still gets it beside the
    // tooltip used as the name.
    button->setAccessibleDescription(text);
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A tool button takes focus by Tab alone by default; this lets a click focus it too.
    button->setFocusPolicy(Qt::StrongFocus);
    showSquareButtonEnabled(button, icon, accent, enabled);
    // The sheet frames it in the brand's colour or the conclusion's green, grey while disabled.
    button->setProperty("accent", accent.rgb() == kConcludeGreen.rgb() ? "conclude" : "brand");
    theme::AppTheme::setRole(button, "workspaceSquareButton");
    return button;
}

// The grid arrives without a parent and gets one when it joins the card's column. The card's own
// title stays empty because the centred heading below takes its place.
QWidget *section(const QString &name, const QString &title, SquareActionGrid *grid, QWidget *parent) {
    auto *card = new wsk::Card(name, QString(), std::nullopt, wsk::kNavy, parent);
    auto *heading = wsk::label(title, name + QStringLiteral("_title"), card);
    heading->setAlignment(Qt::AlignCenter);
    card->column()->addWidget(heading);
    card->column()->addWidget(grid);
    return card;
}

} // namespace settings_tab

using namespace settings_tab;

// Rounds the row count up: 4 buttons at 3 per row give (4 + 2) / 3 = 2 rows, so with a gap of 12
// the height is 2 * 80 + 12 = 172. With no buttons the row count is 0, and the max keeps the gap
// term from going negative. The 80 must match the button height in arrange.
int SquareActionGrid::heightForWidth(int width) const {
    const int columns = perRow(width);
    const int rows = (int(_buttons.size()) + columns - 1) / columns;
    return rows * 80 + std::max(0, rows - 1) * gap(width);
}

// Shares the width left after the gaps equally among the columns. For a width of 320, 3 columns
// and a gap of 10, a button is (320 - 20) / 3 = 100 wide. The max covers widths too small for the
// gaps.
void SquareActionGrid::arrange(int width) {
    const int columns = perRow(width);
    const int spacing = gap(width);
    const int buttonWidth = std::max(0, (width - (columns - 1) * spacing) / columns);
    for (int i = 0; i < _buttons.size(); ++i) {
        const int row = i / columns;
        // Counts the buttons in this row. With 4 buttons in 3 columns the second row holds 1, so
        // at width 320 and button width 100 it starts at (320 - 100) / 2 = 110. A full row's
        // offset is just half of the division's remainder.
        const int inRow = std::min(columns, int(_buttons.size()) - row * columns);
        // A short last row stands centred.
        const int offset = (width - (inRow * buttonWidth + (inRow - 1) * spacing)) / 2;
        _buttons[i]->setGeometry(offset + (i % columns) * (buttonWidth + spacing), row * (80 + spacing), buttonWidth,
                                 80);
    }
    // Reserves the height of all rows at this width, so that a layout does not squeeze the lower
    // rows out of sight.
    setMinimumHeight(heightForWidth(width));
}

GameUnifiedSettingsTab::GameUnifiedSettingsTab(GameUnifiedScreenState &state, QWidget *selector, Actions actions,
                                               QWidget *parent)
    : QWidget(parent), _state(state), _part(state.settings()), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("game-unified-settings"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 12);
    // Returning here leaves the panel and label members unassigned and the signal unconnected. The
    // selector is hidden because there are no segments to choose from.
    if (!state.rights().canManageSettings) {
        if (selector) {
            selector->hide();
        }
        column->addWidget(
            wsk::centredMessage(wsk::tx("wsSettingsNoPermission"), QStringLiteral("settings_no_permission"), this));
        return;
    }
    column->addWidget(buildStatusCard());
    if (selector) {
        column->addWidget(selector);
    }
    // The index is the segment number that showSegment compares with settingsSegment(): 0
    // corrections, 1 check-in, 2 invitations. Reordering these lines changes which panel a segment
    // opens.
    _panels[0] = buildCorrections();
    _panels[1] = buildCheckin();
    _panels[2] = buildInvitations();
    for (QWidget *panel : _panels) {
        column->addWidget(panel);
    }
    // Has to follow the creation of all panels. showSegment remembers the segment it applied, so
    // an earlier call would make this one return without hiding anything.
    showSegment();
    refreshLines();
    // The tab is the connection's context object, so Qt drops the connection when the tab is
    // destroyed.
    connect(&state, &GameUnifiedScreenState::changed, this, [this] {
        showSegment();
        refreshLines();
        refreshCheckin();
        refreshActions();
    });
    // The running clock changes without a changed signal, hence the tick. It skips the work while
    // the tab is hidden or the screen is inactive.
    _tick = std::make_unique<RepeatingTick>(state.clock(), std::chrono::seconds(1), [this] {
        if (isVisible() && _state.isScreenActive()) {
            refreshLines();
        }
    });
}

// Defaulted here, where RepeatingTick is a complete type, which the unique_ptr member needs in
// order to delete it.
GameUnifiedSettingsTab::~GameUnifiedSettingsTab() = default;

void GameUnifiedSettingsTab::refreshActions() {
    // A status another device set changes which corrections can run, in place.
    const std::optional<QString> status = _state.current().status;
    // The list is empty when buildCorrections stopped for lack of game control, so the loop then
    // does nothing.
    for (const ActionButton &action : _actionButtons) {
        // Concluding also needs the game-data right, the same one concludeGameday tests. The grid
        // in buildCorrections uses this condition as well, so change both together.
        const bool enabled = corrections::actionEnabled(action.rule, status) &&
                             (action.rule != corrections::Action::conclude || _state.rights().canEditGameData);
        // Unchanged buttons are skipped, which saves drawing their icons again at every state
        // change.
        if (action.button->isEnabled() != enabled) {
            showSquareButtonEnabled(action.button, action.icon, action.accent, enabled);
        }
    }
}

QString GameUnifiedSettingsTab::statusLine() const {
    return wsk::tx(workspace_edit::statusTextKey(_state.current().status));
}

// The suffix is a text key and is translated here, while the time is already finished text. The
// time of day comes from the state's clock, the one that also drives the tick.
QString GameUnifiedSettingsTab::clockLine() const {
    const workspace_edit::ClockLine line = workspace_edit::clockLine(_state.current(), _state.clock().now());
    return line.time + wsk::tx(line.suffix);
}

// Searches the whole tab by object name, such as "settings_scheduled" or "settings_reset_all". The
// result is null when that button was not built, for instance without game control.
QAbstractButton *GameUnifiedSettingsTab::actionButton(const QString &name) const {
    return findChild<QAbstractButton *>(name);
}

QWidget *GameUnifiedSettingsTab::buildStatusCard() {
    auto *card = new QFrame(this);
    auto *column = widgets::styleBox<QVBoxLayout>(card, QStringLiteral("settings_status_card"), {18, 14, 18, 14}, 6);
    column->addWidget(wsk::label(wsk::tx("wsSettingsCurrentStatus"), QStringLiteral("settings_status_heading"), card));
    // Adds a row of icon and label and returns the label, which stays empty until refreshLines
    // fills it.
    const auto line = [card, column](QString icon, const QString &name, const QString &accessible) {
        auto *row = new QHBoxLayout;
        auto *mark = new QLabel(card);
        mark->setPixmap(widgets::iconPixmap(icon, Qt::white, 18));
        row->addWidget(mark);
        QLabel *text = wsk::label(QString(), name, card);
        text->setAccessibleDescription(accessible);
        row->addWidget(text, 1);
        column->addLayout(row);
        return text;
    };
    // Both labels are assigned in the same method, which is why refreshLines can test _status
    // alone.
    _status = line(QStringLiteral("info_outline"), QStringLiteral("settings_status_line"), wsk::tx("wsStatusLineName"));
    _clock = line(QStringLiteral("refresh"), QStringLiteral("settings_clock_line"), wsk::tx("wsClockLineName"));
    return card;
}

QWidget *GameUnifiedSettingsTab::buildCorrections() {
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settings_panel_status"));
    auto *column = widgets::newLayout<QVBoxLayout>(panel, {0, 0, 0, 0}, 12);
    // Without game control the panel holds a notice instead of buttons, and _actionButtons stays
    // empty.
    if (!_state.rights().canControlGame) {
        auto *card = new wsk::Card(QStringLiteral("settings_no_control"), wsk::tx("wsSettingsNoPermission"),
                                   QStringLiteral("lock_outline"), wsk::kNavy, panel);
        card->column()->addWidget(
            wsk::label(wsk::tx("wsSettingsNoControlMessage"), QStringLiteral("settings_no_control_text"), card));
        column->addWidget(card);
        return panel;
    }
    const std::optional<QString> status = _state.current().status;
    GameUnifiedSettingsState *part = &_part;
    // Describes one button. The rule decides from the game's status whether it is enabled, and run
    // is the settings method that a click calls. The tip key supplies both the tooltip and the
    // accessible name.
    struct Action {
        const char *name;
        const char *labelKey;
        const char *tipKey;
        QString icon;
        QColor accent;
        corrections::Action rule;
        QCoro::Task<void> (GameUnifiedSettingsState::*run)();
    };
    // Captures status by reference, which is sound because the lambda is used only while this
    // method runs. Later status changes reach the buttons through refreshActions.
    const auto grid = [this, part, &status](std::initializer_list<Action> actions) {
        auto *buttons = new SquareActionGrid;
        for (const Action &action : actions) {
            const bool enabled = corrections::actionEnabled(action.rule, status) &&
                                 (action.rule != corrections::Action::conclude || _state.rights().canEditGameData);
            QToolButton *button = squareButton(QString::fromLatin1(action.name), wsk::tx(action.labelKey), action.icon,
                                               action.accent, enabled, wsk::tx(action.tipKey), buttons);
            // Keeps the icon and accent because refreshActions needs them to redraw the button in
            // its other state.
            _actionButtons.push_back({button, action.icon, action.accent, action.rule});
            // Copied out because the actions are temporaries of the grid call, while the click
            // handler lives as long as the button.
            const auto run = action.run;
            connect(button, &QPushButton::clicked, this,
                    [part, run] { fireAndForget((part->*run)(), kSettingsTag, QStringLiteral("status correction")); });
            buttons->addButton(button);
        }
        return buttons;
    };
    column->addWidget(section(
        QStringLiteral("settings_section_status"), wsk::tx("wsSettingsSectionStatus"),
        grid({{"settings_scheduled", "wsSettingsScheduled", "wsSettingsTipScheduled", QStringLiteral("calendar_today"),
               wsk::kNavy, corrections::Action::scheduled, &GameUnifiedSettingsState::setGameStatusToScheduled},
              {"settings_start", "wsSettingsStart", "wsSettingsTipStart", QStringLiteral("sports_soccer"), wsk::kNavy,
               corrections::Action::preparation, &GameUnifiedSettingsState::setGameStatusToPreparation},
              {"settings_final", "wsSettingsFinal", "wsSettingsTipFinal", QStringLiteral("check_circle_outline"),
               wsk::kNavy, corrections::Action::fulltimeAt, &GameUnifiedSettingsState::setGameStatusToFulltime},
              {"settings_conclude", "wsSettingsConclude", "wsSettingsTipConclude", QStringLiteral("cloud_done"),
               kConcludeGreen, corrections::Action::conclude, &GameUnifiedSettingsState::concludeGameday}}),
        panel));
    // Two of these resemble buttons above but do something else. "settings_fulltime" shares its
    // label with "settings_final", yet it stores full time after a plain question instead of going
    // through the flow for a chosen end. "settings_before_kickoff" uses the same store step as
    // "settings_start" with its own question.
    column->addWidget(section(
        QStringLiteral("settings_section_time"), wsk::tx("wsSettingsSectionTime"),
        grid({{"settings_before_kickoff", "wsSettingsBeforeKickoff", "wsSettingsTipBeforeKickoff",
               QStringLiteral("refresh"), wsk::kNavy, corrections::Action::beforeKickoff,
               &GameUnifiedSettingsState::setGameToPreparation},
              {"settings_halftime", "wsSettingsHalftime", "wsSettingsTipHalftime", QStringLiteral("info_outline"),
               wsk::kNavy, corrections::Action::halftime, &GameUnifiedSettingsState::setGameToHalftime},
              {"settings_fulltime", "wsSettingsFinal", "wsSettingsTipFulltime", QStringLiteral("emoji_events"),
               wsk::kNavy, corrections::Action::fulltimeNow, &GameUnifiedSettingsState::setGameToFulltimeWithTime},
              {"settings_manual", "wsSettingsManual", "wsSettingsTipManual", QStringLiteral("calendar_today"),
               wsk::kNavy, corrections::Action::customTime, &GameUnifiedSettingsState::showCustomTimeReset}}),
        panel));
    auto *reset = new wsk::Card(QStringLiteral("settings_reset_card"), QString(), std::nullopt, wsk::kNavy, panel);
    auto *resetTitle = wsk::label(wsk::tx("wsSettingsFullReset"), QStringLiteral("settings_reset_title"), reset);
    resetTitle->setAlignment(Qt::AlignCenter);
    reset->column()->addWidget(resetTitle);
    // Not added to _actionButtons, so the game's status does not disable it. The icon's opacity of
    // 178 / 255 is about 70 percent.
    auto *resetAll =
        new QPushButton(widgets::icon(QStringLiteral("delete_outline"),
                                      theme::withOpacity(QColor(theme::AppColors::brand), 178 / 255.0), 20),
                        wsk::tx("wsSettingsResetAll"), reset);
    resetAll->setObjectName(QStringLiteral("settings_reset_all"));
    resetAll->setMinimumHeight(48);
    resetAll->setCursor(Qt::PointingHandCursor);
    connect(resetAll, &QPushButton::clicked, this,
            [part] { fireAndForget(part->fullGameReset(), kSettingsTag, QStringLiteral("full reset")); });
    reset->column()->addWidget(resetAll);
    column->addWidget(reset);
    return panel;
}

QWidget *GameUnifiedSettingsTab::buildCheckin() {
    auto *card = new wsk::Card(QStringLiteral("settings_panel_checkin"), wsk::tx("mgmtCheckinTitle"),
                               QStringLiteral("shield"), wsk::kNavy, this);
    card->column()->addWidget(
        wsk::label(wsk::tx("mgmtCheckinExplanation"), QStringLiteral("settings_checkin_help"), card));
    auto *caption = wsk::label(wsk::tx("mgmtCheckinField"), QStringLiteral("settings_checkin_label"), card);
    card->column()->addWidget(caption);
    _code = new QLineEdit(_part.checkinCodeText(), card);
    _code->setObjectName(QStringLiteral("settings_checkin_code"));
    _code->setPlaceholderText(wsk::tx("wsSettingsCheckinHint"));
    _code->setMaxLength(3);
    // The pattern also accepts fewer than three digits, including none, so the field can be
    // cleared and typed step by step. Whether the code is complete is decided in refreshCheckin.
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), _code));
    _code->setAlignment(Qt::AlignCenter);
    caption->setBuddy(_code);
    GameUnifiedSettingsState *part = &_part;
    // textEdited fires for user input but not for setText, so the text that refreshCheckin writes
    // does not come back here as an edit.
    connect(_code, &QLineEdit::textEdited, this, [part](const QString &text) { part->setCheckinCodeText(text); });
    card->column()->addWidget(_code);
    _codeError = wsk::label(QString(), QStringLiteral("settings_checkin_error"), card);
    card->column()->addWidget(_codeError);
    auto *row = new QHBoxLayout;
    auto *generate =
        new QPushButton(widgets::icon(QStringLiteral("refresh"), wsk::kNavy, 18), wsk::tx("wsSettingsGenerate"), card);
    generate->setObjectName(QStringLiteral("settings_checkin_generate"));
    generate->setMinimumHeight(42);
    connect(generate, &QPushButton::clicked, this, [part] { part->generateRandomCode(); });
    // The stretch factors 6 and 4 give this button the larger share of the row and the save button
    // the rest.
    row->addWidget(generate, 6);
    _codeSave =
        new QPushButton(widgets::icon(QStringLiteral("cloud_done"), Qt::white, 18), wsk::tx("mgmtCheckinSave"), card);
    _codeSave->setObjectName(QStringLiteral("settings_checkin_save"));
    _codeSave->setMinimumHeight(42);
    connect(_codeSave, &QPushButton::clicked, this,
            [part] { fireAndForget(part->saveCheckinCode(), kSettingsTag, QStringLiteral("check-in code")); });
    row->addWidget(_codeSave, 4);
    card->column()->addLayout(row);
    // Shows the code stored with the game, which can differ from the one being typed above.
    _currentCodeBox = new QFrame(card);
    _currentCodeBox->setObjectName(QStringLiteral("settings_checkin_current"));
    auto *current = new QHBoxLayout(_currentCodeBox);
    auto *mark = new QLabel(_currentCodeBox);
    mark->setPixmap(widgets::iconPixmap(QStringLiteral("check_circle_outline"), QColor(theme::AppColors::success), 18));
    current->addWidget(mark);
    current->addWidget(
        wsk::label(wsk::tx("mgmtCheckinCurrent"), QStringLiteral("settings_checkin_current_caption"), _currentCodeBox));
    _currentCode = wsk::label(QString(), QStringLiteral("settings_checkin_current_code"), _currentCodeBox);
    current->addWidget(_currentCode, 1);
    card->column()->addWidget(_currentCodeBox);
    // Must stay after the last widget is created: refreshCheckin tests _code alone and then uses
    // the error label, the save button and the current-code box.
    refreshCheckin();
    return card;
}

QWidget *GameUnifiedSettingsTab::buildInvitations() {
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settings_panel_invites"));
    auto *column = widgets::newLayout<QVBoxLayout>(panel, {0, 0, 0, 0});
    auto *open = new QPushButton(widgets::icon(QStringLiteral("lock_outline"), Qt::white, 20),
                                 wsk::tx("wsSettingsManageInvites"), panel);
    open->setObjectName(QStringLiteral("settings_manage_invites"));
    open->setMinimumHeight(58);
    open->setCursor(Qt::PointingHandCursor);
    GameUnifiedSettingsState *part = &_part;
    connect(open, &QPushButton::clicked, this, [this, part] {
        // Without a supplied action the click does nothing; this keeps an empty function from
        // reaching openInviteCodes, which calls it unchecked.
        if (_actions.openInviteCodes) {
            fireAndForget(part->openInviteCodes(_actions.openInviteCodes), kSettingsTag,
                          QStringLiteral("invitation codes"));
        }
    });
    column->addWidget(open);
    return panel;
}

void GameUnifiedSettingsTab::showSegment() {
    const int segment = _state.settingsSegment();
    // The changed signal fires for many reasons, so an unchanged segment leaves the panels alone.
    if (segment == _shownSegment) {
        return;
    }
    _shownSegment = segment;
    for (int i = 0; i < 3; ++i) {
        if (_panels[i]) {
            // A segment outside 0 to 2 matches no index and hides all three panels.
            _panels[i]->setVisible(i == segment);
        }
    }
}

void GameUnifiedSettingsTab::refreshLines() {
    if (_status) {
        _status->setText(statusLine());
        _clock->setText(clockLine());
    }
}

void GameUnifiedSettingsTab::refreshCheckin() {
    if (!_code) {
        return;
    }
    // setText moves the cursor to the end and drops the selection. While the user types, both
    // texts are already equal, so the cursor stays where it is; a generated code differs and is
    // written.
    if (_code->text() != _part.checkinCodeText()) {
        _code->setText(_part.checkinCodeText());
    }
    const QString text = _code->text();
    // An empty field is not reported as an error, so the panel opens without a complaint for a
    // game that has no code.
    const std::optional<QString> error = text.isEmpty() ? std::nullopt : _part.validateCheckinCode(text);
    _codeError->setText(error.value_or(QString()));
    _codeError->setVisible(error.has_value());
    // Needs exactly three characters and the game-data right: "07" keeps the button disabled,
    // "007" can enable it.
    _codeSave->setEnabled(text.size() == 3 && _state.rights().canEditGameData);
    // Read from the game and not from the field, so the box follows the stored code and disappears
    // when there is none.
    const QString current = _state.current().checkinCode.value_or(QString());
    _currentCode->setText(current);
    _currentCodeBox->setVisible(!current.isEmpty());
}

} // namespace quorvel
