#pragma once

#include "screens/admin/admin_card_list.h"
#include "screens/admin/admin_console.h"
#include "screens/admin/admin_games_state.h"
#include "screens/admin/admin_screen_parts.h"
#include "services/admin/admin_figures.h"
#include "services/admin/admin_rows.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace quorvel::admin {

// Whether a game passes the club filter (a club's row id; none or empty lets every club pass)
// and the search, already lower-cased (teams, place or club, any case).
bool adminGameMatches(const AdminGame &game, const std::optional<QString> &clubId, const QString &loweredQuery);
// The games of the list that pass, later dates first.
std::vector<AdminGame> adminFilteredGames(const std::vector<AdminGame> &games, const std::optional<QString> &clubId,
                                          const QString &query);
// A game's card in the list: the match-up, day and clock, place, status and, under it, the club.
AdminCardRow adminGameCard(const AdminGame &game);

// The share of one kind in the total, from 0 to 1; nothing fills when the total is below 1.
double adminStorageShare(qint64 bytes, qint64 total);

// The console's "Games" tab: the newest games of every club, searchable and filtered by club.
class AdminGamesScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminGamesScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    AdminGamesState &state() { return *_state; }
    const std::vector<AdminGame> &games() const { return _state->games(); }
    QLineEdit *searchField() const { return _search; }
    QComboBox *clubPicker() const { return _clubs; }
    AdminCardList *list() const { return _list; }
    void open(const AdminGame &game);

private:
    void render() override;
    // The clubs of the read into the picker; the chosen club stays chosen.
    void showClubs();

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminGamesState *_state;
    std::vector<int> _shown;
    QLineEdit *_search;
    QComboBox *_clubs;
    QLabel *_count;
    AdminCardList *_list;
    QWidget *_empty;
};

// One game: its data, the timeline of its phases with the game time, what was recorded and what
// its files and recordings keep in the cloud.
class AdminGameOverviewScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    AdminGameOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, AdminGame game, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    AdminGameOverviewState &state() { return *_state; }
    const AdminGame &game() const { return _state->game(); }
    const GameAdminStats &stats() const { return _state->stats(); }

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminGameOverviewState *_state;
};

} // namespace quorvel::admin
