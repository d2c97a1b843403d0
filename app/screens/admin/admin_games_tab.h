#pragma once

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_screen_parts.h"
#include "services/admin/admin_figures.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace quorvel::admin {

// The games of the list that pass the club filter and the search (teams, place or club, any
// case), later dates first.
std::vector<Json> adminFilteredGames(const std::vector<Json> &games, const std::optional<QString> &clubId,
                                     const QString &query);

// The share of one kind in the total, from 0 to 1; nothing fills when the total is below 1.
double adminStorageShare(qint64 bytes, qint64 total);

// The console's "Games" tab: the newest games of every club, searchable and filtered by club.
class AdminGamesScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    explicit AdminGamesScreen(std::shared_ptr<AdminConsoleEnvironment> env, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    const std::vector<Json> &games() const { return _games; }
    QLineEdit *searchField() const { return _search; }
    QComboBox *clubPicker() const { return _clubs; }
    void open(const Json &game);

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    std::vector<Json> _choices;
    std::vector<Json> _games;
    QLineEdit *_search;
    QComboBox *_clubs;
    QLabel *_count;
};

// One game: its data, the timeline of its phases with the game time, what was recorded and what
// its files and recordings keep in the cloud.
class AdminGameOverviewScreen : public AdminLoadingScreen {
    Q_OBJECT

public:
    AdminGameOverviewScreen(std::shared_ptr<AdminConsoleEnvironment> env, Json game, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    const Json &game() const { return _game; }
    const GameAdminStats &stats() const { return _stats; }

private:
    void render() override;

    std::shared_ptr<AdminConsoleEnvironment> _env;
    Json _game;
    GameAdminStats _stats;
};

} // namespace quorvel::admin
