#pragma once

#include "models/competition.h"
#include "screens/planning/planning_shared_state.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

// The questions the seasons screen asks the member.
class SeasonsPrompts {
public:
    virtual ~SeasonsPrompts() = default;
    // A new season's text (initial offered) or a season's new text; none when dismissed.
    virtual QCoro::Task<std::optional<QString>> seasonText(bool editing, QString initial) = 0;
    virtual QCoro::Task<bool> confirmDeletion(GameSeason season) = 0;
    // The member may not change seasons.
    virtual void refused() = 0;
};

// The organisation's seasons, read from the local copy and then the backend, and the changes of
// the members who may manage games. Written offline under the organisation's UUID; a season that
// still has games of the local copy is not deleted.
class SeasonsState : public PlanningState {
    Q_OBJECT

public:
    SeasonsState(PlanningEnvironment &env, SeasonsPrompts &prompts, QString organizationId,
                 std::optional<QString> memberId, QDate today, QObject *parent = nullptr);

    // The rights, the organisation's UUID and the list.
    void start();
    QCoro::Task<void> load();
    // Asks for the text, then creates or renames.
    QCoro::Task<void> askCreate();
    QCoro::Task<void> askRename(GameSeason season);
    QCoro::Task<void> create(QString text);
    QCoro::Task<void> rename(GameSeason season, QString text);
    // Asks first; a season with games of the local copy stays.
    QCoro::Task<void> remove(GameSeason season);
    QCoro::Task<void> setCurrent(GameSeason season);

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::vector<GameSeason> &seasons() const { return _seasons; }
    std::optional<GameSeason> current() const;
    bool loading() const { return _loading; }
    bool canManageData() const { return _canManage; }
    bool canArchive() const { return _canArchive; }
    const std::optional<QString> &organizationUuid() const { return _uuid; }

signals:
    void changed();

private:
    QCoro::Task<void> resolveThenLoad();
    QCoro::Task<void> checkRights();
    bool ensureCanManage();

    PlanningEnvironment &_env;
    SeasonsPrompts &_prompts;
    QString _organizationId;
    std::optional<QString> _memberId;
    QDate _today;
    std::optional<QString> _uuid;
    std::vector<GameSeason> _seasons;
    bool _freshArrived = false;
    bool _loading = true;
    bool _canManage = false;
    bool _canArchive = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
