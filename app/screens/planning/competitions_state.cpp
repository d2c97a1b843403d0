/*
 * Holds the competitions in memory and runs the loading, creating, editing and deleting around
 * them. Each user action first asks through the prompts, then writes through the environment, and
 * reloads afterwards, so the list is replaced by what was read and not patched by hand. Coroutines
 * take a lifetime token at the start and pass it to guarded with the tasks they wait for, because
 * this object may be destroyed meanwhile. Outcomes leave as signals: changed for the list, notice
 * for messages.
 */
#include "screens/planning/competitions_state.h"

#include "screens/planning/planning_widgets.h"
#include "services/planning/planning_rules.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/ignore_result.h"

namespace quorvel {

using planning_ui::text;

// Both env and prompts are kept as references and have to outlive this object.
CompetitionsState::CompetitionsState(PlanningEnvironment &env, CompetitionsPrompts &prompts, QString organizationId,
                                     QObject *parent)
    : PlanningState(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)) {}

// Strictly below: with a limit of 5, four competitions leave room and five don't.
bool CompetitionsState::belowLimit() const {
    return int(_competitions.size()) < planning::kCompetitionLimit;
}

// Both sides are lowered, so "cup" finds "City CUP". An empty needle matches everything, spaces
// count as typed, and the list's order is kept.
std::vector<Competition> CompetitionsState::filtered(const QString &needle) const {
    const QString lowered = needle.toLower();
    std::vector<Competition> out;
    for (const Competition &competition : _competitions) {
        if (lowered.isEmpty() || competition.name.toLower().contains(lowered)) {
            out.push_back(competition);
        }
    }
    return out;
}

// Emits changed twice, once to show the loading state and once with the outcome. A failed read
// keeps the list from before.
QCoro::Task<void> CompetitionsState::load() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    // Given to the environment along with the request and able to replace the whole list by
    // itself. It captures this, so the token is checked before any member is touched.
    std::function<void(std::vector<Competition>)> onFresh = [this, alive](std::vector<Competition> fresh) {
        if (alive) {
            _competitions = std::move(fresh);
            emit changed();
        }
    };
    try {
        auto reading = guarded(alive, _env.competitions(_organizationId, onFresh));
        std::vector<Competition> competitions = co_await reading;
        _competitions = std::move(competitions);
    } catch (const CancelledException &) {
        // Passed on so that the lines after the try, which write to members, are skipped.
        throw;
    } catch (...) {
        // With rows already on display a failed read stays silent; the error is told only when
        // there is nothing to show.
        if (_competitions.empty()) {
            emit notice(PlanningNoticeKind::error, text("planningCompetitionLoadFailed"));
        }
    }
    _loading = false;
    emit changed();
}

// Checks the limit before opening the sheet, so nobody fills in a form that can't be stored.
QCoro::Task<void> CompetitionsState::askCreate() {
    auto alive = _lifetime.token();
    if (!belowLimit()) {
        emit notice(PlanningNoticeKind::error, text("planningCompetitionLimit"));
        co_return;
    }
    auto asking = guarded(alive, _prompts.competitionSheet(std::nullopt));
    const std::optional<CompetitionSheetResult> result = co_await asking;
    if (result) {
        // The list may have grown while the sheet was open: create checks again.
        auto creating = guarded(alive, create(*result));
        co_await creating;
    }
}

QCoro::Task<void> CompetitionsState::create(CompetitionSheetResult result) {
    auto alive = _lifetime.token();
    if (!belowLimit()) {
        emit notice(PlanningNoticeKind::error, text("planningCompetitionLimit"));
        co_return;
    }
    // Compared after the write and its reload: 4 before and 5 after emits competitionCreated, 4
    // and 4 doesn't, as when the reload failed and left the old list.
    const std::size_t before = _competitions.size();
    // An empty tie-break mode becomes extra time then penalties, and away goals are passed as true
    // only for a cup.
    auto writing = ignoreResult(_env.createCompetition(
        _organizationId, result.name, result.isCup,
        result.tieBreakMode.isEmpty() ? QString(kTieBreakExtraTimeThenPenalties) : result.tieBreakMode,
        result.isCup && result.awayGoalsRule));
    auto creating = guarded(alive, change(alive, std::move(writing), text("planningCompetitionCreateFailed"),
                                          text("planningCompetitionCreated"), [this] { return load(); }));
    co_await creating;
    // Stored and read back: the list grew.
    if (_competitions.size() > before) {
        emit competitionCreated();
    }
}

QCoro::Task<void> CompetitionsState::askEdit(Competition competition) {
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.competitionSheet(competition));
    const std::optional<CompetitionSheetResult> result = co_await asking;
    if (result) {
        auto editing = guarded(alive, edit(competition, *result));
        co_await editing;
    }
}

QCoro::Task<void> CompetitionsState::edit(Competition competition, CompetitionSheetResult result) {
    auto alive = _lifetime.token();
    // Starts from a full copy so that fields the sheet doesn't offer, such as the id, go back
    // unchanged. In this method the name changed means this copy and hides the signal.
    Competition changed = competition;
    changed.name = result.name;
    changed.competitionType = result.isCup ? QStringLiteral("cup") : QStringLiteral("league");
    changed.tieBreakMode = result.tieBreakMode;
    changed.awayGoalsRule = result.isCup && result.awayGoalsRule;
    auto updating = change(alive, _env.updateCompetition(changed), text("planningCompetitionUpdateFailed"),
                           text("planningCompetitionUpdated"), [this] { return load(); });
    co_await updating;
}

// The order is question, local count of games, deletion, notice, reload; each of the first three
// can end it with the list untouched.
QCoro::Task<void> CompetitionsState::remove(Competition competition) {
    auto alive = _lifetime.token();
    appLog(QStringLiteral("[Competition][ui-delete] REQUEST id=%1 name=%2 org=%3 currentOrg=%4")
               .arg(competition.id, competition.name, competition.organizationId, _organizationId));
    auto asking = guarded(alive, _prompts.confirmDeletion(competition));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        appLog(QStringLiteral("[Competition][ui-delete] CANCELED id=") + competition.id);
        co_return;
    }
    appLog(QStringLiteral("[Competition][ui-delete] CONFIRMED id=") + competition.id);
    try {
        // The backend refuses the deletion while games name the competition; asking the local
        // copy first keeps the refusal from arriving later as a failed queued change.
        auto counting = guarded(alive, _env.localGamesOfCompetition(_organizationId, competition.id));
        const int linked = co_await counting;
        if (linked > 0) {
            emit notice(PlanningNoticeKind::error, text("planningCompetitionLinkedGames"));
            co_return;
        }
        auto deleting = guarded(alive, _env.deleteCompetition(competition));
        co_await deleting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Taken once inside the handler, then used both for the log text and for choosing the
        // message.
        const std::exception_ptr failure = std::current_exception();
        const QString error = errorText(failure);
        appLog(QStringLiteral("[Competition][ui-delete] FAILED id=%1 error=%2").arg(competition.id, error));
        // The backend can still refuse when the local count was 0; that refusal gets the same text
        // as the local check.
        emit notice(PlanningNoticeKind::error, planning::isDeleteBlockedByLinkedGames(failure)
                                                   ? text("planningCompetitionLinkedGames")
                                                   : text("planningCompetitionDeleteFailed"));
        co_return;
    }
    // Told before the reload, which reports its own failure, so a failed read isn't shown as a
    // failed deletion.
    emit notice(PlanningNoticeKind::success, text("planningCompetitionDeleted"));
    auto loading = guarded(alive, load());
    co_await loading;
}

} // namespace quorvel
