#pragma once

#include "models/competition.h"
#include "screens/planning/planning_shared_state.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QMetaType>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

// What a competition's create or edit sheet answers.
struct CompetitionSheetResult {
    QString name;
    bool isCup = false;
    QString tieBreakMode;
    bool awayGoalsRule = false;
};

// The questions the competitions screen asks the member.
class CompetitionsPrompts {
public:
    virtual ~CompetitionsPrompts() = default;
    // A new (none) or an existing competition's values; none when dismissed.
    virtual QCoro::Task<std::optional<CompetitionSheetResult>>
    competitionSheet(std::optional<Competition> competition) = 0;
    virtual QCoro::Task<bool> confirmDeletion(Competition competition) = 0;
};

// The organisation's competitions (at most five), created, changed and deleted offline; a
// competition that games of the local copy still name is not deleted.
class CompetitionsState : public PlanningState {
    Q_OBJECT

public:
    CompetitionsState(PlanningEnvironment &env, CompetitionsPrompts &prompts, QString organizationId,
                      QObject *parent = nullptr);

    QCoro::Task<void> load();
    // Asks for the values, then creates or changes.
    QCoro::Task<void> askCreate();
    QCoro::Task<void> askEdit(Competition competition);
    QCoro::Task<void> create(CompetitionSheetResult result);
    QCoro::Task<void> edit(Competition competition, CompetitionSheetResult result);
    // Asks first.
    QCoro::Task<void> remove(Competition competition);

    const std::vector<Competition> &competitions() const { return _competitions; }
    // The competitions whose name holds needle, as typed (spaces filter too).
    std::vector<Competition> filtered(const QString &needle) const;
    bool loading() const { return _loading; }
    bool belowLimit() const;

signals:
    void changed();
    // A new competition was stored and read back.
    void competitionCreated();

private:
    PlanningEnvironment &_env;
    CompetitionsPrompts &_prompts;
    QString _organizationId;
    std::vector<Competition> _competitions;
    bool _loading = true;
    LifetimeGuard _lifetime;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::CompetitionSheetResult)
