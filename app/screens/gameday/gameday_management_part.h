#pragma once

#include "models/game.h"
#include "services/gameday/game_corrections.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"
#include "widgets/kit_icons.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class GameDayScreenState;
class GameDayManagementPart;

// The questions and sheets of the game management, shown over the game-day screen. The game page
// implements them with the shared dialogs and sheets; tests answer them themselves.
class GameManagementDialogs {
public:
    virtual ~GameManagementDialogs() = default;

    struct Confirm {
        QString title;
        QString message;
        QString confirmLabel;
        QString cancelLabel;
        widgets::KitIcon icon = widgets::KitIcon::InfoCircle;
        bool destructive = false;
    };
    struct CustomTime {
        corrections::CustomGameTime time;
        bool secondHalf = false;
    };

    // True only when confirmed.
    virtual QCoro::Task<bool> confirm(Confirm question) = 0;
    // The management sheet; ends when it closed. Its buttons start the part's corrections.
    virtual QCoro::Task<void> managementSheet(GameDayManagementPart &part) = 0;
    // A checked game time, or none when the sheet was closed without one.
    virtual QCoro::Task<std::optional<CustomTime>> customGameTime() = 0;
    // The chosen end of the game, starting from now; none when the sheet was closed.
    virtual QCoro::Task<std::optional<Timestamp>> gameEndMoment(Timestamp now) = 0;
    // The game workspace of the game (the game's own administration).
    virtual void openWorkspace(const Game &game, const std::optional<QString> &memberId) = 0;
};

// The game management of one game-day screen: the permission gate, the manual status and time
// corrections, the full reset and the check-in code. Every correction asks first, stores through
// the offline repositories (so it also works without a connection), shows what was stored at
// once and refreshes the game afterwards. The stores complete also when the screen closes
// meanwhile; only the messages need the screen.
class GameDayManagementPart : public QObject {
    Q_OBJECT

public:
    GameDayManagementPart(GameDayScreenState &state, GameManagementDialogs &dialogs, QObject *parent = nullptr);
    ~GameDayManagementPart() override;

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
    bool fullResetRunning() const { return _fullResetRunning; }
    void openWorkspace();

    // The check-in field's text lives as long as the screen, so a typed code survives reopening.
    const QString &checkinCodeText() const { return _checkinCode; }
    void setCheckinCodeText(const QString &text) { _checkinCode = text; }
    // The error text of a code, or none when it is acceptable.
    std::optional<QString> validateCheckinCode(const QString &text) const;
    QCoro::Task<void> saveCheckinCode();

private:
    struct Correction {
        const char *titleKey;
        const char *messageKey;
        const char *confirmKey;
        widgets::KitIcon icon;
        const char *successKey;
        const char *failureKey;
        const char *logTag = nullptr; // "set->scheduled"; none for the corrections that log nothing
    };
    using Step = std::function<QCoro::Task<Game>(GameCorrections &, GameCorrections::Stored)>;

    QString text(const char *key) const;
    // Gate, question, the store steps, the refresh and the message.
    QCoro::Task<void> runConfirmed(Correction correction, Step step);
    QCoro::Task<bool> gateAndConfirm(const Correction &correction);
    // Stores the steps and reports; false when they failed.
    QCoro::Task<bool> store(QString success, QString failure, const char *logTag, bool info, Step step);

    GameDayScreenState &_state;
    GameManagementDialogs &_dialogs;
    QString _checkinCode;
    bool _fullResetRunning = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
