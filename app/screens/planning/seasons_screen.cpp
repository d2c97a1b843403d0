/*
 * Draws the list of seasons from a SeasonsState and passes taps and menu choices back to it. The
 * state asks its questions through the SeasonsPrompts side of this screen: a create runs from the
 * add button to askCreate(), on to the sheet of seasonText(), and back into the state with the
 * text. Results return as signals, where changed() redraws the whole list and notice() shows a
 * message. The screen stores no list or rights of its own, so what it shows depends on the state
 * at the last rebuild().
 */
#include "screens/planning/seasons_screen.h"

#include "screens/core/delete_question.h"
#include "screens/planning/planning_widgets.h"
#include "screens/settings/page_scaffold.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/floating_add_button.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

// The state receives this screen as its prompts while the screen is still being built. That works
// because the SeasonsState constructor only keeps the reference; the prompts are first called from
// its later actions.
SeasonsScreen::SeasonsScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                             std::optional<QString> memberId, QDate today, QWidget *parent)
    : QWidget(parent), _navigation(navigation),
      _state(new SeasonsState(env, *this, std::move(organizationId), std::move(memberId), today, this)) {
    setObjectName(QStringLiteral("seasonsScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = planning_ui::headerBar(this, text("planningSeasonsTitle"), "seasonsBack");
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("planningOptions"),
                                                 QStringLiteral("seasonsOptions"), bar);
    // Stays hidden until rebuild() finds that the member may read the archive.
    _options->hide();
    bar->addAction(_options);
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        menu.addAction(widgets::icon(QStringLiteral("description"), planning_ui::kNavy, 18),
                       text("planningProtocolArchive"));
        // exec gives null when the menu is closed without a choice. With a single entry, any other
        // result means the archive.
        if (menu.exec(_options->mapToGlobal(QPoint(0, _options->height())))) {
            _navigation.openProtocolArchive(this, _state->organizationId(), _state->memberId());
        }
    });
    outer->addWidget(bar);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("seasonsContent"));
    _list = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 88}, 10);
    outer->addWidget(new widgets::AppBackground(planning_ui::transparentScroll(content)), 1);
    _add = widgets::floatingAddButton(this, QStringLiteral("seasonsAdd"), text("planningSeasonAdd"), 26);
    _add->hide();
    // The state is the receiver and is captured by pointer, so the connection ends with it. The
    // click checks no rights here; askCreate() does that first.
    connect(_add, &QToolButton::clicked, _state,
            [state = _state] { fireAndForget(state->askCreate(), QStringLiteral("[Seasons]")); });
    connect(_state, &SeasonsState::changed, this, &SeasonsScreen::rebuild);
    connect(_state, &PlanningState::notice, this,
            [this](PlanningNoticeKind kind, const QString &message) { planning_ui::showNotice(this, kind, message); });
    rebuild();
    // Comes last because signals can be emitted while start() is still running: by now they are
    // connected, and the layout and buttons that rebuild() uses exist.
    _state->start();
}

// Called by the state's ensureCanManage() when an action is tried without the right to manage.
void SeasonsScreen::refused() {
    widgets::UnauthorizedDialog::show(this, text("planningNoPermission"));
}

// Hands back the sheet's own task, so the caller waits until the sheet is closed. The text comes
// back trimmed but otherwise unchecked: " 2024/25 " gives "2024/25", and blank input gives an
// empty string, which create() and rename() then ignore.
QCoro::Task<std::optional<QString>> SeasonsScreen::seasonText(bool editing, QString initial) {
    // Captures its values by copy, so building the form does not depend on this function's
    // parameters still being there.
    auto body = [editing, initial](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 10);
        widgets::SheetFieldOptions options;
        options.label = editing ? text("planningSeasonEditLabel") : text("planningSeasonField");
        options.hint = editing ? text("planningSeasonEditHint") : QStringLiteral("2024/25");
        options.initialValue = initial;
        options.autofocus = true;
        auto *field = new widgets::AppSheetField(options, form);
        column->addWidget(field);
        // Shared by the Enter key and the button, so both close the sheet with the same trimmed
        // text.
        auto submit = [sheet, field] { sheet->closeWith(field->text().trimmed()); };
        QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, form, submit);
        column->addWidget(new widgets::AppSheetPrimaryButton(
            editing ? text("planningSave") : text("planningSeasonCreate"), submit, false, std::nullopt, form));
        return form;
    };
    return widgets::AppFormSheet::show<QString>(this, body,
                                                editing ? QStringLiteral("settings") : QStringLiteral("calendar_today"),
                                                editing ? text("planningSeasonEdit") : text("planningSeasonNew"));
}

QCoro::Task<bool> SeasonsScreen::confirmDeletion(GameSeason season) {
    return widgets::AppConfirmDialog::show(
        this, text("planningSeasonDeleteTitle"), text("planningSeasonPrefix").arg(season.season),
        destructiveDeleteOptions(text("planningSeasonDelete"), text("planningCancel")));
}

void SeasonsScreen::open(const GameSeason &season) {
    // Passes on the organization id as the screen received it, not the UUID that the state
    // resolved for its own reads and writes.
    _navigation.openSeasonGames(this, _state->organizationId(), season, _state->memberId());
}

// Builds one card from the season and the rights as they are now. Nothing on it is updated later;
// a change of rights or of the current season shows up because rebuild() makes new cards.
QWidget *SeasonsScreen::card(const GameSeason &season, bool isCurrent, QWidget *parent) {
    widgets::ListItemCardConfig config;
    auto *icon = new QLabel;
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("sports_soccer"), planning_ui::kNavy, 26));
    config.leadingBadges = icon;
    auto *title = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(title, {0, 0, 0, 0}, 8);
    row->addWidget(widgets::ListItemCard::titleLabel(text("planningSeasonPrefix").arg(season.season)));
    if (isCurrent) {
        auto *badge = new QLabel(text("planningSeasonCurrent"), title);
        badge->setObjectName(QStringLiteral("seasonCurrentBadge"));
        row->addWidget(badge);
    }
    row->addStretch(1);
    config.title = title;
    config.detailLines << widgets::ListItemCard::detailLabel(text("planningSeasonTapToOpen"));
    QPointer<SeasonsScreen> self(this);
    // Holds its own copy of the season, since load() replaces the state's vector and a reference
    // into it would dangle.
    config.onTap = [self, season] {
        if (self) {
            self->open(season);
        }
    };
    // Without the right to manage, the card has no footer at all. If the rights arrive after the
    // list, their changed() signal rebuilds the cards with the button.
    if (_state->canManageData()) {
        auto *more = new QToolButton;
        more->setObjectName(QStringLiteral("seasonActions"));
        more->setToolTip(text("planningSeasonActions").arg(season.season));
        more->setIcon(widgets::icon(QStringLiteral("more_vert"), planning_ui::kNavy, 20));
        more->setAutoRaise(true);
        connect(more, &QToolButton::clicked, this, [self, more, season] {
            if (!self) {
                return;
            }
            QMenu menu(self);
            QAction *current = menu.addAction(text("planningSeasonSetCurrent"));
            QAction *edit = menu.addAction(text("planningSeasonEdit"));
            QAction *remove = menu.addAction(text("planningSeasonDelete"));
            // Other events are handled while the menu is open, so self is tested again before its
            // state is read. A null result means that the menu was closed without a choice.
            QAction *chosen = menu.exec(more->mapToGlobal(QPoint(0, more->height())));
            if (!self || !chosen) {
                return;
            }
            SeasonsState *state = self->state();
            if (chosen == current) {
                fireAndForget(state->setCurrent(season), QStringLiteral("[Seasons]"));
            } else if (chosen == edit) {
                fireAndForget(state->askRename(season), QStringLiteral("[Seasons]"));
            } else if (chosen == remove) {
                fireAndForget(state->remove(season), QStringLiteral("[Seasons]"));
            }
        });
        auto *footer = new QWidget;
        auto *footerRow = widgets::newLayout<QHBoxLayout>(footer, {0, 0, 0, 0});
        footerRow->addStretch(1);
        footerRow->addWidget(more);
        config.footer = footer;
    }
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(isCurrent ? QStringLiteral("seasonCardCurrent") : QStringLiteral("seasonCard"));
    return card;
}

// Runs on every changed(): empties the layout and then shows exactly one of spinner, empty note or
// cards. Since the widgets are made anew each time, nothing outside should hold on to a card.
void SeasonsScreen::rebuild() {
    QWidget *host = _list->parentWidget();
    page_scaffold::discardItems(_list);
    _options->setVisible(_state->canArchive());
    // Hidden during a load, also during the reload after a write, while the options button depends
    // on the rights alone.
    _add->setVisible(_state->canManageData() && !_state->loading());
    _add->raise();
    // Loading is tested before the seasons. If the backend's list arrives while the local read is
    // still pending, the redraw it causes shows the spinner again, and the cards appear when
    // load() clears the flag.
    if (_state->loading()) {
        auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, host);
        spinner->setAccessibleName(text("planningLoading"));
        _list->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    // Also reached when the organization has no UUID, since load() then ends with no seasons read.
    // Creating from here then leads to a notice instead of the sheet.
    if (_state->seasons().empty()) {
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("calendar_today"), text("planningSeasonEmpty"), QString(), text("planningSeasonFirst"),
            [state = _state] { fireAndForget(state->askCreate(), QStringLiteral("[Seasons]")); }, host);
        empty->setObjectName(QStringLiteral("seasonsEmpty"));
        // The note stays visible to members without the right to manage, but its button is
        // disabled for them.
        if (auto *button = empty->findChild<QPushButton *>()) {
            button->setEnabled(_state->canManageData());
        }
        _list->addWidget(empty);
        _list->addStretch(1);
        return;
    }
    // Asked once before the loop because current() copies the whole list on each call. It may be
    // empty, and then no card gets the badge.
    const std::optional<GameSeason> currentSeason = _state->current();
    for (const GameSeason &season : _state->seasons()) {
        _list->addWidget(card(season, currentSeason && currentSeason->id == season.id, host));
    }
    _list->addStretch(1);
}

void SeasonsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    widgets::keepAddButtonInCorner(_add, this);
}

} // namespace quorvel
