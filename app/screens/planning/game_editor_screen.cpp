/*
 * Runs the form for a new game: it builds the cards, keeps the choices that are not plain text,
 * checks the entries and hands them to GameEditorState as one GameEditorInput. Text fields are
 * registered by key in _fields, with their error labels in _errors, and the other methods reach
 * them through field() and setError(). The state loads competitions, layouts and suggestions and
 * answers by signals, on which the screen rebuilds the part concerned. Choosing a competition, a
 * side or two legs runs through refreshReturnLegDefaults(), which proposes the second leg's
 * values. save() validates first and then passes on input().
 */
#include "screens/planning/game_editor_screen.h"

#include "screens/core/navigation.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/completer_clicks.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/question_options.h"
#include "widgets/styled_box.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

namespace {

// These two stand as item data beside real ids in the pickers, for entries that open another
// screen. Code that reads a picker's data has to test for them before it treats the value as an
// id.
const QString kEditCompetitions = QStringLiteral("_edit_competitions");
const QString kManageLayouts = QStringLiteral("__manage__");
constexpr int kNarrowWidth = 720;

// Pickers store "nothing chosen" as an empty string, while the members and the state use an empty
// optional. This is the step between the two.
std::optional<QString> noneWhenEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The switch has no default, so a compiler can warn when a level is added without a label. The
// return after it covers a value outside the enum.
QString categoryLabel(const GameSecurityCategory &category) {
    switch (category.level()) {
    case GameSecurityCategory::Level::red:
        return text("planningCategoryRed");
    case GameSecurityCategory::Level::yellow:
        return text("planningCategoryYellow");
    case GameSecurityCategory::Level::green:
        return text("planningCategoryGreen");
    }
    return {};
}

QComboBox *picker(const QString &objectName, const QString &accessibleName, QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    combo->setAccessibleName(accessibleName);
    combo->setMinimumHeight(38);
    combo->setProperty("planningPicker", true);
    return combo;
}

// Both legs' layout pickers: "no template" first, then the layouts, with chosen selected (or
// "no template" when it is no longer there).
void fillLayoutPicker(QComboBox *picker, const std::vector<RadioPartnerLayout> &layouts,
                      const std::optional<QString> &chosen, bool withManageEntry = false) {
    // Refilling changes the current index several times. The screen listens to activated(), which
    // Qt sends for a user's choice and not for changes made in code, so no choice is overwritten
    // here.
    picker->clear();
    picker->addItem(text("planningEditorNoTemplate"), QString());
    for (const RadioPartnerLayout &layout : layouts) {
        picker->addItem(layout.name, layout.id);
    }
    if (withManageEntry) {
        picker->addItem(text("planningEditorManageLayouts"), kManageLayouts);
    }
    // findData() gives -1 for an id that is not in the list, and the next line turns that into
    // entry 0. With layouts a and b, a chosen b selects index 2, a chosen c index 0.
    const int index = chosen ? picker->findData(*chosen) : 0;
    picker->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace

// The prefill is moved into the state and read back from there, so _state has to be initialised
// before _prefill, and _prefill before _ownTeamSide and _layoutId. The body then keeps a fixed
// order: build the cards, fill the fields, record the opening texts, connect the signals, start
// the loads.
GameEditorScreen::GameEditorScreen(PlanningEnvironment &env, PlanningNavigation &navigation, GameEditorPrefill prefill,
                                   QDateTime now, QWidget *parent)
    : QWidget(parent), _navigation(navigation), _state(new GameEditorState(env, *this, std::move(prefill), this)),
      _prefill(_state->prefill()), _date(std::move(now)), _ownTeamSide(_prefill.ownTeamSide),
      _layoutId(_prefill.layoutId) {
    setObjectName(QStringLiteral("gameEditorScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    // Back (and Escape, which presses it) asks before typed entries are lost.
    auto *bar = page_scaffold::backHeaderBar(this, text("planningEditorTitle"), text("planningBack"),
                                             QStringLiteral("gameEditorBack"), [this] { requestLeave(); });
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea();
    auto *centre = new QWidget;
    centre->setObjectName(QStringLiteral("gameEditorCentre"));
    auto *centreRow = widgets::newLayout<QHBoxLayout>(centre, {16, 16, 16, 24});
    auto *content = new QWidget(centre);
    content->setObjectName(QStringLiteral("gameEditorContent"));
    content->setMaximumWidth(1120);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 12);
    column->addWidget(buildGameInfoCard());
    // Puts two cards in one row and records the row in _pairs, so that resizeEvent() can stack
    // them on a narrow screen.
    auto pair = [this, content](QWidget *a, QWidget *b) {
        auto *host = new QWidget(content);
        auto *row = new QBoxLayout(QBoxLayout::LeftToRight, host);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(a, 1);
        row->addWidget(b, 1);
        _pairs << row;
        return host;
    };
    column->addWidget(pair(buildTeamCard(true), buildTeamCard(false)));
    column->addWidget(pair(buildOfficialsCard(), buildRadioPartnersCard()));
    column->addWidget(buildSaveCard());
    column->addStretch(1);
    centreRow->addWidget(content, 1);
    scroll->setWidget(centre);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    // Fields are filled once all cards are built, because their textChanged handlers touch both
    // team cards: updateCounters() reads both abbreviations and writes both counter labels.
    field("kickoff")->setText(QStringLiteral("14:00"));
    field("returnKickoff")->setText(QStringLiteral("14:00"));
    _dateText->setText(planning_ui::dayText(_date));
    if (_prefill.homeTeam) {
        field("home")->setText(*_prefill.homeTeam);
    }
    if (_prefill.homeAbbreviation) {
        field("homeAbbr")->setText(*_prefill.homeAbbreviation);
    }
    if (_prefill.guestTeam) {
        field("guest")->setText(*_prefill.guestTeam);
    }
    if (_prefill.guestAbbreviation) {
        field("guestAbbr")->setText(*_prefill.guestAbbreviation);
    }
    if (_prefill.location) {
        field("location")->setText(*_prefill.location);
    }
    // Setting the index in code sends no activated(), so setOwnTeamSide() does not run here.
    // _ownTeamSide already holds the prefilled side.
    _sidePicker->setCurrentIndex(_ownTeamSide == QLatin1String("away") ? 1 : 0);
    updateCounters();
    rebuildCompetitionField();
    rebuildLayoutPickers();
    updateTwoLegSection();
    // Must come after the last text set above. hasTypedEntries() compares against this record, so
    // a default such as 14:00 or a prefilled club name does not count as something typed.
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it) {
        _openingTexts.insert(it.key(), it.value()->text());
    }
    // A reload may have removed or changed the chosen competition, so the two-leg section is
    // worked out again after the picker.
    connect(_state, &GameEditorState::competitionsChanged, this, [this] {
        rebuildCompetitionField();
        updateTwoLegSection();
    });
    connect(_state, &GameEditorState::layoutsChanged, this, &GameEditorScreen::rebuildLayoutPickers);
    connect(_state, &GameEditorState::savingChanged, this, &GameEditorScreen::showSaving);
    connect(_state, &GameEditorState::homeStadiumRead, this, &GameEditorScreen::fillHomeStadium);
    connect(_state, &PlanningState::notice, this,
            [this](PlanningNoticeKind kind, const QString &message) { planning_ui::showNotice(this, kind, message); });
    // The message is shown just while this screen is visible, so it does not appear when another
    // screen covers the editor.
    connect(_state, &GameEditorState::layoutFailed, this, [this] {
        if (isVisible()) {
            widgets::CustomSnackBar::showError(this, text("planningEditorLayoutFailed"));
        }
    });
    connect(_state, &GameEditorState::created, this, [this](const std::optional<Game> &game, int preferredTab) {
        _navigation.leaveEditor(this, game, preferredTab);
    });
    connect(_state, &GameEditorState::leaveConfirmed, this, [this] { nav::popTop(this); });
    // The loads start after the connections, so a result that comes at once still reaches the
    // rebuild methods.
    fireAndForget(_state->loadCompetitions(), QStringLiteral("[GameEditor]"), QStringLiteral("competitions"));
    fireAndForget(_state->loadLayouts(), QStringLiteral("[GameEditor]"), QStringLiteral("layouts"));
    loadSuggestions();
}

void GameEditorScreen::loadSuggestions() {
    // The team fields as they stand once the games are read.
    QPointer<GameEditorScreen> self(this);
    // The state gets a function rather than the texts, so the fields are read when it calls the
    // function. By then the screen may be gone; the weak pointer turns that case into empty team
    // values.
    auto form = [self]() -> planning::FormTeams {
        if (!self) {
            return {};
        }
        return {self->field("home")->text(), self->field("homeAbbr")->text(), self->field("guest")->text(),
                self->field("guestAbbr")->text()};
    };
    fireAndForget(_state->loadSuggestions(form), QStringLiteral("[GameEditor]"), QStringLiteral("suggestions"));
}

// Compares present texts with the opening ones, so text typed and then restored counts as
// unchanged. The dates are fields too, so a newly picked day counts, while choices in the pickers
// are not part of the comparison.
bool GameEditorScreen::hasTypedEntries() const {
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it) {
        if (it.value()->text() != _openingTexts.value(it.key())) {
            return true;
        }
    }
    return false;
}

void GameEditorScreen::requestLeave() {
    // Leaving is ignored while a save runs and while the question is already open, so pressing
    // Escape twice does not put two dialogs on top of each other.
    if (_state->saving() || _state->askingToLeave()) {
        return;
    }
    if (!hasTypedEntries()) {
        nav::popTop(this);
        return;
    }
    fireAndForget(_state->askToLeave(), QStringLiteral("[GameEditor]"), QStringLiteral("leave"));
}

QCoro::Task<bool> GameEditorScreen::confirmDiscard() {
    widgets::ConfirmOptions options;
    options.cancelLabel = text("planningEditorLeaveKeep");
    options.confirmLabel = text("planningEditorLeaveConfirm");
    options.destructive = true;
    return widgets::AppConfirmDialog::show(this, text("planningEditorLeaveTitle"), text("planningEditorLeaveMessage"),
                                           options);
}

// Gives null for a key that has not been registered. updateSecondLegHeading() relies on that while
// the cards are being built; the other callers use the result directly and need the field to
// exist.
QLineEdit *GameEditorScreen::field(const char *name) const {
    return _fields.value(QString::fromLatin1(name));
}

QString GameEditorScreen::fieldError(const char *name) const {
    QLabel *label = _errors.value(QString::fromLatin1(name));
    // Asks isHidden() and not isVisible(), because a label counts as invisible while its window is
    // not shown. An error that was set is thus reported even before the screen is on display.
    return label && !label->isHidden() ? label->text() : QString();
}

QString GameEditorScreen::abbreviationCounter(bool home) const {
    return (home ? _homeCounter : _guestCounter)->text();
}

// Creates the labelled field with its hidden error line and registers both under name. That key is
// what validate(), input() and the prefill code use, so it has to be unique within the form: a
// second field with the same key would replace the first in both maps.
QLineEdit *GameEditorScreen::addField(const char *name, const QString &label, QBoxLayout *into, QWidget *parent) {
    auto *edit = planning_ui::lineEdit(QStringLiteral("gameEditor_%1").arg(QLatin1String(name)), label, parent);
    auto *box = planning_ui::labelled(label, edit, parent);
    auto *error = planning_ui::plainLabel(QString(), "error-12", box);
    error->setObjectName(QStringLiteral("gameEditorError_%1").arg(QLatin1String(name)));
    error->hide();
    box->layout()->addWidget(error);
    into->addWidget(box, 1);
    _fields.insert(QString::fromLatin1(name), edit);
    _errors.insert(QString::fromLatin1(name), error);
    return edit;
}

// Gives a field a suggestion list that options works out anew for the typed text. Model and
// completer are children of the field and go with it. The function is kept for later calls, so
// what it captures has to live as long as the field.
void GameEditorScreen::attachSuggestions(QLineEdit *edit, std::function<QStringList(const QString &)> options) {
    auto *model = new QStringListModel(edit);
    auto *completer = new QCompleter(model, edit);
    // The options function has already chosen the matches. The completer must show its list as it
    // is, or it would filter a second time by its own prefix rule.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(6);
    edit->setCompleter(completer);
    widgets::passClicksBesideList(completer);
    auto refresh = [edit, model, options](const QString &typed) {
        model->setStringList(options(typed));
        // Without focus or without matches no list is opened, though the model is still brought up
        // to date.
        if (edit->hasFocus() && model->rowCount() > 0) {
            edit->completer()->complete();
        }
    };
    // textEdited comes from typing alone, not from setText(). Prefills and an abbreviation filled
    // in from the team name therefore open no list.
    connect(edit, &QLineEdit::textEdited, edit, refresh);
    // A tap into the field reloads the suggestions.
    edit->installEventFilter(this);
    connect(completer, QOverload<const QString &>::of(&QCompleter::activated), edit,
            [this](const QString &) { updateCounters(); });
    // eventFilter() recognises suggestion fields by this property, so it has to go with the
    // installed filter.
    edit->setProperty("planningSuggestions", true);
}

// Builds the date, competition, two-leg, category, side, location and spectator parts from top to
// bottom. It runs before the team cards, so the heading of the second leg exists but stays empty
// until the team fields are there.
QWidget *GameEditorScreen::buildGameInfoCard() {
    QVBoxLayout *column = nullptr;
    QWidget *card =
        planning_ui::sectionCard(QStringLiteral("sports_soccer"), text("planningEditorGameInfo"), &column, this);
    column->setSpacing(8);
    auto *dateRow = new QWidget(card);
    auto *dates = new QBoxLayout(QBoxLayout::LeftToRight, dateRow);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(12);
    _pairs << dates;
    _dateText = addField("date", text("planningEditorDate"), dates, dateRow);
    // The day is chosen in the calendar alone. input() takes it from _date and not from this text,
    // so free typing here would show a day that is not the one saved.
    _dateText->setReadOnly(true);
    _dateText->setPlaceholderText(QStringLiteral("dd.MM.yyyy"));
    auto *dateAction = new QAction(widgets::icon(QStringLiteral("calendar_today"), planning_ui::kNavy, 18),
                                   text("planningEditorPickDate"), _dateText);
    _dateText->addAction(dateAction, QLineEdit::TrailingPosition);
    connect(dateAction, &QAction::triggered, this, [this] { openDatePicker(false); });
    QLineEdit *kickoff = addField("kickoff", text("planningEditorKickoff"), dates, dateRow);
    kickoff->setPlaceholderText(text("planningEditorKickoffHint"));
    column->addWidget(dateRow);

    // Stays empty until rebuildCompetitionField() fills it. A fixed host lets the field be
    // replaced later without losing its place in the card.
    _competitionHost = new QWidget(card);
    widgets::newLayout<QVBoxLayout>(_competitionHost, {0, 0, 0, 0});
    column->addWidget(_competitionHost);

    // The tie's own section, only for a cup.
    _twoLegBox = new QFrame(card);
    _twoLegBox->setObjectName(QStringLiteral("gameEditorTwoLegs"));
    auto *twoLeg = widgets::newLayout<QVBoxLayout>(_twoLegBox, {12, 10, 12, 12}, 8);
    _twoLegSwitch = new QCheckBox(text("planningEditorTwoLegs"), _twoLegBox);
    _twoLegSwitch->setObjectName(QStringLiteral("gameEditorTwoLegSwitch"));
    twoLeg->addWidget(_twoLegSwitch);
    twoLeg->addWidget(planning_ui::plainLabel(text("planningEditorTwoLegsLine"), "body-13", _twoLegBox));
    // toggled() is also sent when code sets the box, so updateTwoLegSection() blocks the switch's
    // signals while it does that. Otherwise setTwoLegs() would call itself again by way of the
    // switch.
    connect(_twoLegSwitch, &QCheckBox::toggled, this, [this](bool on) { setTwoLegs(on); });
    _twoLegDetails = new QWidget(_twoLegBox);
    auto *details = widgets::newLayout<QVBoxLayout>(_twoLegDetails, {0, 6, 0, 0}, 8);
    _twoLegHeading = planning_ui::plainLabel(QString(), "ink-15-bold", _twoLegDetails);
    _twoLegHeading->setObjectName(QStringLiteral("gameEditorSecondLegHeading"));
    details->addWidget(_twoLegHeading);
    auto *returnRow = new QWidget(_twoLegDetails);
    auto *returns = new QBoxLayout(QBoxLayout::LeftToRight, returnRow);
    returns->setContentsMargins(0, 0, 0, 0);
    returns->setSpacing(8);
    _pairs << returns;
    _returnDateText = addField("returnDate", text("planningEditorReturnDate"), returns, returnRow);
    _returnDateText->setReadOnly(true);
    auto *returnAction = new QAction(widgets::icon(QStringLiteral("calendar_today"), planning_ui::kNavy, 18),
                                     text("planningEditorPickReturnDate"), _returnDateText);
    _returnDateText->addAction(returnAction, QLineEdit::TrailingPosition);
    connect(returnAction, &QAction::triggered, this, [this] { openDatePicker(true); });
    addField("returnKickoff", text("planningEditorReturnKickoff"), returns, returnRow);
    details->addWidget(returnRow);
    auto *stadiumRow = new QVBoxLayout;
    addField("returnStadium", text("planningEditorReturnStadium"), stadiumRow, _twoLegDetails);
    details->addLayout(stadiumRow);
    _returnLayoutPicker =
        picker(QStringLiteral("gameEditorReturnLayout"), text("planningEditorReturnLayout"), _twoLegDetails);
    details->addWidget(planning_ui::labelled(text("planningEditorReturnLayout"), _returnLayoutPicker, _twoLegDetails));
    // Records the member's own choice of return layout. It holds until refreshReturnLegDefaults()
    // next puts its proposal there.
    connect(_returnLayoutPicker, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const QString id = _returnLayoutPicker->itemData(index).toString();
        _returnLayoutId = noneWhenEmpty(id);
    });
    twoLeg->addWidget(_twoLegDetails);
    column->addWidget(_twoLegBox);

    _categoryPicker = picker(QStringLiteral("gameEditorCategory"), text("planningEditorCategory"), card);
    // Data 0 stands for "no category", which chooseSecurityCategory() turns into an empty
    // optional. The other entries carry the display value of their category.
    _categoryPicker->addItem(text("planningCategoryNone"), 0);
    for (const GameSecurityCategory &category : GameSecurityCategory::displayValues()) {
        _categoryPicker->addItem(categoryLabel(category), category.displayValue());
    }
    connect(_categoryPicker, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { chooseSecurityCategory(_categoryPicker->itemData(index).toInt()); });
    column->addWidget(planning_ui::labelled(text("planningEditorCategory"), _categoryPicker, card));

    _sidePicker = picker(QStringLiteral("gameEditorOwnSide"), text("planningEditorOwnSide"), card);
    _sidePicker->addItem(text("planningEditorHomeClub"), QStringLiteral("home"));
    _sidePicker->addItem(text("planningEditorGuestClub"), QStringLiteral("away"));
    connect(_sidePicker, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { setOwnTeamSide(_sidePicker->itemData(index).toString()); });
    column->addWidget(planning_ui::labelled(text("planningEditorOwnSide"), _sidePicker, card));

    auto *locationRow = new QVBoxLayout;
    QLineEdit *location = addField("location", text("planningEditorLocation"), locationRow, card);
    attachSuggestions(location, [this](const QString &typed) {
        return planning::fieldOptions(_state->suggestions().locations, typed);
    });
    column->addLayout(locationRow);

    auto *spectatorRow = new QWidget(card);
    auto *spectators = new QBoxLayout(QBoxLayout::LeftToRight, spectatorRow);
    spectators->setContentsMargins(0, 0, 0, 0);
    spectators->setSpacing(12);
    _pairs << spectators;
    // The hint asks an on-screen keyboard for digits but refuses nothing typed on a real one.
    // input() passes both numbers on as text.
    addField("total", text("planningEditorTotal"), spectators, spectatorRow)->setInputMethodHints(Qt::ImhDigitsOnly);
    addField("guests", text("planningEditorGuests"), spectators, spectatorRow)->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(spectatorRow);
    return card;
}

// Both sides share this code and differ in their keys, labels and colour. Name and abbreviation
// are tied together: a known team name fills the abbreviation, while an abbreviation does not
// change the name.
QWidget *GameEditorScreen::buildTeamCard(bool home) {
    QVBoxLayout *column = nullptr;
    QWidget *card = planning_ui::sectionCard(home ? QStringLiteral("sports_soccer") : QStringLiteral("sync_alt"),
                                             home ? text("planningEditorHomeTeam") : text("planningEditorGuestTeam"),
                                             &column, this, home ? planning_ui::kNavy : planning_ui::kRed);
    column->setSpacing(8);
    const char *nameKey = home ? "home" : "guest";
    const char *abbrKey = home ? "homeAbbr" : "guestAbbr";
    QLineEdit *name =
        addField(nameKey, home ? text("planningEditorHomeTeam") : text("planningEditorGuestTeam"), column, card);
    QLineEdit *abbreviation =
        addField(abbrKey, home ? text("planningEditorHomeAbbr") : text("planningEditorGuestAbbr"), column, card);
    // Typing stops at four characters; a longer prefill or suggestion stays and is refused on save.
    abbreviation->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,4}")), abbreviation));
    auto *counter = planning_ui::plainLabel(QString(), "muted-12", card);
    counter->setObjectName(home ? QStringLiteral("gameEditorHomeCounter") : QStringLiteral("gameEditorGuestCounter"));
    counter->setAlignment(Qt::AlignRight);
    column->addWidget(counter);
    (home ? _homeCounter : _guestCounter) = counter;
    // textChanged also covers setText(), so the counter follows prefills and chosen suggestions as
    // well as typing.
    connect(abbreviation, &QLineEdit::textChanged, this, [this] { updateCounters(); });
    // The second leg's heading names the teams swapped, as they are typed.
    connect(name, &QLineEdit::textChanged, this, [this] { updateSecondLegHeading(); });
    attachSuggestions(
        name, [this](const QString &typed) { return planning::teamOptions(_state->suggestions().teams, typed); });
    attachSuggestions(abbreviation, [this](const QString &typed) {
        // Collects the non-empty abbreviations once each, in the order of the teams. Teams with
        // "ABC", "" and "ABC" give the single option "ABC".
        QStringList abbreviations;
        for (const planning::TeamSuggestion &team : _state->suggestions().teams) {
            if (!team.abbreviation.isEmpty() && !abbreviations.contains(team.abbreviation)) {
                abbreviations << team.abbreviation;
            }
        }
        return planning::fieldOptions(abbreviations, typed);
    });
    // A known club fills its abbreviation: exactly when chosen, in any case while typed.
    connect(name->completer(), QOverload<const QString &>::of(&QCompleter::activated), abbreviation,
            [this, abbreviation](const QString &chosen) {
                if (const auto abbr = planning::abbreviationFor(_state->suggestions().teams, chosen, false)) {
                    abbreviation->setText(*abbr);
                }
            });
    connect(name, &QLineEdit::textEdited, abbreviation, [this, abbreviation](const QString &typed) {
        // Clearing the name leaves the abbreviation as it is. So does a name without a match
        // below, which means an abbreviation typed by hand survives until a known club is
        // recognised.
        if (typed.isEmpty()) {
            return;
        }
        if (const auto abbr = planning::abbreviationFor(_state->suggestions().teams, typed, true)) {
            abbreviation->setText(*abbr);
        }
    });
    return card;
}

QWidget *GameEditorScreen::buildOfficialsCard() {
    QVBoxLayout *column = nullptr;
    QWidget *card =
        planning_ui::sectionCard(QStringLiteral("person_outline"), text("planningEditorOfficials"), &column, this);
    column->setSpacing(8);
    attachSuggestions(addField("referee", text("planningEditorReferee"), column, card), [this](const QString &typed) {
        return planning::fieldOptions(_state->suggestions().referees, typed);
    });
    attachSuggestions(
        addField("assistant1", text("planningEditorAssistant1"), column, card),
        [this](const QString &typed) { return planning::fieldOptions(_state->suggestions().assistants, typed); });
    // Both assistants draw on the same list, so a name known from one position is offered in the
    // other too.
    attachSuggestions(
        addField("assistant2", text("planningEditorAssistant2"), column, card),
        [this](const QString &typed) { return planning::fieldOptions(_state->suggestions().assistants, typed); });
    attachSuggestions(addField("fourth", text("planningEditorFourth"), column, card), [this](const QString &typed) {
        return planning::fieldOptions(_state->suggestions().fourthOfficials, typed);
    });
    return card;
}

QWidget *GameEditorScreen::buildRadioPartnersCard() {
    QVBoxLayout *column = nullptr;
    QWidget *card =
        planning_ui::sectionCard(QStringLiteral("radio"), text("planningEditorRadioPartners"), &column, this);
    // Stays empty until rebuildLayoutPickers() puts a spinner, the picker or a hint into it.
    _layoutHost = new QWidget(card);
    widgets::newLayout<QVBoxLayout>(_layoutHost, {0, 0, 0, 0});
    column->addWidget(_layoutHost);
    column->addStretch(1);
    return card;
}

QWidget *GameEditorScreen::buildSaveCard() {
    QVBoxLayout *column = nullptr;
    QWidget *card = planning_ui::sectionCard(QStringLiteral("check_circle_outline"), text("planningEditorSaveTitle"),
                                             &column, this);
    _saveButton = widgets::AppPopup::makePrimaryButton(text("planningEditorSave"), std::nullopt, card);
    _saveButton->setObjectName(QStringLiteral("gameEditorSave"));
    _saveButton->setMinimumHeight(46);
    _saveButton->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 20));
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });
    column->addWidget(_saveButton);
    return card;
}

// Watches the fields marked by attachSuggestions(). The press is not consumed, so the field still
// gets its focus and cursor. Entering by keyboard starts no reload.
bool GameEditorScreen::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && watched->property("planningSuggestions").toBool()) {
        loadSuggestions();
    }
    return QWidget::eventFilter(watched, event);
}

// The count may exceed the limit when the text was set by code: "ABCDE" shows as 5/4, and
// validate() then refuses it. Both abbreviation fields and both counter labels have to exist.
void GameEditorScreen::updateCounters() {
    _homeCounter->setText(QStringLiteral("%1/4").arg(field("homeAbbr")->text().size()));
    _guestCounter->setText(QStringLiteral("%1/4").arg(field("guestAbbr")->text().size()));
}

// Looks the id up in the present list on each call, so a renamed competition comes back with its
// new values and a deleted one as none, even while _competitionId still holds its id.
std::optional<Competition> GameEditorScreen::selectedCompetition() const {
    if (!_competitionId) {
        return std::nullopt;
    }
    for (const Competition &competition : _state->competitions()) {
        if (competition.id == *_competitionId) {
            return competition;
        }
    }
    return std::nullopt;
}

// Empties the host and fills it anew with a spinner, the picker or a button that leads to the
// competitions. _competitionId is not changed, so a choice survives a reload as long as its id is
// still in the list.
void GameEditorScreen::rebuildCompetitionField() {
    QLayout *host = _competitionHost->layout();
    while (QLayoutItem *item = host->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The picker and its error label were just deleted with their box. Both references have to go
    // now, or validate() and setError() would reach deleted widgets when the new form has no
    // picker.
    _competitionPicker = nullptr;
    _errors.remove(QStringLiteral("competition"));
    const std::vector<Competition> &competitions = _state->competitions();
    if (_state->competitionsLoading() && _state->competitionsLoaded()) {
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 22, _competitionHost);
        spinner->setAccessibleName(text("planningLoading"));
        host->addWidget(spinner);
        return;
    }
    if (_state->competitionsLoaded() && !competitions.empty()) {
        _competitionPicker =
            picker(QStringLiteral("gameEditorCompetition"), text("planningEditorCompetition"), _competitionHost);
        _competitionPicker->addItem(QString(), QString());
        for (const Competition &competition : competitions) {
            _competitionPicker->addItem(competition.name, competition.id);
        }
        _competitionPicker->addItem(widgets::icon(QStringLiteral("settings"), QColor(theme::AppColors::queued), 16),
                                    text("planningEditorEditCompetitions"), kEditCompetitions);
        // Entry 0 is blank and stands for "not chosen yet", a state that validate() refuses. An id
        // that has left the list falls back to it too.
        const int current = _competitionId ? _competitionPicker->findData(*_competitionId) : 0;
        _competitionPicker->setCurrentIndex(current < 0 ? 0 : current);
        connect(_competitionPicker, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
            const QString value = _competitionPicker->itemData(index).toString();
            // The edit entry is an action, so _competitionId keeps its value. Until the field is
            // rebuilt the picker may stand on this entry, which validate() treats as no choice.
            if (value == kEditCompetitions) {
                openCompetitions();
                return;
            }
            chooseCompetition(value);
        });
        QWidget *box = planning_ui::labelled(text("planningEditorCompetition"), _competitionPicker, _competitionHost);
        auto *error = planning_ui::plainLabel(QString(), "error-12", box);
        error->hide();
        box->layout()->addWidget(error);
        _errors.insert(QStringLiteral("competition"), error);
        host->addWidget(box);
        return;
    }
    auto *notice = new QPushButton(text("planningEditorNoCompetitions"), _competitionHost);
    notice->setObjectName(QStringLiteral("gameEditorNoCompetitions"));
    notice->setCursor(Qt::PointingHandCursor);
    connect(notice, &QPushButton::clicked, this, [this] { openCompetitions(); });
    host->addWidget(notice);
}

void GameEditorScreen::openCompetitions() {
    // The callback can outlive the editor, so it holds the state weakly and does nothing once that
    // is gone. The reload ends in competitionsChanged, which rebuilds the field.
    QPointer<GameEditorState> state(_state);
    _navigation.openCompetitions(this, _prefill.organizationId, [state] {
        if (state) {
            fireAndForget(state->loadCompetitions(), QStringLiteral("[GameEditor]"), QStringLiteral("competitions"));
        }
    });
}

// Takes an id or an empty string for none. The picker is moved as well, so a call from elsewhere
// in the code shows the same result as a choice by the member.
void GameEditorScreen::chooseCompetition(const QString &id) {
    _competitionId = noneWhenEmpty(id);
    if (_competitionPicker) {
        const int index = _competitionPicker->findData(id);
        _competitionPicker->setCurrentIndex(index < 0 ? 0 : index);
    }
    const std::optional<Competition> chosen = selectedCompetition();
    // Two legs exist for cups alone. Moving from a cup to a league switches them off, and
    // refreshReturnLegDefaults() below then returns at once.
    if (!chosen || !chosen->isCup()) {
        _twoLegs = false;
    }
    updateTwoLegSection();
    refreshReturnLegDefaults();
}

void GameEditorScreen::setTwoLegs(bool on) {
    _twoLegs = on;
    updateTwoLegSection();
    refreshReturnLegDefaults();
}

// The picker is set in code, which sends no activated(), so this does not call itself. A new side
// swaps where the return leg is played, hence the fresh defaults.
void GameEditorScreen::setOwnTeamSide(const QString &side) {
    _ownTeamSide = side;
    _sidePicker->setCurrentIndex(side == QLatin1String("away") ? 1 : 0);
    refreshReturnLegDefaults();
}

// Reads the index back from the stored category and not from the argument. A value that yields no
// category therefore shows the "none" entry, in step with _category.
void GameEditorScreen::chooseSecurityCategory(int displayValue) {
    _category = displayValue == 0 ? std::nullopt : GameSecurityCategory::fromDisplayValue(displayValue);
    const int index = _categoryPicker->findData(_category ? _category->displayValue() : 0);
    _categoryPicker->setCurrentIndex(index < 0 ? 0 : index);
}

void GameEditorScreen::chooseLayout(const QString &value) {
    // Tested first so that the marker is not stored as a layout id.
    if (value == kManageLayouts) {
        // The choice stays; the layouts are read again once the layouts screen is closed.
        rebuildLayoutPickers();
        QPointer<GameEditorState> state(_state);
        _navigation.manageRadioPartnerLayouts(this, _prefill.organizationId, [state] {
            if (state) {
                fireAndForget(state->loadLayouts(), QStringLiteral("[GameEditor]"), QStringLiteral("layouts"));
            }
        });
        return;
    }
    _layoutId = noneWhenEmpty(value);
    rebuildLayoutPickers();
    // The check concerns a real layout; choosing "no template" needs none.
    if (_layoutId) {
        fireAndForget(_state->checkLayout(*_layoutId), QStringLiteral("[GameEditor]"), QStringLiteral("layout"));
    }
}

// Brings the whole section in line with _competitionId and _twoLegs, and can be called again at no
// cost. It also clears _twoLegs when the chosen competition is not, or no longer, a cup, so a
// hidden section cannot ask for a second leg.
void GameEditorScreen::updateTwoLegSection() {
    const std::optional<Competition> chosen = selectedCompetition();
    const bool cup = chosen && chosen->isCup();
    if (!cup) {
        _twoLegs = false;
    }
    _twoLegBox->setVisible(cup);
    {
        // Without the blocker, setting the box would send toggled(), and setTwoLegs() would come
        // back into this method and renew the return leg's defaults.
        const QSignalBlocker block(_twoLegSwitch);
        _twoLegSwitch->setChecked(_twoLegs);
    }
    _twoLegDetails->setVisible(_twoLegs);
    updateSecondLegHeading();
    if (_returnDate) {
        _returnDateText->setText(planning_ui::dayText(*_returnDate));
    }
}

void GameEditorScreen::updateSecondLegHeading() {
    // Both team fields exist only once both team cards are built.
    QLineEdit *home = field("home");
    QLineEdit *guest = field("guest");
    if (!_twoLegHeading || !home || !guest) {
        return;
    }
    // The guest of the first leg hosts the second, so it is named first: home A and guest B give
    // "B – A" after the label.
    _twoLegHeading->setText(text("planningEditorSecondLeg") + QStringLiteral(": ") + guest->text() +
                            QStringLiteral(" – ") + home->text());
}

// The first pass looks for the side itself, the second for a "default" layout. Two passes are
// needed so that a default standing earlier in the list does not beat an exact match: with default
// d before away w, the side "away" gives w and "home" gives d.
std::optional<QString> GameEditorScreen::preferredLayoutForSide(const QString &side) const {
    for (const RadioPartnerLayout &layout : _state->layouts()) {
        if (layout.layoutType == side) {
            return layout.id;
        }
    }
    for (const RadioPartnerLayout &layout : _state->layouts()) {
        if (layout.layoutType == QStringLiteral("default")) {
            return layout.id;
        }
    }
    return std::nullopt;
}

// Proposes date, layout and stadium of the second leg. It runs after a change of competition, side
// or switch and does nothing while two legs are off.
void GameEditorScreen::refreshReturnLegDefaults() {
    if (!_twoLegs) {
        return;
    }
    // The date is proposed just once. A day the member has picked stays when the side or the
    // competition changes later.
    if (!_returnDate) {
        _returnDate = planning::proposedReturnDate(_date);
    }
    _returnDateText->setText(planning_ui::dayText(*_returnDate));
    const QString side = planning::returnSide(_ownTeamSide);
    // Unlike the date, the layout is replaced on each run, because it depends on the side. Its
    // picker is filled from _returnLayoutId, so the rebuild has to follow.
    _returnLayoutId = preferredLayoutForSide(side);
    rebuildLayoutPickers();
    // The stadium has to be read first. fillHomeStadium() takes over when the result arrives and
    // updates the section then, which is why this branch returns early.
    if (side == QLatin1String("home")) {
        fireAndForget(_state->readHomeStadium(), QStringLiteral("[GameEditor]"), QStringLiteral("return leg"));
        return;
    }
    // For a return leg away from home, a stadium equal to the first leg's location would place
    // both games at one ground, so it is cleared. Other text stays, and validate() asks for a
    // stadium if the field is empty.
    if (field("returnStadium")->text() == field("location")->text()) {
        field("returnStadium")->clear();
    }
    updateTwoLegSection();
}

// Ends the path that refreshReturnLegDefaults() left open. The section is updated even when
// nothing could be read; the field then stays as it is.
void GameEditorScreen::fillHomeStadium(bool read, const QString &stadium) {
    // Only a field that is still empty: the member may have typed meanwhile.
    if (read && field("returnStadium")->text().trimmed().isEmpty()) {
        field("returnStadium")->setText(stadium);
    }
    updateTwoLegSection();
}

// Replaces what stands in the layout host and refills the picker of the return leg. It runs after
// a load, after a choice and whenever the return leg gets a new layout, so both pickers follow
// _layoutId and _returnLayoutId.
void GameEditorScreen::rebuildLayoutPickers() {
    QLayout *host = _layoutHost->layout();
    while (QLayoutItem *item = host->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _layoutPicker = nullptr;
    const std::vector<RadioPartnerLayout> &layouts = _state->layouts();
    if (_state->layoutsLoading()) {
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 22, _layoutHost);
        spinner->setAccessibleName(text("planningLoading"));
        host->addWidget(spinner);
    } else if (layouts.empty()) {
        host->addWidget(planning_ui::plainLabel(text("planningEditorNoLayouts"), "ink-semibold", _layoutHost));
        host->addWidget(planning_ui::plainLabel(text("planningEditorNoLayoutsLine"), "body-13", _layoutHost));
        // The layouts are made elsewhere; the editor does not reload them when that screen closes.
        auto *goToLayouts =
            widgets::textButton(text("layoutsGoTo"), QStringLiteral("gameEditorGoToLayouts"), _layoutHost);
        connect(goToLayouts, &QPushButton::clicked, this,
                [this] { _navigation.openRadioPartnerLayouts(this, _prefill.organizationId); });
        host->addWidget(goToLayouts);
    } else {
        _layoutPicker = picker(QStringLiteral("gameEditorLayout"), text("planningEditorLayout"), _layoutHost);
        fillLayoutPicker(_layoutPicker, layouts, _layoutId, true);
        connect(_layoutPicker, QOverload<int>::of(&QComboBox::activated), this,
                [this](int index) { chooseLayout(_layoutPicker->itemData(index).toString()); });
        host->addWidget(planning_ui::labelled(text("planningEditorLayout"), _layoutPicker, _layoutHost));
    }
    // This picker lives in the two-leg section and not in the host, so it is refilled instead of
    // being made anew, whichever branch ran above. It gets no entry for managing layouts, so its
    // handler can take the data as an id.
    fillLayoutPicker(_returnLayoutPicker, layouts, _returnLayoutId);
}

// One calendar serves both dates, and returnLeg decides on title, range and target. Days are
// written to the form while the dialog is open, so closing it has nothing left to hand over.
void GameEditorScreen::openDatePicker(bool returnLeg) {
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("gameEditorCalendar"));
    calendar->setAccessibleName(returnLeg ? text("planningEditorReturnDate") : text("planningEditorDate"));
    // Month and weekday names follow the app's language, not the system's.
    calendar->setLocale(widgets::KitEnvironment::isEnglish() ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                             : QLocale(QLocale::German, QLocale::Germany));
    calendar->setFirstDayOfWeek(Qt::Monday);
    // These are the object names that Qt gives the two arrow buttons inside its calendar. They
    // carry no readable text, so name and tooltip are set here; a button that is not found is
    // passed over.
    for (const auto &[name, key] : {std::pair{"qt_calendar_prevmonth", "planningEditorPreviousMonth"},
                                    std::pair{"qt_calendar_nextmonth", "planningEditorNextMonth"}}) {
        if (auto *step = calendar->findChild<QToolButton *>(QLatin1String(name))) {
            step->setAccessibleName(text(key));
            step->setToolTip(text(key));
        }
    }
    // The second leg cannot be picked before the day of the first, though the same day is allowed.
    // A first leg on 10 May makes 10 May the earliest return day.
    calendar->setMinimumDate(returnLeg ? _date.date() : QDate(2020, 1, 1));
    calendar->setMaximumDate(QDate(2035, 1, 1));
    // Set before selectionChanged is connected. Opening the calendar thus picks nothing, and a
    // date that was not yet chosen stays unset until the member selects a day.
    calendar->setSelectedDate(returnLeg && _returnDate ? _returnDate->date() : _date.date());
    widgets::InfoOptions options;
    options.icon = QStringLiteral("calendar_today");
    options.content = calendar;
    QPointer<widgets::DialogOverlay> overlay = widgets::AppInfoDialog::open(
        this, returnLeg ? text("planningEditorReturnDate") : text("planningEditorDate"), options);
    QPointer<GameEditorScreen> self(this);
    // A single click (or the arrow keys) already chooses the day, so "Close" keeps it; a double
    // click or Enter chooses and closes.
    connect(calendar, &QCalendarWidget::selectionChanged, this, [self, calendar, returnLeg] {
        if (self) {
            returnLeg ? self->pickReturnDate(calendar->selectedDate()) : self->pickDate(calendar->selectedDate());
        }
    });
    // Picks the day again, because a double click or Enter on the day already selected changes no
    // selection and would otherwise leave the form untouched. The dialog is held weakly, as it may
    // have been closed in between.
    connect(calendar, &QCalendarWidget::activated, this, [self, overlay, returnLeg](QDate day) {
        if (self) {
            returnLeg ? self->pickReturnDate(day) : self->pickDate(day);
        }
        if (overlay) {
            overlay->closeWith({});
        }
    });
}

void GameEditorScreen::pickDate(QDate day) {
    // The time is midnight because the date carries the day alone; the kick-off is kept as text in
    // its own field.
    _date = QDateTime(day, QTime(0, 0));
    _dateText->setText(planning_ui::dayText(_date));
}

void GameEditorScreen::pickReturnDate(QDate day) {
    _returnDate = QDateTime(day, QTime(0, 0));
    _returnDateText->setText(planning_ui::dayText(*_returnDate));
}

// An empty message hides the label, so one call both sets and clears an error. A key without a
// label is ignored, as happens for the competition while its picker is not there.
void GameEditorScreen::setError(const char *name, const QString &message) {
    if (QLabel *label = _errors.value(QString::fromLatin1(name))) {
        label->setText(message);
        label->setVisible(!message.isEmpty());
    }
}

// Runs through the checks without stopping at the first failure, so the member sees the errors
// together. Passing checks clear the messages left from an earlier attempt.
bool GameEditorScreen::validate() {
    bool ok = true;
    auto check = [&](const char *name, const QString &message) {
        setError(name, message);
        ok = ok && message.isEmpty();
    };
    auto kickoffMessage = [](const QString &value) {
        const auto error = planning::kickoffError(value);
        return !error                                     ? QString()
               : *error == planning::KickoffError::format ? QStringLiteral("Format HH:MM")
                                                          : text("planningEditorInvalidTime");
    };
    check("kickoff", kickoffMessage(field("kickoff")->text()));
    // Without a picker there is nothing to choose from, so a missing competition does not stop the
    // save.
    if (_competitionPicker) {
        const QString value = _competitionPicker->currentData().toString();
        check("competition",
              value.isEmpty() || value == kEditCompetitions ? text("planningEditorChooseCompetition") : QString());
    }
    check("home", field("home")->text().isEmpty() ? text("planningEditorRequired") : QString());
    check("guest", field("guest")->text().isEmpty() ? text("planningEditorRequired") : QString());
    // The length is checked again because the validator limits typing but not setText(). A
    // filled-in "ABCDE" has 5 characters and is refused here.
    for (const char *name : {"homeAbbr", "guestAbbr"}) {
        const QString value = field(name)->text();
        check(name, value.isEmpty()    ? text("planningEditorRequired")
                    : value.size() > 4 ? text("planningEditorAbbreviationTooLong")
                                       : QString());
    }
    // The return fields count just while the tie is on. Otherwise they get an empty message, so an
    // error in a hidden field cannot block the save, and an old one is cleared.
    const bool tieShown = _twoLegs && selectedCompetition() && selectedCompetition()->isCup();
    check("returnKickoff", tieShown ? kickoffMessage(field("returnKickoff")->text()) : QString());
    check("returnStadium", tieShown && field("returnStadium")->text().trimmed().isEmpty()
                               ? text("planningEditorReturnStadiumRequired")
                               : QString());
    return ok;
}

void GameEditorScreen::showSaving(bool saving) {
    // Greys out the button for the length of a save. save() and requestLeave() ask the state
    // themselves and do not depend on the button.
    _saveButton->setEnabled(!saving);
}

QCoro::Task<bool> GameEditorScreen::confirmAwayStadium() {
    return widgets::AppConfirmDialog::show(
        this, text("planningEditorAwayStadiumTitle"), text("planningEditorAwayStadiumMessage"),
        widgets::questionOptions(text("planningEditorAwayStadiumNow"), text("planningEditorAwayStadiumLater"),
                                 QStringLiteral("sports_soccer")));
}

// Takes a snapshot of the form: texts exactly as typed, without trimming, and choices from the
// members. It does no checks, so save() calls validate() first.
GameEditorInput GameEditorScreen::input() const {
    GameEditorInput in;
    in.date = _date.date();
    in.kickoff = field("kickoff")->text();
    in.location = field("location")->text();
    in.homeTeam = field("home")->text();
    in.homeAbbreviation = field("homeAbbr")->text();
    in.guestTeam = field("guest")->text();
    in.guestAbbreviation = field("guestAbbr")->text();
    in.totalSpectators = field("total")->text();
    in.guestSpectators = field("guests")->text();
    in.referee = field("referee")->text();
    in.assistant1 = field("assistant1")->text();
    in.assistant2 = field("assistant2")->text();
    in.fourthOfficial = field("fourth")->text();
    in.ownTeamSide = _ownTeamSide;
    in.category = _category;
    in.competition = selectedCompetition();
    in.layoutId = _layoutId;
    in.twoLegs = _twoLegs;
    // Without a return date the day of the first leg stands in, so the field holds a valid day
    // even for a single game. twoLegs tells whether the return values count.
    in.returnDate = _returnDate.value_or(_date).date();
    in.returnKickoff = field("returnKickoff")->text();
    in.returnStadium = field("returnStadium")->text();
    in.returnLayoutId = _returnLayoutId;
    return in;
}

// The order of the checks matters: a running save ends the call first, then a blank kick-off gets
// its own message, and the remaining entries are checked last.
void GameEditorScreen::save() {
    if (_state->saving()) {
        return;
    }
    appLog(QStringLiteral("[DEBUG] _save() called - Creating new game: true"));
    // Trimmed, so a kick-off of spaces counts as missing. The return at this point means that the
    // errors in the fields are not refreshed until a time is entered.
    if (field("kickoff")->text().trimmed().isEmpty()) {
        appLog(QStringLiteral("[DEBUG] _save() - Validation error: No time entered"));
        widgets::CustomSnackBar::showError(this, text("planningEditorEnterTime"));
        return;
    }
    if (!validate()) {
        appLog(QStringLiteral("[DEBUG] _save() - Form validation failed"));
        return;
    }
    appLog(QStringLiteral("[DEBUG] _save() - All validations passed, starting save..."));
    // The values are gathered at this moment, so typing during the save does not change what is
    // stored. The outcome comes back by signal: created leaves the editor, and savingChanged sets
    // the button.
    fireAndForget(_state->save(input()), QStringLiteral("[GameEditor]"));
}

void GameEditorScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const auto direction = width() < kNarrowWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Covers the two card rows as well as the date, return and spectator rows inside the first
    // card. Below 720 they stack, so 719 gives one column and 720 two. Rows in this list must live
    // as long as the screen, as the pointers are used on each resize.
    for (QBoxLayout *pair : _pairs) {
        pair->setDirection(direction);
    }
}

} // namespace quorvel
