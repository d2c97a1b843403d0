#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "screens/planning/season_games_state.h"
#include "services/planning/planning_environment.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quorvel {

class DataRefreshBoundary;
namespace planning_ui {
class GameListPageSwipe;
class SeasonGamesListView;
} // namespace planning_ui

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

    SeasonGamesState *state() const { return _state; }
    void selectPage(int index);
    int selectedPage() const { return _selected; }
    // The list of a page (upcoming, past, all), and the note shown in its place once it was empty.
    planning_ui::SeasonGamesListView *pageList(int index) const { return _lists[index]; }
    QWidget *pageEmpty(int index) const { return _empties[index]; }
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
    void startCreation();
    void openGame(const Game &game);
    void reload();
    void rebuild();
    void rebuildPage(int index);

    PlanningEnvironment &_env;
    PlanningNavigation &_navigation;
    Arguments _args;
    SeasonGamesState *_state;
    int _selected = 0;
    QString _query;
    QWidget *_header = nullptr;
    QPushButton *_pageButtons[3] = {nullptr, nullptr, nullptr};
    QLineEdit *_search = nullptr;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_pages = nullptr;
    planning_ui::SeasonGamesListView *_lists[3] = {nullptr, nullptr, nullptr};
    QWidget *_empties[3] = {nullptr, nullptr, nullptr};
    // A page is set again only when the games or the search changed since it was set.
    int _queryRevision = 0;
    qint64 _pageRevision[3] = {-1, -1, -1};
    QToolButton *_options = nullptr;
    QToolButton *_add = nullptr;
    QToolButton *_menu = nullptr;
    DataRefreshBoundary *_boundary = nullptr;
    planning_ui::GameListPageSwipe *_swipe = nullptr;
    ChangeKeyBroadcaster::Subscription _permissionsListening;
};

} // namespace quorvel
