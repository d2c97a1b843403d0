/*
 * Gives the local-first reads their shared decisions: whether the backend may be asked, whether a
 * synced area is due again, who the viewer is and which games that viewer may read. Sync times
 * live in the preferences under one prefixed key per area, written by markSynced and read by
 * shouldSync and hasConfirmedCache. The game scope is memoised for one identity at a time, backed
 * by a stored copy and refreshed from the backend at intervals. The operation sets at the top
 * group queued operation types by the kind of data they concern.
 */
#include "services/mirror/local_first_core.h"

#include "services/accounts/account_session.h"
#include "services/outbox/outbox_operation_types.h"

#include "platform/preferences_store.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/outbox/offline_queue_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

// ---- operation sets ----

namespace local_first_sets {

// Listed by hand, unlike the sets below, which are derived from the rows an operation changes. A
// new game operation belongs to this set only once it is added here.
const QSet<QString> &game() {
    // Besides the game writes of today, two older ones that may still wait in a queue.
    static const QSet<QString> set = [] {
        QSet<QString> types{QStringLiteral("updateGameStatus"), QStringLiteral("updateGameStatusWithTimeSetup")};
        for (const QString &type : outbox::typeTexts(
                 {OperationType::fullGameReset, OperationType::createGame, OperationType::updateGame,
                  OperationType::deleteGame, OperationType::setGameTimeSetup, OperationType::updateGameScore,
                  OperationType::updatePenaltyScore, OperationType::applyGoalMutation,
                  OperationType::applyPhaseMutation, OperationType::updateStructuredEventTime,
                  OperationType::applyScoreCorrection, OperationType::transitionCupGamePhase,
                  OperationType::setPreparation, OperationType::startFirstHalf, OperationType::endFirstHalf,
                  OperationType::startSecondHalf, OperationType::endFullTime, OperationType::resetToScheduled,
                  OperationType::revertToHalftime})) {
            types.insert(type);
        }
        return types;
    }();
    return set;
}

const QSet<QString> &gameLog() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameLogRows);
    return set;
}

const QSet<QString> &todo() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameTodoRows);
    return set;
}

const QSet<QString> &chat() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameChatRows);
    return set;
}

const QSet<QString> &gameUnit() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameUnitRows);
    return set;
}

const QSet<QString> &unit() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::unitRows);
    return set;
}

const QSet<QString> &competition() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::competitionRows);
    return set;
}

const QSet<QString> &season() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::seasonRows);
    return set;
}

const QSet<QString> &stadiumLocation() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::stadiumLocationRows);
    return set;
}

} // namespace local_first_sets

namespace local_first {

Core::Core(Dependencies deps)
    : _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()), _scopeCache(*_deps.preferences) {
    if (!_deps.localDb || !_deps.outbox || !_deps.remote || !_deps.preferences) {
        throw StateError(QStringLiteral("The local-first reads need the local database, outbox, backend and "
                                        "preferences."));
    }
}

// Anything short of a known online state counts as a reason to skip: no connectivity service, the
// app's offline mode, or any other state.
bool Core::shouldSkipRemoteSync() const {
    const ConnectivityService *connectivity = _deps.connectivity;
    return !connectivity || connectivity->appOfflineModeFeature() ||
           connectivity->state() != AppConnectivityState::online;
}

namespace {

// A missing, empty, unparsable or wrongly typed value all give none, which shouldSync treats as
// never synced, so a damaged entry leads to a new sync instead of an error.
std::optional<Timestamp> readStamp(const PreferencesStore &preferences, const QString &key) {
    try {
        const std::optional<QString> text = preferences.getString(key);
        if (!text || text->isEmpty()) {
            return std::nullopt;
        }
        return Timestamp::tryParse(*text);
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

QString preferenceText(const PreferencesStore &preferences, const QString &key) {
    try {
        return preferences.getString(key).value_or(QString()).trimmed();
    } catch (const PreferenceTypeError &) {
        return {};
    }
}

} // namespace

bool Core::shouldSync(const QString &syncKey, Millis interval) const {
    // A zero or negative interval forces a sync without looking at the stamp.
    if (interval.count() <= 0) {
        return true;
    }
    const std::optional<Timestamp> stamp = readStamp(*_deps.preferences, kStampPrefix + syncKey);
    if (!stamp) {
        return true;
    }
    const qint64 elapsedMicros = stamp->toUtc().microsTo(_clock.now().toUtc());
    // Compares in microseconds, and the exact interval already counts as due: for 30000 ms the
    // limit is 30000000, so 29999999 elapsed is still too early.
    return elapsedMicros >= interval.count() * 1000;
}

// Call this only after the data has arrived: the stamp both postpones the next sync and makes
// hasConfirmedCache true.
void Core::markSynced(const QString &syncKey) {
    _deps.preferences->setString(kStampPrefix + syncKey, _clock.now().toUtc().toIso8601());
}

// Age plays no part: one readable stamp, however old, is enough.
bool Core::hasConfirmedCache(const QString &syncKey) const {
    return readStamp(*_deps.preferences, kStampPrefix + syncKey).has_value();
}

std::optional<QString> Core::sessionUser() const {
    if (!_deps.sessionUserId) {
        return std::nullopt;
    }
    const std::optional<QString> user = _deps.sessionUserId();
    if (!user || user->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return user->trimmed();
}

// The live session wins. The stored id lets local data still be read for the last known user when
// no session is available.
std::optional<QString> Core::viewerId() const {
    if (const std::optional<QString> user = sessionUser()) {
        return user;
    }
    const QString stored = preferenceText(*_deps.preferences, QStringLiteral("auth_user_id"));
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}

// Shortens an id for display: "0123456789abcdef" becomes "012345...cdef". Up to 12 characters stay
// whole, since the short form itself takes 13.
QString Core::debugId(const QString &id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("<empty>");
    }
    if (trimmed.size() <= 12) {
        return trimmed;
    }
    return trimmed.left(6) + QStringLiteral("...") + trimmed.right(4);
}

// The first value means every game is readable and no scope applies. Otherwise the second value
// decides, and none there means that no game is readable.
QCoro::Task<std::pair<bool, std::optional<MemberRoleGameScope>>> Core::currentGameScope() {
    const PreferencesStore &preferences = *_deps.preferences;
    if (preferenceText(preferences, QStringLiteral("account_type")) == QLatin1String("private")) {
        co_return std::make_pair(true, std::optional<MemberRoleGameScope>());
    }
    const SignedInMember signedIn = _deps.account->member();
    const QString memberId = signedIn.memberId();
    const QString organizationUuid = signedIn.organizationUuid();
    const QString viewer = viewerId().value_or(QString());
    // Without a complete identity there is nothing to look a scope up by, so access is refused
    // rather than left open.
    if (memberId.isEmpty() || organizationUuid.isEmpty() || viewer.isEmpty()) {
        co_return std::make_pair(false, std::optional<MemberRoleGameScope>());
    }
    const QString key = viewer + QLatin1Char(':') + organizationUuid + QLatin1Char(':') + memberId;
    // A new identity replaces the memo: its stored scope is loaded at once for offline use, and
    // clearing the check time makes a backend check due immediately.
    if (key != _scopeKey) {
        _scopeKey = key;
        _scopeCheckedAtMillis.reset();
        _scope = _scopeCache.read(viewer, memberId, organizationUuid);
    }
    const qint64 now = _clock.now().millisSinceEpoch();
    const bool checkDue = !_scopeCheckedAtMillis || now - *_scopeCheckedAtMillis > kScopeCheckInterval.count();
    if (!shouldSkipRemoteSync() && checkDue) {
        std::optional<MemberRoleGameScope> fetched;
        try {
            auto asking = withTimeLimit<MemberRoleGameScope>(_deps.remote->getMemberRoleGameScope(memberId),
                                                             kRemoteLimit, _clock, kTag);
            // Assigned before the save, so if saving throws, the fetched scope is still taken into
            // the memo below.
            fetched = co_await asking;
            // Saved under the identity captured before the wait, which stays correct even if
            // another one has become current since.
            _scopeCache.save(viewer, organizationUuid, *fetched);
        } catch (...) {
            // The last confirmed scope stays in force (none: no game is readable) until the next check.
            appLog(QStringLiteral("[LocalFirst] game scope check failed: ") + errorText(std::current_exception()));
        }
        // Another identity may have taken the memo during the wait; its scope stays its own.
        if (_scopeKey == key) {
            if (fetched) {
                _scope = fetched;
            }
            // Set after a failed check too, so an unreachable backend is not asked again on every
            // read. The clock is read anew because the wait took time.
            _scopeCheckedAtMillis = _clock.now().millisSinceEpoch();
        }
    }
    // If the identity changed during the wait, the caller gets no scope rather than the one
    // belonging to the other identity.
    co_return std::make_pair(false, _scopeKey == key ? _scope : std::nullopt);
}

QCoro::Task<bool> Core::canReadGame(QString gameId) {
    auto scoping = currentGameScope();
    const auto [all, scope] = co_await scoping;
    co_return all || (scope && scope->allowsGame(gameId));
}

// Keeps the order of the games. An unknown scope gives an empty list, matching canReadGame, which
// answers false in that case.
QCoro::Task<std::vector<Game>> Core::filterGamesByScope(std::vector<Game> games) {
    auto scoping = currentGameScope();
    const auto [all, scope] = co_await scoping;
    if (all) {
        co_return games;
    }
    std::vector<Game> readable;
    if (!scope) {
        co_return readable;
    }
    for (Game &game : games) {
        // The id is tested before the game is moved out of the input list.
        if (scope->allowsGame(game.id)) {
            readable.push_back(std::move(game));
        }
    }
    co_return readable;
}

QCoro::Task<std::vector<Json>> Core::pendingOperations(DbContext db) {
    auto listing = _deps.outbox->getPending(std::move(db));
    co_return co_await listing;
}

} // namespace local_first

} // namespace quorvel
