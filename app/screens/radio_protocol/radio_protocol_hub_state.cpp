/*
 * Gathers what the radio log's hub shows and prepares the arguments for a new recording. A load
 * publishes twice: first the games and the device's own sessions, then, after sending the
 * account's staged deletions, a list merged with the backend's. A generation number lets a newer
 * load overtake an older one, and a lifetime token ends coroutines that outlast the object.
 * Starting a game or a test asks the prompts first and then emits a request, leaving it to the
 * screen to open the page.
 */
#include "screens/radio_protocol/radio_protocol_hub_state.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <supabase/functions.h>

#include <algorithm>

namespace quorvel {

namespace {

// Applies to each backend call and not to the load as a whole: three staged deletions that all
// time out delay the request for the remote list by about 24 seconds.
constexpr auto kRadioHubBackendLimit = std::chrono::milliseconds(8000);

QString radioHubTeams(const Game &game) {
    return game.homeTeam + QStringLiteral(" \u2013 ") + game.guestTeam;
}

} // namespace

RadioProtocolHubState::RadioProtocolHubState(std::shared_ptr<RadioProtocolScreenContext> context,
                                             QString organizationId, std::optional<QString> memberId, bool canManage,
                                             RadioProtocolPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(std::move(context)), _organizationId(std::move(organizationId)),
      _memberId(std::move(memberId)), _canManage(canManage), _prompts(prompts), _store(_ctx->openStore()) {
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolHubState::~RadioProtocolHubState() {
    _lifetime.invalidate();
}

std::optional<RadioProtocolSession> RadioProtocolHubState::runningSession() const {
    const RadioProtocolRecordingState &state = _ctx->recording.currentState();
    // The service's state may hold a session while nothing is being recorded, so the session
    // counts only together with the flag.
    return state.recording ? state.session : std::nullopt;
}

std::optional<QString> RadioProtocolHubState::actorFor(const RadioProtocolSession &session) const {
    return _resolvedMember ? _resolvedMember : session.createdBy;
}

void RadioProtocolHubState::setActiveGames(const std::vector<Game> &games) {
    _activeGames.clear();
    // Local and fresh games both pass through this filter, which keeps their order.
    std::copy_if(games.begin(), games.end(), std::back_inserter(_activeGames), isRadioProtocolActiveGame);
}

QCoro::Task<void> RadioProtocolHubState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const int generation = ++_generation;
    // alive has to be tested first, since _generation is read through this. If a refresh raises
    // the number from 1 to 2, load 1 stops at its next check and publishes nothing more.
    const auto current = [this, alive, generation] { return alive && _generation == generation; };
    // Shared with the callback, which can run while this coroutine is suspended or after it has
    // ended.
    auto freshArrived = std::make_shared<bool>(false);
    // Read once, so that all store queries of this load concern the same account even if the user
    // changes during a wait.
    const QString account = _ctx->accountId ? _ctx->accountId() : QString();
    try {
        // The member handed in wins over the stored preference; empty strings count as none, so
        // the optional never holds an empty id.
        _resolvedMember = _memberId && !_memberId->isEmpty() ? _memberId : std::optional<QString>();
        if (!_resolvedMember) {
            const QString stored = _ctx->storedMemberId ? _ctx->storedMemberId() : QString();
            _resolvedMember = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        }
        emit changed();
        auto onFresh = [this, alive, generation, freshArrived](std::vector<Game> games) {
            if (!alive || _generation != generation) {
                return;
            }
            *freshArrived = true;
            setActiveGames(games);
            emit changed();
        };
        auto readingGames = guarded(alive, _ctx->organizationGames(_organizationId, onFresh));
        const std::vector<Game> games = co_await readingGames;
        auto readingLocal = guarded(alive, _store->sessions(_organizationId, account));
        const QList<RadioProtocolSession> local = co_await readingLocal;
        // Two sets with different uses: the marks of all accounts hide sessions from the list,
        // while only this account's own are sent to the backend further down.
        auto readingPending = guarded(alive, _store->allPendingDeletionIds());
        const QSet<QString> pending = co_await readingPending;
        auto readingOwn = guarded(alive, _store->pendingDeletionIds(account));
        const QSet<QString> ownPending = co_await readingOwn;
        auto readingSetAside = guarded(alive, _store->setAsideReasons(account));
        QHash<QString, QString> setAside = co_await readingSetAside;
        if (!current()) {
            co_return;
        }
        _setAside = std::move(setAside);
        // The backend's games may have arrived during the reads above; the older local ones must
        // not overwrite them.
        if (!*freshArrived) {
            setActiveGames(games);
        }
        _sessions.clear();
        for (const RadioProtocolSession &session : local) {
            if (!pending.contains(session.id)) {
                _sessions.push_back(session);
            }
        }
        // The device's sessions are shown before any deletion or remote read is tried, so a slow
        // network does not hold up the screen.
        _loading = false;
        emit changed();

        // Only the marks of the account that staged them go out under this session: a refusal
        // under another account says nothing about the deletion and must not drop it.
        for (const QString &id : ownPending) {
            if (!current()) {
                co_return;
            }
            // Asked again before each deletion, because the user can change during the wait for
            // the previous one.
            if ((_ctx->accountId ? _ctx->accountId() : QString()) != account) {
                break; // the marks wait for their account's next hub
            }
            try {
                auto deleting = guarded(
                    alive, withTimeLimit(_ctx->repository.deleteSessionById(id), kRadioHubBackendLimit, _ctx->clock));
                co_await deleting;
                // The mark is removed only after the backend has accepted the deletion; removed
                // earlier, a failed call would leave nothing to retry.
                auto clearing = guarded(alive, _store->clearPendingDeletion(id));
                co_await clearing;
            } catch (const CancelledException &) {
                throw;
            } catch (const supabase::FunctionsHttpException &error) {
                // A refusal is final: the log stays on the backend and is listed from there again.
                if (error.status() == 401 || error.status() == 403) {
                    fireAndForget(_store->clearPendingDeletion(id), kRadioScreensTag,
                                  QStringLiteral("refused deletion"));
                }
            } catch (...) {
                // Stays pending; the next load tries again.
            }
        }
        if (!current()) {
            co_return;
        }
        // Read again, because the loop above may have cleared marks and new ones may have been
        // staged during its waits.
        auto readingPendingAgain = guarded(alive, _store->allPendingDeletionIds());
        const QSet<QString> stillPending = co_await readingPendingAgain;
        // The fallback if the remote read fails; the merged list replaces it only on success.
        QList<RadioProtocolSession> candidates = local;
        try {
            auto readingRemote = guarded(alive, withTimeLimit(_ctx->repository.getSessions(_organizationId),
                                                              kRadioHubBackendLimit, _ctx->clock));
            const QList<RadioProtocolSession> remote = co_await readingRemote;
            QHash<QString, RadioProtocolSession> byId;
            for (const RadioProtocolSession &session : local) {
                if (!stillPending.contains(session.id)) {
                    byId.insert(session.id, session);
                }
            }
            // Inserted after the local sessions, so for an id present in both the backend's copy
            // replaces the device's.
            for (const RadioProtocolSession &session : remote) {
                if (!stillPending.contains(session.id)) {
                    byId.insert(session.id, session);
                }
            }
            candidates = byId.values();
            // A QHash returns its values in no particular order, so the newest start is put first
            // here.
            std::sort(
                candidates.begin(), candidates.end(),
                [](const RadioProtocolSession &a, const RadioProtocolSession &b) { return a.startedAt > b.startedAt; });
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // Offline or slow: the device's own list stays.
        }
        if (!current()) {
            co_return;
        }
        _sessions.clear();
        for (const RadioProtocolSession &session : candidates) {
            // Needed for the fallback, which is the unfiltered local list; the merged list has
            // already been filtered.
            if (!stillPending.contains(session.id)) {
                _sessions.push_back(session);
            }
        }
        _loading = false;
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The screen keeps what it showed; the refresh action starts a new load.
    }
}

QCoro::Task<void> RadioProtocolHubState::startGame(Game game) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Checked before the notice appears, so the user is not asked to confirm a recording that
    // could not start.
    if (resolvedMember().isEmpty()) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmRecording());
    if (!co_await asking) {
        co_return;
    }
    RadioProtocolRecordingArguments arguments;
    arguments.organizationId = _organizationId;
    arguments.memberId = _resolvedMember;
    arguments.title = radioHubTeams(game);
    arguments.gameId = game.id;
    emit recordingRequested(std::move(arguments));
}

QCoro::Task<void> RadioProtocolHubState::startTest() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto choosing = guarded(alive, _prompts.chooseTestSeconds());
    const std::optional<int> seconds = co_await choosing;
    // A missing value means the question was dismissed. Zero is a value and goes on, as it stands
    // for no limit.
    if (!seconds || resolvedMember().isEmpty()) {
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmRecording());
    if (!co_await asking) {
        co_return;
    }
    RadioProtocolRecordingArguments arguments;
    arguments.organizationId = _organizationId;
    arguments.memberId = _resolvedMember;
    arguments.title = rpText("radioLogTestTitle") + rpLocal(_ctx->clock.now(), "dd.MM.yyyy HH:mm");
    // Zero records without an automatic stop.
    if (*seconds > 0) {
        arguments.autoStopAfter = std::chrono::seconds(*seconds);
    }
    emit recordingRequested(std::move(arguments));
}

} // namespace quorvel
