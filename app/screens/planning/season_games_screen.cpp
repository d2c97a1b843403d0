#include "screens/planning/season_games_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/planning/planning_widgets.h"
#include "services/planning/planning_rights.h"
#include "services/planning/planning_rules.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/list_screen_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

using planning_ui::text;

namespace {

const QLatin1String kPageKeys[3] = {planning::kPageUpcoming, planning::kPagePast, planning::kPageAll};

} // namespace

SeasonGamesScreen::SeasonGamesScreen(PlanningEnvironment &env, PlanningNavigation &navigation, Arguments arguments,
                                     QWidget *parent)
    : QWidget(parent), _env(env), _navigation(navigation), _args(std::move(arguments)) {
    setObjectName(QStringLiteral("seasonGamesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new widgets::AppHeaderBar(text("planningGamesTitle").arg(_args.season.season), this);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, text("planningBack"),
                                                   QStringLiteral("seasonGamesBack"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] {
        if (_args.popOnBack) {
            signin::popTop(this);
        } else {
            _navigation.openSeasons(this, _args.organizationId, _args.memberId);
        }
    });
    _options = widgets::AppHeaderBar::makeButton(widgets::KitIcon::MoreVertical, text("planningOptions"),
                                                 QStringLiteral("seasonGamesOptions"), bar);
    _options->setVisible(false);
    bar->addAction(_options);
    connect(_options, &QToolButton::clicked, this, [this] {
        QMenu menu(this);
        for (const QString &value : menuValues()) {
            const bool archive = value == QLatin1String("protocol_center");
            QAction *action =
                menu.addAction(widgets::kitIconSet(archive ? widgets::KitIcon::Document : widgets::KitIcon::Plus,
                                                   planning_ui::kNavy, 18),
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
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(10);
    _header = new QWidget(content);
    auto *headerColumn = new QVBoxLayout(_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    auto *buttons = new QWidget(_header);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        _pageButtons[i] = new QPushButton(buttons);
        _pageButtons[i]->setObjectName(QStringLiteral("seasonGamesPage_%1").arg(kPageKeys[i]));
        _pageButtons[i]->setCursor(Qt::PointingHandCursor);
        connect(_pageButtons[i], &QPushButton::clicked, this, [this, i] { selectPage(i); });
        buttonRow->addWidget(_pageButtons[i]);
    }
    buttonRow->addStretch(1);
    headerColumn->addWidget(buttons);
    _search = new widgets::ListScreenSearchBar(
        text("planningGamesSearch"),
        [this](const QString &query) {
            _query = query;
            ++_contentRevision;
            rebuild();
        },
        _header);
    _search->setObjectName(QStringLiteral("seasonGamesSearch"));
    _search->setAccessibleName(text("planningGamesSearch"));
    headerColumn->addWidget(_search);
    _header->setVisible(false);
    column->addWidget(_header);

    _body = new QStackedWidget(content);
    auto *spinnerHost = new QWidget(_body);
    auto *spinnerColumn = new QVBoxLayout(spinnerHost);
    auto *spinner = new signin::BusySpinner(planning_ui::kNavy, 32, spinnerHost);
    spinner->setObjectName(QStringLiteral("seasonGamesLoading"));
    spinner->setAccessibleName(text("planningGamesLoading"));
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    _body->addWidget(spinnerHost);
    _pages = new QStackedWidget(_body);
    for (int i = 0; i < 3; ++i) {
        auto *scroll = new QScrollArea(_pages);
        scroll->setObjectName(QStringLiteral("seasonGamesList_%1").arg(kPageKeys[i]));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("seasonGamesListBody"));
        _pageLists[i] = new QVBoxLayout(list);
        _pageLists[i]->setContentsMargins(0, 4, 0, 88);
        _pageLists[i]->setSpacing(10);
        scroll->setWidget(list);
        _pages->addWidget(scroll);
    }
    _body->addWidget(_pages);
    column->addWidget(_body, 1);
    outer->addWidget(new widgets::AppBackground(content), 1);

    _add = new QToolButton(this);
    _add->setObjectName(QStringLiteral("seasonGamesAdd"));
    _add->setToolTip(text("planningAddGame"));
    _add->setAccessibleName(text("planningAddGame"));
    _add->setIcon(widgets::kitIconSet(widgets::KitIcon::Plus, Qt::white, 26));
    _add->setIconSize(QSize(26, 26));
    _add->setFixedSize(56, 56);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setVisible(false);
    connect(_add, &QToolButton::clicked, this, [this] { chooseMenu(QStringLiteral("create")); });

    rebuild();
    fireAndForget(checkRights(), QStringLiteral("[Games]"), QStringLiteral("rights"));
    fireAndForget(loadGames(), QStringLiteral("[Games]"), QStringLiteral("load"));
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
    _pageButtons[0]->setText(text("planningGamesUpcoming"));
    _pageButtons[1]->setText(text("planningGamesPast"));
    _pageButtons[2]->setText(text("planningGamesAll").arg(all));
    for (int i = 0; i < 3; ++i) {
        // Re-polished only when the choice changed; every load passes here.
        theme::AppTheme::setStyleProperty(_pageButtons[i], "seasonGamesPage",
                                          i == _selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        _pageButtons[i]->setAccessibleName(_pageButtons[i]->text());
    }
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
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    const int generation = ++_fillGeneration[index];
    auto games = std::make_shared<const std::vector<Game>>(planning::seasonGamesPage(_games, kPageKeys[index], _query));
    if (games->empty()) {
        auto *empty = new widgets::EmptyListWidget(
            widgets::KitIcon::Football, text("planningGamesEmptyTitle"), text("planningGamesEmptyMessage"),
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
    auto *badges = new QWidget;
    auto *badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(planning_ui::teamBadge(game.homeTeam, game.homeAbbreviation, badges));
    badgeRow->addWidget(planning_ui::teamBadge(game.guestTeam, game.guestAbbreviation, badges));
    widgets::ListItemCardConfig config;
    config.leadingBadges = badges;
    config.title = widgets::ListItemCard::titleLabel(game.homeTeam + QStringLiteral(" - ") + game.guestTeam);
    if (game.gameDate) {
        QString line = planning_ui::dayText(game.gameDate->toQDateTime());
        const QString time = game.gameTime ? planning::normalizeTime(*game.gameTime) : QString();
        if (!time.isEmpty()) {
            line += QStringLiteral("   ") + time;
        }
        config.detailLines << widgets::ListItemCard::detailLabel(line, widgets::KitIcon::Calendar);
    }
    if (game.location && !game.location->isEmpty()) {
        QLabel *where = widgets::ListItemCard::detailLabel(*game.location);
        where->setWordWrap(false);
        config.detailLines << where;
    }
    if (game.ownTeamSide == QLatin1String("home") || game.ownTeamSide == QLatin1String("away")) {
        config.detailLines << widgets::ListItemCard::detailLabel(
            game.ownTeamSide == QLatin1String("home") ? text("planningHomeGame") : text("planningAwayGame"));
    }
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
    _add->move(width() - _add->width() - 16, height() - _add->height() - 16);
    _add->raise();
}

} // namespace quorvel
