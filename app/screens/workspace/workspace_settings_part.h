#pragma once

#include "models/game.h"
#include "screens/gameday/gameday_management_part.h"
#include "services/gameday/game_corrections.h"
#include "utils/lifetime_guard.h"

#include <QObject>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class GameUnifiedScreenState;

// The workspace's status and time corrections and its check-in code: the game day's
// corrections with the workspace's own gate, questions and follow-ups. Each asks first, stores
// through the offline repositories, shows the stored game at once and waits for the refresh
// before its message. Concluding sends no push from here.
class WorkspaceSettingsPart : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceSettingsPart(GameUnifiedScreenState &state);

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
    bool fullResetRunning() const { return _fullResetRunning; }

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
    struct Correction {
        const char *titleKey;
        const char *messageKey;
        const char *confirmKey;
        widgets::KitIcon icon;
        const char *successKey;
        const char *failureKey;
        const char *logTag = nullptr;
    };
    using Step = std::function<QCoro::Task<Game>(GameCorrections &, GameCorrections::Stored)>;
    enum class Confirmed { scheduled, preparation, beforeKickoff, halftime, fulltimeNow, conclude };
    struct Planned {
        Correction correction{};
        Step step;
    };

    Planned plan(Confirmed which) const;
    QCoro::Task<void> runPlanned(Confirmed which);

    QCoro::Task<void> runConfirmed(Correction correction, Step step);
    QCoro::Task<bool> store(QString success, QString failure, const char *logTag, bool info, Step step);
    QCoro::Task<bool> confirm(GameManagementDialogs::Confirm question);
    // Whether the member may change the games row; says so when not.
    bool gameRowWriteAllowed();

    GameUnifiedScreenState &_state;
    GameManagementDialogs *_dialogs = nullptr;
    QString _checkinCode;
    bool _fullResetRunning = false;
    bool _isOpeningInviteCodes = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
