#pragma once

#include "models/game.h"
#include "screens/planning/planning_shared_state.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// What the member entered on the finish form, as typed.
struct GameFinishInput {
    QString homeGoals;
    QString guestGoals;
    QString totalSpectators;
    QString guestSpectators;
    // None when the member left the comment as it opened: then the finish writes none.
    std::optional<QString> comment;
};

// The questions the finish screen asks the member.
class GameFinishPrompts {
public:
    virtual ~GameFinishPrompts() = default;
    virtual QCoro::Task<bool> confirmFinish() = 0;
};

// Closes a match day: the result, the spectator counts and a comment are checked, the member
// confirms, and the game is written offline with the status "gameday_finish". The openers decide
// who may; the state checks no right.
class GameFinishState : public PlanningState {
    Q_OBJECT

public:
    GameFinishState(PlanningEnvironment &env, GameFinishPrompts &prompts, Game game,
                    std::optional<QString> actorMemberId, QObject *parent = nullptr);

    // The comment stored with the game, answered by storedComment().
    void start();
    QCoro::Task<void> finish(GameFinishInput input);

    const Game &game() const { return _game; }
    bool saving() const { return _saving; }

signals:
    void savingChanged(bool saving);
    void storedComment(const QString &comment);
    // The game was finished and queued.
    void finished();

private:
    QCoro::Task<void> readStoredComment();
    // The update, then the end of the game's location share.
    QCoro::Task<void> writeFinish(GameUpdateArgs args);
    void setSaving(bool saving);

    PlanningEnvironment &_env;
    GameFinishPrompts &_prompts;
    Game _game;
    std::optional<QString> _actor;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
