/*
 * Holds the seasons of one organization and runs the create, rename, delete and set-current
 * actions on them. start() launches the rights check and the list load side by side; the load
 * first needs the organization's UUID. An action checks the right to manage, asks through the
 * prompts where it needs an answer, and hands its write to change() together with load() as the
 * reload step. A liveness token is taken before each wait, so that a coroutine does not go on with
 * a state that is gone.
 */
#include "screens/planning/seasons_state.h"

#include "screens/planning/planning_widgets.h"
#include "services/planning/planning_rights.h"
#include "utils/fire_and_forget.h"
#include "utils/ignore_result.h"

namespace quorvel {

using planning_ui::text;

SeasonsState::SeasonsState(PlanningEnvironment &env, SeasonsPrompts &prompts, QString organizationId,
                           std::optional<QString> memberId, QDate today, QObject *parent)
    : PlanningState(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _today(today) {}

void SeasonsState::start() {
    fireAndForget(checkRights(), QStringLiteral("[Seasons]"), QStringLiteral("rights"));
    fireAndForget(resolveThenLoad(), QStringLiteral("[Seasons]"), QStringLiteral("start"));
}

// Worked out anew on each call and not stored, so it follows the latest list. The day is the one
// given at construction, even if the screen stays open past midnight.
std::optional<GameSeason> SeasonsState::current() const {
    return findCurrentGameSeason(QList<GameSeason>(_seasons.begin(), _seasons.end()), _today);
}

QCoro::Task<void> SeasonsState::resolveThenLoad() {
    auto alive = _lifetime.token();
    try {
        auto resolving = guarded(alive, _env.organizationUuid(_organizationId));
        _uuid = co_await resolving;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A failed lookup is not reported here. load() finds no UUID and tells the user that the
        // organization is missing.
        _uuid.reset();
    }
    auto loading = guarded(alive, load());
    co_await loading;
}

QCoro::Task<void> SeasonsState::checkRights() {
    auto alive = _lifetime.token();
    auto reading = guarded(alive, planning::readPlanningRights(_env, _organizationId, _memberId));
    const planning::PlanningRights rights = co_await reading;
    _canManage = rights.manageData;
    _canArchive = rights.protocolArchive;
    emit changed();
}

// Serves both the first load and the reload after a write. Without a UUID it clears the loading
// flag before it leaves, as the spinner would otherwise stay.
QCoro::Task<void> SeasonsState::load() {
    auto alive = _lifetime.token();
    if (!_uuid) {
        _loading = false;
        emit changed();
        emit notice(PlanningNoticeKind::info, text("planningSeasonOrgMissing"));
        co_return;
    }
    _loading = true;
    emit changed();
    try {
        // The backend's list replaces the local one while the screen is shown; a first visit
        // has no local copy at all.
        _freshArrived = false;
        auto reading = guarded(alive, _env.seasons(*_uuid, [this, alive](const std::vector<GameSeason> &fresh) {
            if (alive) {
                _freshArrived = true;
                _seasons = fresh;
                emit changed();
            }
        }));
        std::vector<GameSeason> seasons = co_await reading;
        // A backend list that came before the local one is newer: the local copy does not replace it.
        if (!_freshArrived) {
            _seasons = std::move(seasons);
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The seasons already held are kept; only the notice tells of the failure.
        emit notice(PlanningNoticeKind::error, text("planningErrorOccurred"));
    }
    _loading = false;
    emit changed();
}

// Has a visible effect: a refusal opens the screen's dialog, so call it only for something the
// user has asked for.
bool SeasonsState::ensureCanManage() {
    if (_canManage) {
        return true;
    }
    _prompts.refused();
    return false;
}

QCoro::Task<void> SeasonsState::askCreate() {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    if (!_uuid) {
        emit notice(PlanningNoticeKind::info, text("planningSeasonOrgMissingShort"));
        co_return;
    }
    // The sheet opens with the season string for the current day as a suggestion. No answer ends
    // the action without a message.
    auto asking = guarded(alive, _prompts.seasonText(false, currentGameSeasonString(_today)));
    const std::optional<QString> answer = co_await asking;
    if (answer) {
        auto creating = guarded(alive, create(*answer));
        co_await creating;
    }
}

QCoro::Task<void> SeasonsState::create(QString given) {
    // Checked again although askCreate() has done so, because the rights may have changed while
    // the sheet was open.
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    if (!_uuid) {
        emit notice(PlanningNoticeKind::info, text("planningSeasonOrgMissingShort"));
        co_return;
    }
    const QString trimmed = given.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    // The result of createSeason is dropped; the list takes the new season from load().
    auto creating = change(alive, ignoreResult(_env.createSeason(*_uuid, trimmed)), text("planningErrorOccurred"),
                           text("planningSeasonCreated"), [this] { return load(); });
    co_await creating;
}

QCoro::Task<void> SeasonsState::askRename(GameSeason season) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.seasonText(true, season.season));
    const std::optional<QString> answer = co_await asking;
    if (answer) {
        auto renaming = guarded(alive, rename(season, *answer));
        co_await renaming;
    }
}

QCoro::Task<void> SeasonsState::rename(GameSeason season, QString given) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    const QString trimmed = given.trimmed();
    // Compared after trimming, so "2024/25 " for the season "2024/25" writes nothing and gives no
    // notice.
    if (trimmed.isEmpty() || trimmed == season.season) {
        co_return;
    }
    auto updating = change(alive, _env.updateSeason(season, trimmed), text("planningErrorOccurred"),
                           text("planningSeasonUpdated"), [this] { return load(); });
    co_await updating;
}

// Asks first and counts afterwards, so a game added locally while the dialog was open still blocks
// the deletion. One linked game is enough to stop it.
QCoro::Task<void> SeasonsState::remove(GameSeason season) {
    if (!ensureCanManage()) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.confirmDeletion(season));
    const bool confirmed = co_await asking;
    if (!confirmed) {
        co_return;
    }
    try {
        // A season with games would leave them without one; the local copy answers at once.
        auto counting = guarded(alive, _env.localGamesOfSeason(season.id));
        const int linked = co_await counting;
        if (linked > 0) {
            emit notice(PlanningNoticeKind::error, text("planningSeasonLinkedGames"));
            co_return;
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // If the count cannot be read, the season is kept, as it might still have games.
        emit notice(PlanningNoticeKind::error, text("planningErrorOccurred"));
        co_return;
    }
    auto deleting = change(alive, _env.deleteSeason(season), text("planningErrorOccurred"),
                           text("planningSeasonDeleted"), [this] { return load(); });
    co_await deleting;
}

QCoro::Task<void> SeasonsState::setCurrent(GameSeason season) {
    // The rights come first, so a member without them gets the refusal even when the UUID is
    // missing too. A missing UUID alone ends the action silently, unlike in create().
    if (!ensureCanManage() || !_uuid) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto writing = change(alive, _env.setCurrentSeason(*_uuid, _seasons, season), text("planningErrorOccurred"),
                          text("planningSeasonSetCurrentDone"), [this] { return load(); });
    co_await writing;
}

} // namespace quorvel
