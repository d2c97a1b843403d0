#pragma once

#include "models/game.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

// What the games of one season show: the games as the local copy (then the backend) has them and
// the member's rights to manage games and to read the protocol archive.
class SeasonGamesState : public QObject {
    Q_OBJECT

public:
    SeasonGamesState(PlanningEnvironment &env, QString organizationId, QString seasonId,
                     std::optional<QString> memberId, QObject *parent = nullptr);

    const std::vector<Game> &games() const { return _games; }
    bool loading() const { return _loading; }
    bool canManageData() const { return _canManageData; }
    bool canViewProtocolArchive() const { return _canViewArchive; }
    // Bumped whenever the games change, so that a view rebuilds only then.
    int gamesRevision() const { return _gamesRevision; }

    QCoro::Task<void> load();
    QCoro::Task<void> checkRights();

signals:
    void changed();
    // A load failed; the games shown stay as they were.
    void loadFailed();

private:
    void setGames(std::vector<Game> games);

    PlanningEnvironment &_env;
    QString _organizationId;
    QString _seasonId;
    std::optional<QString> _memberId;
    std::vector<Game> _games;
    int _gamesRevision = 0;
    bool _loading = true;
    bool _canManageData = false;
    bool _canViewArchive = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
