#pragma once

#include "services/accounts/session_mutation_scope.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/organization_mirror_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <supabase/auth.h>

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class OfflineQueueService;

// Connectivity and the signed-in session, as the coordinator sees them.
class SyncCoordinatorHost {
public:
    struct Session {
        QString userId;
        QString accessToken;
    };
    using ConnectivityListener = std::function<void()>;
    using AuthListener = std::function<void(supabase::AuthChangeEvent event, bool hasSession)>;

    virtual ~SyncCoordinatorHost() = default;
    // Offline mode off, network present, no re-authentication needed and the backend answered.
    virtual bool allowsBackgroundSync() const = 0;
    virtual bool allowsBulkTransfers() const = 0;
    // Registers the listeners for the rest of the process; the auth listener hears the latest
    // event at once.
    virtual void listen(ConnectivityListener onConnectivity, AuthListener onAuth) = 0;
    virtual QCoro::Task<bool> ensureUsableSession() = 0;
    virtual std::optional<Session> currentSession() const = 0;
    // scheme://host:port of the backend's REST address.
    virtual QString restOrigin() const = 0;
    // The organisation signed in last: "organization_uuid", else "organization_id".
    virtual std::optional<QString> storedOrganizationId() const = 0;
};

// The organisation mirror and the backend's sync manifest of an organisation.
class SyncMirrorBackend {
public:
    virtual ~SyncMirrorBackend() = default;
    virtual QCoro::Task<QStringList> readableOrganizationIds() = 0;
    virtual QCoro::Task<GameVisibility> inspectGameVisibility(QString organizationId, QString viewerId) = 0;
    virtual QCoro::Task<void> mirrorOrganization(QString organizationId, QString viewerId, bool forceFullGameScope) = 0;
    // The JSON object of "get_offline_sync_manifest"; any other answer fails.
    virtual QCoro::Task<Json> loadManifest(QString organizationId) = 0;
};

// The device caches of an organisation whose access ended.
class OrganizationDeviceCaches {
public:
    virtual ~OrganizationDeviceCaches() = default;
    virtual QCoro::Task<void> clearMemberAvatar(QString memberId) = 0;
    virtual QCoro::Task<void> removeOrganizationBranding(QString organizationKey) = 0;
    virtual QCoro::Task<void> clearUnitIcons(QStringList iconUrls, QString organizationKey, QString viewerId) = 0;
    // The organisation's home and away stadium maps kept for offline use.
    virtual QCoro::Task<void> clearStadiumMaps(QString organizationKey) = 0;
};

// Media files kept for offline use.
class OfflineMediaCaches {
public:
    virtual ~OfflineMediaCaches() = default;
    // Drops the cached media of the viewer's games that the local database no longer has.
    virtual QCoro::Task<void> purgeRevokedGameCaches(QString viewerId) = 0;
    // wifi: bulk media too; otherwise only the light ones.
    virtual QCoro::Task<void> prefetch(QString organizationId, QString viewerId, bool wifi) = 0;
};

// The full offline download (mirror plus essential files) and the stadium map images.
class OfflineBulkDownload {
public:
    virtual ~OfflineBulkDownload() = default;
    virtual QCoro::Task<void> downloadCompleteDatabaseDump(QString organizationId, bool forceFullGameScope) = 0;
    virtual QCoro::Task<void> prefetchStadiumMaps(QString organizationId) = 0;
};

// Keeps the local copy of every organisation the signed-in account can read up to date: drains
// the outbox first, refreshes nothing while an operation is still due, discovers the
// organisations, removes what the account may no longer see, and mirrors an organisation only
// when its sync manifest or its game visibility changed. Runs are strictly sequential; calls
// during a run fold into one further run.
class OfflineSyncCoordinatorService {
public:
    struct Dependencies {
        SyncCoordinatorHost *host = nullptr;        // required
        LocalDatabaseService *localDb = nullptr;    // required
        OfflineQueueService *queue = nullptr;       // required
        OutboxDrain *drain = nullptr;               // required: the sync worker
        SyncMirrorBackend *mirror = nullptr;        // required
        OrganizationDeviceCaches *caches = nullptr; // none: nothing to clear
        OfflineMediaCaches *media = nullptr;        // none: no media kept offline
        OfflineBulkDownload *bulk = nullptr;        // none: the plain mirror on every connection
        Clock *clock = nullptr;                     // default: the local database's
    };

    static constexpr std::chrono::seconds kPeriodicRefresh{120};
    static constexpr std::chrono::seconds kDrainRetry{30};
    // How soon a run that found another account's file current tries again.
    static constexpr std::chrono::seconds kAccountFileRetry{2};
    // How long a run lets the worker drain before it looks at the queue itself.
    static constexpr std::chrono::minutes kDrainDeadline{2};
    static inline const QString kManifestTable = QStringLiteral("__sync_manifest");
    static inline const QString kManifestEntityId = QStringLiteral("current");

    explicit OfflineSyncCoordinatorService(Dependencies deps);
    ~OfflineSyncCoordinatorService();
    OfflineSyncCoordinatorService(const OfflineSyncCoordinatorService &) = delete;
    OfflineSyncCoordinatorService &operator=(const OfflineSyncCoordinatorService &) = delete;

    // Registers the triggers; idempotent.
    QCoro::Task<void> start();
    // One refresh run, or a request for one more when a run is in progress; nothing while the
    // gate is closed. Never fails.
    QCoro::Task<void> refreshNow(std::optional<QString> preferredOrganizationId = std::nullopt);

    bool isRefreshing() const { return _refreshing; }
    bool hasDrainRetryPending() const { return _drainRetryTimer != 0; }

private:
    struct Run;
    bool canRefreshStructuredData() const;
    void onConnectivityChanged();
    void onAuthEvent(supabase::AuthChangeEvent event, bool hasSession);
    void startPeriodicTimer();
    void scheduleRefreshAfterOutboxDrain(std::optional<QString> preferredOrganizationId);
    void scheduleRefreshOnceTheAccountsFileIsCurrent(std::optional<QString> preferredOrganizationId);
    void launchRefresh(std::optional<QString> preferredOrganizationId, const QString &why);
    QCoro::Task<void> runRefresh(std::shared_ptr<Run> run);
    QCoro::Task<void> organizationLoop(std::shared_ptr<Run> run);
    QCoro::Task<void> refreshOrganization(std::shared_ptr<Run> run, QString organizationId, bool discoveryComplete,
                                          bool listedAsReadable);
    QCoro::Task<void> removeOrganization(std::shared_ptr<Run> run, QString organizationId);
    QCoro::Task<void> purgeMediaCaches(QString viewerId);
    QCoro::Task<void> prefetchMedia(QString viewerId, QString organizationId);

    Dependencies _deps;
    Clock &_clock;
    bool _started = false;
    bool _refreshing = false;
    bool _refreshRequested = false;
    bool _lastKnownGate = false;
    Clock::TimerId _drainRetryTimer = 0;
    Clock::TimerId _accountFileRetryTimer = 0;
    Clock::TimerId _periodicTimer = 0;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
