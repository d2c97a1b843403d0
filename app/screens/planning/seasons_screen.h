#pragma once

#include "models/competition.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The organisation's seasons: a tap opens a season's games; members who may manage games create,
// rename, delete and mark the current season. Written offline under the organisation's UUID; a
// season that still has games of the local copy is not deleted.
class SeasonsScreen : public QWidget {
    Q_OBJECT

public:
    SeasonsScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                  std::optional<QString> memberId, QDate today, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // text given: the sheet's answer in place of the member (tests).
    QCoro::Task<void> create(std::optional<QString> text = std::nullopt);
    QCoro::Task<void> rename(GameSeason season, std::optional<QString> text = std::nullopt);
    QCoro::Task<void> remove(GameSeason season);
    QCoro::Task<void> setCurrent(GameSeason season);
    void open(const GameSeason &season);

    const std::vector<GameSeason> &seasons() const { return _seasons; }
    std::optional<GameSeason> current() const;
    bool canManageData() const { return _canManage; }
    const std::optional<QString> &organizationUuid() const { return _uuid; }
    QToolButton *addButton() const { return _add; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> start();
    QCoro::Task<void> checkRights();
    bool ensureCanManage();
    QCoro::Task<std::optional<QString>> askText(bool editing, QString initial);
    void rebuild();
    QWidget *card(const GameSeason &season, bool current, QWidget *parent);

    PlanningEnvironment &_env;
    PlanningNavigation &_navigation;
    QString _organizationId;
    std::optional<QString> _memberId;
    QDate _today;
    std::optional<QString> _uuid;
    std::vector<GameSeason> _seasons;
    bool _freshArrived = false;
    bool _loading = true;
    bool _canManage = false;
    bool _canArchive = false;
    QToolButton *_options = nullptr;
    QToolButton *_add = nullptr;
    QVBoxLayout *_list = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
