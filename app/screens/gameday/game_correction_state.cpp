/*
 * Runs the corrections of a shown game as coroutines: the gate, then a question or sheet, then a
 * step on the local corrections store, then the host's follow-up and a message. The confirmed,
 * full-time, custom-time and reset flows meet in store(), while saveCheckinCode() calls
 * applyStep() itself because it words its messages differently. Each flow takes a token from
 * _lifetime before its first wait. After a wait that guarded() does not cover, the token must be
 * tested before _host, since _host is reached through an object that may be gone.
 */
#include "screens/gameday/game_correction_state.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace correction_flow_detail {

// Clears the single-flight flag of the full reset however the reset ends, while its flow lives.
class CorrectionResetFlight {
public:
    // Construction already raises the flag, so the owner must still exist here and any test of the
    // flag has to come before it.
    CorrectionResetFlight(bool &flag, LifetimeGuard::Token alive) : _flag(flag), _alive(std::move(alive)) {
        _flag = true;
    }
    // The flag is a member of the owner, so the token decides whether the reference may still be
    // written.
    ~CorrectionResetFlight() {
        if (_alive) {
            _flag = false;
        }
    }
    // A copy would clear the flag as soon as the first of the two ended, while the reset was still
    // running.
    CorrectionResetFlight(const CorrectionResetFlight &) = delete;
    CorrectionResetFlight &operator=(const CorrectionResetFlight &) = delete;

private:
    bool &_flag;
    LifetimeGuard::Token _alive;
};

} // namespace correction_flow_detail

using correction_flow_detail::CorrectionResetFlight;
using Notice = GameCorrectionHost::Notice;

// Keeps host by reference without owning it.
GameCorrectionState::GameCorrectionState(GameCorrectionHost &host, QString statusTag, QString logName)
    : _host(host), _statusTag(std::move(statusTag)), _logName(std::move(logName)) {}

QString GameCorrectionState::text(const char *key) {
    return widgets::kitText(key);
}

// A null key from checkinCodeError means the code is acceptable; otherwise the key is turned into
// its display text.
std::optional<QString> GameCorrectionState::checkinCodeProblem(const QString &code) {
    if (const char *key = corrections::checkinCodeError(code)) {
        return text(key);
    }
    return std::nullopt;
}

// Without dialogs the answer is false, which callers treat like a cancelled question, so nothing
// is stored.
QCoro::Task<bool> GameCorrectionState::confirm(GameManagementDialogs::Confirm question) {
    GameManagementDialogs *dialogs = _host.correctionDialogs();
    if (!dialogs) {
        co_return false;
    }
    auto asking = dialogs->confirm(std::move(question));
    co_return co_await asking;
}

QCoro::Task<void> GameCorrectionState::applyStep(Step step, LifetimeGuard::Token alive) {
    GameCorrectionsStore *target = _host.correctionsStore();
    if (!target) {
        // Thrown inside the coroutine, this reaches the caller at its co_await, where store() and
        // saveCheckinCode() turn it into their failure message.
        throw StateError(QStringLiteral("The corrections have no local database"));
    }
    // This object and the step both live in the coroutine frame until the await below ends, so a
    // running step can keep using them.
    GameCorrections corrections(*target, _statusTag);
    GameCorrections::Stored shown = [this, alive](const Game &game) {
        // The token comes first: once the owner is gone, the short circuit keeps _host from being
        // touched, while the step itself goes on storing.
        if (alive && !_host.correctionsClosed()) {
            _host.showCorrected(game);
        }
    };
    auto storing = step(corrections, shown);
    co_await storing;
}

// Awaits the step without guarded(), so storing continues when the screen closes. The result says
// whether the step succeeded, not whether a message was shown.
QCoro::Task<bool> GameCorrectionState::store(QString success, QString failure, const char *logTag, bool info,
                                             Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Copied before the wait because the failure log needs the id when the host may no longer be
    // reachable.
    const QString gameId = _host.correctedGame().id;
    try {
        auto storing = applyStep(std::move(step), alive);
        co_await storing;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A null logTag means the failure is only shown, not logged, as with the custom time.
        if (logTag) {
            appLog(_statusTag + QLatin1Char(' ') + QString::fromLatin1(logTag) + QStringLiteral(" failed game=") +
                   gameId + QStringLiteral(": ") + errorText(error));
        }
        if (alive && !_host.correctionsClosed()) {
            _host.sayCorrection(Notice::error, failure);
        }
        co_return false;
    }
    // The step has been stored by now, so the result is true even though follow-up and message are
    // dropped.
    if (!alive || _host.correctionsClosed()) {
        co_return true;
    }
    // Outside the try block: an exception from the follow-up passes to the caller and is not
    // reported as a failed store.
    auto following = _host.afterCorrection();
    co_await following;
    if (alive && !_host.correctionsClosed()) {
        _host.sayCorrection(info ? Notice::info : Notice::success, success);
    }
    co_return true;
}

// Both parameters are taken by value because the coroutine suspends and the caller's arguments may
// be gone when it resumes.
QCoro::Task<void> GameCorrectionState::runConfirmed(Correction correction, Step step) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto gating = guarded(alive, _host.gateCorrection());
    const bool allowed = co_await gating;
    if (!allowed) {
        co_return;
    }
    GameManagementDialogs::Confirm question;
    question.title = text(correction.titleKey);
    question.message = text(correction.messageKey);
    question.confirmLabel = text(correction.confirmKey);
    question.cancelLabel = text("mgmtCancel");
    question.icon = correction.icon;
    auto asking = guarded(alive, confirm(question));
    const bool confirmed = co_await asking;
    // The host can still exist with its corrections closed, so this is tested apart from the
    // answer; from here on closing no longer stops the store.
    if (!confirmed || _host.correctionsClosed()) {
        co_return;
    }
    auto storing =
        store(text(correction.successKey), text(correction.failureKey), correction.logTag, false, std::move(step));
    co_await storing;
}

QCoro::Task<void> GameCorrectionState::fulltimeAtChosenEnd() {
    auto choosing = guarded(_lifetime.token(), gatedAnswer<Timestamp>([this](GameManagementDialogs &dialogs) {
                                // Called only after the gate has allowed it, so the sheet starts
                                // from the time at which it opens, not from the time of the button
                                // press.
                                return dialogs.gameEndMoment(_host.correctionNow());
                            }));
    const std::optional<Timestamp> end = co_await choosing;
    if (!end) {
        co_return;
    }
    // Read after the sheet has closed, so the step starts from the game as shown now and not as it
    // was when the sheet opened.
    const Game game = _host.correctedGame();
    const Timestamp at = *end;
    Step step = [game, at](GameCorrections &c, GameCorrections::Stored shown) { return c.toFulltime(game, at, shown); };
    auto storing = store(text("mgmtFulltimeSuccess"), text("mgmtEndFailure"), "set->fulltime", false, step);
    co_await storing;
}

QCoro::Task<void> GameCorrectionState::customTimeReset() {
    // A correction during the second half (or after it) is meant for the second half.
    const Game shown = _host.correctedGame();
    const QString status = shown.status.value_or(QString());
    // Only preselects the half in the sheet. With secondHalfStartAt set, "second_half" gives true
    // and "halftime" gives false; a missing status becomes an empty string, matches none of the
    // four and gives true.
    const bool secondHalf = shown.secondHalfStartAt && status != QLatin1String("scheduled") &&
                            status != QLatin1String("preparation") && status != QLatin1String("first_half") &&
                            status != QLatin1String("halftime");
    auto asking = guarded(_lifetime.token(),
                          gatedAnswer<GameManagementDialogs::CustomTime>([secondHalf](GameManagementDialogs &dialogs) {
                              return dialogs.customGameTime(secondHalf);
                          }));
    const std::optional<GameManagementDialogs::CustomTime> answer = co_await asking;
    if (!answer) {
        co_return;
    }
    // Fetched again because the game may have changed while the sheet was open; the earlier copy
    // served only the preselection.
    const Game game = _host.correctedGame();
    const GameManagementDialogs::CustomTime chosen = *answer;
    Step step = [game, chosen](GameCorrections &c, GameCorrections::Stored shown) {
        return c.toCustomTime(game, chosen.secondHalf, chosen.time, shown);
    };
    // The two-argument arg() fills both places in one pass: first the padded time, then the name
    // of the half.
    const QString success = text("mgmtCustomSuccess")
                                .arg(corrections::paddedGameTime(chosen.time.minutes, chosen.time.seconds),
                                     text(chosen.secondHalf ? "mgmtCustomSecondHalfShort" : "mgmtCustomFirstHalf"));
    auto storing = store(success, text("mgmtGameTimeFailure"), nullptr, false, step);
    co_await storing;
}

QCoro::Task<void> GameCorrectionState::fullReset(ResetLook look) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Turns away a second call while a reset is asking or storing. The flag is not yet up while a
    // call waits at the gate, so two calls can both get past this point.
    if (_fullResetRunning) {
        co_return;
    }
    auto gating = guarded(alive, _host.gateCorrection());
    const bool allowed = co_await gating;
    // Catches the call that waited at the gate while another raised the flag. Without
    // stopsAfterWaitingGate it goes on and asks as well.
    if (!allowed || (look.stopsAfterWaitingGate && _fullResetRunning)) {
        co_return;
    }
    // Has to follow the test above, which would otherwise see this call's own flag. It stays up
    // through question and store and falls on cancel, failure or exception alike.
    const CorrectionResetFlight flight(_fullResetRunning, alive);
    GameManagementDialogs::Confirm question;
    question.title = text("mgmtResetTitle");
    question.message = text("mgmtResetMessage");
    question.confirmLabel = text("mgmtButtonResetAll");
    question.cancelLabel = text("mgmtCancel");
    question.icon = look.icon;
    question.destructive = true;
    auto asking = guarded(alive, confirm(question));
    const bool confirmed = co_await asking;
    if (!confirmed || _host.correctionsClosed()) {
        co_return;
    }
    const Game game = _host.correctedGame();
    Step step = [game](GameCorrections &c, GameCorrections::Stored shown) { return c.fullReset(game, shown); };
    auto storing = store(text("mgmtResetSuccess"), text("mgmtResetFailure"), "full-reset", look.infoMessage, step);
    co_await storing;
}

QCoro::Task<void> GameCorrectionState::saveCheckinCode(QString code, bool emptyAllowed) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_host.correctionsClosed()) {
        co_return;
    }
    // An empty code needs its own test because checkinCodeProblem() accepts it as clearing the
    // code. The code is not trimmed here, so the caller must do that.
    if ((code.isEmpty() && !emptyAllowed) || checkinCodeProblem(code)) {
        _host.sayCorrection(Notice::error, text("mgmtCheckinInvalid"));
        co_return;
    }
    const Game game = _host.correctedGame();
    // Captures a copy of the code, since the success message still needs it after the step has
    // been moved away.
    Step step = [game, code](GameCorrections &c, GameCorrections::Stored shown) {
        return c.saveCheckinCode(game, code, shown);
    };
    try {
        auto saving = applyStep(std::move(step), alive);
        co_await saving;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        appLog(_logName + QStringLiteral(" Saving the check-in code failed: ") + errorText(error));
        if (alive && !_host.correctionsClosed()) {
            _host.sayCorrection(Notice::error,
                                text("mgmtCheckinFailed")
                                    .arg(widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode())));
        }
        co_return;
    }
    // Unlike store(), this path does not call afterCorrection(); the host learns of the new code
    // through showCorrected().
    if (alive && !_host.correctionsClosed()) {
        _host.sayCorrection(Notice::success, text("mgmtCheckinSaved").arg(code));
    }
}

} // namespace quorvel
