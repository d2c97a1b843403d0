#pragma once

#include "models/game.h"
#include "screens/gameday/game_correction_state.h"
#include "utils/lifetime_guard.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class GameDayScreenState;
extern template class GameStateCorrectionHost<GameDayScreenState>;

// The game management of one game-day screen: the permission gate, the manual status and time
// corrections, the full reset and the check-in code, on the corrections' common road. After a
// correction the game refreshes beside its message.
class GameDayManagementState : public QObject, private GameStateCorrectionHost<GameDayScreenState> {
    Q_OBJECT

public:
    GameDayManagementState(GameDayScreenState &state, GameManagementDialogs &dialogs, QObject *parent = nullptr);
    ~GameDayManagementState() override;

    const Game &current() const;
    // The game-control flag, else the fresh check; without the right the no-permission notice.
    QCoro::Task<bool> ensureGametimeControlPermission();

    QCoro::Task<void> showGameManagementDialog();
    QCoro::Task<void> setGameStatusToScheduled();
    QCoro::Task<void> setGameStatusToPreparation();
    QCoro::Task<void> setGameToHalftime();
    QCoro::Task<void> setGameToFulltimeWithTime();
    QCoro::Task<void> setGameStatusToFulltime();
    QCoro::Task<void> showCustomTimeReset();
    QCoro::Task<void> concludeGameday();
    QCoro::Task<void> fullGameReset();
    bool fullResetRunning() const { return _flow.fullResetRunning(); }
    void openWorkspace();

    // The check-in field's text lives as long as the screen, so a typed code survives reopening.
    const QString &checkinCodeText() const { return _checkinCode; }
    void setCheckinCodeText(const QString &text) { _checkinCode = text; }
    // The error text of a code, or none when it is acceptable.
    std::optional<QString> validateCheckinCode(const QString &text) const;
    QCoro::Task<void> saveCheckinCode();

private:
    // Whether the member may change the games row; says so on the screen when not.
    bool gameRowWriteAllowed();
    void showCorrected(const Game &game) override;
    QCoro::Task<bool> gateCorrection() override;
    GameManagementDialogs *correctionDialogs() override { return &_dialogs; }
    QCoro::Task<void> afterCorrection() override;

    GameDayScreenState &_state;
    GameManagementDialogs &_dialogs;
    QString _checkinCode;
    GameCorrectionState _flow;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
