#include "screens/planning/season_games_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/planning/game_list_pages.h"
#include "screens/planning/planning_widgets.h"
#include "screens/planning/season_games_list.h"
#include "screens/settings/page_scaffold.h"
#include "services/planning/planning_rights.h"
#include "services/planning/planning_rules.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/floating_add_button.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

using planning_ui::text;

namespace {

const QLatin1String kPageKeys[3] = {planning::kPageUpcoming, planning::kPagePast, planning::kPageAll};

QCoro::Task<void> reloadFor(QPointer<SeasonGamesState> state) {
    if (state) {
        co_await state->load();
    }
}

} // namespace

SeasonGamesScreen::SeasonGamesScreen(PlanningEnvironment &env, PlanningNavigation &navigation, Arguments arguments,
                                     QWidget *parent)
    : QWidget(parent), _env(env), _navigation(navigation), _args(std::move(arguments)),
      _state(new SeasonGamesState(env, _args.organizationId, _args.season.id, _args.memberId, this)) {
    setObjectName(QStringLiteral("seasonGamesScreen"));
    auto *outer = page_scaffold::pageColumn(this);
    widgets::AppHeaderBar *bar =
        page_scaffold::backHeaderBar(this, text("planningGamesTitle").arg(_args.season.season), text("planningBack"),
                                     QStringLiteral("seasonGamesBack"), [this] {
                                         if (_args.popOnBack) {
                                             nav::popTop(this);
                                         } else {
                                             _navigation.openSeasons(this, _args.organizationId, _args.memberId);
                                         }
                                     });
    _options = widgets::AppHeaderBar::makeButton(QStringLiteral("more_vert"), text("planningOptions"),
                                                 QStringLiteral("seasonGamesOptions"), bar);
    _options->setVisible(false);
    bar->addAction(_options);
    if (_navigation.hasDrawer()) {
        _menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("kitMenu"),
                                                  QStringLiteral("seasonGamesMenu"), bar);
        bar->addAction(_menu);
        connect(_menu, &QToolButton::clicked, this,
                [this] { _navigation.openDrawer(this, _args.organizationId, _args.memberId); });
    }
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        for (const QString &value : menuValues()) {
            const bool archive = value == QLatin1String("protocol_center");
            QAction *action = menu.addAction(
                widgets::icon(archive ? QStringLiteral("description") : QStringLiteral("add"), planning_ui::kNavy, 18),
                archive ? text("planningProtocolArchive") : text("planningCreateGame"));
            action->setData(value);
        }
        if (QAction *chosen = menu.exec(_options->mapToGlobal(QPoint(0, _options->height())))) {
            chooseMenu(chosen->data().toString());
        }
    });
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("seasonGamesContent"));
    // The page's frame first and the list inside it, top down: under the application's style sheet a
    // filled body given its parents afterwards worked out every widget's style once more for each.
    // A backend notice of this club's games or seasons reloads the list while it is open.
    QPointer<SeasonGamesState> state(_state);
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        _args.organizationId, std::nullopt, {DataRefreshArea::games, DataRefreshArea::seasons},
        [state]() -> QCoro::Task<void> { return reloadFor(state); }, content);
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    outer->addWidget(new widgets::AppBackground(wrapped, this), 1);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 12, 16, 0}, 10);
    const QStringList pageKeys{kPageKeys[0], kPageKeys[1], kPageKeys[2]};
    planning_ui::GameListFilters filters = planning_ui::gameListFilters(
        content, QStringLiteral("seasonGamesPage_"), pageKeys, false, text("planningGamesSearch"),
        QStringLiteral("seasonGamesSearch"), [this](int i) { selectPage(i); },
        [this](const QString &query) {
            _query = query;
            ++_queryRevision;
            rebuild();
        });
    _header = filters.row;
    std::ranges::copy(filters.buttons, _pageButtons);
    _search = filters.search;
    _header->setVisible(false);
    column->addWidget(_header);

    // The spinner, then one painted list a page, with the note of an empty page in its place.
    planning_ui::GameListPages listPages;
    listPages.body = new QStackedWidget(content);
    auto *spinnerHost = new QWidget(listPages.body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new widgets::BusySpinner(planning_ui::kNavy, 32, spinnerHost);
    spinner->setObjectName(QStringLiteral("seasonGamesLoading"));
    spinner->setAccessibleName(text("planningGamesLoading"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    listPages.body->addWidget(spinnerHost);
    listPages.pages = new QStackedWidget(listPages.body);
    for (int i = 0; i < 3; ++i) {
        auto *page = new QWidget(listPages.pages);
        page->setObjectName(QStringLiteral("seasonGamesPage_") + kPageKeys[i] + QStringLiteral("_body"));
        listPages.lists[i] = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
        _lists[i] = new planning_ui::SeasonGamesListView(QStringLiteral("seasonGamesList_") + kPageKeys[i], page);
        connect(_lists[i], &planning_ui::SeasonGamesListView::opened, this,
                [this](const Game &game) { openGame(game); });
        listPages.lists[i]->addWidget(_lists[i], 1);
        listPages.pages->addWidget(page);
    }
    listPages.body->addWidget(listPages.pages);
    _body = listPages.body;
    _pages = listPages.pages;
    column->addWidget(_body, 1);
    _swipe = new planning_ui::GameListPageSwipe(
        this, listPages, [this] { return _selected; }, [this](int index) { selectPage(index); });

    _add = widgets::floatingAddButton(this, QStringLiteral("seasonGamesAdd"), text("planningAddGame"), 26);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setVisible(false);
    connect(_add, &QToolButton::clicked, this, [this] { chooseMenu(QStringLiteral("create")); });

    connect(_state, &SeasonGamesState::changed, this, &SeasonGamesScreen::rebuild);
    connect(_state, &SeasonGamesState::loadFailed, this,
            [this] { widgets::CustomSnackBar::showError(this, text("planningErrorOccurred")); });
    // A right taken away or given hides or shows the entries it guards; the games stay as they are.
    _permissionsListening = _env.onPermissionsChanged([state] {
        if (state) {
            fireAndForget(state->checkRights(), QStringLiteral("[Games]"), QStringLiteral("rights"));
        }
    });
    rebuild();
    fireAndForget(_state->checkRights(), QStringLiteral("[Games]"), QStringLiteral("rights"));
    reload();
}

void SeasonGamesScreen::reload() {
    fireAndForget(_state->load(), QStringLiteral("[Games]"), QStringLiteral("load"));
}

QStringList SeasonGamesScreen::menuValues() const {
    QStringList values;
    if (_state->canViewProtocolArchive()) {
        values << QStringLiteral("protocol_center");
    }
    if (_state->canManageData()) {
        values << QStringLiteral("create");
    }
    return values;
}

void SeasonGamesScreen::chooseMenu(const QString &value) {
    if (value == QLatin1String("protocol_center")) {
        _navigation.openProtocolArchive(this, _args.organizationId, _args.memberId);
        return;
    }
    if (value == QLatin1String("create")) {
        startCreation();
    }
}

void SeasonGamesScreen::startCreation() {
    if (!_state->canManageData()) {
        widgets::UnauthorizedDialog::show(this, text("planningNoPermission"));
        return;
    }
    QPointer<SeasonGamesScreen> self(this);
    _navigation.openGameCreation(this, _args.organizationId, _args.season.id, [self] {
        if (self) {
            self->reload();
        }
    });
}

void SeasonGamesScreen::selectPage(int index) {
    _selected = qBound(0, index, 2);
    rebuild();
}

void SeasonGamesScreen::rebuild() {
    const std::vector<Game> &games = _state->games();
    const bool loading = _state->loading();
    _header->setVisible(!games.empty());
    const int all = planning::seasonGamesPageCount(games, planning::kPageAll, _query);
    planning_ui::showChoices(
        _pageButtons, {text("planningGamesUpcoming"), text("planningGamesPast"), text("planningGamesAll").arg(all)},
        _selected, "seasonGamesPage");
    _body->setCurrentIndex(loading ? 0 : 1);
    _pages->setCurrentIndex(_selected);
    const qint64 content = (qint64(_state->gamesRevision()) << 32) | quint32(_queryRevision);
    if (!loading && _pageRevision[_selected] != content) {
        // The shown page first: the others follow when they are chosen.
        rebuildPage(_selected);
        _pageRevision[_selected] = content;
    }
    _options->setVisible(!menuValues().isEmpty());
    _add->setVisible(_state->canManageData() && _selected == 0 && !loading);
    _add->raise();
}

void SeasonGamesScreen::rebuildPage(int index) {
    std::vector<planning_ui::SeasonGameRow> rows =
        planning_ui::seasonGameRows(planning::seasonGamesPage(_state->games(), kPageKeys[index], _query),
                                    text("planningHomeGame"), text("planningAwayGame"));
    const bool empty = rows.empty();
    _lists[index]->games()->setRows(std::move(rows));
    _lists[index]->setVisible(!empty);
    if (empty && !_empties[index]) {
        // Made when a page is first empty: most pages never are.
        QWidget *page = _lists[index]->parentWidget();
        _empties[index] = new widgets::EmptyListWidget(
            QStringLiteral("sports_soccer"), text("planningGamesEmptyTitle"), text("planningGamesEmptyMessage"),
            text("planningCreateGame"), [this] { startCreation(); }, page);
        _empties[index]->setObjectName(QStringLiteral("seasonGamesEmpty"));
        static_cast<QVBoxLayout *>(page->layout())->addWidget(_empties[index], 1);
    }
    if (_empties[index]) {
        _empties[index]->setVisible(empty);
    }
}

void SeasonGamesScreen::openGame(const Game &game) {
    QPointer<SeasonGamesScreen> self(this);
    _navigation.openGameWorkspace(this, game, 2, [self] {
        if (self) {
            self->reload();
        }
    });
}

void SeasonGamesScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    widgets::keepAddButtonInCorner(_add, this);
}

} // namespace quorvel
