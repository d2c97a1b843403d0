/*
 * Drives the match controls of a game day: phase steps from scheduled to full time, goals, penalty
 * goals and the right to do these things. A step passes a rights check and a confirmation, shows
 * the changed game through the screen state at once, then stores it locally together with a queued
 * change for the outbox. When that write fails, the caller's snapshot of the game is put back.
 * Goal taps queue on one lock, so they run one after another. Awaits may outlast the screen, so
 * code after them depends on a lifetime token and on the state's closed flag.
 */
#include "screens/gameday/gameday_game_state.h"

#include "models/cup_tie_calculator.h"
#include "models/game_time_calculator.h"
#include "screens/gameday/gameday_match_environment.h"
#include "screens/gameday/gameday_screen_state.h"
#include "services/core/service_errors.h"
#include "services/gameday/match_clock.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/payloads/match_payloads.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QUuid>

namespace quorvel {

namespace game_state_detail {

// A random UUID in its 36-character form without braces. It serves both as a log entry's id and as
// a mutation id, and the two are drawn separately.
QString matchUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Absent, empty and whitespace-only all count as blank, so an id of "  " is treated like no id at
// all.
bool matchBlank(const std::optional<QString> &value) {
    return !value || value->trimmed().isEmpty();
}

// A leg without a status compares unequal to both texts and so counts as not complete. The status
// before the finish page and the one after it both count, because the goals are settled in either.
bool matchLegComplete(const Game &leg) {
    return leg.status == QStringLiteral("fulltime") || leg.status == QStringLiteral("gameday_finish");
}

// The protocol entry of a match event (a phase step's time marker or a goal) that the local
// write stores beside its queued change.
GameLog matchEventEntry(const QString &gameId, std::optional<QString> memberId, const QString &eventCode,
                        const QString &message, Timestamp moment, std::optional<qint64> clock, bool isTimeMarker) {
    // Both time stamps take the moment passed in rather than the time of the write, so an entry
    // stored late still sits at the time of its event. The scores and the team side are left for
    // the caller to fill in.
    GameLog entry;
    entry.id = matchUuid();
    entry.gameId = gameId;
    entry.memberId = std::move(memberId);
    entry.eventType = QStringLiteral("game_event");
    entry.message = message;
    entry.createdAt = moment;
    entry.occurredAt = moment;
    entry.gameTimeSeconds = clock;
    entry.gameTimeSource = GameTimeSource::automatic;
    entry.isTimeMarker = isTimeMarker;
    entry.eventCode = eventCode;
    return entry;
}

// One side's score changed by delta, clamped; goals and penalty goals count alike.
struct MatchScoreStep {
    // The field order matters: matchScoreStep fills the struct by position, and both goal methods
    // unpack it by position into oldHome, oldGuest, newHome and newGuest. All four have the same
    // type, so a swapped pair would still compile.
    qint64 oldHome = 0;
    qint64 oldGuest = 0;
    qint64 newHome = 0;
    qint64 newGuest = 0;
    // False when the clamp swallowed the delta. The goal methods then stop before they show or
    // store anything, so a tap at the limit leaves no empty entry.
    bool changes() const { return newHome != oldHome || newGuest != oldGuest; }
};

MatchScoreStep matchScoreStep(qint64 home, qint64 guest, int delta, bool isHome) {
    // Only the chosen side goes through the clamp; the other is copied as it is. A home goal at
    // 2:1 gives old 2:1 and new 3:1.
    return {home, guest, isHome ? match::clampScore(home + delta) : home,
            isHome ? guest : match::clampScore(guest + delta)};
}

// A game-day step that cannot go on; its text is for the log, the screen shows its own message.
class MatchStepError : public StateError {
public:
    using StateError::StateError;
};

} // namespace game_state_detail

using namespace game_state_detail;

// The state is also the Qt parent, so it deletes this object. Coroutines started here can still be
// waiting then, which is why they hold a lifetime token.
GameDayGameState::GameDayGameState(GameDayScreenState &state) : QObject(&state), _state(state) {}

GameDayGameState::~GameDayGameState() = default;

QString GameDayGameState::text(const char *key) const {
    return widgets::kitText(key);
}

Clock &GameDayGameState::clock() const {
    return _state.env().clock();
}

Timestamp GameDayGameState::now() const {
    return _state.env().clock().now().toUtc();
}

void GameDayGameState::setCurrent(const Game &game) {
    _state.setCurrent(game);
}

GameDayMatchEnvironment &GameDayGameState::matchEnv() const {
    // A game day can run without a match environment. Throwing here lets the callers use the
    // reference without a test, and a step that needs the database fails before it has written
    // anything.
    GameDayMatchEnvironment *env = _state.env().match();
    if (!env) {
        throw MatchStepError(QStringLiteral("The match controls have no local database"));
    }
    return *env;
}

// Evaluated as an argument of the local writes, so with nobody signed in the exception comes
// before the write starts and nothing is stored without an owner.
QString GameDayGameState::viewerId() const {
    const std::optional<QString> user = _state.env().sessionUserId();
    if (matchBlank(user)) {
        throw MatchStepError(QStringLiteral("Nobody is signed in"), QStringLiteral("no_session_user"));
    }
    return user->trimmed();
}

// Not awaited: the change is already stored when this runs, so the tap need not wait for the
// network, and a failed send does not undo the step.
void GameDayGameState::wakeOutbox() {
    fireAndForget(_state.env().processOutboxNow(), QStringLiteral("GameDay"), QStringLiteral("outbox send"));
}

void GameDayGameState::reloadProtocolAfterLocalMutation() {
    if (!_state.isClosed()) {
        emit protocolReloadRequested();
    }
}

// Call it only after the local write has succeeded. The protocol is reloaded online and offline
// alike, since the entry is already in the local store. The result false means the change is
// waiting for a connection, which the phase steps turn into a notice.
bool GameDayGameState::publishLocalMutation() {
    reloadProtocolAfterLocalMutation();
    if (!_state.isOnline()) {
        return false;
    }
    wakeOutbox();
    return true;
}

// The current game may come without names, so an empty one falls back to the game the screen was
// opened with. The guest side works the same way.
QString GameDayGameState::homeTeamName() const {
    return _state.current().homeTeam.isEmpty() ? _state.opened().homeTeam : _state.current().homeTeam;
}

QString GameDayGameState::guestTeamName() const {
    return _state.current().guestTeam.isEmpty() ? _state.opened().guestTeam : _state.current().guestTeam;
}

QString GameDayGameState::homeShortName() const {
    const Game &c = _state.current();
    // Name and abbreviation fall back independently. The opened game's abbreviation is used only
    // when the current one is absent; one that is present but empty is passed on as it is.
    return match::abbr(homeTeamName(), c.homeAbbreviation ? c.homeAbbreviation : _state.opened().homeAbbreviation);
}

QString GameDayGameState::guestShortName() const {
    const Game &c = _state.current();
    return match::abbr(guestTeamName(), c.guestAbbreviation ? c.guestAbbreviation : _state.opened().guestAbbreviation);
}

// ---- clocks ----

bool GameDayGameState::isGameRunning() const {
    return match::isRunningStatus(_state.current().status);
}

qint64 GameDayGameState::elapsedMicrosAt(const Timestamp &moment) const {
    return match::elapsedMicrosAt(_state.current(), moment);
}

QString GameDayGameState::elapsedTextAt(const Timestamp &moment) const {
    return match::elapsedTextAt(_state.current(), moment);
}

// Reads the game as it is shown now, so its place relative to setCurrent decides the result: a
// step that ends a phase must ask for the clock before it stores the new status.
std::optional<qint64> GameDayGameState::gameTimeSecondsAt(const Timestamp &moment) const {
    return match::gameTimeSecondsAt(_state.current(), moment);
}

std::optional<qint64> GameDayGameState::gameTimeSecondsNow() const {
    return gameTimeSecondsAt(now());
}

QCoro::Task<bool> GameDayGameState::hasGametimeControlPermissionNow() {
    // Taken before the first await, while this object surely exists. Code after a guarded await
    // uses members without testing the token, so it relies on guarded not resuming it once the
    // object is gone; after a plain await the token must be tested first.
    const LifetimeGuard::Token alive = _lifetime.token();
    const std::optional<QString> memberId = _state.resolveMemberId();
    if (matchBlank(memberId)) {
        co_return false;
    }
    const QString member = *memberId;
    const QString gameId = _state.current().id;
    try {
        auto loading = guarded(alive, matchEnv().loadPermissionsForMember(member));
        const QStringList keys = co_await loading;
        // The guest rights are read also when the role grants it already.
        auto guestReading = guarded(alive, _state.env().getGuestPermissions(member, gameId));
        const std::optional<GuestPermissions> guest = co_await guestReading;
        const bool granted = computeGameDayRights(keys, guest).canControlGame;
        // Only a positive answer is written to the state. A negative one is merely returned, so
        // this check does not take away a right held already.
        if (granted) {
            _state.grantGameControl(member);
        }
        co_return granted;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Time-control check failed: ") + errorText(std::current_exception()));
        // A failed read is not a refusal: the right already known to the state decides. The token
        // is tested first because _state must not be reached through a deleted object.
        co_return alive &&_state.rights().canControlGame;
    }
}

// The right held by the state answers without any reading; only when it is missing are the
// permissions read afresh, so a right granted while the screen was open takes effect on the next
// tap. A refusal shows its notice here, so callers just stop. On a closed screen the answer is
// false without a notice.
QCoro::Task<bool> GameDayGameState::timeControlAllowed() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_state.rights().canControlGame) {
        co_return !_state.isClosed();
    }
    auto checking = guarded(alive, hasGametimeControlPermissionNow());
    const bool allowed = co_await checking;
    if (_state.isClosed()) {
        co_return false;
    }
    if (!allowed) {
        emit _state.unauthorized(text("matchNoTimeControl"));
    }
    co_return allowed;
}

// ---- primary action ----

match::PrimaryAction GameDayGameState::primaryActionContent() const {
    return match::primaryActionFor(_state.current());
}

QString GameDayGameState::primaryActionConfirmationLabel() const {
    return text(primaryActionContent().confirmationKey);
}

QCoro::Task<bool> GameDayGameState::confirmPrimaryAction() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Without dialogs there is no way to ask, and the answer is no: a phase step does not run
    // unconfirmed.
    if (!_dialogs || _state.isClosed()) {
        co_return false;
    }
    GameDayMatchDialogs::Confirm question;
    question.title = text("matchConfirmTitle");
    question.message = text("matchConfirmMessage").arg(primaryActionConfirmationLabel());
    question.confirmLabel = text("matchConfirmTitle");
    question.cancelLabel = text("matchCancel");
    auto asking = _dialogs->confirm(question);
    const bool confirmed = co_await asking;
    // This await is not guarded, so the order of the tests counts: the token first, then the
    // state, then the answer. An answer given after the screen closed counts as no.
    co_return alive && !_state.isClosed() && confirmed;
}

QCoro::Task<void> GameDayGameState::onPrimaryAction() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The cheap test comes first, then the right, then the question, so a member without the right
    // is not asked to confirm something that would be refused.
    if (!primaryActionContent().enabled || _state.isClosed()) {
        co_return;
    }
    auto gating = guarded(alive, timeControlAllowed());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    auto confirming = guarded(alive, confirmPrimaryAction());
    const bool confirmed = co_await confirming;
    if (!confirmed) {
        co_return;
    }
    // Snapshot and moment are both taken after the question was answered. A goal that arrived
    // while the dialog was open is thus part of the snapshot and survives a rollback, and the
    // phase is stamped with the time of the confirmation: asked at 15:45:02 and confirmed at
    // 15:45:09, it ends at 15:45:09.
    const Game before = _state.current();
    const Timestamp moment = now();
    try {
        auto stepping = performStep(moment);
        co_await stepping;
    } catch (...) {
        // Logging needs nothing of this object, so it runs before the token test. Putting the
        // snapshot back also undoes the status that performStep showed ahead of its write.
        appLog(QStringLiteral("[GameDay] Primary action failed: ") + errorText(std::current_exception()));
        if (alive && !_state.isClosed()) {
            setCurrent(before);
            emit _state.snack(GameDayScreenState::SnackKind::error, text("matchActionFailed"));
        }
    }
}

QCoro::Task<void> GameDayGameState::performStep(Timestamp moment) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy, because setCurrent replaces the state's game below. The status read from it is the
    // one before the step and goes into the queued change as the expected status.
    const Game game = _state.current();
    const QString status = game.status.value_or(QString());
    // A plain lambda, not a coroutine: it resolves the message text and hands back the task, so
    // nothing in it has to survive an await.
    const auto standard = [this](QString code, QString expected, std::optional<qint64> clock, const char *message,
                                 Timestamp at, QString target) {
        return commitStandardPhaseMutation(std::move(code), std::move(expected), clock, text(message), at,
                                           std::move(target));
    };

    if (status == QLatin1String("scheduled")) {
        // Asked before the status changes, so a refusal leaves the game scheduled and needs no
        // rollback.
        auto checking = guarded(alive, hasOtherActiveGameday());
        const bool otherActive = co_await checking;
        if (otherActive) {
            auto showing = showAnotherGamedayActiveDialog();
            co_await showing;
            co_return;
        }
        Game changed = game;
        changed.status = QStringLiteral("preparation");
        setCurrent(changed);
        auto committing = standard(QStringLiteral("gameday_started"), status, std::nullopt, "matchLogGamedayStarted",
                                   moment, QStringLiteral("preparation"));
        co_await committing;
    } else if (status == QLatin1String("preparation")) {
        auto checking = guarded(alive, canStartSecondLeg());
        const bool allowed = co_await checking;
        if (!allowed) {
            co_return;
        }
        // Stamps of later phases are cleared before the kickoff is set, since a leftover half-time
        // or full-time stamp from an earlier run would contradict the new first half. The
        // following steps clear whatever lies after them in the same way.
        Game changed = match::withCleared(game, {"first_half_end_at", "second_half_start_at", "full_time_at"});
        changed.kickoffAt = moment;
        changed.status = QStringLiteral("first_half");
        setCurrent(changed);
        // The game clock of a kickoff is 0 by definition, so it is written directly rather than
        // calculated.
        auto committing = standard(QStringLiteral("kickoff_first_half"), status, 0, "matchLogKickoff", moment,
                                   QStringLiteral("first_half"));
        co_await committing;
    } else if (status == QLatin1String("first_half")) {
        // Read before setCurrent: the clock must come from the running first half, not from the
        // game already switched to halftime.
        const std::optional<qint64> clock = gameTimeSecondsAt(moment);
        Game changed = match::withCleared(game, {"second_half_start_at", "full_time_at"});
        changed.firstHalfEndAt = moment;
        changed.status = QStringLiteral("halftime");
        setCurrent(changed);
        auto committing = standard(QStringLiteral("halftime"), status, clock, "matchConfirmHalftime", moment,
                                   QStringLiteral("halftime"));
        co_await committing;
    } else if (status == QLatin1String("halftime")) {
        Game changed = match::withCleared(game, {"full_time_at"});
        changed.secondHalfStartAt = moment;
        changed.status = QStringLiteral("second_half");
        setCurrent(changed);
        const std::optional<qint64> clock = match::gameTimeSecondsAt(changed, now());
        auto committing = standard(QStringLiteral("kickoff_second_half"), status, clock, "matchLogSecondHalf", moment,
                                   QStringLiteral("second_half"));
        co_await committing;
    } else if (status == QLatin1String("second_half")) {
        // Full time is the default. Only a game with a tie-break mode asks whether the tie is
        // level, and only then can it go on to regular_time_ended.
        QString target = QStringLiteral("fulltime");
        if (!matchBlank(game.tieBreakMode)) {
            auto deciding = guarded(alive, cupTargetAfterRegularTime());
            target = co_await deciding;
        }
        if (target == QLatin1String("regular_time_ended")) {
            auto stepping = transitionCupPhase(QStringLiteral("regular_time_end"), status,
                                               text("matchLogRegularTimeEnd"), moment, target);
            co_await stepping;
            co_return;
        }
        const std::optional<qint64> clock = gameTimeSecondsAt(moment);
        // Built from the state's game and not from the copy made at the start: the cup check above
        // may have waited on a read, and a goal scored meanwhile would otherwise be lost from the
        // display.
        Game changed = _state.current();
        changed.fullTimeAt = moment;
        changed.status = QStringLiteral("fulltime");
        setCurrent(changed);
        auto committing =
            standard(QStringLiteral("fulltime"), status, clock, "matchLogFulltime", moment, QStringLiteral("fulltime"));
        co_await committing;
    } else if (status == QLatin1String("regular_time_ended")) {
        // With direct_penalties the extra time is left out and the shootout starts at once; any
        // other mode, or none, goes to the first half of extra time.
        const bool direct = game.tieBreakMode.value_or(QString()) == QLatin1String("direct_penalties");
        auto stepping =
            direct ? transitionCupPhase(QStringLiteral("penalty_shootout_start"), status, text("matchLogPenaltyStart"),
                                        moment, QStringLiteral("penalty_shootout"))
                   : transitionCupPhase(QStringLiteral("extra_time_first_half_kickoff"), status,
                                        text("matchLogExtraKickoff"), moment, QStringLiteral("extra_time_first_half"));
        co_await stepping;
    } else if (status == QLatin1String("extra_time_first_half")) {
        auto stepping = transitionCupPhase(QStringLiteral("extra_time_halftime"), status, text("matchLogExtraHalftime"),
                                           moment, QStringLiteral("extra_time_halftime"));
        co_await stepping;
    } else if (status == QLatin1String("extra_time_halftime")) {
        auto stepping =
            transitionCupPhase(QStringLiteral("extra_time_second_half_kickoff"), status,
                               text("matchLogExtraSecondKickoff"), moment, QStringLiteral("extra_time_second_half"));
        co_await stepping;
    } else if (status == QLatin1String("extra_time_second_half")) {
        // Goals of extra time count in this check. A level tie goes to extra_time_ended and from
        // there to the shootout, a decided one straight to fulltime. If the tie cannot be read the
        // exception ends the step before anything has changed.
        auto checking = guarded(alive, isCupTieLevel(true));
        const bool level = co_await checking;
        auto stepping = level
                            ? transitionCupPhase(QStringLiteral("extra_time_end"), status, text("matchLogExtraEnd"),
                                                 moment, QStringLiteral("extra_time_ended"))
                            : transitionCupPhase(QStringLiteral("fulltime"), status, text("matchLogFulltimeAfterExtra"),
                                                 moment, QStringLiteral("fulltime"));
        co_await stepping;
    } else if (status == QLatin1String("extra_time_ended")) {
        auto stepping = transitionCupPhase(QStringLiteral("penalty_shootout_start"), status,
                                           text("matchLogPenaltyStart"), moment, QStringLiteral("penalty_shootout"));
        co_await stepping;
    } else if (status == QLatin1String("penalty_shootout")) {
        // The shootout does not simply end: the final score is asked for first, and cancelling
        // that sheet leaves the status as it is.
        auto finishing = finishPenaltyShootout(moment);
        co_await finishing;
    } else if (status == QLatin1String("fulltime")) {
        auto opening = openFinishScreen();
        co_await opening;
    }
    // "gameday_finish" and unknown statuses: nothing happens.
}

QCoro::Task<QString> GameDayGameState::commitStandardPhaseMutation(QString eventCode, QString expectedStatus,
                                                                   std::optional<qint64> gameTimeSeconds,
                                                                   QString message, Timestamp moment,
                                                                   QString targetStatus) {
    // Writes one phase change in two forms within a single local write: the time marker for the
    // protocol and the payload for the outbox. Callers must already have shown the new status with
    // setCurrent, because the game handed to the write is the state's current one. Returns the
    // mutation id.
    const LifetimeGuard::Token alive = _lifetime.token();
    GameDayMatchEnvironment &env = matchEnv();
    env.ensureOfflineMutationAllowed();
    const QString mutationId = matchUuid();
    std::optional<QString> memberId = _state.memberId();
    // A member id the state does not hold yet is resolved once more here. If it stays blank, both
    // the payload and the marker carry no member rather than an empty text.
    if (matchBlank(memberId)) {
        memberId = _state.resolveMemberId();
    }
    const Game game = _state.current();
    const QString occurredAt = outbox::timeText(moment);
    outbox::payloads::PhaseMutation change;
    change.mutationId = mutationId;
    change.gameId = game.id;
    change.organizationId = game.organizationId;
    change.expectedStatus = expectedStatus;
    change.targetStatus = targetStatus;
    change.occurredAt = occurredAt;
    change.gameTimeSeconds = gameTimeSeconds;
    change.memberId = matchBlank(memberId) ? std::nullopt : memberId;
    change.eventCode = eventCode;
    change.message = message;
    GameLog marker = matchEventEntry(game.id, matchBlank(memberId) ? std::nullopt : memberId, eventCode, message,
                                     moment, gameTimeSeconds, true);
    // The marker keeps the score at this moment, penalties included, so later goals do not alter
    // what the protocol shows for the phase. A missing score is stored as 0.
    marker.scoreHome = game.homeScore.value_or(0);
    marker.scoreGuest = game.guestScore.value_or(0);
    marker.penaltyScoreHome = game.homePenaltyScore;
    marker.penaltyScoreGuest = game.guestPenaltyScore;

    auto writing = guarded(alive, env.applyLocalPhaseMutation(game, marker, mutationId, change, viewerId()));
    co_await writing;
    // The change is stored by now and stays stored; a closed screen merely gets no reload and no
    // notice.
    if (_state.isClosed()) {
        co_return mutationId;
    }
    if (!publishLocalMutation()) {
        emit _state.snack(GameDayScreenState::SnackKind::info, text("matchOfflineSaved"));
    }
    co_return mutationId;
}

QCoro::Task<void> GameDayGameState::transitionCupPhase(QString eventCode, QString expectedStatus, QString message,
                                                       Timestamp moment, QString targetStatus) {
    // The changed game comes first because the clock is calculated from it, and it is shown before
    // the write. A failed write passes its exception up to onPrimaryAction, which restores the
    // snapshot.
    const Game changed = match::cupPhaseLocally(_state.current(), expectedStatus, moment, targetStatus);
    setCurrent(changed);
    const std::optional<qint64> clock = GameTimeCalculator::calculate(changed, moment);
    auto committing = commitStandardPhaseMutation(eventCode, expectedStatus, clock, message, moment, targetStatus);
    co_await committing;
}

QCoro::Task<QString> GameDayGameState::cupTargetAfterRegularTime() {
    // A first leg ends at full time whatever the score, since the second leg decides the tie.
    // Otherwise a level result leads on: a single cup game at 1:1 gives regular_time_ended, at 2:1
    // fulltime.
    if (_state.current().legNumber.value_or(0) == 1) {
        co_return QStringLiteral("fulltime");
    }
    auto checking = isCupTieLevel(false);
    const bool level = co_await checking;
    co_return level ? QStringLiteral("regular_time_ended") : QStringLiteral("fulltime");
}

QCoro::Task<bool> GameDayGameState::isCupTieLevel(bool afterExtraTime) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const Game game = _state.current();
    // Without a tie id the game stands alone and its own goals decide, a missing score counting as
    // 0.
    if (matchBlank(game.gameTieId)) {
        co_return game.homeScore.value_or(0) == game.guestScore.value_or(0);
    }
    auto reading = matchEnv().getTwoLegGameTie(game.organizationId, *game.gameTieId);
    const std::optional<TwoLegGameTieResult> tie = co_await reading;
    // The read is not guarded, so the token must be tested before _state is used below. Throwing,
    // unlike returning false, keeps the caller from taking the answer as a decided tie.
    if (!alive) {
        throw MatchStepError(QStringLiteral("The game day was closed"));
    }
    if (!tie) {
        throw MatchStepError(text("matchFirstLegNotFound"));
    }
    const bool secondLeg = game.legNumber.value_or(0) == 2;
    // A tie cannot be judged against a first leg still in play, so the step is abandoned with an
    // exception after the notice is shown.
    if (secondLeg && !matchLegComplete(tie->firstLeg)) {
        if (!_state.isClosed()) {
            emit _state.snack(GameDayScreenState::SnackKind::error, text("matchFirstLegFirst"));
        }
        throw MatchStepError(QStringLiteral("First leg is not complete"));
    }
    // For the second leg the game on the screen replaces the stored one, so the goals shown here
    // are the ones that count. Level means that the calculator still asks for extra time or
    // penalties.
    const Game &second = secondLeg ? game : tie->secondLeg;
    const CupTieResult result = CupTieCalculator::calculate(tie->firstLeg, second, afterExtraTime);
    co_return result.decision == CupTieDecision::extraTime || result.decision == CupTieDecision::penalties;
}

QCoro::Task<bool> GameDayGameState::canStartSecondLeg() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const Game game = _state.current();
    // Only a second leg that belongs to a tie has a condition; any other game may kick off.
    if (game.legNumber.value_or(0) != 2 || matchBlank(game.gameTieId)) {
        co_return true;
    }
    // Tells two refusals apart: this text stays when the read failed, and it is replaced once the
    // read succeeded but the first leg is missing or not complete. Either way the kickoff is
    // refused.
    const char *refusal = "matchSecondLegUnchecked";
    try {
        auto reading = guarded(alive, matchEnv().getTwoLegGameTie(game.organizationId, *game.gameTieId));
        const std::optional<TwoLegGameTieResult> tie = co_await reading;
        if (tie && matchLegComplete(tie->firstLeg)) {
            co_return true;
        }
        refusal = "matchSecondLegRefused";
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] First leg check failed: ") + errorText(std::current_exception()));
    }
    if (alive && !_state.isClosed()) {
        emit _state.snack(GameDayScreenState::SnackKind::error, text(refusal));
    }
    co_return false;
}

QCoro::Task<bool> GameDayGameState::hasOtherActiveGameday() {
    const Game game = _state.current();
    try {
        auto reading = matchEnv().getOrganizationGames(game.organizationId);
        const std::vector<Game> games = co_await reading;
        for (const Game &other : games) {
            if (other.id != game.id && match::blocksOtherGameday(other.status)) {
                co_return true;
            }
        }
    } catch (...) {
        // A failed read is logged and counts as no other active game day, so it does not block the
        // start. After the await only local values are used, so no token is needed here; the
        // caller guards the call.
        appLog(QStringLiteral("[GameDay] Active gameday check failed: ") + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<void> GameDayGameState::showAnotherGamedayActiveDialog() {
    if (!_dialogs || _state.isClosed()) {
        co_return;
    }
    auto showing = _dialogs->info(text("matchOtherActiveTitle"), text("matchOtherActiveMessage"));
    co_await showing;
}

QCoro::Task<void> GameDayGameState::finishPenaltyShootout(Timestamp moment) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_dialogs || _state.isClosed()) {
        co_return;
    }
    const qint64 startHome = _state.current().homePenaltyScore;
    const qint64 startGuest = _state.current().guestPenaltyScore;
    // An entry above 99 could never be reached by single penalty goals: the sheet keeps it.
    GameDayMatchDialogs::PenaltyCheck accept = [startHome, startGuest](qint64 home, qint64 guest) {
        return home != guest && home >= startHome && guest >= startGuest && home <= match::kMaxScore &&
               guest <= match::kMaxScore;
    };
    auto asking =
        guarded(alive, _dialogs->penaltyScores(homeTeamName(), guestTeamName(), startHome, startGuest, accept));
    const std::optional<std::pair<qint64, qint64>> entered = co_await asking;
    // The rule is applied again to the returned result, because the loop below relies on targets
    // that are not below the current score.
    if (_state.isClosed() || !entered || !accept(entered->first, entered->second)) {
        co_return;
    }
    // The entered score is reached by single penalty goals, each stored as a change of its own,
    // home first. From 3:3 to 5:4 that makes two home goals and then one guest goal.
    for (bool home : {true, false}) {
        const qint64 target = home ? entered->first : entered->second;
        while ((home ? _state.current().homePenaltyScore : _state.current().guestPenaltyScore) < target) {
            const qint64 before = home ? _state.current().homePenaltyScore : _state.current().guestPenaltyScore;
            auto registering = guarded(alive, registerPenaltyGoal(1, home));
            co_await registering;
            if (_state.isClosed()) {
                co_return;
            }
            const qint64 after = home ? _state.current().homePenaltyScore : _state.current().guestPenaltyScore;
            // registerPenaltyGoal returns quietly when the right is missing or the clamp leaves
            // the score as it was. Without this test the loop would then never end.
            if (after <= before) {
                throw MatchStepError(QStringLiteral("Penalty score did not advance"));
            }
        }
    }
    // The sheet may have been open for a while, so the end is stamped with the present time, but
    // never earlier than the confirmed step, even if the clock was set back.
    const Timestamp later = std::max(now(), moment);
    const QString message = text("matchLogPenaltyEnd").arg(entered->first).arg(entered->second);
    auto stepping = transitionCupPhase(QStringLiteral("penalty_shootout_end"), QStringLiteral("penalty_shootout"),
                                       message, later, QStringLiteral("fulltime"));
    co_await stepping;
}

QCoro::Task<void> GameDayGameState::openFinishScreen() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_dialogs || _state.isClosed()) {
        co_return;
    }
    // The finish page writes the games row and then announces the finished game day: without the
    // right of that write it would be refused after the announcement.
    if (!_state.rights().canEditGameData) {
        emit _state.snack(GameDayScreenState::SnackKind::error, text("wsEditNoPermission"));
        co_return;
    }
    auto opening = _dialogs->finishGameday(_state.current(), _state.memberId().value_or(QString()));
    const bool concluded = co_await opening;
    // The game is read again only when the finish page reports that it concluded; leaving the page
    // early changes nothing here.
    if (alive && !_state.isClosed() && concluded) {
        fireAndForget(_state.refreshGame(), QStringLiteral("GameDay"), QStringLiteral("game refresh"));
    }
}

// ---- goals ----

QCoro::Task<void> GameDayGameState::enqueueGoalMutation(int delta, bool isHome) {
    // The lock is passed as a shared pointer held by the coroutine, so it lives on while a tap is
    // still waiting, even if this object is gone by then.
    auto running = runQueuedGoal(_goalMutationChain, delta, isHome);
    co_await running;
}

QCoro::Task<void> GameDayGameState::runQueuedGoal(std::shared_ptr<AsyncLock> chain, int delta, bool isHome) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The lock is taken in the order of the taps; a failed change releases it like a finished one.
    AsyncLock::Guard turn = co_await chain->lock();
    if (!alive || _state.isClosed()) {
        co_return;
    }
    auto registering = registerGoal(delta, isHome);
    co_await registering;
}

QCoro::Task<void> GameDayGameState::showGoalUndoConfirmation(bool isHome) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_dialogs || _state.isClosed()) {
        co_return;
    }
    GameDayMatchDialogs::Confirm question;
    question.title = text("matchUndoTitle");
    question.message = text(isHome ? "matchUndoHome" : "matchUndoGuest");
    question.confirmLabel = text("matchConfirmTitle");
    question.cancelLabel = text("matchCancel");
    question.destructive = true;
    question.undo = true;
    // The question is asked outside the lock, so an open dialog does not hold up other goals. The
    // correction takes one goal off the score found when its turn comes, not off the one shown
    // when the dialog opened.
    auto asking = guarded(alive, _dialogs->confirm(question));
    const bool confirmed = co_await asking;
    if (_state.isClosed() || !confirmed) {
        co_return;
    }
    auto undoing = enqueueGoalMutation(-1, isHome);
    co_await undoing;
}

// Runs under the lock of runQueuedGoal. During a shootout the same tap counts as a penalty goal
// and takes the other path; otherwise the new score is shown first and then stored as a log entry
// with its queued change.
QCoro::Task<void> GameDayGameState::registerGoal(int delta, bool isHome) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!isGameRunning()) {
        co_return;
    }
    auto gating = guarded(alive, timeControlAllowed());
    const bool allowed = co_await gating;
    if (!allowed || !goalsAllowed()) {
        co_return;
    }
    if (_state.current().isPenaltyShootout()) {
        auto registering = registerPenaltyGoal(delta, isHome);
        co_await registering;
        co_return;
    }
    // Read after the rights check, which may have waited, so the old score is the current one and
    // a rollback restores the right game.
    const Game before = _state.current();
    const MatchScoreStep score =
        matchScoreStep(before.homeScore.value_or(0), before.guestScore.value_or(0), delta, isHome);
    if (!score.changes()) {
        co_return;
    }
    const auto [oldHome, oldGuest, newHome, newGuest] = score;
    Game changed = before;
    changed.homeScore = newHome;
    changed.guestScore = newGuest;
    setCurrent(changed);
    try {
        const Timestamp moment = now();
        const QString side = isHome ? QStringLiteral("home") : QStringLiteral("guest");
        // A negative delta is a correction and gets its own text and the event code goal_removed,
        // so the protocol shows an added entry rather than losing one.
        const char *key = isHome ? (delta > 0 ? "matchGoalHome" : "matchGoalHomeCorrected")
                                 : (delta > 0 ? "matchGoalGuest" : "matchGoalGuestCorrected");
        const QString message =
            text(key).arg(isHome ? homeShortName() : guestShortName(), match::scoreText(newHome, newGuest));
        const QString mutationId = matchUuid();
        const std::optional<qint64> clock = gameTimeSecondsNow();
        const QString memberId = _state.memberId().value_or(QString());
        outbox::payloads::GoalMutation change;
        change.mutationId = mutationId;
        change.gameId = changed.id;
        change.organizationId = changed.organizationId;
        // The payload carries the score before the goal plus the delta, the log entry the score
        // after it. A home goal at 1:1 stores expected 1:1 with delta 1, and an entry of 2:1.
        change.expectedHomeScore = oldHome;
        change.expectedGuestScore = oldGuest;
        change.teamSide = side;
        change.delta = delta;
        change.occurredAt = outbox::timeText(moment);
        change.gameTimeSeconds = clock;
        change.memberId = memberId;
        change.message = message;
        GameLog goal =
            matchEventEntry(changed.id, memberId, delta > 0 ? QStringLiteral("goal") : QStringLiteral("goal_removed"),
                            message, moment, clock, false);
        goal.teamSide = side;
        goal.scoreHome = newHome;
        goal.scoreGuest = newGuest;

        GameDayMatchEnvironment &env = matchEnv();
        env.ensureOfflineMutationAllowed();
        auto writing =
            guarded(alive, env.applyLocalGoalMutation(_state.current(), goal, mutationId, change, viewerId()));
        co_await writing;
        if (_state.isClosed()) {
            co_return;
        }
        // The result is ignored: unlike a phase step, a goal stored offline shows no notice.
        publishLocalMutation();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[GameDay] Goal could not be saved: ") + errorText(std::current_exception()));
        if (alive && !_state.isClosed()) {
            // The exception ends here, with the old score back on the screen and a message, so the
            // next waiting goal can still run.
            setCurrent(before);
            emit _state.snack(GameDayScreenState::SnackKind::error, text("matchGoalFailed"));
        }
    }
}

// It shows the refusal itself, so call it only when a score is about to change, not to decide how
// a button looks.
bool GameDayGameState::goalsAllowed() {
    // A score changes only as the backend takes it: with the right to log events.
    if (_state.rights().canLogGoals) {
        return true;
    }
    emit _state.unauthorized(text("entryNoPermission"));
    return false;
}

// Used by single taps in a shootout and by the loop that fills in the final score. It checks the
// logging right itself, as the loop does not come through registerGoal. It creates no log entry
// and leaves the protocol alone.
QCoro::Task<void> GameDayGameState::registerPenaltyGoal(int delta, bool isHome) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!goalsAllowed()) {
        co_return;
    }
    const Game before = _state.current();
    const MatchScoreStep score = matchScoreStep(before.homePenaltyScore, before.guestPenaltyScore, delta, isHome);
    if (!score.changes()) {
        co_return;
    }
    const auto [oldHome, oldGuest, newHome, newGuest] = score;
    Game changed = before;
    changed.homePenaltyScore = newHome;
    changed.guestPenaltyScore = newGuest;
    setCurrent(changed);
    try {
        outbox::payloads::PenaltyScore change;
        change.gameId = changed.id;
        change.expectedHomePenaltyScore = oldHome;
        change.expectedGuestPenaltyScore = oldGuest;
        // Unlike a goal, this change carries both the old and the new score instead of a delta, so
        // its result can be read from the payload alone.
        change.homePenaltyScore = newHome;
        change.guestPenaltyScore = newGuest;
        change.teamSide = isHome ? QStringLiteral("home") : QStringLiteral("guest");
        change.occurredAt = outbox::timeText(now());
        change.memberId = _state.memberId().value_or(QString());
        auto storing = executeOrQueue(std::move(change));
        co_await storing;
    } catch (...) {
        if (alive && !_state.isClosed()) {
            setCurrent(before);
        }
        // Rethrown after the rollback, without a message of its own, so that finishPenaltyShootout
        // stops instead of ending the shootout with a goal missing.
        throw;
    }
}

QCoro::Task<void> GameDayGameState::executeOrQueue(outbox::payloads::PenaltyScore change) {
    GameDayMatchEnvironment &env = matchEnv();
    env.ensureOfflineMutationAllowed();
    // An id set by the caller is kept, trimmed, so that a repeated change could be recognised as
    // the same one; registerPenaltyGoal sets none and gets a fresh one.
    const QString mutationId = matchBlank(change.mutationId) ? matchUuid() : change.mutationId->trimmed();
    change.mutationId = mutationId;
    change.organizationId = _state.current().organizationId;
    // The stored change is sent also when the screen closed meanwhile: the outbox outlives it.
    GameDayEnvironment &outbox = _state.env();
    auto writing = env.applyLocalPenaltyScoreMutation(change.expectedGuestPenaltyScore, change.expectedHomePenaltyScore,
                                                      _state.current(), mutationId, change, viewerId());
    co_await writing;
    fireAndForget(outbox.processOutboxNow(), QStringLiteral("GameDay"), QStringLiteral("outbox send"));
}

} // namespace quorvel
