#pragma once

#include "screens/admin/admin_card_list.h"
#include "screens/admin/admin_console.h"
#include "services/admin/admin_figures.h"
#include "services/admin/admin_rows.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <vector>

namespace quorvel::admin {

// The console's games list: the newest games of every club, later dates first, each with its
// card, and the clubs to filter them by. A failed read keeps what was read before.
class AdminGamesState : public QObject {
    Q_OBJECT

public:
    explicit AdminGamesState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent = nullptr);

    QCoro::Task<void> load();
    const std::vector<AdminGame> &games() const { return _games; }
    // The card of each game, in the games' order.
    const std::vector<AdminCardRow> &cards() const { return _cards; }
    const std::vector<AdminOrganizationChoice> &clubs() const { return _clubs; }

signals:
    void loaded();

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    std::vector<AdminGame> _games;
    std::vector<AdminCardRow> _cards;
    std::vector<AdminOrganizationChoice> _clubs;
    LifetimeGuard _lifetime;
};

// One game read again with its figures; without an answer for the game it stays as it came.
class AdminGameOverviewState : public QObject {
    Q_OBJECT

public:
    AdminGameOverviewState(std::shared_ptr<AdminConsoleEnvironment> env, AdminGame game, QObject *parent = nullptr);

    QCoro::Task<void> load();
    const AdminGame &game() const { return _game; }
    const GameAdminStats &stats() const { return _stats; }

private:
    std::shared_ptr<AdminConsoleEnvironment> _env;
    AdminGame _game;
    GameAdminStats _stats;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::admin
