#pragma once

#include "models/game.h"
#include "screens/gameday/game_correction_state.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class GameUnifiedScreenState;
extern template class GameStateCorrectionHost<GameUnifiedScreenState>;

// The workspace's status and time corrections and its check-in code: the game day's
// corrections with the workspace's own gate, questions and follow-ups. Each asks first, stores
// through the offline repositories, shows the stored game at once and waits for the refresh
// before its message. Concluding sends no push from here.
class GameUnifiedSettingsState : public QObject, private GameStateCorrectionHost<GameUnifiedScreenState> {
    Q_OBJECT

public:
    explicit GameUnifiedSettingsState(GameUnifiedScreenState &state);

    // The screen's questions and sheets; none: every correction stops at its question.
    void setDialogs(GameManagementDialogs *dialogs) { _dialogs = dialogs; }

    // The game-control flag, else a fresh check of the member's rights; a refusal shows the
    // no-permission notice, a failed check its own message.
    QCoro::Task<bool> ensureGameTimeControlPermission();

    QCoro::Task<void> setGameStatusToScheduled();
    QCoro::Task<void> setGameStatusToPreparation();
    QCoro::Task<void> setGameStatusToFulltime();
    QCoro::Task<void> concludeGameday();
    QCoro::Task<void> setGameToPreparation();
    QCoro::Task<void> setGameToHalftime();
    QCoro::Task<void> setGameToFulltimeWithTime();
    QCoro::Task<void> showCustomTimeReset();
    QCoro::Task<void> fullGameReset();
    bool fullResetRunning() const { return _flow.fullResetRunning(); }

    const QString &checkinCodeText() const { return _checkinCode; }
    void setCheckinCodeText(const QString &text);
    std::optional<QString> validateCheckinCode(const QString &text) const;
    void generateRandomCode();
    QCoro::Task<void> saveCheckinCode();

    bool isOpeningInviteCodes() const { return _isOpeningInviteCodes; }
    // Opens the invitation codes once; a second call while they are open does nothing.
    QCoro::Task<void> openInviteCodes(std::function<QCoro::Task<void>()> open);

signals:
    void changed();

private:
    enum class Confirmed { scheduled, preparation, beforeKickoff, halftime, fulltimeNow, conclude };
    struct Planned {
        GameCorrectionState::Correction correction{};
        GameCorrectionState::Step step;
    };

    Planned plan(Confirmed which) const;
    QCoro::Task<void> runPlanned(Confirmed which);
    // Whether the member may change the games row; says so when not.
    bool gameRowWriteAllowed();

    void showCorrected(const Game &game) override;
    QCoro::Task<bool> gateCorrection() override;
    GameManagementDialogs *correctionDialogs() override { return _dialogs; }
    QCoro::Task<void> afterCorrection() override;

    GameUnifiedScreenState &_state;
    GameManagementDialogs *_dialogs = nullptr;
    QString _checkinCode;
    bool _isOpeningInviteCodes = false;
    GameCorrectionState _flow;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
