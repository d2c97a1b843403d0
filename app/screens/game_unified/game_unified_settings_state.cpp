/*
 * Carries out the settings part of the workspace screen: status and time corrections, the check-in
 * code and the opening of the invitation codes. A public method either gives the shared flow a
 * planned correction or starts one of the flow's own routines. The flow gets this object as its
 * host, whose overrides supply the permission gate, the dialogs, the display and the refresh. Work
 * that resumes after a wait tests the lifetime token before it touches members, because the screen
 * can close or be destroyed meanwhile.
 */
#include "screens/game_unified/game_unified_settings_state.h"

#include "screens/game_unified/game_unified_screen_state.h"
#include "services/permissions/game_subject.h"
#include "services/permissions/gameday_permission_access.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QRandomGenerator>
#include <QScopeGuard>

namespace quorvel {

// Pairs with the extern template declaration in the header, which keeps other units from
// instantiating the host themselves; without this line the linker would miss its members.
template class GameStateCorrectionHost<GameUnifiedScreenState>;

namespace workspace_settings {

QString wsText(const char *key) {
    return GameCorrectionState::text(key);
}

} // namespace workspace_settings

using namespace workspace_settings;

// The screen state is both the QObject parent and the source of the first check-in code, which is
// empty when the game has none. The flow is given this object as its host, so the host base has to
// be constructed first.
GameUnifiedSettingsState::GameUnifiedSettingsState(GameUnifiedScreenState &state)
    : QObject(&state), GameStateCorrectionHost(state), _state(state),
      _checkinCode(state.current().checkinCode.value_or(QString())),
      _flow(*this, QStringLiteral("[GameUnified][STATUS]"), QStringLiteral("[GameUnified]")) {}

void GameUnifiedSettingsState::showCorrected(const Game &game) {
    _state.applyGame(game);
}

// Corrections use the same check as the public permission method, so a refusal or failed lookup is
// reported there.
QCoro::Task<bool> GameUnifiedSettingsState::gateCorrection() {
    return ensureGameTimeControlPermission();
}

QCoro::Task<void> GameUnifiedSettingsState::afterCorrection() {
    // The workspace waits for its refresh before it reports.
    return _state.refreshGame();
}

QCoro::Task<bool> GameUnifiedSettingsState::ensureGameTimeControlPermission() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A known answer ends the check before any lookup starts.
    if (const std::optional<bool> known = knownGameControl()) {
        co_return *known;
    }
    const std::optional<QString> memberId = _state.resolveMemberId();
    bool allowed = false;
    if (memberId && !memberId->isEmpty()) {
        // The member and game ids are copied so that the lookups below keep working on these
        // values even if the screen moves on while they run.
        const QString member = *memberId;
        const QString gameId = _state.current().id;
        GameUnifiedEnvironment *env = &_state.env();
        try {
            auto confirming = confirmGameTimeControlAccess(
                _state.rights().canControlGame,
                [env, member, gameId]() -> QCoro::Task<bool> {
                    auto reading = env->getGuestPermissions(member, gameId);
                    const std::optional<GuestPermissions> guest = co_await reading;
                    if (!guest) {
                        co_return false;
                    }
                    co_return rights::allows(QStringLiteral("setGameTimeSetup"), rights::gameSubject({}, *guest));
                },
                [env, member]() -> QCoro::Task<PermissionSet> {
                    auto loading = env->getPermissions(member);
                    const QStringList keys = co_await loading;
                    co_return PermissionSet(keys.begin(), keys.end());
                });
            allowed = co_await confirming;
        } catch (...) {
            appLog(QStringLiteral("[GameUnified] Could not refresh game control: ") +
                   errorText(std::current_exception()));
            // The token comes first in the condition: once this object is gone, _state must not be
            // read. A failed lookup gets its own message and returns before the no-permission
            // notice.
            if (alive && !_state.isClosed()) {
                emit _state.snack(GameUnifiedScreenState::SnackKind::error, wsText("wsSettingsControlCheckFailed"));
            }
            co_return false;
        }
        // The answer came too late for this screen, so it counts as a refusal and nothing is shown
        // or stored.
        if (!alive || _state.isClosed()) {
            co_return false;
        }
        // The grant is recorded in the screen state before the caller goes on.
        if (allowed) {
            _state.grantGameControl();
            co_return true;
        }
    }
    // Reached when the lookup refused and also when no member id could be resolved.
    if (alive && !_state.isClosed()) {
        emit _state.unauthorized(wsText("mgmtNoPermission"));
    }
    co_return false;
}

// The confirmed corrections: their texts, the question's icon and the store steps.
GameUnifiedSettingsState::Planned GameUnifiedSettingsState::plan(Confirmed which) const {
    // Each step below captures this copy, so it works on the game as it was when the correction
    // was planned. A refresh that arrives while the question is open does not change what the step
    // receives.
    const Game game = _state.current();
    switch (which) {
    case Confirmed::scheduled:
        return {{"mgmtScheduledTitle", "mgmtScheduledMessage", "mgmtScheduledConfirm", QStringLiteral("calendar_today"),
                 "mgmtScheduledSuccess", "mgmtScheduledFailure", "set->scheduled"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toScheduled(game, shown); }};
    case Confirmed::preparation:
        return {{"mgmtPreparationTitle", "mgmtPreparationMessage", "mgmtPreparationConfirm",
                 QStringLiteral("play_circle_outline"), "mgmtPreparationSuccess", "mgmtPreparationFailure",
                 "set->preparation"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); }};
    case Confirmed::beforeKickoff:
        // The clock's own question; the same store steps as the start of the game day.
        return {{"wsPrepTitle", "wsPrepMessage", "mgmtSetConfirm", QStringLiteral("timer"), "wsPrepSuccess",
                 "wsPrepFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); }};
    case Confirmed::halftime:
        return {{"mgmtHalftimeTitle", "mgmtHalftimeMessage", "mgmtSetConfirm", QStringLiteral("timer"),
                 "mgmtHalftimeSuccess", "mgmtHalftimeFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toHalftime(game, shown); }};
    case Confirmed::fulltimeNow:
        return {{"mgmtFulltimeTitle", "mgmtFulltimeMessage", "mgmtSetConfirm", QStringLiteral("timer"),
                 "mgmtFulltimeSuccess", "mgmtGameTimeFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) {
                    return c.toFulltime(game, std::nullopt, shown);
                }};
    case Confirmed::conclude:
        // No game-day-finished push from the workspace: after the live location it refreshes.
        return {{"mgmtConcludeTitle", "mgmtConcludeMessage", "mgmtConcludeConfirm", QStringLiteral("outlined_flag"),
                 "mgmtConcludeSuccess", "mgmtConcludeFailure", "set->gameday_finish"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.conclude(game, shown, {}); }};
    }
    // Satisfies the compiler for values outside the enum. The switch has no default, so a compiler
    // can warn when a new enumerator lacks its case.
    return {};
}

// The plan is built at the moment of the call, not when the question is answered. This is no
// coroutine; it passes on the flow's own task.
QCoro::Task<void> GameUnifiedSettingsState::runPlanned(Confirmed which) {
    Planned planned = plan(which);
    return _flow.runConfirmed(planned.correction, std::move(planned.step));
}

QCoro::Task<void> GameUnifiedSettingsState::setGameStatusToScheduled() {
    return runPlanned(Confirmed::scheduled);
}

QCoro::Task<void> GameUnifiedSettingsState::setGameStatusToPreparation() {
    return runPlanned(Confirmed::preparation);
}

// Runs the same store step as setGameStatusToPreparation, under a different question, icon and set
// of messages.
QCoro::Task<void> GameUnifiedSettingsState::setGameToPreparation() {
    return runPlanned(Confirmed::beforeKickoff);
}

QCoro::Task<void> GameUnifiedSettingsState::setGameToHalftime() {
    return runPlanned(Confirmed::halftime);
}

QCoro::Task<void> GameUnifiedSettingsState::setGameToFulltimeWithTime() {
    return runPlanned(Confirmed::fulltimeNow);
}

// A refusal emits a message, so call this for a real attempt and not merely to query the right.
bool GameUnifiedSettingsState::gameRowWriteAllowed() {
    // Concluding and the check-in code change the games row, which the backend takes only with
    // the game-data right.
    if (_state.rights().canEditGameData) {
        return true;
    }
    emit _state.snack(GameUnifiedScreenState::SnackKind::error, wsText("wsEditNoPermission"));
    return false;
}

QCoro::Task<void> GameUnifiedSettingsState::concludeGameday() {
    // The right is tested before the question appears. The refused path returns a task that is
    // already finished, so callers can await either result alike.
    if (!gameRowWriteAllowed()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return runPlanned(Confirmed::conclude);
}

QCoro::Task<void> GameUnifiedSettingsState::setGameStatusToFulltime() {
    return _flow.fulltimeAtChosenEnd();
}

QCoro::Task<void> GameUnifiedSettingsState::showCustomTimeReset() {
    return _flow.customTimeReset();
}

QCoro::Task<void> GameUnifiedSettingsState::fullGameReset() {
    // A second reset waiting for its gate while one runs still asks.
    return _flow.fullReset({QStringLiteral("refresh"), false, false});
}

// Equal text emits nothing. The text is kept as entered; saveCheckinCode trims it.
void GameUnifiedSettingsState::setCheckinCodeText(const QString &text) {
    if (text != _checkinCode) {
        _checkinCode = text;
        emit changed();
    }
}

std::optional<QString> GameUnifiedSettingsState::validateCheckinCode(const QString &text) const {
    return GameCorrectionState::checkinCodeProblem(text);
}

// bounded(1000) yields 0 to 999, and the padding keeps three digits: 7 becomes "007". The code is
// only placed in the field's text, not saved.
void GameUnifiedSettingsState::generateRandomCode() {
    // The code gates check-ins at the stadium positions: from the system's random source.
    setCheckinCodeText(QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000), 3, 10, QLatin1Char('0')));
}

QCoro::Task<void> GameUnifiedSettingsState::saveCheckinCode() {
    // The closed test comes first so that a closed screen does not emit the no-permission message.
    if (_state.isClosed() || !gameRowWriteAllowed()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return _flow.saveCheckinCode(_checkinCode.trimmed(), false);
}

// The callable must not be empty, since invoking an empty std::function throws. It is taken by
// value so that it lives in the coroutine frame until the opened screen is done.
QCoro::Task<void> GameUnifiedSettingsState::openInviteCodes(std::function<QCoro::Task<void>()> open) {
    const QString gameId = _state.current().id;
    if (_isOpeningInviteCodes) {
        appLog(QStringLiteral("[GameUnified] Ignoring duplicate invite-code navigation for game ") + gameId);
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Set before the first suspension, so a second click already finds it.
    _isOpeningInviteCodes = true;
    appLog(QStringLiteral("[GameUnified] Opening invite-code screen for game ") + gameId);
    // Runs on a normal end and also when open() throws, so the flag cannot stay set. The token is
    // captured because this object may be gone by then; the game id is a copy for the same reason.
    const auto clear = qScopeGuard([this, alive, gameId] {
        if (alive) {
            _isOpeningInviteCodes = false;
        }
        appLog(QStringLiteral("[GameUnified] Invite-code screen closed for game ") + gameId);
    });
    auto opening = open();
    co_await opening;
}

} // namespace quorvel
