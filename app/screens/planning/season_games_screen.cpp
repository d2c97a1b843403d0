#include "screens/planning/season_games_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/planning/game_list_pages.h"
#include "screens/planning/planning_widgets.h"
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
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

using planning_ui::text;

namespace {

const QLatin1String kPageKeys[3] = {planning::kPageUpcoming, planning::kPagePast, planning::kPageAll};

} // namespace

SeasonGamesScreen::SeasonGamesScreen(PlanningEnvironment &env, PlanningNavigation &navigation, Arguments arguments,
                                     QWidget *parent)
    : QWidget(parent), _env(env), _navigation(navigation), _args(std::move(arguments)) {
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
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 12, 16, 0}, 10);
    const QStringList pageKeys{kPageKeys[0], kPageKeys[1], kPageKeys[2]};
    planning_ui::GameListFilters filters = planning_ui::gameListFilters(
        content, QStringLiteral("seasonGamesPage_"), pageKeys, false, text("planningGamesSearch"),
        QStringLiteral("seasonGamesSearch"), [this](int i) { selectPage(i); },
        [this](const QString &query) {
            _query = query;
            ++_contentRevision;
            rebuild();
        });
    _header = filters.row;
    std::ranges::copy(filters.buttons, _pageButtons);
    _search = filters.search;
    _header->setVisible(false);
    column->addWidget(_header);

    const planning_ui::GameListPages listPages =
        planning_ui::gameListPages(content, QStringLiteral("seasonGames"), pageKeys, text("planningGamesLoading"), 88);
    _body = listPages.body;
    _pages = listPages.pages;
    std::ranges::copy(listPages.lists, _pageLists);
    column->addWidget(_body, 1);
    _swipe = new planning_ui::GameListPageSwipe(
        this, listPages, [this] { return _selected; }, [this](int index) { selectPage(index); });
    // A backend notice of this club's games or seasons reloads the list while it is open.
    QPointer<SeasonGamesScreen> guard(this);
    QWidget *wrapped = GlobalDataRefreshBoundary::wrap(
        _args.organizationId, std::nullopt, {DataRefreshArea::games, DataRefreshArea::seasons},
        [guard]() -> QCoro::Task<void> { return reloadFor(guard); }, content);
    _boundary = qobject_cast<DataRefreshBoundary *>(wrapped);
    outer->addWidget(new widgets::AppBackground(wrapped), 1);

    _add = widgets::floatingAddButton(this, QStringLiteral("seasonGamesAdd"), text("planningAddGame"), 26);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setVisible(false);
    connect(_add, &QToolButton::clicked, this, [this] { chooseMenu(QStringLiteral("create")); });

    // A right taken away or given hides or shows the entries it guards; the games stay as they are.
    _permissionsListening = _env.onPermissionsChanged([guard] {
        if (guard) {
            fireAndForget(guard->checkRights(), QStringLiteral("[Games]"), QStringLiteral("rights"));
        }
    });
    rebuild();
    fireAndForget(checkRights(), QStringLiteral("[Games]"), QStringLiteral("rights"));
    fireAndForget(loadGames(), QStringLiteral("[Games]"), QStringLiteral("load"));
}

QCoro::Task<void> SeasonGamesScreen::reloadFor(QPointer<SeasonGamesScreen> screen) {
    if (screen) {
        co_await screen->loadGames();
    }
}

QStringList SeasonGamesScreen::menuValues() const {
    QStringList values;
    if (_canViewArchive) {
        values << QStringLiteral("protocol_center");
    }
    if (_canManageData) {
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
    if (!_canManageData) {
        widgets::UnauthorizedDialog::show(this, text("planningNoPermission"));
        return;
    }
    QPointer<SeasonGamesScreen> self(this);
    _navigation.openGameCreation(this, _args.organizationId, _args.season.id, [self] {
        if (self) {
            fireAndForget(self->loadGames(), QStringLiteral("[Games]"), QStringLiteral("reload"));
        }
    });
}

QCoro::Task<void> SeasonGamesScreen::checkRights() {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, planning::readPlanningRights(_env, _args.organizationId, _args.memberId));
    const planning::PlanningRights rights = co_await reading;
    _canManageData = rights.manageData;
    _canViewArchive = rights.protocolArchive;
    rebuild();
}

QCoro::Task<void> SeasonGamesScreen::loadGames() {
    auto alive = _lifetime.token();
    _loading = true;
    rebuild();
    QPointer<SeasonGamesScreen> self(this);
    std::function<void(std::vector<Game>)> onFresh = [self](std::vector<Game> fresh) {
        if (self) {
            self->_games = std::move(fresh);
            ++self->_contentRevision;
            self->rebuild();
        }
    };
    try {
        auto reading = guarded(alive, _env.seasonGames(_args.season.id, onFresh));
        std::vector<Game> games = co_await reading;
        _games = std::move(games);
        ++_contentRevision;
        _loading = false;
    } catch (...) {
        if (!alive) {
            co_return;
        }
        _loading = false;
        widgets::CustomSnackBar::showError(this, text("planningErrorOccurred"));
    }
    rebuild();
}

void SeasonGamesScreen::selectPage(int index) {
    _selected = qBound(0, index, 2);
    rebuild();
}

void SeasonGamesScreen::rebuild() {
    _header->setVisible(!_games.empty());
    const int all = planning::seasonGamesPageCount(_games, planning::kPageAll, _query);
    planning_ui::showChoices(
        _pageButtons, {text("planningGamesUpcoming"), text("planningGamesPast"), text("planningGamesAll").arg(all)},
        _selected, "seasonGamesPage");
    _body->setCurrentIndex(_loading ? 0 : 1);
    _pages->setCurrentIndex(_selected);
    if (!_loading && _pageRevision[_selected] != _contentRevision) {
        // The shown page first: the others follow when they are chosen.
        rebuildPage(_selected);
        _pageRevision[_selected] = _contentRevision;
    }
    _options->setVisible(!menuValues().isEmpty());
    _add->setVisible(_canManageData && _selected == 0 && !_loading);
    _add->raise();
}

void SeasonGamesScreen::rebuildPage(int index) {
    QVBoxLayout *list = _pageLists[index];
    QWidget *host = list->parentWidget();
    page_scaffold::discardItems(list);
    const int generation = ++_fillGeneration[index];
    auto games = std::make_shared<const std::vector<Game>>(planning::seasonGamesPage(_games, kPageKeys[index], _query));
    if (games->empty()) {
        auto *empty = new widgets::EmptyListWidget(
            QStringLiteral("sports_soccer"), text("planningGamesEmptyTitle"), text("planningGamesEmptyMessage"),
            text("planningCreateGame"), [this] { startCreation(); }, host);
        empty->setObjectName(QStringLiteral("seasonGamesEmpty"));
        list->addWidget(empty);
        list->addStretch(1);
        return;
    }
    list->addStretch(1);
    appendCards(index, generation, std::move(games), 0);
}

void SeasonGamesScreen::appendCards(int index, int generation, std::shared_ptr<const std::vector<Game>> games,
                                    std::size_t from) {
    // A season holds hundreds of games: the first screenful is built at once and the rest in
    // batches between events, so the list shows (and takes input) without waiting for them all.
    constexpr std::size_t kBatch = 12;
    if (generation != _fillGeneration[index]) {
        return;
    }
    QVBoxLayout *list = _pageLists[index];
    QWidget *host = list->parentWidget();
    const std::size_t to = std::min(games->size(), from + kBatch);
    for (std::size_t i = from; i < to; ++i) {
        list->insertWidget(list->count() - 1, gameCard((*games)[i], host)); // before the closing stretch
    }
    if (to < games->size()) {
        QPointer<SeasonGamesScreen> self(this);
        QTimer::singleShot(0, this, [self, index, generation, games = std::move(games), to]() mutable {
            if (self) {
                self->appendCards(index, generation, std::move(games), to);
            }
        });
    }
}

QWidget *SeasonGamesScreen::gameCard(const Game &game, QWidget *parent) {
    widgets::ListItemCardConfig config = planning_ui::gameCardBody(
        game, game.gameTime ? planning::normalizeTime(*game.gameTime) : QString(), game.location.value_or(QString()),
        text("planningHomeGame"), text("planningAwayGame"));
    QPointer<SeasonGamesScreen> self(this);
    config.onTap = [self, game] {
        if (!self) {
            return;
        }
        self->_navigation.openGameWorkspace(self, game, 2, [self] {
            if (self) {
                fireAndForget(self->loadGames(), QStringLiteral("[Games]"), QStringLiteral("reload"));
            }
        });
    };
    auto *card = new widgets::ListItemCard(std::move(config), parent);
    card->setObjectName(QStringLiteral("seasonGameCard"));
    return card;
}

void SeasonGamesScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    widgets::keepAddButtonInCorner(_add, this);
}

} // namespace quorvel
