/*
 * Builds the widgets of the game data tab over the form that GameUnifiedGameDataState holds, and
 * keeps both in step. Input goes from a widget through edit() into the form; in the other
 * direction sync() writes the form into the widgets whenever the screen state reports a change.
 * The _syncing flag and signal blockers keep that second direction from being taken for input. The
 * rights decide at construction between the editor, a read-only score and a message. The unit
 * details dialog and the away stadium tab are built here as well.
 */
#include "screens/game_unified/game_unified_game_data_tab.h"

#include "screens/game_unified/game_unified_game_data_state.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "screens/game_unified/game_unified_tab_kit.h"
#include "screens/home/club_identity_badge.h"
#include "services/planning/planning_rules.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/height_in_lines.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace wsk = workspace_kit;
using workspace_edit::GameDataForm;

namespace game_data_tab {

// Item data that marks the management entry in the competition box, where the other entries carry
// a competition id.
const QString kEditCompetitions = QStringLiteral("_edit_competitions");
// Stands for a missing date in the date field, which cannot be empty. It is shown as a hint and
// never written to the form.
const QDate kNoDate(1900, 1, 1);
// Keys under which the tiles are kept, so that a refused field finds the tile that shows its
// message.
enum TileKey { tileHomeName, tileHomeShort, tileGuestName, tileGuestShort, tileDate, tileTime, tileCompetition };

// Without a default branch a compiler can warn when a new Field has no case. The -1 matches no
// tile, and sync() then skips the message.
int tileKeyOf(GameUnifiedGameDataState::Field field) {
    switch (field) {
    case GameUnifiedGameDataState::Field::homeTeam:
        return tileHomeName;
    case GameUnifiedGameDataState::Field::homeAbbreviation:
        return tileHomeShort;
    case GameUnifiedGameDataState::Field::guestTeam:
        return tileGuestName;
    case GameUnifiedGameDataState::Field::guestAbbreviation:
        return tileGuestShort;
    case GameUnifiedGameDataState::Field::date:
        return tileDate;
    case GameUnifiedGameDataState::Field::gameTime:
        return tileTime;
    case GameUnifiedGameDataState::Field::competition:
        return tileCompetition;
    }
    return -1;
}

// The circle is 12 pixels wide inside a 14 pixel pixmap, which leaves a margin of one pixel for
// its smoothed outline.
QIcon categoryDot(const QColor &color) {
    QPixmap dot(14, 14);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(theme::AppColors::textFaint));
    painter.setBrush(color);
    painter.drawEllipse(1, 1, 12, 12);
    return QIcon(dot);
}

// Whatever is neither red nor yellow gets the green text. The choice of no category does not come
// through here; it has its own entry in the security box.
const char *categoryKey(const GameSecurityCategory &category) {
    if (category == GameSecurityCategory::red) {
        return "workspaceSecurityRed";
    }
    return category == GameSecurityCategory::yellow ? "workspaceSecurityYellow" : "workspaceSecurityGreen";
}

// setText() moves the cursor to the end, so a field that already shows the text is left alone.
// Without that test a sync during typing would throw the cursor out of the middle of a word.
void setTextKeepingCursor(QLineEdit *field, const QString &text) {
    if (field && field->text() != text) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
}

} // namespace game_data_tab

using namespace game_data_tab;

GameUnifiedGameDataTab::GameUnifiedGameDataTab(GameUnifiedScreenState &state, bool compact, Actions actions,
                                               QWidget *parent)
    : QWidget(parent), _state(state), _part(state.gameData()), _compact(compact), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("game-unified-game-data"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 14);
    const GameUnifiedRights &rights = state.rights();
    // The choice is made once. Only the editor follows later changes of the screen state; the
    // read-only score and the message stay as built.
    if (rights.canEditGameData) {
        buildEditor(column);
        connect(&state, &GameUnifiedScreenState::changed, this, &GameUnifiedGameDataTab::sync);
        sync();
    } else if (rights.canViewGameData) {
        buildReadOnly(column);
    } else {
        column->addWidget(
            wsk::centredMessage(wsk::tx("wsEditNoPermission"), QStringLiteral("game_data_no_permission"), this));
    }
}

// Listens to textEdited, which Qt sends for typing but not for setText(). Code that sets a text
// for the member therefore has to emit the signal or write the form itself, as the suggestion
// handling does.
QLineEdit *GameUnifiedGameDataTab::textField(const QString &name, const QString &value,
                                             std::function<void(const QString &)> store) {
    auto *field = new QLineEdit(value);
    field->setObjectName(name);
    connect(field, &QLineEdit::textEdited, this, [this, store](const QString &text) {
        if (!_syncing) {
            store(text);
        }
    });
    return field;
}

// Offers a list chosen by options instead of the completer's own matching: each edit refills the
// model and the popup shows it unfiltered. The model and the completer are children of the field
// and go with it.
void GameUnifiedGameDataTab::attachSuggestions(QLineEdit *field, std::function<QStringList(const QString &)> options,
                                               std::function<void(const QString &)> picked) {
    auto *model = new QStringListModel(field);
    auto *completer = new QCompleter(model, field);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // As short as the game editor's list, so that it leaves most of the fields below in view.
    completer->setMaxVisibleItems(6);
    // setWidget() only ties the popup to the field. With QLineEdit::setCompleter() the field would
    // drive the completion itself, beside the handler below.
    completer->setWidget(field);
    connect(field, &QLineEdit::textEdited, completer, [field, model, completer, options](const QString &text) {
        // The text itself is no suggestion; a field holding a pick shows no list over the next one.
        QStringList found = options(text);
        found.removeAll(text);
        model->setStringList(found);
        // The list opens only for a focused field with something to offer. The property is set
        // while a pick is being written, so the edit that the pick emits does not open the list
        // again.
        if (!found.isEmpty() && field->hasFocus() && !field->property("pickingSuggestion").toBool()) {
            completer->complete();
        } else {
            completer->popup()->hide();
        }
    });
    connect(completer, qOverload<const QString &>(&QCompleter::activated), field,
            [field, completer, picked](const QString &text) {
                field->setProperty("pickingSuggestion", true);
                field->setText(text);
                // setText() sends no textEdited, so it is emitted by hand; that is how the pick
                // reaches the form. It has to happen while the property is still set.
                emit field->textEdited(text);
                field->setProperty("pickingSuggestion", false);
                completer->popup()->hide();
                // Runs after the form holds the picked text, so a follow-up such as filling in the
                // abbreviation builds on the new name.
                if (picked) {
                    picked(text);
                }
            });
}

void GameUnifiedGameDataTab::buildEditor(QVBoxLayout *column) {
    column->addWidget(buildInfoCard());
    column->addWidget(wsk::responsivePair(_compact, buildTeamCard(true), buildTeamCard(false), this));
    column->addWidget(wsk::responsivePair(_compact, buildScoreCard(), buildOfficialsCard(), this));
    column->addWidget(buildCommentCard());
    // The units arrive after the form: their card follows the loaded list on every change.
    _unitsHolder = new QWidget(this);
    _unitsHolder->setObjectName(QStringLiteral("game_data_units_holder"));
    // The layout must exist before refreshUnitsCard() runs, which takes it from the holder.
    widgets::newLayout<QVBoxLayout>(_unitsHolder, {0, 0, 0, 0});
    column->addWidget(_unitsHolder);
    refreshUnitsCard();
    _saveBar = new QWidget(this);
    _saveBar->setObjectName(QStringLiteral("game_data_save_bar"));
    auto *bar = widgets::newLayout<QHBoxLayout>(_saveBar, {0, 4, 0, 0});
    // Created after the other fields; sync() takes a null _save to mean that there is no editor to
    // fill.
    _save =
        new QPushButton(widgets::icon(QStringLiteral("cloud_done"), Qt::white, 18), wsk::tx("wsEditSave"), _saveBar);
    _save->setObjectName(QStringLiteral("game_data_save"));
    _save->setMinimumHeight(44);
    _save->setCursor(Qt::PointingHandCursor);
    // The click does not wait for the save. save() reports its result through snacks, and sync()
    // disables the button while the screen state is saving.
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_part.save(), QStringLiteral("GameUnified"), QStringLiteral("game data save")); });
    bar->addWidget(_save);
    column->addWidget(_saveBar);
}

QWidget *GameUnifiedGameDataTab::buildInfoCard() {
    auto *card = new wsk::Card(QStringLiteral("game_data_info_card"), wsk::tx("wsEditGameData"),
                               QStringLiteral("calendar_today"));
    const GameDataForm &form = _part.form();
    GameUnifiedGameDataState *part = &_part;

    _date = new QDateEdit;
    _date->setObjectName(QStringLiteral("game_data_date"));
    _date->setCalendarPopup(true);
    _date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // A game without a date shows the hint, not a day it never had.
    _date->setMinimumDate(kNoDate);
    _date->setSpecialValueText(wsk::tx("wsEditDateHint"));
    _date->setDate(form.selectedDate.value_or(kNoDate));
    // dateChanged also fires when sync() sets the date, hence the _syncing test. kNoDate is left
    // out so that the hint is never stored as a day.
    connect(_date, &QDateEdit::dateChanged, this, [this, part](const QDate &day) {
        if (!_syncing && day != kNoDate) {
            part->edit([&](GameDataForm &f) {
                // Both values change together, because the check before a save reads the text only
                // when a day is selected. The 5th of March 2031 gives that day and "05.03.2031".
                f.selectedDate = day;
                f.gameDate = day.toString(QStringLiteral("dd.MM.yyyy"));
            });
        }
    });
    auto *dateTile = new wsk::FieldTile(QStringLiteral("game_data_date_tile"), wsk::tx("wsEditDate"), _date);
    _tiles.insert(tileDate, dateTile);

    _time = textField(QStringLiteral("game_data_time"), form.gameTime,
                      [part](const QString &t) { part->edit([&](GameDataForm &f) { f.gameTime = t; }); });
    _time->setPlaceholderText(wsk::tx("wsEditKickoffHint"));
    auto *timeTile = new wsk::FieldTile(QStringLiteral("game_data_time_tile"), wsk::tx("wsEditKickoff"), _time);
    _tiles.insert(tileTime, timeTile);

    auto *competitionBox = new QWidget;
    auto *competitionColumn = widgets::newLayout<QVBoxLayout>(competitionBox, {0, 0, 0, 0});
    _competition = new QComboBox(competitionBox);
    _competition->setObjectName(QStringLiteral("game_data_competition"));
    // Shares the tile with the box; sync() shows one of the two, depending on whether the
    // competitions are still loading.
    _competitionLoading =
        wsk::label(QStringLiteral("…"), QStringLiteral("game_data_competition_loading"), competitionBox);
    competitionColumn->addWidget(_competition);
    competitionColumn->addWidget(_competitionLoading);
    // activated fires only for a choice by the member, not for setCurrentIndex(), so this handler
    // needs no _syncing test. The same holds for the two boxes below.
    connect(_competition, qOverload<int>(&QComboBox::activated), this, [this, part](int index) {
        const QString value = _competition->itemData(index).toString();
        // The click has already selected the management entry, so sync() first turns the box back
        // to the form's competition. Only then does the callback run, if there is one.
        if (value == kEditCompetitions) {
            // The management entry is never the game's competition.
            sync();
            if (_actions.editCompetitions) {
                _actions.editCompetitions();
            }
            return;
        }
        // An entry with an empty id is stored as no competition, not as an empty id.
        part->edit(
            [&](GameDataForm &f) { f.competitionId = value.isEmpty() ? std::nullopt : std::optional<QString>(value); });
    });
    auto *competitionTile =
        new wsk::FieldTile(QStringLiteral("game_data_competition_tile"), wsk::tx("wsEditCompetition"), competitionBox);
    _competition->setAccessibleName(wsk::tx("wsEditCompetition"));
    _tiles.insert(tileCompetition, competitionTile);

    _side = new QComboBox;
    _side->setObjectName(QStringLiteral("game_data_side"));
    // The item data are the values that ownTeamSide takes; the visible texts are only labels and
    // can change with the language.
    _side->addItem(wsk::tx("wsEditHomeClub"), QStringLiteral("home"));
    _side->addItem(wsk::tx("wsEditGuestClub"), QStringLiteral("away"));
    connect(_side, qOverload<int>(&QComboBox::activated), this, [this, part](int index) {
        const QString side = _side->itemData(index).toString();
        part->edit([&](GameDataForm &f) { f.ownTeamSide = side; });
    });
    auto *sideTile = new wsk::FieldTile(QStringLiteral("game_data_side_tile"), wsk::tx("wsEditOwnSide"), _side);

    _security = new QComboBox;
    _security->setObjectName(QStringLiteral("game_data_security"));
    // The 0 is what sync() looks up for a form without a category, so the two places must agree.
    _security->addItem(categoryDot(Qt::white), wsk::tx("workspaceSecurityNone"), 0);
    for (const GameSecurityCategory &category : GameSecurityCategory::displayValues()) {
        _security->addItem(categoryDot(QColor::fromRgba(category.color())), wsk::tx(categoryKey(category)),
                           category.displayValue());
    }
    connect(_security, qOverload<int>(&QComboBox::activated), this, [this, part](int index) {
        const int value = _security->itemData(index).toInt();
        part->edit([&](GameDataForm &f) { f.securityCategory = GameSecurityCategory::fromDisplayValue(value); });
    });
    auto *securityTile =
        new wsk::FieldTile(QStringLiteral("game_data_security_tile"), wsk::tx("wsEditSecurity"), _security);

    _location = textField(QStringLiteral("game_data_location"), form.location,
                          [part](const QString &t) { part->edit([&](GameDataForm &f) { f.location = t; }); });
    // The list is read through the part at each edit and not captured here, so suggestions that
    // finish loading after the tab was built are offered too.
    attachSuggestions(_location, [part](const QString &typed) {
        return planning::fieldOptions(part->suggestions().locations, typed);
    });
    auto *locationTile =
        new wsk::FieldTile(QStringLiteral("game_data_location_tile"), wsk::tx("wsEditLocation"), _location);

    _total = textField(QStringLiteral("game_data_total"), form.totalSpectators,
                       [part](const QString &t) { part->edit([&](GameDataForm &f) { f.totalSpectators = t; }); });
    auto *totalTile =
        new wsk::FieldTile(QStringLiteral("game_data_total_tile"), wsk::tx("wsEditTotalSpectators"), _total);
    _guests = textField(QStringLiteral("game_data_guests"), form.guestSpectators,
                        [part](const QString &t) { part->edit([&](GameDataForm &f) { f.guestSpectators = t; }); });
    auto *guestsTile =
        new wsk::FieldTile(QStringLiteral("game_data_guests_tile"), wsk::tx("wsEditGuestSpectators"), _guests);

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // In the compact layout the first six tiles take rows 0 to 5 across both columns, and row is
    // then 6 for the two spectator counts side by side. The security tile comes before the side
    // tile here, while the wide grid puts the side next to the competition.
    if (_compact) {
        int row = 0;
        for (QWidget *tile : {static_cast<QWidget *>(dateTile), static_cast<QWidget *>(timeTile),
                              static_cast<QWidget *>(competitionTile), static_cast<QWidget *>(securityTile),
                              static_cast<QWidget *>(sideTile), static_cast<QWidget *>(locationTile)}) {
            grid->addWidget(tile, row++, 0, 1, 2);
        }
        grid->addWidget(totalTile, row, 0);
        grid->addWidget(guestsTile, row, 1);
    } else {
        grid->addWidget(dateTile, 0, 0);
        grid->addWidget(timeTile, 0, 1);
        grid->addWidget(competitionTile, 1, 0);
        grid->addWidget(sideTile, 1, 1);
        grid->addWidget(securityTile, 2, 0);
        grid->addWidget(locationTile, 2, 1);
        grid->addWidget(totalTile, 3, 0);
        grid->addWidget(guestsTile, 3, 1);
    }
    card->column()->addLayout(grid);
    return card;
}

// One builder for both teams: home selects the form members, the labels, the tile keys and the
// pointers that sync() uses. The object names say "guest" where ownTeamSide says "away", so the
// two words must not be mixed up.
QWidget *GameUnifiedGameDataTab::buildTeamCard(bool home) {
    const QColor accent = QColor(home ? theme::AppColors::teamHomeText : theme::AppColors::dangerStrong);
    const QString side = home ? QStringLiteral("home") : QStringLiteral("guest");
    auto *card = new wsk::Card(QStringLiteral("game_data_%1_card").arg(side),
                               wsk::tx(home ? "wsEditHomeTeam" : "wsEditAwayTeam"),
                               home ? QStringLiteral("shield") : QStringLiteral("sync_alt"), accent);
    const GameDataForm &form = _part.form();
    GameUnifiedGameDataState *part = &_part;
    QLineEdit *name = textField(QStringLiteral("game_data_%1_name").arg(side), home ? form.homeTeam : form.guestTeam,
                                [part, home](const QString &t) {
                                    // The conditional yields a reference to the chosen member, so
                                    // the assignment writes straight into the form.
                                    part->edit([&](GameDataForm &f) { (home ? f.homeTeam : f.guestTeam) = t; });
                                });
    name->setAccessibleName(wsk::tx(home ? "wsEditHomeName" : "wsEditGuestName"));
    auto *nameTile =
        new wsk::FieldTile(QStringLiteral("game_data_%1_name_tile").arg(side), wsk::tx("wsEditName"), name);
    _tiles.insert(home ? tileHomeName : tileGuestName, nameTile);
    card->column()->addWidget(nameTile);

    auto *shortBox = new QWidget;
    auto *shortRow = widgets::newLayout<QHBoxLayout>(shortBox, {0, 0, 0, 0});
    QLineEdit *abbreviation =
        textField(QStringLiteral("game_data_%1_short").arg(side), home ? form.homeAbbreviation : form.guestAbbreviation,
                  [part, home](const QString &t) {
                      part->edit([&](GameDataForm &f) { (home ? f.homeAbbreviation : f.guestAbbreviation) = t; });
                  });
    // The same limit as in the "/4" counter beside the field and in the cut made when a suggestion
    // is picked; the three have to change together.
    abbreviation->setMaxLength(4);
    abbreviation->setPlaceholderText(wsk::tx("wsEditAbbreviationHint") +
                                     (home ? QStringLiteral("SVTB") : QStringLiteral("LOK")));
    abbreviation->setParent(shortBox);
    shortRow->addWidget(abbreviation, 1);
    auto *count = wsk::label(QString(), QStringLiteral("game_data_%1_short_count").arg(side), shortBox);
    count->setWordWrap(false);
    shortRow->addWidget(count);
    abbreviation->setAccessibleName(wsk::tx("wsEditAbbreviation"));
    auto *shortTile = new wsk::FieldTile(QStringLiteral("game_data_%1_short_tile").arg(side),
                                         wsk::tx("wsEditAbbreviation"), shortBox);
    // The tile is given the box around the field and its counter, so the label is tied to the line
    // edit by hand. It is found by the tile's object name with "_label" added, so a change of that
    // naming breaks the lookup.
    qobject_cast<QLabel *>(shortTile->findChild<QLabel *>(shortTile->objectName() + QStringLiteral("_label")))
        ->setBuddy(abbreviation);
    _tiles.insert(home ? tileHomeShort : tileGuestShort, shortTile);
    card->column()->addWidget(shortTile);

    // Picking a team also fills in its abbreviation if one is known; otherwise the abbreviation
    // typed so far stays.
    attachSuggestions(
        name, [part](const QString &typed) { return workspace_edit::teamNameCandidates(part->teamNames(), typed); },
        [part, abbreviation, home](const QString &picked) {
            const QString known = part->abbreviationFor(picked);
            if (!known.isEmpty()) {
                // setText() does not reach the form, so the same cut text is written there too. A
                // known "ABCDE" gives "ABCD" in both.
                abbreviation->setText(known.left(4));
                part->edit([&](GameDataForm &f) { (home ? f.homeAbbreviation : f.guestAbbreviation) = known.left(4); });
            }
        });
    // sync() reaches the fields through these members, so each side has to fill its own three.
    if (home) {
        _homeTeam = name;
        _homeShort = abbreviation;
        _homeShortCount = count;
    } else {
        _guestTeam = name;
        _guestShort = abbreviation;
        _guestShortCount = count;
    }
    return card;
}

QWidget *GameUnifiedGameDataTab::buildScoreCard() {
    auto *card =
        new wsk::Card(QStringLiteral("game_data_score_card"), wsk::tx("wsEditScore"), QStringLiteral("emoji_events"));
    const GameDataForm &form = _part.form();
    GameUnifiedGameDataState *part = &_part;
    // The form holds the goals as text, so an empty field stays different from a typed 0.
    _homeScore = textField(QStringLiteral("game_data_home_score"), form.homeScore,
                           [part](const QString &t) { part->edit([&](GameDataForm &f) { f.homeScore = t; }); });
    _guestScore = textField(QStringLiteral("game_data_guest_score"), form.guestScore,
                            [part](const QString &t) { part->edit([&](GameDataForm &f) { f.guestScore = t; }); });
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    for (QLineEdit *goals : {_homeScore, _guestScore}) {
        goals->setAlignment(Qt::AlignCenter);
    }
    row->addWidget(
        new wsk::FieldTile(QStringLiteral("game_data_home_score_tile"), wsk::tx("wsEditHomeGoals"), _homeScore), 1);
    row->addWidget(wsk::label(QStringLiteral(":"), QStringLiteral("game_data_score_colon"), card));
    row->addWidget(
        new wsk::FieldTile(QStringLiteral("game_data_guest_score_tile"), wsk::tx("wsEditAwayGoals"), _guestScore), 1);
    card->column()->addLayout(row);
    return card;
}

QWidget *GameUnifiedGameDataTab::buildOfficialsCard() {
    auto *card = new wsk::Card(QStringLiteral("game_data_officials_card"), wsk::tx("wsEditOfficials"),
                               QStringLiteral("person_outline"));
    const GameDataForm &form = _part.form();
    GameUnifiedGameDataState *part = &_part;
    // One row of the table that builds the officials' fields. The two member pointers name the
    // form text and the suggestion list, and field is the address of the tab's own pointer, which
    // the loop fills for sync().
    struct Official {
        QLineEdit **field;
        const char *name;
        const char *labelKey;
        QString GameDataForm::*member;
        QStringList planning::EditorSuggestions::*list;
    };
    // Both assistants draw on the same suggestion list but store into separate form members.
    const Official officials[] = {
        {&_referee, "referee", "wsEditReferee", &GameDataForm::referee, &planning::EditorSuggestions::referees},
        {&_assistant1, "assistant1", "wsEditAssistant1", &GameDataForm::assistant1,
         &planning::EditorSuggestions::assistants},
        {&_assistant2, "assistant2", "wsEditAssistant2", &GameDataForm::assistant2,
         &planning::EditorSuggestions::assistants},
        {&_fourth, "fourth", "wsEditFourthOfficial", &GameDataForm::fourthOfficial,
         &planning::EditorSuggestions::fourthOfficials},
    };
    for (const Official &official : officials) {
        // Copied into locals because the handlers capture them by value; the table itself is gone
        // once this method returns.
        const auto member = official.member;
        const auto list = official.list;
        QLineEdit *field =
            textField(QStringLiteral("game_data_%1").arg(QLatin1String(official.name)), form.*member,
                      [part, member](const QString &t) { part->edit([&](GameDataForm &f) { f.*member = t; }); });
        attachSuggestions(field, [part, list](const QString &typed) {
            return planning::fieldOptions(part->suggestions().*list, typed);
        });
        *official.field = field;
        card->column()->addWidget(new wsk::FieldTile(
            QStringLiteral("game_data_%1_tile").arg(QLatin1String(official.name)), wsk::tx(official.labelKey), field));
    }
    return card;
}

QWidget *GameUnifiedGameDataTab::buildCommentCard() {
    auto *card = new wsk::Card(QStringLiteral("game_data_comment_card"), wsk::tx("wsEditComment"),
                               QStringLiteral("description"));
    _comment = new QPlainTextEdit(_part.form().comment);
    _comment->setObjectName(QStringLiteral("game_data_comment"));
    _comment->setPlaceholderText(wsk::tx("wsEditCommentHint"));
    // Tab moves on to the next field instead of putting a tab character into the comment.
    _comment->setTabChangesFocus(true);
    widgets::setHeightInLines(_comment, 3, 6, 16);
    GameUnifiedGameDataState *part = &_part;
    // QPlainTextEdit has no signal for typing alone. textChanged also fires when sync() sets the
    // text, so the _syncing test is what keeps that from counting as an edit.
    connect(_comment, &QPlainTextEdit::textChanged, this, [this, part] {
        if (!_syncing) {
            const QString text = _comment->toPlainText();
            part->edit([&](GameDataForm &f) { f.comment = text; });
        }
    });
    card->column()->addWidget(
        new wsk::FieldTile(QStringLiteral("game_data_comment_tile"), wsk::tx("wsEditComment"), _comment));
    return card;
}

// Runs with every sync() and rebuilds the card only when something it depends on has changed. For
// that it joins the id, name, responsible person and phone number of the listed units into one key
// and compares it with the key of the card last built.
void GameUnifiedGameDataTab::refreshUnitsCard() {
    QList<GameUnit> withUnit;
    QStringList key;
    for (const GameUnit &unit : _state.gameUnits()) {
        // Entries without their unit are left out; the rows below read the unit's name without
        // testing again.
        if (unit.unit) {
            withUnit << unit;
            key << unit.id << unit.unit->name << unit.responsible.value_or(QString())
                << unit.phoneNumber.value_or(QString());
        }
    }
    // The separator is a control character that is not expected in typed text. Without it "ab" and
    // "c" would give the same key as "a" and "bc".
    const QString builtKey = key.join(QChar(0x1F));
    if (!_unitsHolder || builtKey == _builtUnitsKey) {
        return;
    }
    _builtUnitsKey = builtKey;
    QLayout *holder = _unitsHolder->layout();
    // takeAt() hands over the layout item, and deleting that does not delete the widget it holds,
    // so both are deleted.
    while (QLayoutItem *item = holder->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The empty holder is hidden so that it takes no space in the column.
    _unitsHolder->setVisible(!withUnit.isEmpty());
    if (withUnit.isEmpty()) {
        return;
    }
    auto *card = new wsk::Card(QStringLiteral("game_data_units_card"), wsk::tx("wsEditActiveUnits"),
                               QStringLiteral("radio"), wsk::kNavy, _unitsHolder);
    bool first = true;
    for (const GameUnit &unit : withUnit) {
        // A divider goes before each unit but the first, so none hangs below the last row.
        if (!first) {
            auto *divider = new QFrame(card);
            divider->setFrameShape(QFrame::HLine);
            divider->setObjectName(QStringLiteral("game_data_units_divider"));
            card->column()->addWidget(divider);
        }
        first = false;
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(widgets::iconPixmap(QStringLiteral("radio"), QColor(theme::AppColors::success), 20));
        row->addWidget(icon);
        auto *name = wsk::label(unit.unit->name, QStringLiteral("game_data_unit_%1").arg(unit.unitId), card);
        name->setWordWrap(false);
        theme::AppTheme::setRole(name, "workspaceUnitName");
        row->addWidget(name, 1);
        // Blanks alone count as no contact. The dialog trims the same two values, so the button
        // appears only when the dialog has something to show.
        const bool hasContact = !unit.responsible.value_or(QString()).trimmed().isEmpty() ||
                                !unit.phoneNumber.value_or(QString()).trimmed().isEmpty();
        if (hasContact) {
            auto *info = new QToolButton(card);
            info->setObjectName(QStringLiteral("game_data_unit_info_%1").arg(unit.unitId));
            info->setIcon(widgets::icon(QStringLiteral("info_outline"), wsk::kNavy, 20));
            info->setToolTip(wsk::tx("wsUnitInfoButton"));
            info->setAccessibleName(wsk::tx("wsUnitInfoButton") + QStringLiteral(": ") + unit.unit->name);
            info->setCursor(Qt::PointingHandCursor);
            info->setAutoRaise(true);
            // The handler holds its own copy of the unit, because the loop's list is gone when the
            // button is clicked.
            connect(info, &QToolButton::clicked, this, [this, unit] { showGameUnitInfoDialog(this, _state, unit); });
            row->addWidget(info);
        }
        card->column()->addLayout(row);
    }
    holder->addWidget(card);
}

// Shows who is responsible for a unit and the phone number, each only if it holds more than
// blanks. The number can be copied with a button.
widgets::DialogOverlay *showGameUnitInfoDialog(QWidget *host, GameUnifiedScreenState &state, const GameUnit &unit) {
    const QString responsible = unit.responsible.value_or(QString()).trimmed();
    const QString phone = unit.phoneNumber.value_or(QString()).trimmed();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("game_unit_info"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0});
    if (!responsible.isEmpty()) {
        column->addWidget(new widgets::AppInfoRow(wsk::tx("wsUnitInfoResponsible"), responsible,
                                                  QStringLiteral("person_outline"), content));
    }
    if (!phone.isEmpty()) {
        auto *row = new QHBoxLayout;
        auto *line = new widgets::AppInfoRow(wsk::tx("wsUnitInfoPhone"), phone, QStringLiteral("phone"), content);
        row->addWidget(line, 1);
        auto *copy = new QToolButton(content);
        copy->setObjectName(QStringLiteral("game_unit_info_copy_phone"));
        copy->setIcon(widgets::icon(QStringLiteral("content_copy"), wsk::kNavy, 18));
        copy->setToolTip(wsk::tx("wsUnitInfoCopy"));
        copy->setAccessibleName(wsk::tx("wsUnitInfoCopy"));
        copy->setCursor(Qt::PointingHandCursor);
        copy->setAutoRaise(true);
        // The screen state can be gone while the dialog is still open. The number is then still
        // copied, and only the snack is left out.
        QPointer<GameUnifiedScreenState> alive(&state);
        QObject::connect(copy, &QToolButton::clicked, content, [alive, phone] {
            QGuiApplication::clipboard()->setText(phone);
            if (alive && !alive->isClosed()) {
                emit alive->snack(GameUnifiedScreenState::SnackKind::success, wsk::tx("wsUnitInfoPhoneCopied"));
            }
        });
        row->addWidget(copy, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
    // Without either value the dialog holds its title and close button alone.
    content->setVisible(!responsible.isEmpty() || !phone.isEmpty());
    widgets::InfoOptions options;
    options.icon = QStringLiteral("info_outline");
    options.content = content;
    options.closeLabel = wsk::tx("wsUnitInfoClose");
    // A unit entry without its unit opens with an empty title.
    return widgets::AppInfoDialog::open(host, unit.unit ? unit.unit->name : QString(), options);
}

// Shows the score to members who may view but not edit. It reads the current game once and adds
// nothing when neither side has goals.
void GameUnifiedGameDataTab::buildReadOnly(QVBoxLayout *column) {
    const Game &game = _state.current();
    if (!game.homeScore && !game.guestScore) {
        return;
    }
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("game_data_score_view"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {18, 16, 18, 16});
    // Builds one side of the score. A missing goal count is shown as 0, so 2 goals against no
    // entry reads 2 : 0.
    const auto side = [card](const QString &name, const std::optional<QString> &shortName, QColor accent,
                             std::optional<qint64> goals, const QString &key) {
        auto *box = new QWidget(card);
        auto *lines = new QVBoxLayout(box);
        // A missing or blank abbreviation falls back to the full name; " LOK " is shown as "LOK".
        const QString shown = shortName && !shortName->trimmed().isEmpty() ? shortName->trimmed() : name;
        lines->addWidget(new home::ClubIdentityBadge(name, shown, 54, accent, std::nullopt, box), 0, Qt::AlignHCenter);
        auto *caption = wsk::label(shown, key + QStringLiteral("_name"), box);
        caption->setAlignment(Qt::AlignCenter);
        lines->addWidget(caption);
        auto *digits = wsk::label(QString::number(goals.value_or(0)), key + QStringLiteral("_goals"), box);
        digits->setAlignment(Qt::AlignCenter);
        lines->addWidget(digits);
        return box;
    };
    row->addWidget(side(game.homeTeam, game.homeAbbreviation, QColor(theme::AppColors::focusRing), game.homeScore,
                        QStringLiteral("game_data_score_home")),
                   1);
    row->addWidget(wsk::label(QStringLiteral(":"), QStringLiteral("game_data_score_view_colon"), card));
    row->addWidget(side(game.guestTeam, game.guestAbbreviation, QColor(theme::AppColors::teamGuest), game.guestScore,
                        QStringLiteral("game_data_score_guest")),
                   1);
    column->addWidget(card);
}

// Clearing and filling move the current index, so the signals are blocked meanwhile. The selection
// is lost, and sync() sets it again afterwards.
void GameUnifiedGameDataTab::fillCompetitions() {
    const QSignalBlocker block(_competition);
    _competition->clear();
    for (const Competition &entry : _state.competitions()) {
        _competition->addItem(entry.name, entry.id);
    }
    // The management entry comes last and exists only with the right to edit competitions. It
    // counts as one entry when sync() compares the sizes.
    if (_state.rights().canEditCompetition) {
        _competition->addItem(wsk::tx("wsEditEditCompetitions"), kEditCompetitions);
    }
}

// Brings the widgets to the state of the form and the screen. Fields that already show the right
// value are not written, which keeps the cursor in place while the member types.
void GameUnifiedGameDataTab::sync() {
    if (!_save) {
        return;
    }
    // Needed above all for the date and the comment, whose signals also fire when code changes
    // them. It must be reset before every return, or later input would be ignored.
    _syncing = true;
    const GameDataForm &form = _part.form();
    setTextKeepingCursor(_homeTeam, form.homeTeam);
    setTextKeepingCursor(_homeShort, form.homeAbbreviation);
    setTextKeepingCursor(_guestTeam, form.guestTeam);
    setTextKeepingCursor(_guestShort, form.guestAbbreviation);
    setTextKeepingCursor(_time, form.gameTime);
    setTextKeepingCursor(_location, form.location);
    setTextKeepingCursor(_total, form.totalSpectators);
    setTextKeepingCursor(_guests, form.guestSpectators);
    setTextKeepingCursor(_homeScore, form.homeScore);
    setTextKeepingCursor(_guestScore, form.guestScore);
    setTextKeepingCursor(_referee, form.referee);
    setTextKeepingCursor(_assistant1, form.assistant1);
    setTextKeepingCursor(_assistant2, form.assistant2);
    setTextKeepingCursor(_fourth, form.fourthOfficial);
    // setPlainText() resets the cursor and the undo history, so it runs only for a different text.
    if (_comment->toPlainText() != form.comment) {
        _comment->setPlainText(form.comment);
    }
    if (_date->date() != form.selectedDate.value_or(kNoDate)) {
        _date->setDate(form.selectedDate.value_or(kNoDate));
    }
    _homeShortCount->setText(QStringLiteral("%1/4").arg(form.homeAbbreviation.size()));
    _guestShortCount->setText(QStringLiteral("%1/4").arg(form.guestAbbreviation.size()));
    // Three competitions with the right to edit them make 4 entries, the management entry
    // included.
    const int wantedCount = int(_state.competitions().size()) + (_state.rights().canEditCompetition ? 1 : 0);
    if (_competition->count() != wantedCount) {
        fillCompetitions();
    }
    _competition->setVisible(!_state.competitionsLoading());
    _competitionLoading->setVisible(_state.competitionsLoading());
    // Has to follow the refill above. An id that is not in the list gives -1, which leaves the box
    // without a selection instead of showing a wrong competition.
    _competition->setCurrentIndex(_competition->findData(form.competitionId.value_or(QString())));
    // findData() returns -1 for an unknown value, and the maximum turns that into 0: the home club
    // here, no category in the security box below.
    _side->setCurrentIndex(std::max(0, _side->findData(form.ownTeamSide)));
    _security->setCurrentIndex(
        std::max(0, _security->findData(form.securityCategory ? form.securityCategory->displayValue() : 0)));
    // Messages are cleared first and then set from the last save attempt, so a field that passed
    // the newer check loses its old message.
    for (auto tile = _tiles.begin(); tile != _tiles.end(); ++tile) {
        tile.value()->setError(QString());
    }
    const QMap<GameUnifiedGameDataState::Field, QString> &errors = _part.fieldErrors();
    for (auto error = errors.begin(); error != errors.end(); ++error) {
        if (wsk::FieldTile *tile = _tiles.value(tileKeyOf(error.key()))) {
            // The error is a catalogue key and not a text; it is translated here. The temporary
            // byte array lives until the call has ended, so the pointer stays valid for it.
            tile->setError(wsk::tx(error.value().toLatin1().constData()));
        }
    }
    // The bar is there only while something is unsaved. During a save it can stay visible, but its
    // button is disabled against a second click.
    _saveBar->setVisible(_part.hasChanges());
    _save->setEnabled(!_state.isSaving());
    refreshUnitsCard();
    _syncing = false;
}

// Picks what the away stadium tab shows: a message for a home game, a message without the rights,
// or the editor that the caller's function builds.
QWidget *buildWorkspaceAwayStadiumTab(GameUnifiedScreenState &state, std::function<QWidget *(QWidget *)> makeEditor,
                                      QWidget *parent) {
    const GameUnifiedRights &rights = state.rights();
    // Tested before the rights, so a home game gets its own message whoever looks at it. Any value
    // other than "away" counts as a home game.
    if (state.current().ownTeamSide != QStringLiteral("away")) {
        return wsk::centredMessage(wsk::tx("wsAwayHomeGame"), QStringLiteral("away_stadium_home_game"), parent);
    }
    // One of the four rights is enough to see the tab.
    if (!rights.canViewGameData && !rights.canEditGameData && !rights.canManageSettings && !rights.canEditAwayStadium) {
        return wsk::centredMessage(wsk::tx("wsAwayNoPermission"), QStringLiteral("away_stadium_no_permission"), parent);
    }
    // The function can be unset or return null. An empty widget then takes the editor's place, so
    // the minimum height below is always set on a real widget.
    QWidget *editor = makeEditor ? makeEditor(parent) : nullptr;
    if (!editor) {
        editor = new QWidget(parent);
    }
    editor->setMinimumHeight(480);
    return editor;
}

} // namespace quorvel
