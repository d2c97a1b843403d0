/*
 * Carries out the corrections of a game's status and clock, saves its check-in code and opens the
 * invitation codes. The fixed corrections run from plan() through runPlanned() and runConfirmed(),
 * which passes the rights gate and the question before it calls store().
 * setGameStatusToFulltime(), showCustomTimeReset() and fullGameReset() go the same way with
 * dialogs or flags of their own, while saveCheckinCode() writes without store() and its refresh.
 * Dialogs and writes can outlast the workspace, so the lifetime token and isClosed() are tested
 * again after waits, before the state is touched.
 */
#include "screens/workspace/workspace_settings_part.h"

#include "screens/workspace/game_unified_screen_state.h"
#include "services/permissions/gameday_permission_access.h"
#include "services/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace quorvel {

namespace workspace_settings {

const QString kWorkspaceStatusTag = QStringLiteral("[GameUnified][STATUS]");

QString wsText(const char *key) {
    return widgets::kitText(key);
}

} // namespace workspace_settings

using namespace workspace_settings;

// The state is also the QObject parent, so it owns this part. The code text starts from the stored
// code, or empty without one, and afterwards changes only through setCheckinCodeText().
WorkspaceSettingsPart::WorkspaceSettingsPart(GameUnifiedScreenState &state)
    : QObject(&state), _state(state), _checkinCode(state.current().checkinCode.value_or(QString())) {}

// A right already held answers at once, without a query. A missing or empty member id skips the
// query and ends in the same refusal notice as a denied right, while a closed workspace gets a
// silent no.
QCoro::Task<bool> WorkspaceSettingsPart::ensureGameTimeControlPermission() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_state.isClosed()) {
        co_return false;
    }
    if (_state.rights().canControlGame) {
        co_return true;
    }
    const std::optional<QString> memberId = _state.resolveMemberId();
    bool allowed = false;
    if (memberId && !memberId->isEmpty()) {
        const QString member = *memberId;
        const QString gameId = _state.current().id;
        // The two readers below capture copies of the ids and this pointer, not the part itself.
        // The captures of a coroutine lambda live in the lambda object, so that object must last
        // until its task has ended.
        GameUnifiedEnvironment *env = &_state.env();
        try {
            auto confirming = confirmGameTimeControlAccess(
                _state.rights().canControlGame,
                [env, member, gameId]() -> QCoro::Task<bool> {
                    auto reading = env->getGuestPermissions(member, gameId);
                    // A member without a guest record counts as having no guest right.
                    const std::optional<GuestPermissions> guest = co_await reading;
                    co_return guest && guest->value(QStringLiteral("game_control"), false);
                },
                [env, member]() -> QCoro::Task<PermissionSet> {
                    auto loading = env->getPermissions(member);
                    const QStringList keys = co_await loading;
                    co_return PermissionSet(keys.begin(), keys.end());
                });
            allowed = co_await confirming;
        } catch (...) {
            // Logging needs no member and so comes before the lifetime test. The early return
            // keeps the refusal notice from following the message about the failed check.
            appLog(QStringLiteral("[GameUnified] Could not refresh game control: ") +
                   errorText(std::current_exception()));
            if (alive && !_state.isClosed()) {
                emit _state.snack(GameUnifiedScreenState::SnackKind::error, wsText("wsSettingsControlCheckFailed"));
            }
            co_return false;
        }
        // Even a granted right is answered with no once the workspace is gone, so that the caller
        // does not go on to a question.
        if (!alive || _state.isClosed()) {
            co_return false;
        }
        if (allowed) {
            _state.grantGameControl();
            co_return true;
        }
    }
    if (alive && !_state.isClosed()) {
        emit _state.unauthorized(wsText("mgmtNoPermission"));
    }
    co_return false;
}

QCoro::Task<bool> WorkspaceSettingsPart::confirm(GameManagementDialogs::Confirm question) {
    if (!_dialogs) {
        co_return false;
    }
    auto asking = _dialogs->confirm(std::move(question));
    co_return co_await asking;
}

// The result tells whether the correction was stored, not whether a message appeared. The step
// receives the corrections object and a callback that shows the stored game. With a null logTag a
// failure is shown but not logged here.
QCoro::Task<bool> WorkspaceSettingsPart::store(QString success, QString failure, const char *logTag, bool info,
                                               Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString gameId = _state.current().id;
    GameCorrectionsStore *target = _state.env().corrections();
    try {
        // Thrown inside the try, so a missing database takes the same way as a failed write: log
        // line, failure message and false.
        if (!target) {
            throw StateError(QStringLiteral("The corrections have no local database"));
        }
        // Lives in the coroutine's frame until the step has ended, which the step relies on
        // because it takes the object by reference.
        GameCorrections corrections(*target, kWorkspaceStatusTag);
        // The callback may run late. The token must be tested first, since _state is reached
        // through this.
        GameCorrections::Stored shown = [this, alive](const Game &game) {
            if (alive && !_state.isClosed()) {
                _state.applyGame(game);
            }
        };
        auto storing = step(corrections, shown);
        co_await storing;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (logTag) {
            appLog(kWorkspaceStatusTag + QLatin1Char(' ') + QString::fromLatin1(logTag) +
                   QStringLiteral(" failed game=") + gameId + QStringLiteral(": ") + errorText(error));
        }
        if (alive && !_state.isClosed()) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error, failure);
        }
        co_return false;
    }
    // The correction is already stored, so the answer is true although the refresh and the message
    // are skipped.
    if (!alive || _state.isClosed()) {
        co_return true;
    }
    // The workspace waits for its refresh before it reports.
    auto refreshing = _state.refreshGame();
    co_await refreshing;
    // The refresh was another wait, so the earlier test no longer holds.
    if (alive && !_state.isClosed()) {
        emit _state.snack(info ? GameUnifiedScreenState::SnackKind::info : GameUnifiedScreenState::SnackKind::success,
                          success);
    }
    co_return true;
}

// The order matters: a member without the right is turned away before any question appears. The
// step is taken by value, so its captured game stays alive while the question is open.
QCoro::Task<void> WorkspaceSettingsPart::runConfirmed(Correction correction, Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGameTimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    GameManagementDialogs::Confirm question;
    question.title = wsText(correction.titleKey);
    question.message = wsText(correction.messageKey);
    question.confirmLabel = wsText(correction.confirmKey);
    question.cancelLabel = wsText("mgmtCancel");
    question.icon = correction.icon;
    auto asking = guarded(alive, confirm(question));
    const bool confirmed = co_await asking;
    // The workspace can close behind an open question; a yes given then stores nothing.
    if (!confirmed || _state.isClosed()) {
        co_return;
    }
    auto storing =
        store(wsText(correction.successKey), wsText(correction.failureKey), correction.logTag, false, std::move(step));
    // The result is dropped because store() has already reported success or failure itself.
    co_await storing;
}

// The confirmed corrections: their texts, the question's icon and the store steps.
WorkspaceSettingsPart::Planned WorkspaceSettingsPart::plan(Confirmed which) const {
    // Copied before the gate and the question run, and captured by value in each step. A confirmed
    // correction therefore starts from the game as it was when the action was called.
    const Game game = _state.current();
    switch (which) {
    case Confirmed::scheduled:
        // The values follow the field order of Correction: title, message, confirm label, icon,
        // success, failure, log tag. The tag may be left out, as for halftime, and is then null.
        return {{"mgmtScheduledTitle", "mgmtScheduledMessage", "mgmtScheduledConfirm", widgets::KitIcon::Calendar,
                 "mgmtScheduledSuccess", "mgmtScheduledFailure", "set->scheduled"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toScheduled(game, shown); }};
    case Confirmed::preparation:
        return {{"mgmtPreparationTitle", "mgmtPreparationMessage", "mgmtPreparationConfirm", widgets::KitIcon::Football,
                 "mgmtPreparationSuccess", "mgmtPreparationFailure", "set->preparation"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); }};
    case Confirmed::beforeKickoff:
        // The clock's own question; the same store steps as the start of the game day.
        return {{"wsPrepTitle", "wsPrepMessage", "mgmtSetConfirm", widgets::KitIcon::Refresh, "wsPrepSuccess",
                 "wsPrepFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toPreparation(game, shown); }};
    case Confirmed::halftime:
        return {{"mgmtHalftimeTitle", "mgmtHalftimeMessage", "mgmtSetConfirm", widgets::KitIcon::InfoCircle,
                 "mgmtHalftimeSuccess", "mgmtHalftimeFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.toHalftime(game, shown); }};
    case Confirmed::fulltimeNow:
        return {{"mgmtFulltimeTitle", "mgmtFulltimeMessage", "mgmtSetConfirm", widgets::KitIcon::InfoCircle,
                 "mgmtFulltimeSuccess", "mgmtGameTimeFailure"},
                [game](GameCorrections &c, GameCorrections::Stored shown) {
                    // No end moment is passed here, while setGameStatusToFulltime() hands the same
                    // correction the moment the member chose.
                    return c.toFulltime(game, std::nullopt, shown);
                }};
    case Confirmed::conclude:
        // No game-day-finished push from the workspace: after the live location it refreshes.
        return {{"mgmtConcludeTitle", "mgmtConcludeMessage", "mgmtConcludeConfirm", widgets::KitIcon::CheckCircle,
                 "mgmtConcludeSuccess", "mgmtConcludeFailure", "set->gameday_finish"},
                [game](GameCorrections &c, GameCorrections::Stored shown) { return c.conclude(game, shown, {}); }};
    }
    // Reached only by a value outside the enumerators. The result has an empty step and null text
    // keys, so a new enumerator needs its own case above.
    return {};
}

QCoro::Task<void> WorkspaceSettingsPart::runPlanned(Confirmed which) {
    // Held in this frame until runConfirmed() has ended; the step is moved out of it, the
    // correction's text keys are copied.
    Planned planned = plan(which);
    auto running = runConfirmed(planned.correction, std::move(planned.step));
    co_await running;
}

// Like its siblings that only name a plan, this is no coroutine but hands on the task of
// runPlanned(), which the caller must await or start off.
QCoro::Task<void> WorkspaceSettingsPart::setGameStatusToScheduled() {
    return runPlanned(Confirmed::scheduled);
}

QCoro::Task<void> WorkspaceSettingsPart::setGameStatusToPreparation() {
    return runPlanned(Confirmed::preparation);
}

QCoro::Task<void> WorkspaceSettingsPart::setGameToPreparation() {
    return runPlanned(Confirmed::beforeKickoff);
}

QCoro::Task<void> WorkspaceSettingsPart::setGameToHalftime() {
    return runPlanned(Confirmed::halftime);
}

QCoro::Task<void> WorkspaceSettingsPart::setGameToFulltimeWithTime() {
    return runPlanned(Confirmed::fulltimeNow);
}

// Emits on the state without testing isClosed(), so a caller that may run late has to test that
// first, as saveCheckinCode() does.
bool WorkspaceSettingsPart::gameRowWriteAllowed() {
    // Concluding and the check-in code change the games row, which the backend takes only with
    // the game-data right.
    if (_state.rights().canEditGameData) {
        return true;
    }
    emit _state.snack(GameUnifiedScreenState::SnackKind::error, wsText("wsEditNoPermission"));
    return false;
}

QCoro::Task<void> WorkspaceSettingsPart::concludeGameday() {
    // Tested before the question, so a refusal comes at once. runPlanned() still asks for the
    // game-control right, so concluding needs both rights.
    if (!gameRowWriteAllowed()) {
        // The method is no coroutine and must return a task, so it returns one that has nothing to
        // do. The lambda captures nothing, so its end does not harm the task.
        return []() -> QCoro::Task<void> { co_return; }();
    }
    return runPlanned(Confirmed::conclude);
}

QCoro::Task<void> WorkspaceSettingsPart::setGameStatusToFulltime() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGameTimeControlPermission());
    const bool allowed = co_await gating;
    // Without dialogs there is no way to choose a moment, so the correction ends without a
    // message.
    if (!allowed || !_dialogs) {
        co_return;
    }
    auto choosing = guarded(alive, _dialogs->gameEndMoment(_state.env().clock().now()));
    const std::optional<Timestamp> end = co_await choosing;
    // No value means that no end was chosen, and nothing is stored.
    if (!end || _state.isClosed()) {
        co_return;
    }
    // Read after the dialog, so the step works on the game as it stands once the end is chosen,
    // not as it was before.
    const Game game = _state.current();
    const Timestamp at = *end;
    Step step = [game, at](GameCorrections &c, GameCorrections::Stored shown) { return c.toFulltime(game, at, shown); };
    auto storing = store(wsText("mgmtFulltimeSuccess"), wsText("mgmtEndFailure"), "set->fulltime", false, step);
    co_await storing;
}

QCoro::Task<void> WorkspaceSettingsPart::showCustomTimeReset() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, ensureGameTimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed || !_dialogs) {
        co_return;
    }
    auto asking = guarded(alive, _dialogs->customGameTime());
    const std::optional<GameManagementDialogs::CustomTime> answer = co_await asking;
    // An empty answer ends the action without a message, as does a workspace closed while the
    // sheet was open.
    if (!answer || _state.isClosed()) {
        co_return;
    }
    const Game game = _state.current();
    const GameManagementDialogs::CustomTime chosen = *answer;
    // The step owns copies of the game and of the answer, because store() runs it from its own
    // frame.
    Step step = [game, chosen](GameCorrections &c, GameCorrections::Stored shown) {
        return c.toCustomTime(game, chosen.secondHalf, chosen.time, shown);
    };
    // Both values go into one arg() call, which fills the two places in a single pass, so inserted
    // text is not searched for place markers.
    const QString success = wsText("mgmtCustomSuccess")
                                .arg(corrections::paddedGameTime(chosen.time.minutes, chosen.time.seconds),
                                     wsText(chosen.secondHalf ? "mgmtCustomSecondHalfShort" : "mgmtCustomFirstHalf"));
    auto storing = store(success, wsText("mgmtGameTimeFailure"), nullptr, false, step);
    co_await storing;
}

QCoro::Task<void> WorkspaceSettingsPart::fullGameReset() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Looked at only before the gate: a second reset waiting for its gate still asks.
    if (_fullResetRunning) {
        co_return;
    }
    auto gating = guarded(alive, ensureGameTimeControlPermission());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    // Set only once the gate has passed, so a refused member does not leave a reset marked as
    // running.
    _fullResetRunning = true;
    // Clears the flag on every way out, including a no, a failure or an exception. The token is
    // tested because the part may be gone by then.
    const auto clear = qScopeGuard([this, alive] {
        if (alive) {
            _fullResetRunning = false;
        }
    });
    GameManagementDialogs::Confirm question;
    question.title = wsText("mgmtResetTitle");
    question.message = wsText("mgmtResetMessage");
    question.confirmLabel = wsText("mgmtButtonResetAll");
    question.cancelLabel = wsText("mgmtCancel");
    question.icon = widgets::KitIcon::Refresh;
    question.destructive = true;
    auto asking = guarded(alive, confirm(question));
    const bool confirmed = co_await asking;
    if (!confirmed || _state.isClosed()) {
        co_return;
    }
    // Taken after the yes, so the reset works on the game as it stands at that moment.
    const Game game = _state.current();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.fullReset(game, shown); };
    auto storing = store(wsText("mgmtResetSuccess"), wsText("mgmtResetFailure"), "full-reset", false, step);
    co_await storing;
}

void WorkspaceSettingsPart::setCheckinCodeText(const QString &text) {
    // An equal text emits nothing, so a field that writes the same text back starts no new round
    // of updates.
    if (text != _checkinCode) {
        _checkinCode = text;
        emit changed();
    }
}

std::optional<QString> WorkspaceSettingsPart::validateCheckinCode(const QString &text) const {
    // A null key means that the code is valid; otherwise the key names the message to show.
    if (const char *key = corrections::checkinCodeError(text)) {
        return wsText(key);
    }
    return std::nullopt;
}

// bounded(1000) yields 0 to 999, and the width of 3 fills up with zeros, so 7 becomes "007". This
// changes the text alone; saveCheckinCode() stores it.
void WorkspaceSettingsPart::generateRandomCode() {
    // The code gates check-ins at the stadium positions: from the system's random source.
    setCheckinCodeText(QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000), 3, 10, QLatin1Char('0')));
}

QCoro::Task<void> WorkspaceSettingsPart::saveCheckinCode() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Trimmed and copied before any wait: " 042 " is checked and saved as "042", and the success
    // message names that code even if the text is edited meanwhile.
    const QString code = _checkinCode.trimmed();
    if (_state.isClosed()) {
        co_return;
    }
    if (!gameRowWriteAllowed()) {
        co_return;
    }
    // An empty code is refused here by itself, independently of what validateCheckinCode() answers
    // for it.
    if (code.isEmpty() || validateCheckinCode(code)) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::error, wsText("mgmtCheckinInvalid"));
        co_return;
    }
    const Game game = _state.current();
    GameCorrectionsStore *target = _state.env().corrections();
    try {
        if (!target) {
            throw StateError(QStringLiteral("The corrections have no local database"));
        }
        GameCorrections corrections(*target, kWorkspaceStatusTag);
        // Shows the stored game as in store(), with the token tested before the state is reached.
        GameCorrections::Stored shown = [this, alive](const Game &stored) {
            if (alive && !_state.isClosed()) {
                _state.applyGame(stored);
            }
        };
        auto saving = corrections.saveCheckinCode(game, code, shown);
        co_await saving;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(QStringLiteral("[GameUnified] Saving the check-in code failed: ") + errorText(error));
        if (alive && !_state.isClosed()) {
            // Unlike the corrections, this message also carries a readable form of the error, in
            // the current language.
            emit _state.snack(GameUnifiedScreenState::SnackKind::error,
                              wsText("mgmtCheckinFailed")
                                  .arg(widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode())));
        }
        co_return;
    }
    if (alive && !_state.isClosed()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, wsText("mgmtCheckinSaved").arg(code));
    }
}

QCoro::Task<void> WorkspaceSettingsPart::openInviteCodes(std::function<QCoro::Task<void>()> open) {
    const QString gameId = _state.current().id;
    if (_isOpeningInviteCodes) {
        appLog(QStringLiteral("[GameUnified] Ignoring duplicate invite-code navigation for game ") + gameId);
        co_return;
    }
    // Taken after the duplicate test, since that way out does not wait and needs no token.
    const LifetimeGuard::Token alive = _lifetime.token();
    _isOpeningInviteCodes = true;
    appLog(QStringLiteral("[GameUnified] Opening invite-code screen for game ") + gameId);
    // Runs when the codes close and also when opening throws, so the flag cannot stay set. The
    // game id is a copy because the closing line is logged even if the part is gone.
    const auto clear = qScopeGuard([this, alive, gameId] {
        if (alive) {
            _isOpeningInviteCodes = false;
        }
        appLog(QStringLiteral("[GameUnified] Invite-code screen closed for game ") + gameId);
    });
    // The function object is a parameter and stays in this frame until its task ends, which a
    // coroutine lambda with captures needs.
    auto opening = open();
    co_await opening;
}

} // namespace quorvel
