#pragma once

#include "platform/preferences_store.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/permissions/permission_policy.h"
#include "services/permissions/permission_service.h"
#include "services/permissions/permission_snapshot_service.h"
#include "services/permissions/rulebook.h"
#include "services/repositories/offline_write_context.h"
#include "services/sync/global_data_refresh.h"
#include "utils/json_utils.h"
#include "utils/shared_task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountsBackend;

// What the permission service asks of the backend client: the signed-in user, the permission
// snapshot procedure and the member row.
class PermissionBackend {
public:
    virtual ~PermissionBackend() = default;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual QCoro::Task<Json> rpc(QString name, Json params) = 0;
    // The member's "organization_id" and "member_number", or null when there is no such row.
    virtual QCoro::Task<Json> memberContext(QString memberId) = 0;
};

class AccountsPermissionBackend final : public PermissionBackend {
public:
    explicit AccountsPermissionBackend(AccountsBackend &backend) : _backend(backend) {}
    std::optional<QString> currentUserId() const override;
    QCoro::Task<Json> rpc(QString name, Json params) override;
    QCoro::Task<Json> memberContext(QString memberId) override;

private:
    AccountsBackend &_backend;
};

// The signed-in member's effective permissions: one active member held in memory, loaded from the
// backend's snapshot procedure, kept in the preferences and the snapshot store so that every
// check can be answered offline. Each confirmed load renews the offline-write lease.
class EffectivePermissionService final : public PermissionService {
public:
    struct Dependencies {
        PermissionBackend *backend = nullptr;
        PreferencesStore *preferences = nullptr;
        PermissionSnapshotService *snapshots = nullptr;
        OfflineWriteLease *lease = nullptr; // holds the last server confirmation
        Clock *clock = nullptr;
        // Whether a background refresh may go to the backend (offline mode off, backend reachable).
        std::function<bool()> mayRefresh;
        // The backend client's realtime channels once they exist; without them only the poll runs.
        std::function<RealtimeChannelSource *()> realtime;
    };

    static constexpr std::chrono::milliseconds kRefreshDebounce{300};
    static constexpr std::chrono::seconds kPollInterval{45};

    explicit EffectivePermissionService(Dependencies deps);
    ~EffectivePermissionService() override;
    EffectivePermissionService(const EffectivePermissionService &) = delete;
    EffectivePermissionService &operator=(const EffectivePermissionService &) = delete;

    QCoro::Task<QStringList> getPermissions(QString memberId);
    // Always asks the backend first; answers from the caches when it cannot.
    QCoro::Task<QStringList> loadPermissionsForMember(QString memberId);
    QCoro::Task<void> initializeForMember(QString memberId, bool forceRefresh = false,
                                          std::optional<QString> memberNumber = std::nullopt,
                                          std::optional<QString> organizationId = std::nullopt);
    QCoro::Task<QStringList> getCachedPermissionsForRead(QString memberId, std::optional<QString> organizationId);
    QCoro::Task<void> clearAllPermissionCache();

    // The key questions this module answers the rulebook and its own checks with; gates ask mayDo.
    QCoro::Task<bool> hasPermission(QString memberId, QString key);
    // The same answer at once when the member is the active one of this session and its set is in
    // memory; none when only a stored snapshot or the backend could answer (then hasPermission).
    std::optional<bool> cachedPermission(const QString &memberId, const QString &key) const;
    QCoro::Task<bool> hasAnyPermission(QString memberId, QStringList keys);
    QCoro::Task<bool> isAccountActive(QString memberId);
    // Whether the rulebook allows the member the action, decided by the server's key set.
    QCoro::Task<bool> mayDo(QString memberId, QString action) override;

    // Throws StateError (code "offline_write_lease_expired") once the lease ran out.
    void ensureOfflineMutationAllowed() const;
    bool hasExpiredOfflineWriteLease() const;
    QCoro::Task<void> refreshActiveMember();
    // Ends the realtime channels and the poll of the active member.
    QCoro::Task<void> stopLiveUpdates();
    // Whether the channels and the poll run for the active member as activated now.
    bool isLiveSyncRunning() const;

    // Called when a stored snapshot is applied at activation and when a refresh changes the set.
    // Every open screen that gates on rights listens; the listener stays until the handle goes.
    [[nodiscard]] ChangeKeyBroadcaster::Subscription addListener(std::function<void()> listener);

    std::optional<QString> activeMemberId() const { return _activeMemberId; }
    PermissionSet effectiveSet() const { return _effective; }

private:
    struct Request {
        QString memberId;
        std::optional<QString> userId;
        quint64 generation = 0;
    };

    std::optional<QString> sessionUser() const;
    bool isCurrent(const Request &request) const;
    bool isActiveForSession(const QString &memberId) const;
    bool isOwnerMemberFor(const QString &memberId) const;
    QString cacheKey(const std::optional<QString> &userId, const QString &memberId) const;
    QString grantedKey(const std::optional<QString> &userId, const QString &memberId) const;
    // The server's set as earlier versions kept it beside their own widened copy.
    PermissionSet storedGrantedSet(const QString &memberId) const;
    void cachePermissions(const std::optional<QString> &userId, const QString &memberId, const QStringList &keys);
    QStringList cachedPermissions(const std::optional<QString> &userId, const QString &memberId) const;
    QCoro::Task<std::optional<EffectivePermissionSnapshot>>
    storedSnapshot(QString memberId, std::optional<QString> userId, std::optional<QString> organizationId);
    void applySnapshot(const EffectivePermissionSnapshot &snapshot);
    QCoro::Task<void> hydrateMemberContext(Request request);
    QCoro::Task<QStringList> loadForActiveMember(Request request, std::optional<QString> organizationId);
    QCoro::Task<QStringList> withoutActivating(QString memberId, std::optional<QString> userId);
    QCoro::Task<PermissionSet> gatekeeperPermissions(QString memberId);
    bool decide(const PermissionSet &set, const QString &memberId, const QString &key) const;
    QCoro::Task<void> refreshPass();
    void refreshInBackground();
    QCoro::Task<void> startLiveSync();
    QCoro::Task<bool> replaceLiveSync(Request request);
    void startLiveSyncInBackground();
    void scheduleRefresh();
    void armPoll();
    bool liveSyncHealthy() const;
    void notify();

    PermissionBackend &_backend;
    PreferencesStore &_preferences;
    PermissionSnapshotService &_snapshots;
    OfflineWriteLease &_lease;
    Clock &_clock;
    std::function<bool()> _mayRefresh;
    std::function<RealtimeChannelSource *()> _realtime;
    ChangeKeyBroadcaster _listeners;

    std::optional<QString> _activeMemberId;
    std::optional<QString> _activatedUserId;
    std::optional<QString> _organizationId;
    std::optional<QString> _memberNumber;
    PermissionSet _effective; // the server's answer, expanded there once and never again here
    quint64 _generation = 0;
    quint64 _epoch = 0; // write guard of loads against clearing

    // One load per (member, generation, user) at a time.
    std::optional<Request> _loadKey;
    std::optional<SharedTask<QStringList>> _load;
    // One refresh at a time; requests during a pass cause one more pass.
    std::optional<SharedTask<bool>> _refresh;
    bool _refreshAgain = false;

    // Live sync: one channel per role table and the game scopes, the poll and the debounce that folds a burst of
    // changes into one refresh, for the request they were started for.
    std::vector<std::unique_ptr<RealtimeChannelSource::Channel>> _channels;
    std::optional<Clock::TimerId> _pollTimer;
    std::optional<Clock::TimerId> _debounceTimer;
    bool _scopeChanged = false; // a game scope change waits in the debounce
    std::optional<Request> _liveIdentity;
    std::optional<SharedTask<bool>> _liveStart;
    quint64 _liveStartCount = 0;
};

} // namespace quorvel
