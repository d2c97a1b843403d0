#pragma once

#include "models/notification.h"
#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/settings/display_settings_service.h"
#include "services/sync/global_data_refresh.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/repeating_tick.h"
#include "utils/shared_task.h"

#include <QObject>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccountSession;

class SupabaseService;
class ConnectivityService;

// What the inbox reads and writes on the backend, and what the connection allows now. The
// rows belong to the signed-in member; the backend's rules hold them to that member.
class MemberNotificationBackend {
public:
    virtual ~MemberNotificationBackend() = default;

    virtual bool allowsInteractiveReads() const = 0;
    virtual bool allowsBulkTransfers() const = 0;
    virtual bool offlineModeOn() const = 0;
    // Writes go to the outbox now: the offline mode is on, the connection is not verified or it
    // is restricted.
    virtual bool shouldQueue() const = 0;

    // The member's unread rows, counted exactly without fetching them.
    virtual QCoro::Task<qint64> countUnread(QString memberId) = 0;
    // The member's rows, newest first, at most limit.
    virtual QCoro::Task<Json> fetchRows(QString memberId, int limit) = 0;
    // Marks one row read; the "member_id" of every row it changed.
    virtual QCoro::Task<Json> markRead(QString notificationId, QString readAt) = 0;
    virtual QCoro::Task<void> markAllRead(QString memberId, QString readAt) = 0;
    // Deletes the member's rows (all, the read ones, or those created before the cut-off); the
    // "id" of every deleted row.
    enum class Deletion { all, read, olderThan };
    virtual QCoro::Task<Json> deleteRows(QString memberId, Deletion which, QString cutoff) = 0;
    // Marks the member's rows of the game read on the server; its answer (the number marked).
    virtual QCoro::Task<Json> markGameRead(QString memberId, QString gameId) = 0;
    // Queues that marking for the outbox.
    virtual QCoro::Task<void> queueGameRead(QString memberId, QString gameId) = 0;
    // Whether a failure is the connection's (the request got no answer), not the server's.
    virtual bool isNetworkLike(std::exception_ptr error) const = 0;
};

// The backend over the gateway; every read and count has a 5 s limit.
class GatewayMemberNotificationBackend final : public MemberNotificationBackend {
public:
    GatewayMemberNotificationBackend(SupabaseService &gateway, ConnectivityService &connectivity, Clock &clock);

    bool allowsInteractiveReads() const override;
    bool allowsBulkTransfers() const override;
    bool offlineModeOn() const override;
    QCoro::Task<qint64> countUnread(QString memberId) override;
    QCoro::Task<Json> fetchRows(QString memberId, int limit) override;
    QCoro::Task<Json> markRead(QString notificationId, QString readAt) override;
    QCoro::Task<void> markAllRead(QString memberId, QString readAt) override;
    QCoro::Task<Json> deleteRows(QString memberId, Deletion which, QString cutoff) override;
    bool shouldQueue() const override;
    QCoro::Task<Json> markGameRead(QString memberId, QString gameId) override;
    QCoro::Task<void> queueGameRead(QString memberId, QString gameId) override;
    bool isNetworkLike(std::exception_ptr error) const override;

private:
    SupabaseService &_gateway;
    ConnectivityService &_connectivity;
    Clock &_clock;
};

// A member's inbox rows as the inbox screen reads and changes them.
class NotificationInbox {
public:
    virtual ~NotificationInbox() = default;
    virtual QCoro::Task<std::vector<MemberNotification>> fetchAll(QString memberId, bool remote) = 0;
    virtual QCoro::Task<void> markAsRead(QString notificationId) = 0;
    virtual QCoro::Task<void> markAllAsRead(QString memberId) = 0;
    virtual QCoro::Task<int> deleteAllNotifications(QString memberId) = 0;
    virtual QCoro::Task<int> deleteReadNotifications(QString memberId) = 0;
    // Deletes the rows older than the device's auto-delete days, when it is on; the count deleted.
    virtual QCoro::Task<int> cleanupOldNotificationsIfEnabled(QString memberId) = 0;
};

// The signed-in member's notification inbox: a per-member cache in the preferences, the unread
// count for the bell (kept fresh by a realtime channel and a 15 s re-count while the app is in the
// foreground), marking read, deleting and the device's auto-delete settings.
class MemberNotificationService : public QObject, public NotificationInbox {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kIdleInterval{30000};
    static constexpr std::chrono::milliseconds kListeningInterval{15000};
    static constexpr int kFetchLimit = 200;
    static inline const QString kCachePrefix = QStringLiteral("member_notifications_cache_v1_");
    static inline const QString kAutoDeleteEnabledKey = QStringLiteral("notifications_auto_delete_enabled");
    static inline const QString kAutoDeleteDaysKey = QStringLiteral("notifications_auto_delete_days");

    // realtime may be null (no channel; the timer alone keeps the count).
    MemberNotificationService(MemberNotificationBackend &backend, PreferencesStore &preferences,
                              const AccountSession &account, Clock &clock, RealtimeChannelSource *realtime,
                              QObject *parent = nullptr);
    ~MemberNotificationService() override;

    // The composition root's service, or null without one.
    static MemberNotificationService *current();
    static void setInstance(MemberNotificationService *instance);

    // Starts listening only for the signed-in member (the preference "member_id").
    void startListeningForActiveMember(QString memberId);
    void startListening(QString memberId);
    void stopListening();
    // The persisted identity was cleared: stop, and the count and badge go to 0.
    void resetForIdentityChange();
    // The periodic re-count runs only while the app is in the foreground; a return to the
    // foreground counts at once.
    void setLifecycleState(AppLifecycleState state);

    QCoro::Task<void> refreshUnreadCount();
    int unreadCount() const { return _unreadCount; }
    std::optional<QString> listenedMember() const { return _listened; }
    std::chrono::milliseconds refreshInterval() const { return _interval; }

    QCoro::Task<std::vector<MemberNotification>> fetchAll(QString memberId, bool remote) override;
    std::vector<MemberNotification> cachedNotifications(const QString &memberId) const;
    QCoro::Task<void> markAsRead(QString notificationId) override;
    QCoro::Task<void> markAllAsRead(QString memberId) override;
    QCoro::Task<int> deleteAllNotifications(QString memberId) override;
    QCoro::Task<int> deleteReadNotifications(QString memberId) override;
    QCoro::Task<int> cleanupOldNotificationsIfEnabled(QString memberId) override;
    // Marks the member's notifications of a game read when its screen opens: in the cache first,
    // then on the server while the connection allows, else (or when the call does not get through)
    // through the outbox, but only when something was unread. The number marked. allowQueue false
    // (the outbox sending it) calls the server and lets every failure through.
    QCoro::Task<int> markGameNotificationsAsRead(QString gameId, QString memberId, bool allowQueue = true);

    bool getAutoDeleteEnabled() const;
    int getAutoDeleteDays() const;
    // Days other than 3 and 5 are stored as 7.
    void setAutoDeleteSettings(int days, bool enabled);

signals:
    void unreadCountChanged(int count);
    void listeningStarted(const QString &memberId);
    void identityReset();

private:
    bool isCurrent(quint64 identityGeneration, const QString &memberId) const;
    void applyCount(int count, quint64 identityGeneration, const QString &memberId);
    void applyCountOfList(const std::vector<MemberNotification> &list, quint64 identityGeneration,
                          const QString &memberId);
    void setBadge(int count);
    QCoro::Task<void> countQuery(QString memberId, quint64 identityGeneration, quint64 countGeneration);
    QCoro::Task<void> refreshIfCurrent(QString memberId, quint64 identityGeneration);
    // A local change of the member's cache: the list transformed, saved and counted.
    template <typename Transform>
    void changeCache(const QString &memberId, quint64 identityGeneration, Transform transform);
    void saveCache(const QString &memberId, const std::vector<MemberNotification> &list);
    // After a delete: the rows the backend names as deleted leave the cache, which is then read
    // again while the identity is the same. How many rows went.
    QCoro::Task<int> forgetDeletedRows(QString memberId, quint64 identityGeneration, Json deletedRows);
    void onTick();

    MemberNotificationBackend &_backend;
    PreferencesStore &_preferences;
    const AccountSession &_account;
    Clock &_clock;
    RealtimeChannelSource *_realtime;
    AppBadgeService _badge;
    int _unreadCount = 0;
    std::optional<QString> _listened;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
    std::unique_ptr<RepeatingTick> _timer;
    std::chrono::milliseconds _interval = kIdleInterval;
    AppLifecycleState _lifecycle = AppLifecycleState::resumed;
    quint64 _identityGeneration = 0;
    quint64 _countGeneration = 0;
    std::map<QString, SharedTask<void>> _inFlight;
    std::map<QString, quint64> _cacheRevisions;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
