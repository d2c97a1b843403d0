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
#include <QWidget>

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

// The inbox's state, testable without its widgets: loads never overlap (a request during a load is
// dropped), a burst of realtime changes gives one reload 200 ms after the last, a 30 s poll.
class NotificationsInboxState : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce{200};
    static constexpr std::chrono::milliseconds kPollInterval{30000};

    NotificationsInboxState(NotificationsInboxEnvironment &env, std::optional<QString> memberId,
                            QObject *parent = nullptr);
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

private:
    // Deletes the member's rows through remove, then reloads the list; the number deleted.
    QCoro::Task<std::optional<int>> deleteThenReload(QCoro::Task<int> (NotificationInbox::*remove)(QString));

    NotificationsInboxEnvironment &_env;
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

// The member's notification centre: unread and read notifications, marking, deleting, opening.
class NotificationsInboxScreen : public QWidget {
    Q_OBJECT

public:
    NotificationsInboxScreen(NotificationsInboxEnvironment &env, QString organizationId,
                             std::optional<QString> memberId, QWidget *parent = nullptr);

    NotificationsInboxState &state() { return *_state; }
    QToolButton *menuButton() const { return _menu; }
    // The three menu actions, as the menu runs them.
    QCoro::Task<void> runMenuAction(QString value);
    QCoro::Task<void> openNotification(MemberNotification notification);

private:
    void rebuild();
    QWidget *card(const MemberNotification &notification);
    QWidget *sectionHeader(const QString &title, int count, bool readSection);
    void showMenu();

    NotificationsInboxEnvironment &_env;
    QString _organizationId;
    NotificationsInboxState *_state;
    QVBoxLayout *_column = nullptr;
    QToolButton *_menu = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
