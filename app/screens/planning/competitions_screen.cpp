/*
 * Shows a club's competitions as a list of cards with a counter, a search field and ways to
 * create, edit or delete. User actions go to the state object, which calls back into this screen
 * through the prompts interface for the form sheet and the delete question, then does the writing.
 * The state's changed signal leads to rebuild(), which empties the list column and fills it again
 * from the state, so the cards hold no data that must be kept in step. Only the search field
 * survives a rebuild, because its text is the current filter.
 */
#include "screens/planning/competitions_screen.h"

#include "screens/core/delete_question.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/planning_rules.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

// The state gets this screen twice: as its prompts and as its QObject parent. Its constructor only
// stores the prompts reference, which matters because the screen is still half built here.
CompetitionsScreen::CompetitionsScreen(PlanningEnvironment &env, QString organizationId, QWidget *parent)
    : QWidget(parent), _state(new CompetitionsState(env, *this, std::move(organizationId), this)) {
    setObjectName(QStringLiteral("competitionsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = planning_ui::headerBar(this, text("planningCompetitionsTitle"), "competitionsBack");
    _bar = bar;
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("planningOptions"),
                                                 QStringLiteral("competitionsOptions"), bar);
    bar->addAction(_options);
    // The menu has a single entry, so a non-null result from exec can only mean "new competition";
    // dismissing the menu gives null and nothing happens.
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        menu.addAction(widgets::icon(QStringLiteral("add"), planning_ui::kNavy, 18), text("planningCompetitionNew"));
        if (menu.exec(_options->mapToGlobal(QPoint(0, _options->height())))) {
            fireAndForget(_state->askCreate(), QStringLiteral("[Competition]"));
        }
    });
    outer->addWidget(bar);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("competitionsContent"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *listHost = new QWidget(content);
    _list = widgets::newLayout<QVBoxLayout>(listHost, {0, 0, 0, 0}, 10);
    // The field is created once, here, and put into the list layout by rebuild(). Each text change
    // runs rebuild(), which reads the text from the field itself, so the callback ignores its
    // argument.
    _search = new widgets::ListScreenSearchBar(
        text("planningCompetitionSearch"), [this](const QString &) { rebuild(); }, content);
    _search->setObjectName(QStringLiteral("competitionsSearch"));
    _search->setAccessibleName(text("planningCompetitionSearch"));
    column->addWidget(listHost);
    column->addStretch(1);
    outer->addWidget(new widgets::AppBackground(planning_ui::transparentScroll(content)), 1);
    // Connected before load() is started below: load() emits changed before its first wait, and
    // that first signal already has to reach rebuild().
    connect(_state, &CompetitionsState::changed, this, &CompetitionsScreen::rebuild);
    connect(_state, &CompetitionsState::competitionCreated, this, &CompetitionsScreen::competitionCreated);
    connect(_state, &PlanningState::notice, this,
            [this](PlanningNoticeKind kind, const QString &message) { planning_ui::showNotice(this, kind, message); });
    // Needs _options, _list and _search, so it can't move above their creation.
    rebuild();
    fireAndForget(_state->load(), QStringLiteral("[Competition]"), QStringLiteral("load"));
}

// Adds the menu button at most once: a second call, or a call with an empty function, leaves the
// bar as it is.
void CompetitionsScreen::offerDrawer(std::function<void(QWidget *host)> openDrawer) {
    if (_menu || !openDrawer) {
        return;
    }
    _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("kitMenu"),
                                              QStringLiteral("competitionsMenu"), _bar);
    _bar->addAction(_menu);
    // A child widget created after its parent became visible starts hidden, and this method can be
    // called on a screen already showing.
    _menu->show();
    connect(_menu, &QToolButton::clicked, this, [this, openDrawer = std::move(openDrawer)] { openDrawer(this); });
}

// Counts the whole list and not the filtered one, so typing in the search field doesn't change it.
// The first arg fills the lowest-numbered place marker with the count, the second fills the next
// one with the limit.
QString CompetitionsScreen::counterText() const {
    return text("planningCompetitionCounter").arg(_state->competitions().size()).arg(planning::kCompetitionLimit);
}

// Called by the state's askCreate with none and by askEdit with the competition to change; that
// one difference picks the title, icon, button text and starting values. An empty result makes
// both callers stop without writing.
QCoro::Task<std::optional<CompetitionSheetResult>>
CompetitionsScreen::competitionSheet(std::optional<Competition> competition) {
    const bool editing = competition.has_value();
    // Captures its own copy of the competition: this function isn't a coroutine, so its parameter
    // is gone as soon as the task is returned.
    auto body = [competition](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 10);
        widgets::SheetFieldOptions nameOptions;
        nameOptions.label = text("planningCompetitionName");
        if (!competition) {
            nameOptions.hint = text("planningCompetitionNameHint");
        } else {
            nameOptions.initialValue = competition->name;
        }
        nameOptions.autofocus = true;
        nameOptions.maxLength = 50;
        auto *name = new widgets::AppSheetField(nameOptions, form);
        column->addWidget(name);
        auto *cup = new QCheckBox(text("planningCompetitionCup"), form);
        cup->setObjectName(QStringLiteral("competitionCup"));
        cup->setChecked(competition && competition->isCup());
        column->addWidget(cup);
        column->addWidget(planning_ui::plainLabel(text("planningCompetitionCupLine"), "body-13", form));
        auto *cupRules = new QWidget(form);
        auto *rules = widgets::newLayout<QVBoxLayout>(cupRules, {0, 0, 0, 0});
        auto *tieBreak = new QComboBox(cupRules);
        tieBreak->setObjectName(QStringLiteral("competitionTieBreak"));
        tieBreak->addItem(text("planningTieBreakExtraTime"), QString(kTieBreakExtraTimeThenPenalties));
        tieBreak->addItem(text("planningTieBreakPenalties"), QString(kTieBreakDirectPenalties));
        // A new competition, or one stored without a mode, starts with extra time then penalties.
        const QString mode = competition ? competition->tieBreakMode.value_or(QString(kTieBreakExtraTimeThenPenalties))
                                         : QString(kTieBreakExtraTimeThenPenalties);
        // findData gives -1 for a mode that isn't in the box; qMax(0, -1) then selects index 0,
        // the extra time entry, so the box is never left without a choice.
        tieBreak->setCurrentIndex(qMax(0, tieBreak->findData(mode)));
        rules->addWidget(planning_ui::labelled(text("planningCompetitionIfTied"), tieBreak, cupRules));
        auto *awayGoals = new QCheckBox(text("planningCompetitionAwayGoals"), cupRules);
        awayGoals->setObjectName(QStringLiteral("competitionAwayGoals"));
        awayGoals->setChecked(competition && competition->awayGoalsRule);
        rules->addWidget(awayGoals);
        rules->addWidget(planning_ui::plainLabel(text("planningCompetitionAwayGoalsLine"), "body-13", cupRules));
        // Sets the starting visibility by hand, since the toggled handler is connected only
        // afterwards and didn't see the setChecked above.
        cupRules->setVisible(cup->isChecked());
        column->addWidget(cupRules);
        // Switching the cup off also clears the away goals tick, so a hidden rule can't stay set
        // and doesn't come back ticked when the cup is switched on again. The tie-break choice is
        // kept and is still part of the result for a league.
        QObject::connect(cup, &QCheckBox::toggled, form, [cupRules, awayGoals](bool on) {
            cupRules->setVisible(on);
            if (!on) {
                awayGoals->setChecked(false);
            }
        });
        // Shared by the Return key and the primary button. The name is trimmed first: "  " leaves
        // the sheet open with nothing sent, while " Spring Cup " is returned as "Spring Cup".
        auto submit = [sheet, name, cup, tieBreak, awayGoals] {
            const QString trimmed = name->text().trimmed();
            if (trimmed.isEmpty()) {
                return;
            }
            // The type wrapped here has to match the one named in the show call below, and the
            // values follow the field order of CompetitionSheetResult.
            sheet->closeWith(QVariant::fromValue(CompetitionSheetResult{
                trimmed, cup->isChecked(), tieBreak->currentData().toString(), awayGoals->isChecked()}));
        };
        QObject::connect(name->lineEdit(), &QLineEdit::returnPressed, form, submit);
        column->addWidget(new widgets::AppSheetPrimaryButton(
            competition ? text("planningSave") : text("planningCompetitionCreate"), submit, false, std::nullopt, form));
        return form;
    };
    return widgets::AppFormSheet::show<CompetitionSheetResult>(
        this, body, editing ? QStringLiteral("settings") : QStringLiteral("emoji_events"),
        editing ? text("planningCompetitionEdit") : text("planningCompetitionNew"));
}

// Awaited by the state's remove() before anything is counted or deleted; false ends the deletion
// there.
QCoro::Task<bool> CompetitionsScreen::confirmDeletion(Competition competition) {
    return widgets::AppConfirmDialog::show(this, text("planningCompetitionDeleteTitle"),
                                           text("planningCompetitionDeleteMessage").arg(competition.name),
                                           destructiveDeleteOptions(text("planningDelete"), text("planningCancel")));
}

QWidget *CompetitionsScreen::card(const Competition &competition, QWidget *parent) {
    widgets::ListItemCardConfig config;
    auto *icon = new QLabel;
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("emoji_events"), planning_ui::kNavy, 26));
    config.leadingBadges = icon;
    config.title = widgets::ListItemCard::titleLabel(competition.name);
    config.detailLines << widgets::ListItemCard::detailLabel(competition.isCup() ? text("planningCompetitionCupShort")
                                                                                 : text("planningCompetitionLeague"));
    config.trailingIcon = QStringLiteral("more_vert");
    // Becomes null when the screen is destroyed, so the tap handler checks it before using the
    // screen.
    QPointer<CompetitionsScreen> self(this);
    // Holds a copy of the competition as it was when the card was built. The state's list can be
    // replaced by a reload, so a reference into it could dangle.
    config.onTap = [self, competition] {
        if (!self) {
            return;
        }
        QMenu menu(self);
        QAction *edit = menu.addAction(text("planningEdit"));
        QAction *remove = menu.addAction(text("planningDelete"));
        QAction *chosen = menu.exec(QCursor::pos());
        if (!self || !chosen) {
            return;
        }
        if (chosen == edit) {
            fireAndForget(self->state()->askEdit(competition), QStringLiteral("[Competition]"));
        } else if (chosen == remove) {
            // No question is asked here, because remove() asks through confirmDeletion itself.
            fireAndForget(self->state()->remove(competition), QStringLiteral("[Competition]"));
        }
    };
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(QStringLiteral("competitionCard"));
    return card;
}

// Runs on every changed signal and every search edit. It has three outcomes: a spinner alone while
// loading, header and search with an empty notice, or header and search with one card per match.
void CompetitionsScreen::rebuild() {
    QWidget *host = _list->parentWidget();
    // takeAt hands over ownership of the layout item but not of its widget, so both are released
    // separately. deleteLater is used for the widgets because a rebuild can be triggered from
    // inside one of their own signal handlers.
    while (QLayoutItem *item = _list->takeAt(0)) {
        // The search field is taken out of the layout but kept alive, as its text is still needed
        // and its own callback may be running this method.
        if (item->widget() && item->widget() != _search) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    const bool belowLimit = _state->belowLimit();
    // The options menu offers only creation, so its button is hidden when the list is full, and
    // also while the count may still change.
    _options->setVisible(belowLimit && !_state->loading());
    if (_state->loading()) {
        // The field is out of the layout now but still a child of the host, so without hiding it
        // would stay drawn over the spinner.
        _search->hide();
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, host);
        spinner->setAccessibleName(text("planningLoading"));
        _list->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    // The header card: the count against the limit and the way to add one.
    QVBoxLayout *head = nullptr;
    QWidget *header =
        planning_ui::sectionCard(QStringLiteral("emoji_events"), text("planningCompetitionsTitle"), &head, host);
    head->addWidget(planning_ui::plainLabel(text("planningCompetitionsLine"), "body", header));
    auto *counter = planning_ui::plainLabel(counterText(), "ink-semibold", header);
    counter->setObjectName(QStringLiteral("competitionsCounter"));
    head->addWidget(counter);
    auto *progress = new QProgressBar(header);
    progress->setRange(0, planning::kCompetitionLimit);
    // QProgressBar ignores a value outside its range, so the count is capped: with a limit of 5, a
    // list of 7 gives 5 and a full bar instead of an unchanged one.
    progress->setValue(qMin<int>(int(_state->competitions().size()), planning::kCompetitionLimit));
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setAccessibleName(counterText());
    head->addWidget(progress);
    if (belowLimit) {
        auto *add = widgets::AppPopup::makePrimaryButton(text("planningCompetitionNew"), std::nullopt, header);
        add->setObjectName(QStringLiteral("competitionsAdd"));
        add->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, 18));
        // The handler uses only the state, which outlives this button; the button itself is
        // replaced at the next rebuild.
        connect(add, &QPushButton::clicked, _state,
                [state = _state] { fireAndForget(state->askCreate(), QStringLiteral("[Competition]")); });
        head->addWidget(add);
    } else {
        auto *badge = planning_ui::plainLabel(text("planningCompetitionMaximum"), "success-bold", header);
        badge->setObjectName(QStringLiteral("competitionsMaximum"));
        head->addWidget(badge);
    }
    _list->addWidget(header);
    _search->show();
    _list->addWidget(_search);
    // As typed, not trimmed: spaces filter too.
    const std::vector<Competition> shown = _state->filtered(_search->text());
    if (shown.empty()) {
        // Search text takes precedence over the limit: typing a name that doesn't occur in a full
        // list gives the no-match line, not the limit line.
        const bool searching = !_search->text().trimmed().isEmpty();
        const QString line = searching    ? text("planningCompetitionNoMatch")
                             : belowLimit ? text("planningCompetitionEmptyLine")
                                          : text("planningCompetitionLimit");
        // The label for creating a first competition is passed only when nothing is searched and
        // there is room; otherwise it is empty.
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("emoji_events"), text("planningCompetitionEmpty"), line,
            !searching && belowLimit ? text("planningCompetitionFirst") : QString(),
            [state = _state] { fireAndForget(state->askCreate(), QStringLiteral("[Competition]")); }, host);
        _list->addWidget(empty);
        return;
    }
    // Cards follow the order of the state's list, which filtered() preserves.
    for (const Competition &competition : shown) {
        _list->addWidget(card(competition, host));
    }
}

} // namespace quorvel
