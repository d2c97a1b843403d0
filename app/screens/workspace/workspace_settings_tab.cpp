/*
 * Builds the settings tab of a game's workspace: a card with status and clock, and three panels
 * for corrections, check-in code and invitation codes, one shown at a time. Without the settings
 * right it builds a notice instead and connects neither the state's signal nor the tick. The
 * buttons hand their work to WorkspaceSettingsPart, which checks, asks and stores. Texts are read
 * afresh from the state and the part whenever the state emits changed(), and a tick each second
 * moves the clock line on in between.
 */
#include "screens/workspace/workspace_settings_tab.h"

#include "screens/workspace/game_unified_screen_state.h"
#include "screens/workspace/workspace_settings_part.h"
#include "screens/workspace/workspace_tab_kit.h"
#include "services/workspace/workspace_editing_rules.h"
#include "utils/fire_and_forget.h"
#include "utils/repeating_tick.h"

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
const QColor kConcludeGreen(0x38, 0x8E, 0x3C);

// The icon above its label; grey on a light ground while disabled.
QToolButton *squareButton(const QString &name, const QString &text, widgets::KitIcon icon, QColor accent, bool enabled,
                          const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    // Serves twice: as the hint on hover and, below, as the accessible name, while the visible
    // label becomes the description.
    button->setToolTip(tooltip);
    // The label is German in both languages; the localised tooltip names the button.
    button->setAccessibleName(tooltip);
    button->setAccessibleDescription(text);
    // One colour for icon, text and border, so a disabled button turns grey as a whole: the style
    // sheet below uses it in two places.
    const QColor shown = enabled ? accent : QColor(0x9C, 0xA3, 0xAF);
    button->setIcon(widgets::kitIconSet(icon, shown, 28));
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setEnabled(enabled);
    // A QToolButton takes focus by the Tab key alone by default; this adds focus by click.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: 2px solid %2; "
                                         "border-radius: 12px; font-weight: bold; font-size: 13px; padding: 6px; }")
                              .arg(enabled ? QStringLiteral("white") : QStringLiteral("#F3F4F6"), shown.name()));
    return button;
}

QWidget *section(const QString &name, const QString &title, SquareActionGrid *grid, QWidget *parent) {
    // The card gets an empty title and no icon because the section puts its own centred heading on
    // top.
    auto *card = new wsk::Card(name, QString(), std::nullopt, wsk::kNavy, parent);
    auto *heading = wsk::label(title, QStringLiteral("color: #001A4D; font-size: 16px; font-weight: bold;"),
                               name + QStringLiteral("_title"), card);
    heading->setAlignment(Qt::AlignCenter);
    card->column()->addWidget(heading);
    // The layout makes the card the grid's parent. buildCorrections() creates the grid without
    // one, so this is where its ownership is settled.
    card->column()->addWidget(grid);
    return card;
}

} // namespace settings_tab

using namespace settings_tab;

// Rounds the rows up: 5 buttons at 2 a row give (5 + 2 - 1) / 2 = 3 rows, so with a gap of 10 the
// height is 3 * 80 + 2 * 10 = 260. Without buttons the result is 0, as max() keeps the gap count
// from going negative. perRow() must return at least 1, since it is the divisor.
int SquareActionGrid::heightForWidth(int width) const {
    const int columns = perRow(width);
    const int rows = (int(_buttons.size()) + columns - 1) / columns;
    return rows * 80 + std::max(0, rows - 1) * gap(width);
}

void SquareActionGrid::arrange(int width) {
    const int columns = perRow(width);
    const int spacing = gap(width);
    // Shares out what the gaps leave: a width of 320 with 2 columns and a gap of 12 gives (320 -
    // 12) / 2 = 154. A width too small for the gaps gives 0 instead of a negative value.
    const int buttonWidth = std::max(0, (width - (columns - 1) * spacing) / columns);
    for (int i = 0; i < _buttons.size(); ++i) {
        const int row = i / columns;
        // Full rows hold columns buttons, the last one the rest. With 3 buttons of 154 in a width
        // of 320, the second row holds 1 and starts at (320 - 154) / 2 = 83.
        const int inRow = std::min(columns, int(_buttons.size()) - row * columns);
        // A short last row stands centred.
        const int offset = (width - (inRow * buttonWidth + (inRow - 1) * spacing)) / 2;
        // The row height of 80 must stay the same as in heightForWidth(), or the reserved height
        // no longer fits the rows.
        _buttons[i]->setGeometry(offset + (i % columns) * (buttonWidth + spacing), row * (80 + spacing), buttonWidth,
                                 80);
    }
    // Makes the surrounding layout keep room for the rows at this width. The same width gives the
    // same height, so repeated calls settle.
    setMinimumHeight(heightForWidth(width));
}

// State and part are held by reference and must outlive the tab. The selector is optional and is
// placed between the status card and the panels.
WorkspaceSettingsTab::WorkspaceSettingsTab(GameUnifiedScreenState &state, QWidget *selector, Actions actions,
                                           QWidget *parent)
    : QWidget(parent), _state(state), _part(state.settings()), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("game-unified-settings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The right is read once, while building. The early return leaves out the panels, the signal
    // connection and the tick.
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
        // Adding the selector to the layout also makes this tab its parent.
        column->addWidget(selector);
    }
    // The index is the segment number that showSegment() compares with, so the order here must
    // match the selector's segments.
    _panels[0] = buildCorrections();
    _panels[1] = buildCheckin();
    _panels[2] = buildInvitations();
    for (QWidget *panel : _panels) {
        column->addWidget(panel);
    }
    // Called directly, since the first changed() may come late. The check-in panel has already
    // refreshed itself while it was built.
    showSegment();
    refreshLines();
    // With the tab as context the connection ends when the tab is destroyed, even if the state
    // lives on.
    connect(&state, &GameUnifiedScreenState::changed, this, [this] {
        showSegment();
        refreshLines();
        refreshCheckin();
    });
    _tick = std::make_unique<RepeatingTick>(state.clock(), std::chrono::seconds(1), [this] {
        // A hidden tab or an inactive screen skips the work; the next tick after the return brings
        // the lines up to date.
        if (isVisible() && _state.isScreenActive()) {
            refreshLines();
        }
    });
}

// Defined here, where RepeatingTick is a complete type, as the deletion through a std::unique_ptr
// requires.
WorkspaceSettingsTab::~WorkspaceSettingsTab() = default;

QString WorkspaceSettingsTab::statusLine() const {
    return wsk::tx(workspace_edit::statusTextKey(_state.current().status));
}

QString WorkspaceSettingsTab::clockLine() const {
    // Worked out from the game and the clock's present time on each call, so the tab keeps no
    // running time. The time arrives as finished text, the suffix as a key still to be translated.
    const workspace_edit::ClockLine line = workspace_edit::clockLine(_state.current(), _state.clock().now());
    return line.time + wsk::tx(line.suffix);
}

QAbstractButton *WorkspaceSettingsTab::actionButton(const QString &name) const {
    // Searches all levels below the tab and returns null for a button that was not built, such as
    // "settings_halftime" for a member without the game-control right.
    return findChild<QAbstractButton *>(name);
}

QWidget *WorkspaceSettingsTab::buildStatusCard() {
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("settings_status_card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background and the rounded corners off the labels
    // inside the card.
    card->setStyleSheet(QStringLiteral("#settings_status_card { background: #001A4D; border-radius: 12px; }"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(6);
    column->addWidget(wsk::label(wsk::tx("wsSettingsCurrentStatus"),
                                 QStringLiteral("color: white; font-size: 16px; font-weight: bold;"),
                                 QStringLiteral("settings_status_heading"), card));
    // Builds one row of icon and text and returns the label, still empty, for refreshLines() to
    // fill. The stretch of 1 gives the text the width that the icon leaves.
    const auto line = [card, column](widgets::KitIcon icon, const QString &name, const QString &accessible) {
        auto *row = new QHBoxLayout;
        auto *mark = new QLabel(card);
        mark->setPixmap(widgets::kitIconPixmap(icon, Qt::white, 18));
        row->addWidget(mark);
        QLabel *text = wsk::label(QString(), QStringLiteral("color: white; font-size: 14px;"), name, card);
        text->setAccessibleDescription(accessible);
        row->addWidget(text, 1);
        column->addLayout(row);
        return text;
    };
    // Both labels are set together, and refreshLines() relies on that: it tests _status alone
    // before it writes to both.
    _status = line(widgets::KitIcon::InfoCircle, QStringLiteral("settings_status_line"), wsk::tx("wsStatusLineName"));
    _clock = line(widgets::KitIcon::Refresh, QStringLiteral("settings_clock_line"), wsk::tx("wsClockLineName"));
    return card;
}

QWidget *WorkspaceSettingsTab::buildCorrections() {
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settings_panel_status"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The panel exists even without the game-control right and then holds a notice, so the segment
    // is not left blank.
    if (!_state.rights().canControlGame) {
        auto *card = new wsk::Card(QStringLiteral("settings_no_control"), wsk::tx("wsSettingsNoPermission"),
                                   widgets::KitIcon::Lock, wsk::kNavy, panel);
        card->column()->addWidget(wsk::label(wsk::tx("wsSettingsNoControlMessage"), QStringLiteral("color: #475569;"),
                                             QStringLiteral("settings_no_control_text"), card));
        column->addWidget(card);
        return panel;
    }
    const std::optional<QString> status = _state.current().status;
    WorkspaceSettingsPart *part = &_part;
    // One entry describes one button: names, look, the rule that enables it and the method it
    // starts. The member pointer lets a single loop connect all of them.
    struct Action {
        const char *name;
        const char *labelKey;
        const char *tipKey;
        widgets::KitIcon icon;
        QColor accent;
        corrections::Action rule;
        QCoro::Task<void> (WorkspaceSettingsPart::*run)();
    };
    // The status is captured by reference, which is fine because the lambda is called only while
    // this method runs.
    const auto grid = [this, part, &status](std::initializer_list<Action> actions) {
        auto *buttons = new SquareActionGrid;
        for (const Action &action : actions) {
            // Worked out from the status and rights at the time the panel is built. Concluding
            // also needs the game-data right, the same test that concludeGameday() makes before it
            // asks.
            const bool enabled = corrections::actionEnabled(action.rule, status) &&
                                 (action.rule != corrections::Action::conclude || _state.rights().canEditGameData);
            QToolButton *button = squareButton(QString::fromLatin1(action.name), wsk::tx(action.labelKey), action.icon,
                                               action.accent, enabled, wsk::tx(action.tipKey), buttons);
            // Copied because action refers into the initializer list, which is gone by the time
            // somebody clicks.
            const auto run = action.run;
            // clicked is declared in QAbstractButton, so the QPushButton spelling names the signal
            // that a QToolButton has too.
            connect(button, &QPushButton::clicked, this,
                    [part, run] { fireAndForget((part->*run)(), kSettingsTag, QStringLiteral("status correction")); });
            buttons->addButton(button);
        }
        return buttons;
    };
    // These buttons change the game's status. "settings_final" lets the member choose the end
    // moment, which "settings_fulltime" in the next section does not, although both carry the same
    // label; their tooltips tell them apart.
    column->addWidget(section(
        QStringLiteral("settings_section_status"), wsk::tx("wsSettingsSectionStatus"),
        grid({{"settings_scheduled", "wsSettingsScheduled", "wsSettingsTipScheduled", widgets::KitIcon::Calendar,
               wsk::kNavy, corrections::Action::scheduled, &WorkspaceSettingsPart::setGameStatusToScheduled},
              {"settings_start", "wsSettingsStart", "wsSettingsTipStart", widgets::KitIcon::Football, wsk::kNavy,
               corrections::Action::preparation, &WorkspaceSettingsPart::setGameStatusToPreparation},
              {"settings_final", "wsSettingsFinal", "wsSettingsTipFinal", widgets::KitIcon::CheckCircle, wsk::kNavy,
               corrections::Action::fulltimeAt, &WorkspaceSettingsPart::setGameStatusToFulltime},
              {"settings_conclude", "wsSettingsConclude", "wsSettingsTipConclude", widgets::KitIcon::CloudDone,
               kConcludeGreen, corrections::Action::conclude, &WorkspaceSettingsPart::concludeGameday}}),
        panel));
    // These buttons set the point in the match. Just "settings_manual" opens a sheet for a time;
    // the other three ask for a plain yes.
    column->addWidget(
        section(QStringLiteral("settings_section_time"), wsk::tx("wsSettingsSectionTime"),
                grid({{"settings_before_kickoff", "wsSettingsBeforeKickoff", "wsSettingsTipBeforeKickoff",
                       widgets::KitIcon::Refresh, wsk::kNavy, corrections::Action::beforeKickoff,
                       &WorkspaceSettingsPart::setGameToPreparation},
                      {"settings_halftime", "wsSettingsHalftime", "wsSettingsTipHalftime", widgets::KitIcon::InfoCircle,
                       wsk::kNavy, corrections::Action::halftime, &WorkspaceSettingsPart::setGameToHalftime},
                      {"settings_fulltime", "wsSettingsFinal", "wsSettingsTipFulltime", widgets::KitIcon::Trophy,
                       wsk::kNavy, corrections::Action::fulltimeNow, &WorkspaceSettingsPart::setGameToFulltimeWithTime},
                      {"settings_manual", "wsSettingsManual", "wsSettingsTipManual", widgets::KitIcon::Calendar,
                       wsk::kNavy, corrections::Action::customTime, &WorkspaceSettingsPart::showCustomTimeReset}}),
                panel));
    // The reset stands outside the grids and has no enabling rule here, so it can be pressed in
    // every status. fullGameReset() makes the checks.
    auto *reset = new wsk::Card(QStringLiteral("settings_reset_card"), QString(), std::nullopt, wsk::kNavy, panel);
    auto *resetTitle = wsk::label(wsk::tx("wsSettingsFullReset"),
                                  QStringLiteral("color: #001A4D; font-size: 16px; font-weight: bold;"),
                                  QStringLiteral("settings_reset_title"), reset);
    resetTitle->setAlignment(Qt::AlignCenter);
    reset->column()->addWidget(resetTitle);
    // An alpha of 178 out of 255 is about 0.7, which matches the text colour in the style sheet
    // below.
    auto *resetAll = new QPushButton(widgets::kitIconSet(widgets::KitIcon::Delete, QColor(0x00, 0x1A, 0x4D, 178), 20),
                                     wsk::tx("wsSettingsResetAll"), reset);
    resetAll->setObjectName(QStringLiteral("settings_reset_all"));
    resetAll->setMinimumHeight(48);
    resetAll->setCursor(Qt::PointingHandCursor);
    resetAll->setStyleSheet(QStringLiteral("QPushButton { color: rgba(0,26,77,0.7); background: #EEF2F7; "
                                           "border: 1px solid rgba(0,26,77,0.3); border-radius: 10px; "
                                           "font-weight: bold; font-size: 14px; }"));
    connect(resetAll, &QPushButton::clicked, this,
            [part] { fireAndForget(part->fullGameReset(), kSettingsTag, QStringLiteral("full reset")); });
    reset->column()->addWidget(resetAll);
    column->addWidget(reset);
    return panel;
}

QWidget *WorkspaceSettingsTab::buildCheckin() {
    auto *card = new wsk::Card(QStringLiteral("settings_panel_checkin"), wsk::tx("mgmtCheckinTitle"),
                               widgets::KitIcon::Shield, wsk::kNavy, this);
    card->column()->addWidget(wsk::label(wsk::tx("mgmtCheckinExplanation"),
                                         QStringLiteral("color: #475569; font-size: 13px;"),
                                         QStringLiteral("settings_checkin_help"), card));
    auto *caption =
        wsk::label(wsk::tx("mgmtCheckinField"), QStringLiteral("color: #334155; font-size: 12px; font-weight: 600;"),
                   QStringLiteral("settings_checkin_label"), card);
    card->column()->addWidget(caption);
    // Starts from the part's text, not from the game, so an unsaved code survives when the tab is
    // built again.
    _code = new QLineEdit(_part.checkinCodeText(), card);
    _code->setObjectName(QStringLiteral("settings_checkin_code"));
    _code->setPlaceholderText(wsk::tx("wsSettingsCheckinHint"));
    _code->setMaxLength(3);
    // Accepts 0 to 3 digits, so the field can be cleared and filled step by step while letters are
    // refused. Whether the code is complete is decided in refreshCheckin().
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), _code));
    _code->setAlignment(Qt::AlignCenter);
    _code->setStyleSheet(QStringLiteral("QLineEdit { font-size: 28px; font-weight: bold; letter-spacing: 12px; "
                                        "border: 1px solid #CBD5E1; border-radius: 10px; padding: 6px; }"));
    // Ties the caption to the field, so that assistive tools can name the field by it.
    caption->setBuddy(_code);
    WorkspaceSettingsPart *part = &_part;
    // textEdited reports the member's typing and not setText(), so the text that refreshCheckin()
    // writes does not come back here.
    connect(_code, &QLineEdit::textEdited, this, [part](const QString &text) { part->setCheckinCodeText(text); });
    card->column()->addWidget(_code);
    _codeError = wsk::label(QString(), QStringLiteral("color: #DC2626; font-size: 12px;"),
                            QStringLiteral("settings_checkin_error"), card);
    card->column()->addWidget(_codeError);
    auto *row = new QHBoxLayout;
    auto *generate = new QPushButton(widgets::kitIconSet(widgets::KitIcon::Refresh, wsk::kNavy, 18),
                                     wsk::tx("wsSettingsGenerate"), card);
    generate->setObjectName(QStringLiteral("settings_checkin_generate"));
    generate->setMinimumHeight(42);
    // Changes the part's text and not the field; refreshCheckin() then copies it over.
    connect(generate, &QPushButton::clicked, this, [part] { part->generateRandomCode(); });
    // The stretch factors 6 and 4 split the row, so this button gets the larger share beside the
    // save button.
    row->addWidget(generate, 6);
    _codeSave = new QPushButton(widgets::kitIconSet(widgets::KitIcon::CloudDone, Qt::white, 18),
                                wsk::tx("mgmtCheckinSave"), card);
    _codeSave->setObjectName(QStringLiteral("settings_checkin_save"));
    _codeSave->setMinimumHeight(42);
    _codeSave->setStyleSheet(QStringLiteral("QPushButton { background: #001A4D; color: white; border-radius: 8px; "
                                            "font-weight: bold; } QPushButton:disabled { background: #CBD5E1; }"));
    connect(_codeSave, &QPushButton::clicked, this,
            [part] { fireAndForget(part->saveCheckinCode(), kSettingsTag, QStringLiteral("check-in code")); });
    row->addWidget(_codeSave, 4);
    card->column()->addLayout(row);
    // Shows the code stored in the game, apart from the field above, which may hold one that is
    // not saved yet.
    _currentCodeBox = new QFrame(card);
    _currentCodeBox->setObjectName(QStringLiteral("settings_checkin_current"));
    _currentCodeBox->setStyleSheet(
        QStringLiteral("#settings_checkin_current { background: #DCFCE7; border-radius: 8px; }"));
    auto *current = new QHBoxLayout(_currentCodeBox);
    auto *mark = new QLabel(_currentCodeBox);
    mark->setPixmap(widgets::kitIconPixmap(widgets::KitIcon::CheckCircle, QColor(0x16, 0xA3, 0x4A), 18));
    current->addWidget(mark);
    current->addWidget(wsk::label(wsk::tx("mgmtCheckinCurrent"), QStringLiteral("color: #166534;"),
                                  QStringLiteral("settings_checkin_current_caption"), _currentCodeBox));
    _currentCode = wsk::label(QString(), QStringLiteral("color: #166534; font-weight: bold; font-size: 16px;"),
                              QStringLiteral("settings_checkin_current_code"), _currentCodeBox);
    current->addWidget(_currentCode, 1);
    card->column()->addWidget(_currentCodeBox);
    // Has to come last: it tests _code alone and then uses the error label, the save button and
    // the box for the stored code.
    refreshCheckin();
    return card;
}

QWidget *WorkspaceSettingsTab::buildInvitations() {
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("settings_panel_invites"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto *open = new QPushButton(widgets::kitIconSet(widgets::KitIcon::Lock, Qt::white, 20),
                                 wsk::tx("wsSettingsManageInvites"), panel);
    open->setObjectName(QStringLiteral("settings_manage_invites"));
    open->setMinimumHeight(58);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { background: #001A4D; color: white; border-radius: 12px; "
                                       "font-size: 15px; font-weight: bold; }"));
    WorkspaceSettingsPart *part = &_part;
    connect(open, &QPushButton::clicked, this, [this, part] {
        // Without a callback there is nothing to open, so the click does nothing and the part is
        // not marked as opening.
        if (_actions.openInviteCodes) {
            fireAndForget(part->openInviteCodes(_actions.openInviteCodes), kSettingsTag,
                          QStringLiteral("invitation codes"));
        }
    });
    column->addWidget(open);
    return panel;
}

void WorkspaceSettingsTab::showSegment() {
    const int segment = _state.settingsSegment();
    // changed() arrives for many reasons; leaving here when the segment is the same spares the
    // panels needless show and hide calls.
    if (segment == _shownSegment) {
        return;
    }
    _shownSegment = segment;
    // Shows the panel whose index equals the segment and hides the others. A segment outside 0 to
    // 2 would hide all three.
    for (int i = 0; i < 3; ++i) {
        if (_panels[i]) {
            _panels[i]->setVisible(i == segment);
        }
    }
}

void WorkspaceSettingsTab::refreshLines() {
    if (_status) {
        _status->setText(statusLine());
        _clock->setText(clockLine());
    }
}

void WorkspaceSettingsTab::refreshCheckin() {
    if (!_code) {
        return;
    }
    // Written only when different, because setText() moves the cursor to the end and would disturb
    // somebody who is typing.
    if (_code->text() != _part.checkinCodeText()) {
        _code->setText(_part.checkinCodeText());
    }
    const QString text = _code->text();
    // An empty field shows no error, since nothing has been entered yet; the save button stays
    // disabled all the same.
    const std::optional<QString> error = text.isEmpty() ? std::nullopt : _part.validateCheckinCode(text);
    _codeError->setText(error.value_or(QString()));
    _codeError->setVisible(error.has_value());
    // "04" keeps the button disabled, "042" enables it if the member holds the game-data right.
    // saveCheckinCode() tests the code and the right again.
    _codeSave->setEnabled(text.size() == 3 && _state.rights().canEditGameData);
    // Read from the game, so the box follows a save once the stored game has been applied, and
    // stays hidden while the game has no code.
    const QString current = _state.current().checkinCode.value_or(QString());
    _currentCode->setText(current);
    _currentCodeBox->setVisible(!current.isEmpty());
}

} // namespace quorvel
