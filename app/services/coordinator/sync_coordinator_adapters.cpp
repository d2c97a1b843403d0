/*
 * Implements the coordinator's interfaces by passing its calls on to the application's
 * connectivity, session, mirror, cache and download services. The host supplies the gate, the
 * session and the stored organisation, and pushes connectivity and auth changes once listen() has
 * been called. The stored organisation may be a uuid or a text id, so the bulk download and the
 * media prefetch first turn it into a uuid through organizationUuidOf(), using the local database.
 * Optional collaborators are plain pointers, and a null one skips the work or selects a simpler
 * path. Errors from the awaited services are not caught here and reach the awaiting caller.
 */
#include "services/coordinator/sync_coordinator_adapters.h"

#include "services/accounts/auth_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/offline_data/offline_paths.h"
#include "services/supabase/supabase_service.h"
#include "utils/errors.h"

namespace quorvel {

// Only keeps references, so the three services must outlive the host. Nothing is subscribed until
// listen() runs.
GatewaySyncCoordinatorHost::GatewaySyncCoordinatorHost(ConnectivityService &connectivity, SupabaseService &gateway,
                                                       AuthService &auth)
    : _connectivity(connectivity), _gateway(gateway), _auth(auth) {}

// The connection's context object is the connectivity service, not this host, so Qt would not drop
// it when the host goes. The subscription is null when listen() was never called.
GatewaySyncCoordinatorHost::~GatewaySyncCoordinatorHost() {
    QObject::disconnect(_connectivityConnection);
    if (_authSubscription) {
        _authSubscription->unsubscribe();
    }
}

bool GatewaySyncCoordinatorHost::allowsBackgroundSync() const {
    return _connectivity.allowsBackgroundSync();
}

bool GatewaySyncCoordinatorHost::allowsBulkTransfers() const {
    return _connectivity.allowsBulkTransfers();
}

void GatewaySyncCoordinatorHost::listen(ConnectivityListener onConnectivity, AuthListener onAuth) {
    // Each call overwrites the stored handle and the destructor disconnects only the last one, so
    // a host is meant to be given its listeners once.
    _connectivityConnection =
        QObject::connect(&_connectivity, &ConnectivityService::changed, &_connectivity, std::move(onConnectivity));
    // The listener learns only whether a session exists. The user id and token have to be read
    // through currentSession().
    _authSubscription = std::make_unique<supabase::AuthSubscription>(_gateway.client().auth().onAuthStateChange(
        [onAuth](const supabase::AuthState &state) { onAuth(state.event, state.session.has_value()); }));
}

QCoro::Task<bool> GatewaySyncCoordinatorHost::ensureUsableSession() {
    auto ensuring = _auth.ensureUsableSession();
    co_return co_await ensuring;
}

std::optional<SyncCoordinatorHost::Session> GatewaySyncCoordinatorHost::currentSession() const {
    const auto session = _gateway.client().auth().currentSession();
    if (!session) {
        return std::nullopt;
    }
    // A snapshot: a token renewed later does not appear in it, so read the session again after
    // ensureUsableSession().
    return Session{session->userId(), session->accessToken};
}

QString GatewaySyncCoordinatorHost::restOrigin() const {
    return SessionMutationScope::originOf(_gateway.client().restUrl());
}

std::optional<QString> GatewaySyncCoordinatorHost::storedOrganizationId() const {
    const SignedInMember signedIn = _auth.session().member();
    // The order sets the preference, and an empty string counts as missing. With an empty uuid and
    // the id "club-7" the result is "club-7", which is why later steps cannot assume a uuid.
    for (const std::optional<QString> &value : {signedIn.storedOrganizationUuid(), signedIn.storedOrganizationId()}) {
        if (value && !value->isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

QCoro::Task<QStringList> OrganizationSyncMirrorBackend::readableOrganizationIds() {
    auto reading = _mirror.readableOrganizationIds();
    co_return co_await reading;
}

QCoro::Task<GameVisibility> OrganizationSyncMirrorBackend::inspectGameVisibility(QString organizationId,
                                                                                 QString viewerId) {
    auto inspecting = _mirror.inspectGameVisibility(organizationId, viewerId);
    co_return co_await inspecting;
}

QCoro::Task<void> OrganizationSyncMirrorBackend::mirrorOrganization(QString organizationId, QString viewerId,
                                                                    bool forceFullGameScope) {
    // Lives in the coroutine frame until the mirroring has finished or thrown, so it spans the
    // whole await below.
    const MirrorProgressBoard::Run shown(_progress);
    auto mirroring =
        _mirror.mirrorOrganization(organizationId, viewerId, forceFullGameScope,
                                   _progress ? _progress->reporter() : OrganizationMirrorService::ProgressCallback{});
    co_await mirroring;
}

QCoro::Task<Json> OrganizationSyncMirrorBackend::loadManifest(QString organizationId) {
    Json params = Json::object();
    params["p_organization_id"] = organizationId.toStdString();
    auto query = _gateway.client().rpc(QStringLiteral("get_offline_sync_manifest"), params);
    auto execution = query.execute();
    auto response = co_await execution;
    Json manifest = response.data;
    // Stops a null, an array or a plain value from being passed on as a manifest; the caller sees
    // a failed task instead.
    if (!manifest.is_object()) {
        throw FormatException(QStringLiteral("get_offline_sync_manifest answered something other than an object"));
    }
    co_return manifest;
}

QCoro::Task<void> OrganizationDeviceCacheCleanup::clearMemberAvatar(QString memberId) {
    _avatars.clear(memberId);
    // Clearing is synchronous; this statement is what makes the function a coroutine that can
    // return a task.
    co_return;
}

QCoro::Task<void> OrganizationDeviceCacheCleanup::removeOrganizationBranding(QString organizationKey) {
    if (_logos) {
        auto removing = _logos->remove(organizationKey);
        co_await removing;
        // Keeps the store's own removal below for the case without a logo cache.
        co_return;
    }
    _branding.remove(organizationKey);
}

QCoro::Task<void> OrganizationDeviceCacheCleanup::clearUnitIcons(QStringList iconUrls, QString organizationKey,
                                                                 QString viewerId) {
    if (_icons) {
        auto clearing = _icons->clearOrganizationCache(iconUrls, organizationKey, viewerId);
        co_await clearing;
    }
}

QCoro::Task<void> OrganizationDeviceCacheCleanup::clearStadiumMaps(QString organizationKey) {
    if (!_stadiumMaps) {
        co_return;
    }
    // Scopes are cleared one after another. If one throws, the loop ends and the scopes after it
    // are not cleared.
    for (const QString &scope : _stadiumMaps->organizationScopes(organizationKey)) {
        auto clearing = _stadiumMaps->clearStadiumCache(scope);
        co_await clearing;
    }
}

// The result is not guaranteed to be a uuid: " club-7 " without a local match comes back trimmed
// as "club-7". An id that already is a uuid needs no database read.
QCoro::Task<QString> organizationUuidOf(OfflineLocalData &local, QString organizationId) {
    const QString id = organizationId.trimmed();
    if (offline_paths::isUuid(id)) {
        co_return id;
    }
    auto lookup = local.organizationUuidForTextId(id);
    const std::optional<QString> uuid = co_await lookup;
    co_return uuid && !uuid->isEmpty() ? *uuid : id;
}

QCoro::Task<void> OfflineDataBulkDownload::downloadCompleteDatabaseDump(QString organizationId,
                                                                        bool forceFullGameScope) {
    auto resolving = organizationUuidOf(_local, organizationId);
    const QString uuid = co_await resolving;
    // Takes both forms: the id as the caller gave it, untrimmed, and the resolved one.
    auto downloading = _offline.downloadCompleteDatabaseDump(organizationId, uuid, forceFullGameScope);
    co_await downloading;
}

QCoro::Task<void> OfflineDataBulkDownload::prefetchStadiumMaps(QString organizationId) {
    if (!_maps) {
        co_return;
    }
    auto resolving = organizationUuidOf(_local, organizationId);
    const QString uuid = co_await resolving;
    auto prefetching = _maps->prefetchOrganizationMaps(uuid);
    co_await prefetching;
}

QCoro::Task<void> MediaPrefetchCaches::purgeRevokedGameCaches(QString viewerId) {
    // Declared before the tasks that use it, so it is destroyed after them. The same instance
    // serves both the reading and the purge.
    const std::unique_ptr<OfflineMediaPrefetchService> prefetch = _newPrefetch();
    auto reading = prefetch->cachedGameIdsForViewer(viewerId);
    // This set is what the purge measures the cached files against. If reading it throws, the
    // purge never starts, so no media is dropped on the strength of an unknown list.
    const QSet<QString> readable = co_await reading;
    auto purging = prefetch->purgeRevokedGameCaches(viewerId, readable);
    co_await purging;
}

QCoro::Task<void> MediaPrefetchCaches::prefetch(QString organizationId, QString viewerId, bool wifi) {
    auto resolving = organizationUuidOf(_local, organizationId);
    const QString uuid = co_await resolving;
    const std::unique_ptr<OfflineMediaPrefetchService> prefetch = _newPrefetch();
    // There are just two cases here: anything the caller does not report as wifi is treated as
    // cellular.
    auto running =
        prefetch->prefetch(wifi ? MediaPrefetchNetwork::wifi : MediaPrefetchNetwork::cellular, uuid, viewerId);
    co_await running;
}

} // namespace quorvel
