/*
 * Runs the manual corrections of one game: each public setter bundles text keys, an icon and a
 * callback on GameCorrections and hands them to _flow. The flow reaches back through the host
 * overrides for the permission gate, the dialogs, showing the corrected game and the follow-up.
 * The game itself lives in _state, so reads and corrected results pass through the same place.
 * Concluding the game and saving the check-in code first pass a second, synchronous check of the
 * game-data right.
 */
#include "screens/gameday/gameday_management_state.h"

#include "screens/gameday/gameday_game_state.h"
#include "screens/gameday/gameday_screen_state.h"
#include "utils/fire_and_forget.h"

#include <QPointer>

namespace quorvel {

// Matches the extern template declaration in the header. Without this one instantiation, units
// that include the header would rely on a definition nobody emits and fail to link.
template class GameStateCorrectionHost<GameDayScreenState>;

namespace management_detail {

// Gives functions that are not coroutines themselves a finished task to return, so their callers
// can still await the result.
QCoro::Task<void> managementNoFollowUp() {
    co_return;
}

QString managementText(const char *key) {
    return GameCorrectionState::text(key);
}

} // namespace management_detail

using namespace management_detail;
using Correction = GameCorrectionState::Correction;
using Step = GameCorrectionState::Step;

// The code field is seeded once from the opened game, with a missing code becoming an empty
// string. Both state and dialogs are kept as references and must outlive this object. Members are
// destroyed in reverse order, so _lifetime, declared last, goes before _flow.
GameDayManagementState::GameDayManagementState(GameDayScreenState &state, GameManagementDialogs &dialogs,
                                               QObject *parent)
    : QObject(parent), GameStateCorrectionHost(state), _state(state), _dialogs(dialogs),
      _checkinCode(state.opened().checkinCode.value_or(QString())),
      _flow(*this, QStringLiteral("[GameDay][STATUS]"), QStringLiteral("[GameDay]")) {}

GameDayManagementState::~GameDayManagementState() = default;

const Game &GameDayManagementState::current() const {
    return _state.current();
}

void GameDayManagementState::showCorrected(const Game &game) {
    _state.setCurrent(game);
}

QCoro::Task<bool> GameDayManagementState::gateCorrection() {
    return ensureGametimeControlPermission();
}

QCoro::Task<void> GameDayManagementState::afterCorrection() {
    // The message need not wait for the refresh: the stored game shows already.
    fireAndForget(_state.refreshGame(), QStringLiteral("GameDay"), QStringLiteral("game refresh"));
    return managementNoFollowUp();
}

// The fresh check runs only when knownGameControl has no answer; a known answer is returned as it
// is. The lifetime token is taken before the first suspension, while this object surely exists.
QCoro::Task<bool> GameDayManagementState::ensureGametimeControlPermission() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (const std::optional<bool> known = knownGameControl()) {
        co_return *known;
    }
    auto checking = guarded(alive, _state.game().hasGametimeControlPermissionNow());
    const bool allowed = co_await checking;
    // A screen closed during the check counts as a refusal. Testing this before the notice keeps a
    // closed screen from emitting it.
    if (_state.isClosed()) {
        co_return false;
    }
    if (!allowed) {
        emit _state.unauthorized(managementText("mgmtNoPermission"));
    }
    co_return allowed;
}

QCoro::Task<void> GameDayManagementState::showGameManagementDialog() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGametimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    // The sheet works on this object directly, and the task ends only after the sheet's own task
    // has ended.
    auto showing = _dialogs.managementSheet(*this);
    co_await showing;
}

void GameDayManagementState::openWorkspace() {
    if (!_state.isClosed()) {
        _dialogs.openWorkspace(_state.current(), _state.memberId());
    }
}

QCoro::Task<void> GameDayManagementState::setGameStatusToScheduled() {
    // Copied here and captured by value because this function may return before the callback runs.
    // The correction therefore starts from the game as it was when requested, even if the current
    // one changes meanwhile.
    const Game game = _state.current();
    return _flow.runConfirmed(
        {"mgmtScheduledTitle", "mgmtScheduledMessage", "mgmtScheduledConfirm", QStringLiteral("calendar_today"),
         "mgmtScheduledSuccess", "mgmtScheduledFailure", "set->scheduled"},
        [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toScheduled(game, shown); });
}

QCoro::Task<void> GameDayManagementState::setGameStatusToPreparation() {
    const Game game = _state.current();
    return _flow.runConfirmed(
        {"mgmtPreparationTitle", "mgmtPreparationMessage", "mgmtPreparationConfirm", QStringLiteral("sports_soccer"),
         "mgmtPreparationSuccess", "mgmtPreparationFailure", "set->preparation"},
        [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); });
}

QCoro::Task<void> GameDayManagementState::setGameToHalftime() {
    const Game game = _state.current();
    // Unlike the scheduled and preparation steps, this one leaves out the last "set->" field,
    // which stays at its default.
    return _flow.runConfirmed(
        {"mgmtHalftimeTitle", "mgmtHalftimeMessage", "mgmtSetConfirm", QStringLiteral("info_outline"),
         "mgmtHalftimeSuccess", "mgmtHalftimeFailure"},
        [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toHalftime(game, shown); });
}

QCoro::Task<void> GameDayManagementState::setGameToFulltimeWithTime() {
    const Game game = _state.current();
    return _flow.runConfirmed(
        {"mgmtFulltimeTitle", "mgmtFulltimeMessage", "mgmtSetConfirm", QStringLiteral("emoji_events"),
         "mgmtFulltimeSuccess", "mgmtGameTimeFailure"},
        [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toFulltime(game, std::nullopt, shown); });
}

QCoro::Task<void> GameDayManagementState::setGameStatusToFulltime() {
    return _flow.fulltimeAtChosenEnd();
}

QCoro::Task<void> GameDayManagementState::showCustomTimeReset() {
    return _flow.customTimeReset();
}

bool GameDayManagementState::gameRowWriteAllowed() {
    // Concluding and the check-in code change the games row, which the backend takes only with
    // the game-data right: a refused write must not announce the finished game day.
    if (_state.rights().canEditGameData) {
        return true;
    }
    emit _state.snack(GameDayScreenState::SnackKind::error, managementText("wsEditNoPermission"));
    return false;
}

QCoro::Task<void> GameDayManagementState::concludeGameday() {
    // Checked before the flow starts, so a member without the right gets the error and no
    // question.
    if (!gameRowWriteAllowed()) {
        return managementNoFollowUp();
    }
    const Game game = _state.current();
    const QString actor = _state.memberId().value_or(QString());
    const QString gameName = game.homeTeam + QStringLiteral(" vs ") + game.guestTeam;
    // The push goes through the environment, which outlives the screen.
    const QPointer<GameDayEnvironment> env = _state.envPointer();
    // Captures only copies and a guarded pointer, never this, so it can run after this object is
    // gone. The ids come from the stored game handed in, the name and actor from the moment of the
    // request.
    GameCorrections::AfterConclude push = [env, actor, gameName](Game stored) -> QCoro::Task<void> {
        // The guarded pointer turns null once the environment is destroyed; the push is then
        // skipped and a finished task returned.
        if (!env) {
            return managementNoFollowUp();
        }
        return env->notifyGamedayFinished(actor, stored.id, gameName, stored.organizationId);
    };
    return _flow.runConfirmed(
        {"mgmtConcludeTitle", "mgmtConcludeMessage", "mgmtConcludeConfirm", QStringLiteral("check_circle_outline"),
         "mgmtConcludeSuccess", "mgmtConcludeFailure", "set->gameday_finish"},
        [game, push](GameCorrections &c, GameCorrections::Stored shown) { return c.conclude(game, shown, push); });
}

QCoro::Task<void> GameDayManagementState::fullGameReset() {
    return _flow.fullReset({QStringLiteral("delete_outline"), true, true});
}

std::optional<QString> GameDayManagementState::validateCheckinCode(const QString &code) const {
    return GameCorrectionState::checkinCodeProblem(code);
}

QCoro::Task<void> GameDayManagementState::saveCheckinCode() {
    if (!gameRowWriteAllowed()) {
        return managementNoFollowUp();
    }
    // Only the saved copy is trimmed: " AB12 " is passed on as "AB12", while _checkinCode keeps
    // the text as typed.
    return _flow.saveCheckinCode(_checkinCode.trimmed(), true);
}

} // namespace quorvel
