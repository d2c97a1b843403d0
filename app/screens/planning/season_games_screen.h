#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class DataRefreshBoundary;
namespace planning_ui {
class GameListPageSwipe;
}

// The games of one season on three pages (upcoming, past, all) with one search; a card opens the
// game's workspace, the add button and the menu lead to game creation for members who may manage
// games, and to the protocol archive for those who may read protocols.
class SeasonGamesScreen : public QWidget {
    Q_OBJECT

public:
    struct Arguments {
        QString organizationId;
        GameSeason season;
        std::optional<QString> memberId;
        // Opened from the home screen: back closes the list; otherwise back shows the seasons.
        bool popOnBack = true;
    };
    SeasonGamesScreen(PlanningEnvironment &env, PlanningNavigation &navigation, Arguments arguments,
                      QWidget *parent = nullptr);

    QCoro::Task<void> loadGames();
    void selectPage(int index);
    int selectedPage() const { return _selected; }
    bool loading() const { return _loading; }
    bool canManageData() const { return _canManageData; }
    bool canViewProtocolArchive() const { return _canViewArchive; }
    const std::vector<Game> &games() const { return _games; }
    QLineEdit *search() const { return _search; }
    QToolButton *optionsButton() const { return _options; }
    QToolButton *addButton() const { return _add; }
    QToolButton *menuButton() const { return _menu; }
    // The body's data-refresh boundary, none while the screen shows another club than the active one.
    DataRefreshBoundary *refreshBoundary() const { return _boundary; }
    planning_ui::GameListPageSwipe *pageSwipe() const { return _swipe; }
    // The menu's entries as shown ("protocol_center", "create").
    QStringList menuValues() const;
    void chooseMenu(const QString &value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<void> reloadFor(QPointer<SeasonGamesScreen> screen);
    QCoro::Task<void> checkRights();
    void startCreation();
    void rebuild();
    void rebuildPage(int index);
    void appendCards(int index, int generation, std::shared_ptr<const std::vector<Game>> games, std::size_t from);
    QWidget *gameCard(const Game &game, QWidget *parent);

    PlanningEnvironment &_env;
    PlanningNavigation &_navigation;
    Arguments _args;
    std::vector<Game> _games;
    bool _loading = true;
    bool _canManageData = false;
    bool _canViewArchive = false;
    int _selected = 0;
    QString _query;
    QWidget *_header = nullptr;
    QPushButton *_pageButtons[3] = {nullptr, nullptr, nullptr};
    QLineEdit *_search = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_pages = nullptr;
    QVBoxLayout *_pageLists[3] = {nullptr, nullptr, nullptr};
    // A page is built again only when the games or the search changed since it was built.
    int _contentRevision = 0;
    int _pageRevision[3] = {-1, -1, -1};
    // Bumped by every rebuild of a page, so that a fill still under way for it stops.
    int _fillGeneration[3] = {0, 0, 0};
    QToolButton *_options = nullptr;
    QToolButton *_add = nullptr;
    QToolButton *_menu = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    planning_ui::GameListPageSwipe *_swipe = nullptr;
    ChangeKeyBroadcaster::Subscription _permissionsListening;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
