/*
 * Keeps the device's copy of the viewer's organisations in step with the backend. Start-up, a
 * timer, reconnects and sign-ins all lead to refreshNow(), which allows one run at a time and
 * folds further requests into a single following run. A run secures the session, drains the
 * outbox, binds the account's database file and then visits the organisations, removing those no
 * longer readable and mirroring those that changed. A shared Run carries the viewer, token,
 * session scope and database context through these steps. After awaits, lifetime and scope checks
 * stop work whose coordinator or session has gone.
 */
#include "services/coordinator/offline_sync_coordinator_service.h"

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/purge_store.h"
#include "services/outbox/offline_queue_service.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/json_utils.h"

namespace quorvel {

namespace {

const QString kCoordinatorTag = QStringLiteral("OfflineSyncCoordinator");

void log(const QString &line) {
    appLog(QStringLiteral("[OfflineSyncCoordinator] ") + line);
}

// A missing id becomes empty text, which appendOnce() and the avatar loop skip.
QString coordinatorTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

// After an await: the coordinator may have gone meanwhile (the application quit). The run ends by
// throwing, so that no session check of its scope runs against what went with it.
void throwIfCoordinatorGone(const LifetimeGuard::Token &alive) {
    if (!alive) {
        throw CancelledException(QStringLiteral("the sync coordinator was stopped"));
    }
}

// A device cache that could not be cleared is logged and left for the next refresh to clear; only
// the coordinator's going away ends the run.
QCoro::Task<void> clearOrDefer(LifetimeGuard::Token alive, QString deferredText,
                               std::function<QCoro::Task<void>()> clear) {
    auto watched = caughtFailure(std::move(clear));
    const std::exception_ptr failure = co_await watched;
    // Tested before the failure is looked at, so a stopped coordinator ends the run even when the
    // clearing itself failed.
    throwIfCoordinatorGone(alive);
    if (failure) {
        log(deferredText + errorText(failure));
    }
}

// Appends id unless it is empty or already listed.
void appendOnce(QStringList &list, QSet<QString> &seen, const QString &id) {
    if (!id.isEmpty() && !seen.contains(id)) {
        seen.insert(id);
        list << id;
    }
}

} // namespace

// The state of one run, shared by its coroutines through a shared_ptr. It is filled in order: the
// preferred organisation in refreshNow(), the viewer once a session is found, the token and scope
// after the drain, and the database context once the account's file is confirmed. Later steps rely
// on the earlier fields being set.
struct OfflineSyncCoordinatorService::Run {
    std::optional<QString> preferredOrganizationId;
    QString viewerId;
    QString accessToken;
    SessionScopePtr scope;
    DbContext db;
};

OfflineSyncCoordinatorService::OfflineSyncCoordinatorService(Dependencies deps)
    : _deps(deps), _clock(deps.clock ? *deps.clock : deps.localDb->clock()) {}

OfflineSyncCoordinatorService::~OfflineSyncCoordinatorService() {
    // The timer callbacks capture the coordinator without a lifetime token, so a timer left
    // running would call into a destroyed object.
    if (_drainRetryTimer) {
        _clock.cancelTimer(_drainRetryTimer);
    }
    if (_accountFileRetryTimer) {
        _clock.cancelTimer(_accountFileRetryTimer);
    }
    if (_periodicTimer) {
        _clock.cancelTimer(_periodicTimer);
    }
}

bool OfflineSyncCoordinatorService::canRefreshStructuredData() const {
    return _deps.host->allowsBackgroundSync();
}

QCoro::Task<void> OfflineSyncCoordinatorService::start() {
    if (_started) {
        co_return;
    }
    _started = true;
    _deps.host->listen([this] { onConnectivityChanged(); },
                       [this](supabase::AuthChangeEvent event, bool hasSession) { onAuthEvent(event, hasSession); });
    startPeriodicTimer();
    // Remembering the gate keeps the next connectivity event from launching a second refresh while
    // it is still open. If it is closed now, its first opening launches one.
    _lastKnownGate = canRefreshStructuredData();
    if (_lastKnownGate) {
        launchRefresh(std::nullopt, QStringLiteral("start-up refresh"));
    }
}

void OfflineSyncCoordinatorService::startPeriodicTimer() {
    _periodicTimer = _clock.startTimer(kPeriodicRefresh, [this] {
        _periodicTimer = 0;
        // The timer fires once, so it is set again before anything else; the ticks go on even
        // while the gate is closed.
        startPeriodicTimer();
        if (canRefreshStructuredData()) {
            launchRefresh(std::nullopt, QStringLiteral("periodic refresh"));
        }
    });
}

void OfflineSyncCoordinatorService::onConnectivityChanged() {
    const bool gate = canRefreshStructuredData();
    // Only the change from closed to open launches a refresh. From a closed start, the readings
    // closed, open, open, closed, open launch two.
    if (gate && !_lastKnownGate) {
        launchRefresh(std::nullopt, QStringLiteral("refresh after reconnect"));
    }
    _lastKnownGate = gate;
}

void OfflineSyncCoordinatorService::onAuthEvent(supabase::AuthChangeEvent event, bool hasSession) {
    using E = supabase::AuthChangeEvent;
    // Other events, such as a token refresh, start nothing here.
    const bool refreshes = event == E::InitialSession || event == E::SignedIn || event == E::UserUpdated;
    if (refreshes && hasSession && canRefreshStructuredData()) {
        launchRefresh(std::nullopt, QStringLiteral("refresh after sign-in"));
    }
}

void OfflineSyncCoordinatorService::launchRefresh(std::optional<QString> preferredOrganizationId, const QString &why) {
    fireAndForget(refreshNow(std::move(preferredOrganizationId)), kCoordinatorTag, why);
}

void OfflineSyncCoordinatorService::scheduleRefreshAfterOutboxDrain(std::optional<QString> preferredOrganizationId) {
    // A newer request replaces the waiting one, so one retry is pending and the latest preferred
    // organisation wins. The gate is asked again when the timer fires; if it is closed, this retry
    // is dropped.
    if (_drainRetryTimer) {
        _clock.cancelTimer(_drainRetryTimer);
    }
    _drainRetryTimer = _clock.startTimer(kDrainRetry, [this, preferredOrganizationId] {
        _drainRetryTimer = 0;
        if (_deps.host->allowsBackgroundSync()) {
            launchRefresh(preferredOrganizationId, QStringLiteral("refresh after outbox drain"));
        }
    });
}

void OfflineSyncCoordinatorService::scheduleRefreshOnceTheAccountsFileIsCurrent(
    std::optional<QString> preferredOrganizationId) {
    // This wait has its own timer, so that it and the wait for the outbox do not cancel each
    // other.
    if (_accountFileRetryTimer) {
        _clock.cancelTimer(_accountFileRetryTimer);
    }
    _accountFileRetryTimer = _clock.startTimer(kAccountFileRetry, [this, preferredOrganizationId] {
        _accountFileRetryTimer = 0;
        if (_deps.host->allowsBackgroundSync()) {
            launchRefresh(preferredOrganizationId, QStringLiteral("refresh into the account's own file"));
        }
    });
}

QCoro::Task<void> OfflineSyncCoordinatorService::refreshNow(std::optional<QString> preferredOrganizationId) {
    if (!canRefreshStructuredData()) {
        co_return;
    }
    // Requests during a run only set a flag: three of them lead to one further run, not three.
    if (_refreshing) {
        _refreshRequested = true;
        co_return;
    }
    _refreshing = true;
    const auto alive = _lifetime.token();
    auto run = std::make_shared<Run>();
    run->preferredOrganizationId = preferredOrganizationId;
    // The failure comes back as a value, so the flags below are reset after a failed run as well;
    // otherwise no refresh could start again.
    auto watched = caughtFailure([this, run] { return runRefresh(run); });
    const std::exception_ptr failure = co_await watched;
    if (!alive) {
        co_return;
    }
    if (failure) {
        log(QStringLiteral("Refresh deferred: ") + errorText(failure));
    }
    // Must be cleared before the relaunch, or the new refreshNow() would find a run in progress
    // and only set the request flag again.
    _refreshing = false;
    if (_refreshRequested) {
        _refreshRequested = false;
        // The further run keeps this run's organisation; the folded calls' arguments are not kept.
        launchRefresh(preferredOrganizationId, QStringLiteral("requested refresh"));
    }
}

QCoro::Task<void> OfflineSyncCoordinatorService::runRefresh(std::shared_ptr<Run> run) {
    const auto alive = _lifetime.token();
    auto ensuring = _deps.host->ensureUsableSession();
    const bool usable = co_await ensuring;
    throwIfCoordinatorGone(alive);
    if (!usable) {
        co_return;
    }
    const auto session = _deps.host->currentSession();
    if (!session || session->userId.isEmpty()) {
        co_return;
    }
    // The viewer is fixed here, and everything after the drain must belong to this user.
    run->viewerId = session->userId;
    // Local changes reach the backend before its state is mirrored back.
    // What is still due after the deadline holds the refresh back (organisation loop, first step).
    auto draining = _deps.drain->drainUntilIdle(kDrainDeadline);
    co_await draining;
    throwIfCoordinatorGone(alive);
    // The drain can take long enough for the user to change or the token to be renewed. Another
    // user ends the run; for the same user the newer token is taken.
    const auto after = _deps.host->currentSession();
    if (!after || after->userId != run->viewerId) {
        co_return;
    }
    run->accessToken = after->accessToken;
    SyncCoordinatorHost *host = _deps.host;
    const QString viewerId = run->viewerId;
    const QString token = run->accessToken;
    // The scope holds only while background sync is allowed and the session still has this user
    // and this very token. The test captures the host and copies of the values, not the
    // coordinator.
    run->scope = std::make_shared<SessionMutationScope>(
        [host, viewerId, token] {
            const auto current = host->currentSession();
            return host->allowsBackgroundSync() && current && current->userId == viewerId &&
                   current->accessToken == token;
        },
        token, host->restOrigin());
    // The function stays a named local until the await below ends, because its coroutine uses
    // captures that live in the function object.
    std::function<QCoro::Task<void>(DbContext)> body = [this, run](DbContext db) -> QCoro::Task<void> {
        // A sign-in names the account's file only once its member is looked up, after the session
        // that started this run: until then the current file is another account's (the one of no
        // account), which must not get this club's copy. The run comes again shortly.
        if (db.scope() != LocalDatabaseService::deriveScope(run->viewerId)) {
            log(QStringLiteral("Refresh waits for the account's own file"));
            scheduleRefreshOnceTheAccountsFileIsCurrent(run->preferredOrganizationId);
            co_return;
        }
        // Set before the loop starts, since the store calls below pass this context in order to
        // work on the file just confirmed.
        run->db = db.inBackground();
        std::function<QCoro::Task<void>()> loop = [this, run] { return organizationLoop(run); };
        auto scoped = run->scope->run<void>(loop);
        co_await scoped;
    };
    auto binding = _deps.localDb->withCurrentDatabase(body);
    co_await binding;
}

QCoro::Task<void> OfflineSyncCoordinatorService::organizationLoop(std::shared_ptr<Run> run) {
    const auto alive = _lifetime.token();
    // One due operation is enough to know that local changes are still unsent. The run then ends
    // before any organisation is touched, and a timer tries again.
    auto checkingDue = _deps.queue->getDue(1, run->db);
    const std::vector<Json> due = co_await checkingDue;
    throwIfCoordinatorGone(alive);
    if (!due.empty()) {
        scheduleRefreshAfterOutboxDrain(run->preferredOrganizationId);
        co_return;
    }
    // The caller's choice goes before the stored one. It is visited first, and even when it is
    // neither listed nor cached.
    const std::optional<QString> preferred =
        run->preferredOrganizationId ? run->preferredOrganizationId : _deps.host->storedOrganizationId();

    QStringList readable;
    bool discoveryComplete = false;
    std::exception_ptr discoveryFailure;
    try {
        auto discovering = _deps.mirror->readableOrganizationIds();
        readable = co_await discovering;
        throwIfCoordinatorGone(alive);
        // An ended session caught here is logged like any other discovery failure; the isActive()
        // test in the loop below then stops the run.
        run->scope->check();
        discoveryComplete = true;
    } catch (...) {
        discoveryFailure = std::current_exception();
    }
    // Needed after the catch as well, which also takes the exception thrown for a stopped
    // coordinator inside the try.
    throwIfCoordinatorGone(alive);
    if (discoveryFailure) {
        // Without a complete list no organisation counts as no longer readable in this run.
        log(QStringLiteral("Organization discovery deferred: ") + errorText(discoveryFailure));
        readable.clear();
    }

    // The cached organisations bring in those the backend no longer lists; without them, a lost
    // organisation would not be visited and so not removed.
    auto readingCached = _deps.localDb->entityCache().readCachedEntitiesForViewer(QStringLiteral("organizations"),
                                                                                  run->viewerId, run->db);
    const std::vector<Json> cached = co_await readingCached;
    throwIfCoordinatorGone(alive);

    // The order is preferred, readable, cached, without repeats. With B preferred, A and B
    // readable and B and C cached, the visits go B, A, C, and C may turn out to need removal.
    QStringList ids;
    QSet<QString> seen;
    if (preferred) {
        appendOnce(ids, seen, preferred->trimmed());
    }
    for (const QString &id : readable) {
        appendOnce(ids, seen, id);
    }
    for (const Json &row : cached) {
        appendOnce(ids, seen, coordinatorTextOf(row, "id"));
    }
    const QSet<QString> readableSet(readable.begin(), readable.end());

    for (const QString &id : ids) {
        if (!run->scope->isActive()) {
            throw SessionMutationInterrupted();
        }
        std::exception_ptr failure;
        try {
            auto refreshing = refreshOrganization(run, id, discoveryComplete, readableSet.contains(id));
            // An interrupted session ends the whole loop, as it would affect the remaining
            // organisations too. Any other failure is logged for this organisation and the next
            // one goes ahead.
            co_await refreshing;
        } catch (const SessionMutationInterrupted &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfCoordinatorGone(alive);
        if (failure) {
            log(id + QStringLiteral(" refresh deferred: ") + errorText(failure));
        }
    }
}

QCoro::Task<void> OfflineSyncCoordinatorService::refreshOrganization(std::shared_ptr<Run> run, QString organizationId,
                                                                     bool discoveryComplete, bool listedAsReadable) {
    const auto alive = _lifetime.token();
    auto inspecting = _deps.mirror->inspectGameVisibility(organizationId, run->viewerId);
    const GameVisibility visibility = co_await inspecting;
    throwIfCoordinatorGone(alive);
    run->scope->check();

    // Removal deletes local data, so it needs three signs together: a complete list, this id
    // missing from it and no visible game. After a failed discovery every id is missing from the
    // list, which is why the first condition cannot be dropped.
    if (discoveryComplete && !listedAsReadable && visibility.visibleIds.isEmpty()) {
        auto removing = removeOrganization(run, organizationId);
        co_await removing;
        co_return;
    }
    // Revoked games are purged before the manifest is loaded, so they go even when that load fails
    // or the manifest turns out unchanged.
    if (!visibility.revokedIds.isEmpty()) {
        run->scope->check();
        auto purging =
            _deps.localDb->purge().purgeRevokedGameScope(visibility.revokedIds, organizationId, run->viewerId, run->db);
        co_await purging;
        throwIfCoordinatorGone(alive);
        auto purgingMedia = purgeMediaCaches(run->viewerId);
        co_await purgingMedia;
        throwIfCoordinatorGone(alive);
    }

    auto loading = _deps.mirror->loadManifest(organizationId);
    const Json manifest = co_await loading;
    throwIfCoordinatorGone(alive);
    run->scope->check();

    auto readingStored =
        _deps.localDb->entityCache().readCachedEntities(organizationId, kManifestTable, run->viewerId, run->db);
    const std::vector<Json> stored = co_await readingStored;
    throwIfCoordinatorGone(alive);
    std::optional<Json> storedManifest;
    // A missing or malformed row leaves no stored manifest, which leads to a full mirror below.
    if (!stored.empty() && stored.front().is_object() && stored.front().contains("manifest")) {
        storedManifest = stored.front()["manifest"];
    }
    // The manifests are compared as serialised text. Only equal text together with unchanged
    // visibility skips the mirror, and the media are still prefetched then, as an earlier run may
    // not have fetched them.
    if (!visibility.changed && storedManifest && storedManifest->dump() == manifest.dump()) {
        auto prefetching = prefetchMedia(run->viewerId, organizationId);
        co_await prefetching;
        co_return;
    }

    // The complete dump and the stadium maps are fetched only when the host allows bulk transfers
    // at this moment; otherwise the organisation is mirrored without the maps. Both ways are told
    // whether the visibility changed.
    if (_deps.bulk && _deps.host->allowsBulkTransfers()) {
        run->scope->check();
        auto downloading = _deps.bulk->downloadCompleteDatabaseDump(organizationId, visibility.changed);
        co_await downloading;
        throwIfCoordinatorGone(alive);
        auto maps = _deps.bulk->prefetchStadiumMaps(organizationId);
        co_await maps;
    } else {
        run->scope->check();
        auto mirroring = _deps.mirror->mirrorOrganization(organizationId, run->viewerId, visibility.changed);
        co_await mirroring;
    }
    throwIfCoordinatorGone(alive);

    // Stored only after a completed mirror, so a failed one is repeated even when nothing changed.
    run->scope->check();
    Json data = Json::object();
    data["id"] = kManifestEntityId.toStdString();
    // This is the manifest loaded before the mirror. If the backend changed during the mirror, the
    // next run finds a different manifest and mirrors again; storing a newer one would hide that
    // change.
    data["manifest"] = manifest;
    auto storing = _deps.localDb->entityCache().cacheEntity(data, kManifestEntityId, organizationId, kManifestTable,
                                                            run->viewerId, run->db);
    co_await storing;
    throwIfCoordinatorGone(alive);
    auto prefetching = prefetchMedia(run->viewerId, organizationId);
    co_await prefetching;
}

QCoro::Task<void> OfflineSyncCoordinatorService::removeOrganization(std::shared_ptr<Run> run, QString organizationId) {
    const auto alive = _lifetime.token();
    // The organisation, its members and units are read before the purge, because their ids and
    // icon addresses are needed afterwards to find the device caches.
    auto readingRow = _deps.localDb->organizations().getOrganizationByTextId(organizationId, run->db);
    const std::optional<Organization> row = co_await readingRow;
    auto readingMembers = _deps.localDb->entityCache().readCachedEntities(organizationId, QStringLiteral("members"),
                                                                          run->viewerId, run->db);
    const std::vector<Json> members = co_await readingMembers;
    auto readingUnits = _deps.localDb->entityCache().readCachedEntities(organizationId, QStringLiteral("units"),
                                                                        run->viewerId, run->db);
    const std::vector<Json> units = co_await readingUnits;
    throwIfCoordinatorGone(alive);
    // The last scope check of this method comes just before the deletion; from here on only the
    // coordinator's going away is tested.
    run->scope->check();

    const std::optional<QString> rowId = row ? std::optional<QString>(row->id) : std::nullopt;
    // The organisation's queued operations stay: they belong to the user, not to the access.
    auto clearing = _deps.localDb->purge().clearOrganizationData(organizationId, rowId, true, run->db);
    co_await clearing;
    throwIfCoordinatorGone(alive);

    if (OrganizationDeviceCaches *caches = _deps.caches) {
        for (const Json &member : members) {
            const QString memberId = coordinatorTextOf(member, "id");
            if (memberId.isEmpty()) {
                continue;
            }
            // Each avatar is cleared in its own call, so one failure is logged and the other
            // members are still handled.
            auto clearingAvatar = clearOrDefer(alive, QStringLiteral("Avatar cleanup deferred: "),
                                               [caches, memberId] { return caches->clearMemberAvatar(memberId); });
            co_await clearingAvatar;
        }

        // Caches are cleared under the given id and under the row's own id where that differs.
        // With "club-a" given and a row id of "77", both are used; an empty or equal row id leaves
        // just the first.
        QStringList keys{organizationId};
        if (rowId && !rowId->isEmpty() && *rowId != organizationId) {
            keys << *rowId;
        }
        // The keys share one call here, so a failure on the first key also leaves the second for
        // later, while icons and maps still get their turn.
        auto clearingBranding =
            clearOrDefer(alive, QStringLiteral("Branding cleanup deferred: "), [caches, keys]() -> QCoro::Task<void> {
                for (const QString &key : keys) {
                    auto removing = caches->removeOrganizationBranding(key);
                    co_await removing;
                }
            });
        co_await clearingBranding;

        QStringList iconUrls;
        for (const Json &unit : units) {
            auto it = unit.find("icon_url");
            // Units whose icon is missing or null add nothing to the list.
            if (it != unit.end() && !it->is_null()) {
                iconUrls << coordinatorTextOf(unit, "icon_url");
            }
        }
        // The lambda holds the run itself, which keeps the viewer's id alive while the clearing is
        // suspended.
        auto clearingIcons = clearOrDefer(alive, QStringLiteral("Icon cleanup deferred: "),
                                          [caches, keys, iconUrls, run]() -> QCoro::Task<void> {
                                              for (const QString &key : keys) {
                                                  auto clearing = caches->clearUnitIcons(iconUrls, key, run->viewerId);
                                                  co_await clearing;
                                              }
                                          });
        co_await clearingIcons;

        auto clearingMaps = clearOrDefer(alive, QStringLiteral("Stadium map cleanup deferred: "),
                                         [caches, keys]() -> QCoro::Task<void> {
                                             for (const QString &key : keys) {
                                                 auto clearing = caches->clearStadiumMaps(key);
                                                 co_await clearing;
                                             }
                                         });
        co_await clearingMaps;
    }
    throwIfCoordinatorGone(alive);
    // Unlike the caches above, a failure here is not deferred: it leaves this method and is logged
    // by the organisation loop, which goes on to the next organisation.
    auto purgingMedia = purgeMediaCaches(run->viewerId);
    co_await purgingMedia;
}

QCoro::Task<void> OfflineSyncCoordinatorService::purgeMediaCaches(QString viewerId) {
    // The media service is optional; without one, both media methods finish at once and the run
    // goes on.
    if (_deps.media) {
        auto purging = _deps.media->purgeRevokedGameCaches(viewerId);
        co_await purging;
    }
}

QCoro::Task<void> OfflineSyncCoordinatorService::prefetchMedia(QString viewerId, QString organizationId) {
    if (_deps.media) {
        // The permission for bulk transfers is asked again at this point, since the connection may
        // have changed during the mirror.
        auto prefetching = _deps.media->prefetch(organizationId, viewerId, _deps.host->allowsBulkTransfers());
        co_await prefetching;
    }
}

} // namespace quorvel
