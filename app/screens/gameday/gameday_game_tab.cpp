/*
 * Builds the match page of a game-day screen and passes its presses on to the screen's game state.
 * The constructor hangs the dialogs on that state, lays out the top row, the score row and the
 * unit tiles, and ends with a first refresh, which needs all of those widgets. After that, control
 * runs in a loop: a press starts a task on the state, the state asks its questions through the
 * dialog object given to it here, and refresh copies the resulting game, rights and units back
 * into the widgets. Apart from the clock text, which also renews itself, the widgets show a change
 * only once refresh has run.
 */
#include "screens/gameday/gameday_game_tab.h"

#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_management_sheet.h"
#include "screens/gameday/gameday_screen_state.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/behaviour_components.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/interactive_units_carousel.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace quorvel {

namespace game_tab_detail {

const QColor kTabNavy(theme::AppColors::brand);

QString tabText(const char *key) {
    return widgets::kitText(key);
}

// The screen's dialogs for the match controls: the shared confirmation and information dialogs,
// the shoot-out sheet, and the finish page.
class TabDialogs final : public GameDayMatchDialogs {
public:
    // The host is the widget the dialogs open over. The finish opener is stored as a callback, so
    // this class needs no knowledge of the page behind it.
    TabDialogs(QWidget *host, std::function<bool(const Game &)> openFinish)
        : _host(host), _openFinish(std::move(openFinish)) {}

    // The undo flag changes only the icon; the texts and the destructive mark pass through as the
    // game state set them. This is no coroutine itself: it hands on the task of the shared
    // question dialog, and the answer comes from there.
    QCoro::Task<bool> confirm(Confirm question) override {
        return confirmGameQuestion(_host,
                                   {.title = question.title,
                                    .message = question.message,
                                    .confirmLabel = question.confirmLabel,
                                    .cancelLabel = question.cancelLabel,
                                    .icon = question.undo ? QStringLiteral("refresh") : QStringLiteral("sports_soccer"),
                                    .destructive = question.destructive});
    }

    // The caller goes on only when the dialog's task has ended. Without a host there is nothing to
    // open over, so the task ends at once and the message is dropped.
    QCoro::Task<void> info(QString title, QString message) override {
        if (!_host) {
            co_return;
        }
        widgets::InfoOptions options;
        options.icon = QStringLiteral("info_outline");
        options.message = message;
        options.closeLabel = QStringLiteral("OK");
        auto showing = widgets::AppInfoDialog::show(_host, title, options);
        co_await showing;
    }

    // Asks for both shoot-out scores in one sheet, starting from the given values. The finish
    // button checks the pair with accept and closes the sheet with it; the awaited result then
    // becomes the return value. Entering 4 and 3 travels as QPoint(4, 3) and comes back as the
    // pair (4, 3), home first. The result is empty when the host is gone or the sheet ends without
    // a pair, so callers must not read empty as 0 to 0.
    QCoro::Task<std::optional<std::pair<qint64, qint64>>>
    penaltyScores(QString homeTeam, QString guestTeam, qint64 home, qint64 guest, PenaltyCheck accept) override {
        if (!_host) {
            co_return std::nullopt;
        }
        // Everything is captured by value, so neither the builder nor the button handler inside it
        // relies on this coroutine's own variables.
        widgets::AppFormSheet::BodyBuilder body = [homeTeam, guestTeam, home, guest,
                                                   accept](widgets::SheetOverlay *sheet) -> QWidget * {
            auto *form = new QWidget;
            auto *column = new QVBoxLayout(form);
            auto *row = new QHBoxLayout;
            // Makes one number field, owned by the form. Both fields go through here so that they
            // differ only in label, start value and object name.
            auto field = [form](const QString &label, qint64 value, const char *name) {
                widgets::SheetFieldOptions options;
                options.label = label;
                options.initialValue = QString::number(value);
                options.keyboardType = widgets::SheetFieldOptions::Input::Number;
                auto *f = new widgets::AppSheetField(options, form);
                f->setObjectName(QString::fromLatin1(name));
                return f;
            };
            auto *homeField = field(homeTeam, home, "gameday_penalty_home");
            auto *guestField = field(guestTeam, guest, "gameday_penalty_guest");
            row->addWidget(homeField);
            row->addWidget(guestField);
            column->addLayout(row);
            auto *finish = new widgets::AppSheetPrimaryButton(
                tabText("matchButtonPenaltyEnd"),
                [sheet, homeField, guestField, accept] {
                    // Unreadable text counts as 0; a pair the rules refuse keeps the sheet open.
                    const qint64 h = homeField->text().trimmed().toLongLong();
                    const qint64 g = guestField->text().trimmed().toLongLong();
                    if (accept(h, g)) {
                        // QPoint serves only as a carrier for two integers in one QVariant: x is
                        // home, y is guest. The type must match the one given to show below, and
                        // the order must match the unpacking at the end.
                        sheet->closeWith(QVariant(QPoint(int(h), int(g))));
                    }
                },
                false, std::nullopt, form);
            finish->setObjectName(QStringLiteral("gameday_penalty_finish"));
            column->addWidget(finish);
            return form;
        };
        auto asking = widgets::AppFormSheet::show<QPoint>(_host, body, QStringLiteral("emoji_events"),
                                                          tabText("matchButtonPenaltyEnd"));
        const std::optional<QPoint> result = co_await asking;
        if (!result) {
            co_return std::nullopt;
        }
        co_return std::make_pair(qint64(result->x()), qint64(result->y()));
    }

    // Completes with false on every path, with or without an opener, and ignores what the opener
    // returns. The caller therefore cannot tell from the result whether the page opened.
    QCoro::Task<bool> finishGameday(Game game, QString) override {
        // The finish page stores the game's end itself; the game day sees it through its watch of
        // the game, so nothing here waits for the page to close.
        if (_openFinish) {
            _openFinish(game);
        }
        co_return false;
    }

private:
    // Becomes null by itself when the widget is destroyed, which is what the host checks above
    // rely on.
    QPointer<QWidget> _host;
    std::function<bool(const Game &)> _openFinish;
};

} // namespace game_tab_detail

using namespace game_tab_detail;

// The openers are moved into the member first, and everything below reads that member, since the
// parameter is left moved-from.
GameDayGameTab::GameDayGameTab(GameDayScreenState &state, Openers openers, QWidget *parent)
    : QWidget(parent), _state(state), _openers(std::move(openers)) {
    setObjectName(QStringLiteral("gameday_page_game"));
    _dialogs = std::make_unique<TabDialogs>(this, _openers.openFinish);
    // The game state keeps just a plain pointer, so ownership stays with the tab's _dialogs
    // member.
    _state.game().setDialogs(_dialogs.get());
    _managementDialogs = std::make_unique<ManagementSheetDialogs>(this, _openers.openWorkspace);
    // Takes the management dialogs by reference, so they have to exist before this line.
    _management = new GameDayManagementState(_state, *_managementDialogs, this);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {16, 16, 16, 12}, 12);
    column->addWidget(buildTopRow());
    column->addWidget(buildScoreRow());

    // The tile area is the only part of the column with a stretch factor, so it takes the height
    // the two rows above leave over.
    _tileHost = new QWidget(this);
    _tileHost->setObjectName(QStringLiteral("gameday_units_grid"));
    _tileHost->setAccessibleName(tabText("matchUnitsGrid"));
    auto *tileColumn = widgets::newLayout<QVBoxLayout>(_tileHost, {0, 0, 0, 0});

    widgets::InteractiveUnitsCarousel::Callbacks callbacks;
    // The carousel reports a plain Unit, while the openers and the info dialog need the game's own
    // entry for it. A unit that no longer has an entry makes the tap do nothing.
    callbacks.onUnitTap = [this](const Unit &unit) {
        if (const GameUnit *gameUnit = gameUnitOf(unit); gameUnit && _openers.openEntry) {
            _openers.openEntry(*gameUnit);
        }
    };
    callbacks.onUnitLongPress = [this](const Unit &unit) {
        if (const GameUnit *gameUnit = gameUnitOf(unit)) {
            showUnitInfoDialog(*gameUnit);
        }
    };
    // The chat keeps its action while it looks unavailable: the chat also opens offline.
    callbacks.onChatTap = [this] {
        if (_openers.openChat) {
            _openers.openChat();
        }
    };
    callbacks.onStadiumTap = [this] { openGamePositionCheckins(); };
    callbacks.onRetry = [this] {
        fireAndForget(_state.loadUnits(), QStringLiteral("GameDay"), QStringLiteral("unit load"));
    };
    // Each press starts its own task with a change of +1. Two quick presses mean two tasks, which
    // the goal queue of the game state runs one after the other, so neither press has to wait for
    // or block the other here.
    const auto goal = [this](bool home) {
        fireAndForget(_state.game().enqueueGoalMutation(1, home), QStringLiteral("GameDay"), QStringLiteral("goal"));
    };
    // Undo does not change the score directly as a goal press does; it goes through the
    // confirmation first.
    const auto undo = [this](bool home) {
        fireAndForget(_state.game().showGoalUndoConfirmation(home), QStringLiteral("GameDay"),
                      QStringLiteral("goal undo"));
    };
    // The helper lambdas are captured by copy because they are locals of the constructor, while
    // these callbacks run long after it has returned.
    callbacks.onHomeGoal = [goal] { goal(true); };
    callbacks.onGuestGoal = [goal] { goal(false); };
    callbacks.onHomeGoalUndo = [undo] { undo(true); };
    callbacks.onGuestGoalUndo = [undo] { undo(false); };
    _carousel = new widgets::InteractiveUnitsCarousel(
        std::move(callbacks), {tabText("gamedayChatTooltip"), tabText("matchStadiumTile")}, _tileHost);
    // Read once, here. Refresh does not ask again, so a later change of the setting does not reach
    // this carousel.
    _carousel->setUseUnitDescription(_openers.useUnitDescription && _openers.useUnitDescription());
    tileColumn->addWidget(_carousel, 1);
    column->addWidget(_tileHost, 1);
    refresh();
}

// The settings button has a fixed width, and the primary button and the clock box share the rest 3
// to 2: of 300 remaining pixels, 180 go to the button and 120 to the clock, as long as their
// minimum sizes fit. Texts, icons and enabled states are left to refresh.
QWidget *GameDayGameTab::buildTopRow() {
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("gameday_game_top_row"));
    row->setFixedHeight(52);
    auto *line = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0}, 12);

    _primary = new QPushButton(row);
    _primary->setObjectName(QStringLiteral("gameday_primary_action"));
    _primary->setFixedHeight(52);
    _primary->setIconSize(QSize(24, 24));
    _primary->setCursor(Qt::PointingHandCursor);
    connect(_primary, &QPushButton::clicked, this, [this] {
        fireAndForget(_state.game().onPrimaryAction(), QStringLiteral("GameDay"), QStringLiteral("primary action"));
    });
    line->addWidget(_primary, 3);

    _settings = new QToolButton(row);
    _settings->setObjectName(QStringLiteral("gameday_game_settings"));
    _settings->setFixedSize(52, 52);
    _settings->setIconSize(QSize(26, 26));
    _settings->setToolTip(tabText("matchGameSettings"));
    _settings->setAccessibleName(tabText("matchGameSettings"));
    _settings->setCursor(Qt::PointingHandCursor);
    connect(_settings, &QToolButton::clicked, this, [this] {
        fireAndForget(_management->showGameManagementDialog(), QStringLiteral("GameDay"),
                      QStringLiteral("game management"));
    });
    line->addWidget(_settings);

    auto *box = new QWidget(row);
    box->setObjectName(QStringLiteral("gameday_clock_box"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto *boxLine = widgets::newLayout<QHBoxLayout>(box, {12, 0, 12, 0});
    _clock = new QLabel(box);
    _clock->setObjectName(QStringLiteral("gameday_match_clock"));
    _clock->setAlignment(Qt::AlignCenter);
    _clock->setAccessibleName(tabText("matchClockName"));
    boxLine->addWidget(_clock);
    // The clock is rebuilt once a second while the page can be seen.
    _clockBuilder = new widgets::VisiblePeriodicBuilder([this](QWidget *, const QDateTime &) { tickClock(); },
                                                        std::chrono::seconds(1), box, &_state.game().clock());
    // The builder serves only as a ticker. Its callback ignores the widget and time it receives
    // and writes to the clock label instead, so it takes no space and is not added to the layout.
    _clockBuilder->setFixedSize(0, 0);
    line->addWidget(box, 2);
    return row;
}

// Both names get the same stretch and are aligned towards the score, so they sit close to it on
// either side. The labels stay empty until refresh fills them.
QWidget *GameDayGameTab::buildScoreRow() {
    auto *row = new QWidget(this);
    auto *line = widgets::styleBox<QHBoxLayout>(row, QStringLiteral("gameday_score_row"), {12, 8, 12, 8}, 8);
    const auto nameLabel = [row](const char *name) {
        auto *l = new QLabel(row);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    _homeName = nameLabel("gameday_score_home_name");
    _score = new QLabel(row);
    _score->setObjectName(QStringLiteral("gameday_score"));
    _score->setAlignment(Qt::AlignCenter);
    _guestName = nameLabel("gameday_score_guest_name");
    line->addWidget(_homeName, 1, Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(_score);
    line->addWidget(_guestName, 1, Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

// Finds the game's entry by unit id. Entries whose unit is not set are skipped, the first match
// wins, and no match gives nullptr, which callers must check. The callbacks use the pointer at
// once and do not store it.
const GameUnit *GameDayGameTab::gameUnitOf(const Unit &unit) const {
    for (const GameUnit &gameUnit : _state.gameUnits()) {
        if (gameUnit.unit && gameUnit.unit->id == unit.id) {
            return &gameUnit;
        }
    }
    return nullptr;
}

// Runs the whole refresh for every size change. The comparisons inside refresh keep that
// affordable, since icons and unit tiles are not rebuilt when nothing about them changed.
void GameDayGameTab::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refresh();
}

bool GameDayGameTab::isOfflineModeActive() const {
    return _state.offlineModeShown();
}

// Refresh calls this too, so a phase change shows the right time at once and not only at the next
// tick. The moment comes from the game state's own clock, the same one that drives the ticker.
void GameDayGameTab::tickClock() {
    _clock->setText(_state.game().elapsedTextAt(_state.game().now()));
}

// Copies the current state into the widgets and may be called as often as needed. It starts no
// task and changes nothing in the game.
void GameDayGameTab::refresh() {
    const Game &game = _state.current();
    const GameDayRights &rights = _state.rights();
    GameDayGameState &part = _state.game();

    // Primary action: navy when the member controls the game, grey otherwise (still pressable).
    const match::PrimaryAction action = part.primaryActionContent();
    // Looks and pressability are separate: an enabled action without the control right is drawn
    // grey but can be pressed, while a disabled action is both grey and unpressable.
    const bool active = rights.canControlGame && action.enabled;
    const QColor content = active ? QColor(Qt::white) : QColor(theme::AppColors::textSecondary);
    _primary->setText(tabText(action.labelKey));
    // Remembers which icon is drawn, as name and colour state: an icon named "flag" gives "flag/1"
    // when active and "flag/0" when not. The icon is made again only when this text changes, so
    // anything else that affects its look has to become part of it.
    const QString glyph = QStringLiteral("%1/%2").arg(QLatin1String(action.icon)).arg(active);
    if (_primary->property("glyph").toString() != glyph) {
        _primary->setProperty("glyph", glyph);
        _primary->setIcon(widgets::icon(QString::fromLatin1(action.icon), content));
    }
    _primary->setEnabled(action.enabled);
    // It stays pressable without the right (the press checks again and says why), so a reader
    // hears why it looks grey before pressing.
    const QString why = action.enabled && !rights.canControlGame ? tabText("matchNoTimeControl") : QString();
    if (_primary->accessibleDescription() != why) {
        _primary->setAccessibleDescription(why);
    }
    theme::AppTheme::setStyleProperty(_primary, "controlling", active);

    _settings->setEnabled(rights.canControlGame);
    // On the first refresh the property is not set yet and differs from true and false alike, so
    // the icon is also drawn for a member without the right.
    if (_settings->property("controlling") != QVariant(rights.canControlGame)) {
        theme::AppTheme::setStyleProperty(_settings, "controlling", rights.canControlGame);
        _settings->setIcon(widgets::icon(QStringLiteral("settings"),
                                         rights.canControlGame ? kTabNavy : QColor(theme::AppColors::textFaint), 26));
    }
    tickClock();

    // Goals: only while the game runs and the member controls it and may log them; undo only with
    // a goal to take.
    const bool goals = part.isGameRunning() && rights.canControlGame && rights.canLogGoals;
    const QString home = part.homeShortName();
    const QString guest = part.guestShortName();
    _homeName->setText(home);
    _guestName->setText(guest);
    // A score that is not set counts as 0. The shoot-out result is added in brackets from the
    // start of a shoot-out, even at 0 to 0, and stays afterwards once either side has scored: a 2
    // to 2 game with penalties 4 to 3 shows both pairs.
    QString score = match::scoreText(game.homeScore.value_or(0), game.guestScore.value_or(0));
    if (game.isPenaltyShootout() || game.homePenaltyScore > 0 || game.guestPenaltyScore > 0) {
        score += QStringLiteral(" (%1)").arg(match::scoreText(game.homePenaltyScore, game.guestPenaltyScore));
    }
    _score->setText(score);
    // Undo is decided for each side by its own score: at 0 to 2 only the guest goal can be taken
    // back.
    _carousel->setGoalControls(goals, game.homeScore.value_or(0) >= 1, game.guestScore.value_or(0) >= 1);
    _carousel->setGoalNames(tabText("matchGoalFor").arg(home), tabText("matchGoalFor").arg(guest),
                            tabText("matchUndoGoalOf").arg(home), tabText("matchUndoGoalOf").arg(guest));

    // Units: loading, failed with a retry, or the grid.
    const bool loading = !_state.unitsLoaded() && !_state.unitsLoadFailed();
    // The units are handed over only when the state's rebuild counter has moved since the last
    // time. A change to the units that does not move the counter stays invisible here.
    if (_builtRebuilds != _state.unitsRebuilds()) {
        _builtRebuilds = _state.unitsRebuilds();
        _carousel->setGameUnits(_state.gameUnits());
    }
    _carousel->setLongPressEnabled(rights.canLogEvents);
    _carousel->setLoadState(loading, _state.unitsLoadFailed());

    // Chat and stadium tiles; an unavailable stadium tile has no action.
    const bool chatAvailable = rights.canChat && !isOfflineModeActive();
    // A home game needs only the viewing right; an away game also needs a stadium map. The tap
    // handler openGamePositionCheckins tests the same two conditions, so change both together.
    const bool stadiumAvailable = rights.canViewStadium && (!game.isAwayGame() || _state.stadiumMapAvailable());
    _carousel->setChat(chatAvailable, _state.shownUnreadCount());
    _carousel->setStadium(stadiumAvailable, stadiumAvailable);
}

// The values entered for this game come first and the unit's defaults fill the gaps, each field on
// its own. Trimming comes before the test, so a responsible of only spaces counts as missing and
// the default is shown. A missing row is left out, and the note appears only when both are
// missing.
void GameDayGameTab::showUnitInfoDialog(const GameUnit &unit) {
    const QString name = unit.unit ? unit.unit->name : unit.unitId;
    QString responsible = unit.responsible.value_or(QString()).trimmed();
    QString phone = unit.phoneNumber.value_or(QString()).trimmed();
    if (unit.unit) {
        responsible = responsible.isEmpty() ? unit.unit->defaultResponsible.value_or(QString()).trimmed() : responsible;
        phone = phone.isEmpty() ? unit.unit->phoneNumber.value_or(QString()).trimmed() : phone;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("gameday_unit_info"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0});
    if (!responsible.isEmpty()) {
        column->addWidget(new widgets::AppInfoRow(tabText("matchUnitResponsible"), responsible,
                                                  QStringLiteral("person_outline"), content));
    }
    if (!phone.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(new widgets::AppInfoRow(tabText("matchUnitPhone"), phone, QStringLiteral("radio"), content), 1);
        auto *copy = new QToolButton(content);
        copy->setObjectName(QStringLiteral("gameday_unit_copy_phone"));
        copy->setText(tabText("matchCopy"));
        copy->setToolTip(tabText("matchCopy"));
        copy->setAccessibleName(tabText("matchCopy"));
        copy->setCursor(Qt::PointingHandCursor);
        // The connection lives as long as the dialog content, which may outlast the tab. Copying
        // works without the tab; only the success message needs it, hence the guarded pointer. The
        // phone text is captured by value because the unit reference is valid only during this
        // call.
        QPointer<GameDayGameTab> self(this);
        connect(copy, &QToolButton::clicked, content, [self, phone] {
            QApplication::clipboard()->setText(phone);
            if (self) {
                widgets::CustomSnackBar::showSuccess(self, tabText("matchPhoneCopied"));
            }
        });
        row->addWidget(copy);
        column->addLayout(row);
    }
    if (responsible.isEmpty() && phone.isEmpty()) {
        auto *note = new QLabel(tabText("matchUnitNoInfo"), content);
        note->setObjectName(QStringLiteral("gameday_unit_no_info"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    widgets::InfoOptions options;
    options.icon = QStringLiteral("radio");
    options.content = content;
    options.closeLabel = tabText("matchClose");
    widgets::AppInfoDialog::open(this, name, options);
}

// Tests the conditions at the moment of the tap, since rights or map may have changed after the
// last refresh. The right comes first, so a member without it gets the no-access notice and learns
// nothing about the away stadium.
void GameDayGameTab::openGamePositionCheckins() {
    if (!_state.rights().canViewStadium) {
        widgets::UnauthorizedDialog::show(this, tabText("gamedayNoAccessToArea"));
        return;
    }
    if (_state.current().isAwayGame() && !_state.stadiumMapAvailable()) {
        widgets::CustomSnackBar::showInfo(this, tabText("matchNoAwayStadium"));
        return;
    }
    if (_openers.openStadium) {
        _openers.openStadium(_state.current());
    }
}

} // namespace quorvel
