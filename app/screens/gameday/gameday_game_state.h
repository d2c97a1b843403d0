#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "screens/gameday/gameday_match_dialogs.h"
#include "services/gameday/match_rules.h"
#include "services/outbox/payloads/match_payloads.h"
#include "utils/async_lock.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

class GameDayScreenState;
class GameDayMatchEnvironment;

// The match controls of one game-day screen: the primary phase action with its cup rules and
// guards, goals and penalty goals, the two match clocks and the fresh time-control check. Every
// step changes the screen's game at once, then writes the game, its protocol entry and the outbox
// operation locally in one transaction, so a match day also runs without a connection.
class GameDayGameState : public QObject {
    Q_OBJECT

public:
    explicit GameDayGameState(GameDayScreenState &state);
    ~GameDayGameState() override;

    void setDialogs(GameDayMatchDialogs *dialogs) { _dialogs = dialogs; }
    Clock &clock() const;
    Timestamp now() const;

    // Clocks.
    bool isGameRunning() const;
    qint64 elapsedMicrosAt(const Timestamp &moment) const;
    QString elapsedTextAt(const Timestamp &moment) const;
    std::optional<qint64> gameTimeSecondsAt(const Timestamp &moment) const;
    std::optional<qint64> gameTimeSecondsNow() const;
    QCoro::Task<bool> hasGametimeControlPermissionNow();

    // The primary phase action.
    match::PrimaryAction primaryActionContent() const;
    QString primaryActionConfirmationLabel() const;
    QCoro::Task<void> onPrimaryAction();

    // Goals; the returned task ends when this change has run.
    QCoro::Task<void> enqueueGoalMutation(int delta, bool isHome);
    QCoro::Task<void> showGoalUndoConfirmation(bool isHome);
    // Whether the member may change the score; says so when not.
    bool goalsAllowed();
    QCoro::Task<void> registerPenaltyGoal(int delta, bool isHome);

    // The team short names of the game (the opened game's where the current one lacks them).
    QString homeShortName() const;
    QString guestShortName() const;

signals:
    // The embedded protocol list should reload: a phase or goal entry was stored.
    void protocolReloadRequested();

private:
    QString text(const char *key) const;
    void setCurrent(const Game &game);
    QString homeTeamName() const;
    QString guestTeamName() const;
    // The acting account of a local write; throws when nobody is signed in, since the outbox
    // sends only the rows of the account whose session it holds.
    QString viewerId() const;
    GameDayMatchEnvironment &matchEnv() const;

    // The game-control flag, else the fresh check; without the right the no-permission notice.
    QCoro::Task<bool> timeControlAllowed();
    QCoro::Task<bool> confirmPrimaryAction();
    QCoro::Task<void> performStep(Timestamp moment);
    QCoro::Task<QString> commitStandardPhaseMutation(QString eventCode, QString expectedStatus,
                                                     std::optional<qint64> gameTimeSeconds, QString message,
                                                     Timestamp moment, QString targetStatus);
    QCoro::Task<void> transitionCupPhase(QString eventCode, QString expectedStatus, QString message, Timestamp moment,
                                         QString targetStatus);
    QCoro::Task<QString> cupTargetAfterRegularTime();
    QCoro::Task<bool> isCupTieLevel(bool afterExtraTime);
    QCoro::Task<bool> canStartSecondLeg();
    QCoro::Task<bool> hasOtherActiveGameday();
    QCoro::Task<void> showAnotherGamedayActiveDialog();
    QCoro::Task<void> finishPenaltyShootout(Timestamp moment);
    QCoro::Task<void> openFinishScreen();

    QCoro::Task<void> runQueuedGoal(std::shared_ptr<AsyncLock> chain, int delta, bool isHome);
    QCoro::Task<void> registerGoal(int delta, bool isHome);
    QCoro::Task<void> executeOrQueue(outbox::payloads::PenaltyScore change);
    void reloadProtocolAfterLocalMutation();
    void wakeOutbox();
    // A local match write is stored: the protocol shows it and, while online, the outbox sends it
    // at once. False while offline.
    bool publishLocalMutation();

    GameDayScreenState &_state;
    GameDayMatchDialogs *_dialogs = nullptr;
    // The goal queue: each change starts after the previous one ended, also after a failed one.
    std::shared_ptr<AsyncLock> _goalMutationChain = std::make_shared<AsyncLock>();
    LifetimeGuard _lifetime;
};

} // namespace quorvel
