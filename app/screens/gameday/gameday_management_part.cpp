/*
 * Carries out the manual corrections of a game: it checks the right to control the game, asks the
 * user, stores the change and reports the outcome through signals of the screen's state.
 * Corrections with a plain question go through runConfirmed; those with a sheet of their own and
 * the full reset call the gate and store() themselves. The change itself is a Step, which store()
 * calls with a GameCorrections object and a callback for stored games. The coroutines can outlive
 * the part, so a lifetime token taken before the first wait tells whether members may still be
 * touched, and isClosed() whether messages still make sense.
 */
#include "screens/gameday/gameday_management_part.h"

#include "screens/gameday/gameday_game_part.h"
#include "screens/gameday/gameday_screen_state.h"
#include "services/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QPointer>

namespace quorvel {

namespace management_detail {

const QString kStatusTag = QStringLiteral("[GameDay][STATUS]");

// The conclude callback has to return a task on both of its paths; this is the one for an
// environment that is gone.
QCoro::Task<void> managementNoFollowUp() {
    co_return;
}

// Clears the single-flight flag of the full reset however the reset ends, while its part lives.
class ResetFlight {
public:
    // Raises the flag at once, so a flight may be made only after the flag was found false; a
    // second one would clear it under the first.
    ResetFlight(bool &flag, LifetimeGuard::Token alive) : _flag(flag), _alive(std::move(alive)) { _flag = true; }
    // The flag is a member of the part, so a reset that ends after the part was destroyed must not
    // write through the reference.
    ~ResetFlight() {
        if (_alive) {
            _flag = false;
        }
    }
    // A copy would lower the flag at its own end, while the reset was still running.
    ResetFlight(const ResetFlight &) = delete;
    ResetFlight &operator=(const ResetFlight &) = delete;

private:
    bool &_flag;
    LifetimeGuard::Token _alive;
};

} // namespace management_detail

using namespace management_detail;

// The check-in text starts from the code of the opened game, or empty without one. Later game
// updates do not reach it; only setCheckinCodeText changes it.
GameDayManagementPart::GameDayManagementPart(GameDayScreenState &state, GameManagementDialogs &dialogs, QObject *parent)
    : QObject(parent), _state(state), _dialogs(dialogs), _checkinCode(state.opened().checkinCode.value_or(QString())) {}

GameDayManagementPart::~GameDayManagementPart() = default;

QString GameDayManagementPart::text(const char *key) const {
    return widgets::kitText(key);
}

const Game &GameDayManagementPart::current() const {
    return _state.current();
}

// Answers at once when the state's rights already grant control and asks the game otherwise. A
// refusal is announced here, so callers simply return on false. A closed screen also gives false,
// but without the notice.
QCoro::Task<bool> GameDayManagementPart::ensureGametimeControlPermission() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_state.isClosed()) {
        co_return false;
    }
    if (_state.rights().canControlGame) {
        co_return true;
    }
    // The lines after a guarded wait use members without testing the token, so they depend on
    // guarded() not to resume here once the part is gone.
    auto checking = guarded(alive, _state.game().hasGametimeControlPermissionNow());
    const bool allowed = co_await checking;
    // The screen can close during the check while the part still exists, so the question is asked
    // again before the notice is sent.
    if (_state.isClosed()) {
        co_return false;
    }
    if (!allowed) {
        emit _state.unauthorized(text("mgmtNoPermission"));
    }
    co_return allowed;
}

QCoro::Task<void> GameDayManagementPart::showGameManagementDialog() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    auto showing = _dialogs.managementSheet(*this);
    co_await showing;
}

void GameDayManagementPart::openWorkspace() {
    if (!_state.isClosed()) {
        _dialogs.openWorkspace(_state.current(), _state.memberId());
    }
}

// Takes the correction by reference, which holds because runConfirmed keeps it in its own frame
// while it waits.
QCoro::Task<bool> GameDayManagementPart::gateAndConfirm(const Correction &correction) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return false;
    }
    GameManagementDialogs::Confirm question;
    question.title = text(correction.titleKey);
    question.message = text(correction.messageKey);
    question.confirmLabel = text(correction.confirmKey);
    question.cancelLabel = text("mgmtCancel");
    question.icon = correction.icon;
    auto asking = _dialogs.confirm(question);
    const bool confirmed = co_await asking;
    // The question is awaited without guarded(), so the token has to be tested first: with the
    // part gone, _state must not be read. A yes given after the screen closed counts as no.
    co_return alive && !_state.isClosed() && confirmed;
}

// The common write path of the corrections. It returns true once the step succeeded, even when no
// message could be shown. The parameters are values because the coroutine needs them after its
// first wait.
QCoro::Task<bool> GameDayManagementPart::store(QString success, QString failure, const char *logTag, bool info,
                                               Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Copied before the wait, since the log line below is written even when the part no longer
    // exists.
    const QString gameId = _state.current().id;
    GameCorrectionsStore *target = _state.env().corrections();
    try {
        if (!target) {
            throw StateError(QStringLiteral("The corrections have no local database"));
        }
        GameCorrections corrections(*target, kStatusTag);
        // What a step stored is shown at once, also when a later step fails.
        GameCorrections::Stored shown = [this, alive](const Game &game) {
            if (alive && !_state.isClosed()) {
                _state.setCurrent(game);
            }
        };
        auto storing = step(corrections, shown);
        // Awaited without a guard, so the store runs to its end when the part is destroyed
        // meanwhile. The step and the game it captured stay in this frame until then.
        co_await storing;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A correction without a tag leaves no log line. With one, the line starts like
        // "[GameDay][STATUS] set->scheduled failed game=", followed by the id and the error.
        if (logTag) {
            appLog(kStatusTag + QLatin1Char(' ') + QString::fromLatin1(logTag) + QStringLiteral(" failed game=") +
                   gameId + QStringLiteral(": ") + errorText(error));
        }
        if (alive && !_state.isClosed()) {
            emit _state.snack(GameDayScreenState::SnackKind::error, failure);
        }
        co_return false;
    }
    // The change is stored by now, so this is still a success; just the refresh and the message
    // are dropped.
    if (!alive || _state.isClosed()) {
        co_return true;
    }
    // Neither awaited nor inside the try block, so the message does not wait for the refresh and a
    // failing refresh is not reported as a failed correction.
    fireAndForget(_state.refreshGame(), QStringLiteral("GameDay"), QStringLiteral("game refresh"));
    emit _state.snack(info ? GameDayScreenState::SnackKind::info : GameDayScreenState::SnackKind::success, success);
    co_return true;
}

QCoro::Task<void> GameDayManagementPart::runConfirmed(Correction correction, Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, gateAndConfirm(correction));
    const bool confirmed = co_await asking;
    // False stands for a missing right, a declined question or a closed screen; none of them needs
    // another message here.
    if (!confirmed) {
        co_return;
    }
    auto storing =
        store(text(correction.successKey), text(correction.failureKey), correction.logTag, false, std::move(step));
    co_await storing;
}

// The game is copied before the question, so the step starts from the game as it stood at the
// call, whatever arrives while the dialog is open.
QCoro::Task<void> GameDayManagementPart::setGameStatusToScheduled() {
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toScheduled(game, shown); };
    auto running =
        runConfirmed({"mgmtScheduledTitle", "mgmtScheduledMessage", "mgmtScheduledConfirm", widgets::KitIcon::Calendar,
                      "mgmtScheduledSuccess", "mgmtScheduledFailure", "set->scheduled"},
                     step);
    co_await running;
}

QCoro::Task<void> GameDayManagementPart::setGameStatusToPreparation() {
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); };
    auto running = runConfirmed({"mgmtPreparationTitle", "mgmtPreparationMessage", "mgmtPreparationConfirm",
                                 widgets::KitIcon::Football, "mgmtPreparationSuccess", "mgmtPreparationFailure",
                                 "set->preparation"},
                                step);
    co_await running;
}

QCoro::Task<void> GameDayManagementPart::setGameToHalftime() {
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toHalftime(game, shown); };
    auto running = runConfirmed({"mgmtHalftimeTitle", "mgmtHalftimeMessage", "mgmtSetConfirm",
                                 widgets::KitIcon::InfoCircle, "mgmtHalftimeSuccess", "mgmtHalftimeFailure"},
                                step);
    co_await running;
}

// Gives toFulltime no end moment, unlike setGameStatusToFulltime, where the user chooses one.
QCoro::Task<void> GameDayManagementPart::setGameToFulltimeWithTime() {
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) {
        return c.toFulltime(game, std::nullopt, shown);
    };
    auto running = runConfirmed({"mgmtFulltimeTitle", "mgmtFulltimeMessage", "mgmtSetConfirm", widgets::KitIcon::Trophy,
                                 "mgmtFulltimeSuccess", "mgmtGameTimeFailure"},
                                step);
    co_await running;
}

// The sheet for the end moment takes the place of the yes-or-no question, so this bypasses
// runConfirmed. The game is copied after the sheet closed and so includes changes that arrived
// meanwhile.
QCoro::Task<void> GameDayManagementPart::setGameStatusToFulltime() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    auto choosing = guarded(alive, _dialogs.gameEndMoment(_state.env().clock().now()));
    const std::optional<Timestamp> end = co_await choosing;
    if (!end || _state.isClosed()) {
        co_return;
    }
    const Game game = _state.current();
    const Timestamp at = *end;
    Step step = [game, at](GameCorrections &c, GameCorrections::Stored shown) { return c.toFulltime(game, at, shown); };
    auto storing = store(text("mgmtFulltimeSuccess"), text("mgmtEndFailure"), "set->fulltime", false, step);
    co_await storing;
}

QCoro::Task<void> GameDayManagementPart::showCustomTimeReset() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    auto asking = guarded(alive, _dialogs.customGameTime());
    const std::optional<GameManagementDialogs::CustomTime> answer = co_await asking;
    if (!answer || _state.isClosed()) {
        co_return;
    }
    const Game game = _state.current();
    const GameManagementDialogs::CustomTime chosen = *answer;
    Step step = [game, chosen](GameCorrections &c, GameCorrections::Stored shown) {
        return c.toCustomTime(game, chosen.secondHalf, chosen.time, shown);
    };
    // One arg call fills both placeholders, so a percent sign in the first value cannot be taken
    // for the second placeholder.
    const QString success = text("mgmtCustomSuccess")
                                .arg(corrections::paddedGameTime(chosen.time.minutes, chosen.time.seconds),
                                     text(chosen.secondHalf ? "mgmtCustomSecondHalfShort" : "mgmtCustomFirstHalf"));
    auto storing = store(success, text("mgmtGameTimeFailure"), nullptr, false, step);
    co_await storing;
}

QCoro::Task<void> GameDayManagementPart::concludeGameday() {
    const Game game = _state.current();
    const QString actor = _state.memberId().value_or(QString());
    const QString gameName = game.homeTeam + QStringLiteral(" vs ") + game.guestTeam;
    // The push goes through the environment, which outlives the screen.
    const QPointer<GameDayEnvironment> env = _state.envPointer();
    GameCorrections::AfterConclude push = [env, actor, gameName](Game stored) -> QCoro::Task<void> {
        if (!env) {
            return managementNoFollowUp();
        }
        // The id and the organization come from the stored game, while the name was put together
        // before the correction.
        return env->notifyGamedayFinished(actor, stored.id, gameName, stored.organizationId);
    };
    Step step = [game, push](GameCorrections &c, GameCorrections::Stored shown) {
        return c.conclude(game, shown, push);
    };
    auto running =
        runConfirmed({"mgmtConcludeTitle", "mgmtConcludeMessage", "mgmtConcludeConfirm", widgets::KitIcon::CheckCircle,
                      "mgmtConcludeSuccess", "mgmtConcludeFailure", "set->gameday_finish"},
                     step);
    co_await running;
}

// Goes through the gate, the question and store() itself, because the running flag has to be held
// across the question as well as the store.
QCoro::Task<void> GameDayManagementPart::fullGameReset() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_fullResetRunning) {
        co_return;
    }
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    // Checked a second time, since two calls can both pass the first check and then wait for the
    // permission. Nothing waits between this check and the flight below, so just one of them goes
    // on.
    if (!allowed || _fullResetRunning) {
        co_return;
    }
    const ResetFlight flight(_fullResetRunning, alive);
    GameManagementDialogs::Confirm question;
    question.title = text("mgmtResetTitle");
    question.message = text("mgmtResetMessage");
    question.confirmLabel = text("mgmtButtonResetAll");
    question.cancelLabel = text("mgmtCancel");
    question.icon = widgets::KitIcon::Delete;
    question.destructive = true;
    auto asking = guarded(alive, _dialogs.confirm(question));
    const bool confirmed = co_await asking;
    if (!confirmed || _state.isClosed()) {
        co_return;
    }
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.fullReset(game, shown); };
    auto storing = store(text("mgmtResetSuccess"), text("mgmtResetFailure"), "full-reset", true, step);
    co_await storing;
}

std::optional<QString> GameDayManagementPart::validateCheckinCode(const QString &code) const {
    if (const char *key = corrections::checkinCodeError(code)) {
        return text(key);
    }
    return std::nullopt;
}

QCoro::Task<void> GameDayManagementPart::saveCheckinCode() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The same trimmed text is validated, stored and shown in the success message.
    const QString code = _checkinCode.trimmed();
    if (_state.isClosed()) {
        co_return;
    }
    if (validateCheckinCode(code)) {
        emit _state.snack(GameDayScreenState::SnackKind::error, text("mgmtCheckinInvalid"));
        co_return;
    }
    const Game game = _state.current();
    GameCorrectionsStore *target = _state.env().corrections();
    try {
        if (!target) {
            throw StateError(QStringLiteral("The corrections have no local database"));
        }
        GameCorrections corrections(*target, kStatusTag);
        GameCorrections::Stored shown = [this, alive](const Game &stored) {
            if (alive && !_state.isClosed()) {
                _state.setCurrent(stored);
            }
        };
        auto saving = corrections.saveCheckinCode(game, code, shown);
        co_await saving;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[GameDay] Saving the check-in code failed: ") + errorText(error));
        if (alive && !_state.isClosed()) {
            emit _state.snack(GameDayScreenState::SnackKind::error,
                              text("mgmtCheckinFailed")
                                  .arg(widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode())));
        }
        co_return;
    }
    // No refresh is started here; the screen receives the saved game through the shown callback.
    if (alive && !_state.isClosed()) {
        emit _state.snack(GameDayScreenState::SnackKind::success, text("mgmtCheckinSaved").arg(code));
    }
}

} // namespace quorvel
