#pragma once

#include "models/game.h"
#include "services/gameday/game_corrections.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"
#include "widgets/material_icons.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class GameDayManagementState;

// The questions and sheets of the game management, shown over the game screen. The game page
// implements them with the shared dialogs and sheets; tests answer them themselves.
class GameManagementDialogs {
public:
    virtual ~GameManagementDialogs() = default;

    struct Confirm {
        QString title;
        QString message;
        QString confirmLabel;
        QString cancelLabel;
        QString icon = QStringLiteral("info_outline");
        bool destructive = false;
    };
    struct CustomTime {
        corrections::CustomGameTime time;
        bool secondHalf = false;
    };

    // True only when confirmed.
    virtual QCoro::Task<bool> confirm(Confirm question) = 0;
    // The management sheet; ends when it closed. Its buttons start the part's corrections.
    virtual QCoro::Task<void> managementSheet(GameDayManagementState &part) = 0;
    // A checked game time, or none when the sheet was closed without one; secondHalf ticks the
    // half's box at the start.
    virtual QCoro::Task<std::optional<CustomTime>> customGameTime(bool secondHalf) = 0;
    // The chosen end of the game, starting from now; none when the sheet was closed.
    virtual QCoro::Task<std::optional<Timestamp>> gameEndMoment(Timestamp now) = 0;
    // The game workspace of the game (the game's own administration).
    virtual void openWorkspace(const Game &game, const std::optional<QString> &memberId) = 0;
};

// What a game screen lends the corrections of its game: the game it shows, its messages, its
// gate and what follows a stored correction. The game day and the workspace implement it over
// their own states.
class GameCorrectionHost {
public:
    enum class Notice { success, info, error };

    virtual ~GameCorrectionHost() = default;

    virtual bool correctionsClosed() const = 0;
    virtual Game correctedGame() const = 0;
    // What a store step wrote, shown at once (also when a later step fails).
    virtual void showCorrected(const Game &game) = 0;
    virtual void sayCorrection(Notice kind, const QString &text) = 0;
    // The game-control gate; a refusal says why itself.
    virtual QCoro::Task<bool> gateCorrection() = 0;
    // None: every correction stops at its question.
    virtual GameManagementDialogs *correctionDialogs() = 0;
    virtual GameCorrectionsStore *correctionsStore() = 0;
    virtual Timestamp correctionNow() const = 0;
    // Runs after a stored correction, before its message.
    virtual QCoro::Task<void> afterCorrection() = 0;
};

// The answers of a corrections host that the game day's and the workspace's states give alike:
// whether the screen closed, the game it shows, its messages on its snack bar, the local
// corrections and the clock. A part that derives from it names it with extern template in its
// header and instantiates it in its source, where the state is complete.
template <typename State> class GameStateCorrectionHost : public GameCorrectionHost {
protected:
    explicit GameStateCorrectionHost(State &state) : _correctedState(state) {}

    bool correctionsClosed() const override;
    Game correctedGame() const override;
    void sayCorrection(Notice kind, const QString &text) override;
    GameCorrectionsStore *correctionsStore() override;
    Timestamp correctionNow() const override;
    // What the game-control gate knows without asking: no on a closed screen, yes with the right
    // held; none when the backend must be asked.
    std::optional<bool> knownGameControl() const;

private:
    State &_correctedState;
};

template <typename State> bool GameStateCorrectionHost<State>::correctionsClosed() const {
    return _correctedState.isClosed();
}

template <typename State> Game GameStateCorrectionHost<State>::correctedGame() const {
    return _correctedState.current();
}

template <typename State> void GameStateCorrectionHost<State>::sayCorrection(Notice kind, const QString &text) {
    using Kind = typename State::SnackKind;
    const Kind shown = kind == Notice::error ? Kind::error : kind == Notice::info ? Kind::info : Kind::success;
    emit _correctedState.snack(shown, text);
}

template <typename State> GameCorrectionsStore *GameStateCorrectionHost<State>::correctionsStore() {
    return _correctedState.env().corrections();
}

template <typename State> Timestamp GameStateCorrectionHost<State>::correctionNow() const {
    return _correctedState.env().clock().now();
}

template <typename State> std::optional<bool> GameStateCorrectionHost<State>::knownGameControl() const {
    if (_correctedState.isClosed()) {
        return false;
    }
    if (_correctedState.rights().canControlGame) {
        return true;
    }
    return std::nullopt;
}

// The road every correction of a game screen takes: the gate, the question, the store steps
// through the offline repositories (so it also works without a connection), the follow-up and
// the message. The stores complete also when the screen closes meanwhile; only the messages
// need the screen.
class GameCorrectionState {
public:
    struct Correction {
        const char *titleKey;
        const char *messageKey;
        const char *confirmKey;
        QString icon;
        const char *successKey;
        const char *failureKey;
        const char *logTag = nullptr; // "set->scheduled"; none for the corrections that log nothing
    };
    using Step = std::function<QCoro::Task<Game>(GameCorrections &, GameCorrections::Stored)>;
    // How a screen asks for the full reset and reports it.
    struct ResetLook {
        QString icon;
        bool infoMessage = false;
        // A reset that waited for its gate while another ran stops instead of asking too.
        bool stopsAfterWaitingGate = false;
    };

    // statusTag heads the status log lines ("[GameDay][STATUS]"), logName the others ("[GameDay]").
    GameCorrectionState(GameCorrectionHost &host, QString statusTag, QString logName);

    static QString text(const char *key);
    // The error text of a check-in code, or none when it is acceptable (empty clears the code).
    static std::optional<QString> checkinCodeProblem(const QString &code);

    QCoro::Task<bool> confirm(GameManagementDialogs::Confirm question);
    QCoro::Task<void> runConfirmed(Correction correction, Step step);
    // Stores the steps and reports; false when they failed.
    QCoro::Task<bool> store(QString success, QString failure, const char *logTag, bool info, Step step);

    // The end of the game at a moment the member chooses.
    QCoro::Task<void> fulltimeAtChosenEnd();
    QCoro::Task<void> customTimeReset();
    // One reset at a time.
    QCoro::Task<void> fullReset(ResetLook look);
    bool fullResetRunning() const { return _fullResetRunning; }
    // Stores a trimmed code; emptyAllowed says whether an empty one clears the code.
    QCoro::Task<void> saveCheckinCode(QString code, bool emptyAllowed);

private:
    // Runs the step on the local corrections; each game it stores shows while the screen is open.
    // Raises when there is no local database or the step failed.
    QCoro::Task<void> applyStep(Step step, LifetimeGuard::Token alive);
    // The gate, then the dialog's answer; none when the gate refused, the member cancelled or the
    // screen's corrections closed meanwhile. Ends with the flow's owner.
    template <typename T>
    QCoro::Task<std::optional<T>>
    gatedAnswer(std::function<QCoro::Task<std::optional<T>>(GameManagementDialogs &)> ask) {
        const LifetimeGuard::Token alive = _lifetime.token();
        auto gating = guarded(alive, _host.gateCorrection());
        const bool allowed = co_await gating;
        GameManagementDialogs *dialogs = _host.correctionDialogs();
        if (!allowed || !dialogs) {
            co_return std::nullopt;
        }
        auto asking = guarded(alive, ask(*dialogs));
        std::optional<T> answer = co_await asking;
        if (_host.correctionsClosed()) {
            co_return std::nullopt;
        }
        co_return answer;
    }

    GameCorrectionHost &_host;
    QString _statusTag;
    QString _logName;
    bool _fullResetRunning = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
