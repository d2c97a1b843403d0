#pragma once

#include "models/notification.h"
#include "models/unit.h"
#include "services/core/app_lifecycle_state.h"
#include "services/notifications/member_notification_service.h"
#include "services/sync/global_data_refresh.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/repeating_tick.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

class ScreenPresenceService;

// What the inbox reads and writes, and where its notifications lead.
class NotificationsInboxEnvironment {
public:
    virtual ~NotificationsInboxEnvironment() = default;
    virtual Clock &clock() = 0;
    // Online: the device online, the backend not restricted, no sign-in asked for.
    virtual bool online() const = 0;
    virtual bool allowsInteractiveReads() const = 0;
    virtual bool allowsBulkTransfers() const = 0;
    virtual RealtimeChannelSource *realtime() = 0;
    virtual ScreenPresenceService *presence() = 0;
    // The member's rows: read, marked read, deleted.
    virtual NotificationInbox &inbox() = 0;
    // None when the member has no row.
    virtual QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId) = 0;
    // The club's units, to show a protocol entry's unit icon; none where the environment keeps none.
    virtual QCoro::Task<std::vector<Unit>> unitsOf(QString organizationId);
    // Opens the notification's target over from (the game day, its chat, the invitations, the
    // settings, the overview); nothing for a notification without one.
    virtual QCoro::Task<void> openTarget(QWidget *from, MemberNotification notification) = 0;
    virtual void openSettings(QWidget *from, QString organizationId, std::optional<QString> memberId,
                              std::function<void()> closed) = 0;
};

// What the inbox asks the member, and where an opened notification goes.
class NotificationsInboxPrompts {
public:
    virtual ~NotificationsInboxPrompts() = default;
    // readOnly: only the read ones are deleted.
    virtual QCoro::Task<bool> confirmDeletion(bool readOnly) = 0;
    // Opens the notification's target over the inbox.
    virtual QCoro::Task<void> openTarget(MemberNotification notification) = 0;
};

// The inbox's state, testable without its widgets: loads never overlap (a request during a load is
// dropped), a burst of realtime changes gives one reload 200 ms after the last, a 30 s poll.
class NotificationsInboxState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{200};
    static constexpr std::chrono::milliseconds kPollInterval{30000};

    enum class Notice { info, success, error };

    // prompts none: nothing is asked, and a deletion or an opening does not happen.
    NotificationsInboxState(NotificationsInboxEnvironment &env, std::optional<QString> memberId,
                            NotificationsInboxPrompts *prompts = nullptr, QObject *parent = nullptr);
    ~NotificationsInboxState() override;

    // The club whose units name the protocol entries' icons.
    void setOrganizationId(QString organizationId) { _organizationId = std::move(organizationId); }
    // Presence, realtime and poll (when online) and the first load.
    void start();
    QCoro::Task<void> load();
    void queueReloadFromRealtime();
    void lifecycleChanged(AppLifecycleState state);

    QCoro::Task<void> markAllRead();
    QCoro::Task<void> markRead(QString notificationId);
    // The number deleted, or none when nothing was asked.
    QCoro::Task<std::optional<int>> deleteRead();
    QCoro::Task<std::optional<int>> deleteAll();

    // The menu's actions ("mark_all_read", "delete_read", "delete_all"); a deletion asks first.
    // Each tells its outcome with notice.
    QCoro::Task<void> runMenuAction(QString value);
    // Marks an unread notification read, then opens its target; a refused mark is told and the
    // notification is not opened.
    QCoro::Task<void> openNotification(MemberNotification notification);
    // The card's mark; a refusal is told.
    QCoro::Task<void> markReadFromCard(QString notificationId);

    bool loading() const { return _loading; }
    bool loadInFlight() const { return _inFlight; }
    int loadCount() const { return _loadCount; }
    bool allCategoriesOff() const { return _allOff; }
    bool readExpanded() const { return _readExpanded; }
    void toggleReadExpanded();
    bool channelOpen() const { return _channel != nullptr; }
    bool polling() const { return _poll != nullptr; }
    const std::optional<QString> &memberId() const { return _memberId; }
    const std::vector<MemberNotification> &notifications() const { return _notifications; }
    const std::vector<Unit> &units() const { return _units; }
    std::vector<MemberNotification> unread() const;
    std::vector<MemberNotification> read() const;

    static bool allCategoriesOffFor(const std::optional<NotificationPreference> &preferences);

signals:
    void changed();
    void notice(quorvel::NotificationsInboxState::Notice kind, const QString &text);

private:
    // Deletes the member's rows through remove, then reloads the list; the number deleted.
    QCoro::Task<std::optional<int>> deleteThenReload(QCoro::Task<int> (NotificationInbox::*remove)(QString));

    NotificationsInboxEnvironment &_env;
    NotificationsInboxPrompts *_prompts;
    std::optional<QString> _memberId;
    std::vector<MemberNotification> _notifications;
    QString _organizationId;
    std::vector<Unit> _units;
    bool _loading = true;
    bool _inFlight = false;
    int _loadCount = 0;
    bool _allOff = false;
    bool _readExpanded = false;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
    std::unique_ptr<RepeatingTick> _poll;
    Clock::TimerId _debounce = 0;
    std::optional<int> _presenceToken;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
