/*
 * Checks a typed final result, has the member confirm it and writes the game as finished, telling
 * the screen about progress by signals. A refused number or a declined question ends finish()
 * before anything is written. Waits are wrapped with a token from _lifetime, which ties them to
 * this object. The stored comment is read separately and its failure does not hold up the finish.
 */
#include "screens/planning/game_finish_state.h"

#include "screens/planning/planning_widgets.h"
#include "services/planning/planning_rules.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

using planning_ui::text;

GameFinishState::GameFinishState(PlanningEnvironment &env, GameFinishPrompts &prompts, Game game,
                                 std::optional<QString> actorMemberId, QObject *parent)
    : PlanningState(parent), _env(env), _prompts(prompts), _game(std::move(game)), _actor(std::move(actorMemberId)) {}

void GameFinishState::start() {
    fireAndForget(readStoredComment(), QStringLiteral("[GameFinish]"), QStringLiteral("stored comment"));
}

QCoro::Task<void> GameFinishState::readStoredComment() {
    auto alive = _lifetime.token();
    std::optional<QString> stored;
    try {
        auto reading = guarded(alive, _env.storedComment(_game));
        stored = co_await reading;
    } catch (const CancelledException &) {
        // Cancellation is passed on, so that the handler below does not swallow it as an ordinary
        // failed read.
        throw;
    } catch (...) {
        // A failed read stays silent. The field remains empty, and as an untouched field sends no
        // comment, the stored one is left alone.
        co_return;
    }
    if (stored) {
        emit storedComment(*stored);
    }
}

// The update is awaited first: if it throws, the location share is not stopped.
QCoro::Task<void> GameFinishState::writeFinish(GameUpdateArgs args) {
    auto alive = _lifetime.token();
    auto updating = guarded(alive, _env.updateGame(_game, args));
    co_await updating;
    // The game is finished and queued; a failing stop of the location share is shown as such,
    // never as an unsaved finish.
    auto stopping = guarded(alive, _env.stopLiveLocationForFinishedGame(_game.id));
    co_await stopping;
}

void GameFinishState::setSaving(bool saving) {
    // Set before the signal, so that a slot asking saving() gets the new value.
    _saving = saving;
    emit savingChanged(saving);
}

QCoro::Task<void> GameFinishState::finish(GameFinishInput input) {
    if (_saving) {
        co_return;
    }
    auto alive = _lifetime.token();
    const auto home = planning::readWholeNumber(input.homeGoals);
    const auto guest = planning::readWholeNumber(input.guestGoals);
    const auto total = planning::readWholeNumber(input.totalSpectators);
    const auto guests = planning::readWholeNumber(input.guestSpectators);
    if (const auto refusal = planning::finishRefusal(home, guest, total, guests)) {
        // Any refusal but invalidNumber gets the text about guests above the total, so a new kind
        // of refusal needs its own branch.
        emit notice(PlanningNoticeKind::info, *refusal == planning::FinishRefusal::invalidNumber
                                                  ? text("planningFinishInvalidNumbers")
                                                  : text("planningFinishGuestsAboveTotal"));
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmFinish());
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    setSaving(true);
    const QString errorPrefix = text("planningFinishErrorPrefix");
    GameUpdateArgs args;
    args.homeScore = home;
    args.guestScore = guest;
    args.totalSpectators = total;
    args.guestSpectators = guests;
    args.status = QStringLiteral("gameday_finish");
    // A field the member left as it opened writes nothing: when no stored comment reached this
    // device, an empty field would clear the one the protocol prints.
    if (input.comment) {
        // A touched field holding just blanks trims to an empty comment, which the flag still
        // marks for writing.
        args.gamedayComment = input.comment->trimmed();
        args.updateGamedayComment = true;
    }
    auto writing = guardedFailure(alive, writeFinish(args));
    // The failure arrives as a value, and null means success.
    if (const std::exception_ptr failure = co_await writing) {
        emit notice(PlanningNoticeKind::error, errorPrefix + errorText(failure));
        setSaving(false);
        co_return;
    }
    _env.notifyGamedayFinished(_game, _actor);
    setSaving(false);
    emit notice(PlanningNoticeKind::success, text("planningFinishDone"));
    // Emitted last, because the screen answers it by popping itself.
    emit finished();
}

} // namespace quorvel
