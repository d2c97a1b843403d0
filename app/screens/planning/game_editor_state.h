#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/radio_partner_layout.h"
#include "screens/planning/planning_shared_state.h"
#include "services/planning/planning_environment.h"
#include "services/planning/planning_rules.h"
#include "utils/lifetime_guard.h"

#include <QDate>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// What the member entered on the game editor, as typed; the pickers' choices as chosen.
struct GameEditorInput {
    QDate date;
    QString kickoff;
    QString location;
    QString homeTeam;
    QString homeAbbreviation;
    QString guestTeam;
    QString guestAbbreviation;
    QString totalSpectators;
    QString guestSpectators;
    QString referee;
    QString assistant1;
    QString assistant2;
    QString fourthOfficial;
    QString ownTeamSide;
    std::optional<GameSecurityCategory> category;
    std::optional<Competition> competition;
    std::optional<QString> layoutId;
    // Both legs of a cup tie: the second leg's values below count.
    bool twoLegs = false;
    QDate returnDate;
    QString returnKickoff;
    QString returnStadium;
    std::optional<QString> returnLayoutId;
};

// The questions the game editor asks.
class GameEditorPrompts {
public:
    virtual ~GameEditorPrompts() = default;
    // After a single away game was created: true to enter the away stadium now.
    virtual QCoro::Task<bool> confirmAwayStadium() = 0;
    // Typed entries would be lost: true to leave without them.
    virtual QCoro::Task<bool> confirmDiscard() = 0;
};

// What the game editor reads (the competitions, the layouts, the suggestions from the
// organisation's games and the club directory) and writes: one new game of a season, or both
// legs of a cup tie.
class GameEditorState : public PlanningState {
    Q_OBJECT

public:
    GameEditorState(PlanningEnvironment &env, GameEditorPrompts &prompts, GameEditorPrefill prefill,
                    QObject *parent = nullptr);

    QCoro::Task<void> loadCompetitions();
    QCoro::Task<void> loadLayouts();
    // form: the team fields as they stand once the games are read, which the suggestions take in.
    QCoro::Task<void> loadSuggestions(std::function<planning::FormTeams()> form);
    // Reads the layout's units; a failure is told by layoutFailed().
    QCoro::Task<void> checkLayout(QString layoutId);
    // The organisation's stadium for a second leg at home, answered by homeStadiumRead().
    QCoro::Task<void> readHomeStadium();
    QCoro::Task<void> save(GameEditorInput input);
    // Asks before typed entries are lost; one question at a time. Answered by leaveConfirmed().
    QCoro::Task<void> askToLeave();

    const GameEditorPrefill &prefill() const { return _prefill; }
    const std::vector<Competition> &competitions() const { return _competitions; }
    bool competitionsLoading() const { return _competitionsLoading; }
    bool competitionsLoaded() const { return _competitionsLoaded; }
    const std::vector<RadioPartnerLayout> &layouts() const { return _layouts; }
    bool layoutsLoading() const { return _layoutsLoading; }
    const planning::EditorSuggestions &suggestions() const { return _suggestions; }
    bool saving() const { return _saving; }
    bool askingToLeave() const { return _leaveAsked; }

signals:
    void competitionsChanged();
    void layoutsChanged();
    void savingChanged(bool saving);
    void layoutFailed();
    // read false: the organisation could not be read.
    void homeStadiumRead(bool read, const QString &stadium);
    // The editor leaves for the game created (none: a tie queued offline) on that tab.
    void created(const std::optional<quorvel::Game> &game, int preferredTab);
    void leaveConfirmed();

private:
    void setSaving(bool saving);

    PlanningEnvironment &_env;
    GameEditorPrompts &_prompts;
    GameEditorPrefill _prefill;
    std::vector<Competition> _competitions;
    bool _competitionsLoading = false;
    bool _competitionsLoaded = false;
    std::vector<RadioPartnerLayout> _layouts;
    bool _layoutsLoading = false;
    planning::EditorSuggestions _suggestions;
    bool _saving = false;
    bool _leaveAsked = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
