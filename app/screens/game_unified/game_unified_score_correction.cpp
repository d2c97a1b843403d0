/*
 * Walks a member through correcting a stored score and then writes the whole correction at once.
 * The score sheet comes first, then for a lowered side the choice of goal entries to remove, then
 * for a raised side one time question per added goal. Answers are only gathered on the way, so
 * leaving a dialog ends the run with nothing changed. The write carries both the target scores and
 * the scores the member started from. The corrected game is applied to the state before the
 * protocol is reloaded.
 */
#include "screens/game_unified/game_unified_score_correction.h"

#include "screens/game_unified/game_unified_protocol_part.h"
#include "screens/game_unified/game_unified_screen_state.h"
#include "services/core/service_errors.h"
#include "services/local_db/local_database_writes.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/kit_environment.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel {

namespace workspace_score {

// The team name goes in last, so a percent marker inside it is not taken for a placeholder.
QString pickTitle(qint64 decrease, const QString &team) {
    return widgets::kitText(decrease == 1 ? "wsScorePickOne" : "wsScorePickMany").arg(decrease).arg(team);
}

QString timeHelp(qint64 k, qint64 count) {
    return widgets::kitText("wsScoreTimeHelp").arg(k).arg(count);
}

// Entries with equal times keep their order in the log, since the sort is stable.
std::vector<GameLog> goalCandidates(const QList<GameLog> &logs, const QString &side) {
    std::vector<GameLog> goals;
    for (const GameLog &log : logs) {
        if (log.eventCode == QStringLiteral("goal") && log.teamSide == side) {
            goals.push_back(log);
        }
    }
    std::stable_sort(goals.begin(), goals.end(),
                     [](const GameLog &a, const GameLog &b) { return b.occurredAt < a.occurredAt; });
    return goals;
}

// A pick of 20:15 in a zone two hours ahead of UTC becomes 18:15 UTC on that day. Without a game
// date the day is that of now in local time, not in UTC, so near midnight the two can differ.
Timestamp goalMoment(const Game &game, QTime picked, const Timestamp &now) {
    const QDate day = game.gameDate ? game.gameDate->calendarDate() : now.toQDateTime().toLocalTime().date();
    return Timestamp::fromQDateTime(QDateTime(day, QTime(picked.hour(), picked.minute()), Qt::LocalTime)).toUtc();
}

// Rethrows the stored error to learn its type. A StateError with another code and any other
// exception both fall through to the general text.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const StateError &stale) {
        if (stale.code() == kGameScoreChangedCode) {
            return widgets::kitText("wsScoreChanged");
        }
    } catch (...) {
    }
    return widgets::kitText("wsScoreFailed").arg(errorText(error));
}

} // namespace workspace_score

namespace {

const QString kScoreCorrectionTag = QStringLiteral("[GameUnified][score]");

// One team's share of the correction: expected is the score when the sheet closed, target the one
// entered there.
struct ScoreSide {
    QString side;
    QString team;
    qint64 expected = 0;
    qint64 target = 0;
};

} // namespace

QCoro::Task<void> GameUnifiedProtocolPart::correctScore() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_prompts) {
        co_return;
    }
    const Game shown = _state.current();
    // A side without a stored score is offered as 0.
    auto asking = guarded(alive, _prompts->askScore(shown.homeTeam, shown.guestTeam, int(shown.homeScore.value_or(0)),
                                                    int(shown.guestScore.value_or(0))));
    const std::optional<std::pair<int, int>> target = co_await asking;
    if (!open() || !target) {
        co_return;
    }
    // The scores the member starts from are those of the sheet's closing; a stored score that
    // differs by the write refuses it.
    const Game game = _state.current();
    // Read once before the further questions, so the correction keeps this member however long
    // they take.
    const std::optional<QString> memberId = _state.memberIdArgument();
    const ScoreSide sides[] = {
        {QStringLiteral("home"), game.homeTeam, game.homeScore.value_or(0), target->first},
        {QStringLiteral("guest"), game.guestTeam, game.guestScore.value_or(0), target->second},
    };
    QStringList removeIds;
    for (const ScoreSide &side : sides) {
        // Going from 3 to 1 asks for 2 removals; going from 1 to 3 gives -2, which is clamped to 0
        // and skipped here.
        const qint64 decrease = std::clamp<qint64>(side.expected - side.target, 0, 999);
        if (decrease == 0) {
            continue;
        }
        const std::vector<GameLog> goals = workspace_score::goalCandidates(_state.allLogs(), side.side);
        // With fewer goal entries than goals to take away, the correction ends before anything is
        // written.
        if (qint64(goals.size()) < decrease) {
            emit _state.snack(GameUnifiedScreenState::SnackKind::error, widgets::kitText("wsScoreMissing"));
            co_return;
        }
        auto picking =
            guarded(alive, _prompts->pickGoals(workspace_score::pickTitle(decrease, side.team), goals, int(decrease)));
        const std::optional<QStringList> picked = co_await picking;
        // The number picked must match exactly, otherwise entries and target score would disagree.
        if (!open() || !picked || picked->size() != decrease) {
            co_return;
        }
        removeIds << *picked;
    }
    std::vector<Json> additions;
    for (const ScoreSide &side : sides) {
        // Going from 1 to 3 asks twice, as 1 of 2 and 2 of 2. For an unchanged or lowered side the
        // value is zero or negative and the loop does not run.
        const qint64 increase = side.target - side.expected;
        for (qint64 k = 1; k <= increase; ++k) {
            if (!open()) {
                co_return;
            }
            const QTime now = _state.clock().now().toQDateTime().toLocalTime().time();
            auto picking = guarded(
                alive, _prompts->pickGoalTime(workspace_score::timeHelp(k, increase), QTime(now.hour(), now.minute())));
            const std::optional<QTime> picked = co_await picking;
            if (!open() || !picked) {
                co_return;
            }
            const Timestamp moment = workspace_score::goalMoment(game, *picked, _state.clock().now());
            additions.push_back(
                Json{{"team_side", side.side.toStdString()},
                     {"occurred_at", moment.toIso8601().toStdString()},
                     {"message", widgets::kitText("wsScoreAddedMessage").arg(side.team).toStdString()}});
        }
    }
    GameUnifiedScoreCorrection correction;
    correction.gameId = game.id;
    correction.targetHome = target->first;
    correction.targetGuest = target->second;
    correction.expectedHome = sides[0].expected;
    correction.expectedGuest = sides[1].expected;
    correction.memberId = memberId;
    correction.removeLogIds = removeIds;
    correction.additions = additions;
    Game corrected;
    // A coroutine lambda's captures live in the lambda object, so it is kept as a named local that
    // outlasts the awaited write, as do the locals it refers to.
    auto correct = [&]() -> QCoro::Task<void> {
        auto correcting = guarded(alive, writes().correctScore(correction));
        corrected = co_await correcting;
    };
    auto writing =
        wrote(correct(), kScoreCorrectionTag + QStringLiteral(" Correction failed: "), workspace_score::failureText);
    if (!co_await writing) {
        co_return;
    }
    if (!open()) {
        co_return;
    }
    _state.applyGame(corrected);
    // The correction is stored and queued; a reload that fails after it does not undo that.
    try {
        auto reloading = guarded(alive, reload(false));
        co_await reloading;
    } catch (const CancelledException &) {
        // Cancellation is passed on and not logged as a failed reload.
        throw;
    } catch (...) {
        appLog(kScoreCorrectionTag + QStringLiteral(" Reload after correction failed: ") +
               errorText(std::current_exception()));
    }
    if (open()) {
        emit _state.snack(GameUnifiedScreenState::SnackKind::success, widgets::kitText("wsScoreDone"));
    }
}

} // namespace quorvel
