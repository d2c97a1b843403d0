#pragma once

#include "platform/preferences_store.h"
#include "services/core/app_lifecycle_state.h"
#include "services/notifications/notification_payload_rules.h"
#include "services/sync/global_data_refresh.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/repeating_tick.h"

#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AccountSession;

class ScreenPresenceService;
class SupabaseService;
class ConnectivityService;

// The inbox rows a popup needs: the newest one not yet shown anywhere, and the mark that it was.
class InAppPopupBackend {
public:
    virtual ~InAppPopupBackend() = default;
    // Online: the device is online, the backend not restricted, no sign-in asked for.
    virtual bool online() const = 0;
    virtual bool connected() const = 0;
    // The member's newest unread row not yet shown, created at or after since; null when none.
    virtual QCoro::Task<Json> newestUnseen(QString memberId, QString since) = 0;
    // Marks the row shown, only while it is unread and not shown yet (so two devices of one member
    // mark it once); whether this call marked it.
    virtual QCoro::Task<bool> markShown(QString memberId, QString notificationId, QString at) = 0;
};

class GatewayInAppPopupBackend final : public InAppPopupBackend {
public:
    GatewayInAppPopupBackend(SupabaseService &gateway, ConnectivityService &connectivity);
    bool online() const override;
    bool connected() const override;
    QCoro::Task<Json> newestUnseen(QString memberId, QString since) override;
    QCoro::Task<bool> markShown(QString memberId, QString notificationId, QString at) override;

private:
    SupabaseService &_gateway;
    ConnectivityService &_connectivity;
};

// While the app is in the foreground, pops each new notification addressed to the signed-in
// member up as a card: polled every 15 s and on every realtime change of the member's rows, taken
// only when created after the last return to the foreground, not for the member's own doing, not
// twice, and not where the member already looks at it.
class InAppPopupService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{15000};
    static constexpr qint64 kRepeatWindowMicros = 6000000;

    struct Dependencies {
        InAppPopupBackend *backend = nullptr;
        const AccountSession *account = nullptr; // whose popups are shown
        Clock *clock = nullptr;
        RealtimeChannelSource *realtime = nullptr; // may be null: the poll alone
        std::function<ScreenPresenceService *()> presence;
        std::function<QString()> languageCode;
        // Shows the card; whether it was shown. The card's action calls back with the payload.
        std::function<bool(const Json &payload)> show;
    };

    explicit InAppPopupService(Dependencies deps, QObject *parent = nullptr);
    ~InAppPopupService() override;

    void setLifecycleState(AppLifecycleState state, bool initial = false);
    // The application's state as it reports changes: a report of the state it is in already (as
    // when switching between its windows) changes nothing.
    void lifecycleChanged(AppLifecycleState state);
    // Online again: the channel and one poll; offline: the channel goes.
    void connectivityChanged();
    void refreshCachedMemberId();
    // Sign-out or account switch: the member, the repeat state and the member's channel go.
    void forgetMember();

    QCoro::Task<void> poll();
    // Whether a card was shown for the payload.
    bool showForeground(Json payload);
    QCoro::Task<bool> markShown(QString memberId, QString notificationId);

    // A click routed this row: no poll takes it again.
    void rememberHandled(const QString &notificationId) { _lastNotificationId = notificationId; }
    std::optional<QString> cachedMemberId() const { return _cachedMember; }
    bool channelOpen() const { return _channel != nullptr; }
    bool polling() const { return _timer != nullptr; }

signals:
    void shown(const QString &notificationId);

private:
    void startPolling();
    void ensureChannel();
    void teardownChannel();
    QString storedMember() const;

    Dependencies _deps;
    AppLifecycleState _lifecycle = AppLifecycleState::inactive;
    std::optional<Timestamp> _resumedAt;
    std::unique_ptr<RepeatingTick> _timer;
    std::unique_ptr<RealtimeChannelSource::Channel> _channel;
    QString _channelMember;
    bool _pollRunning = false;
    QString _pollMember;
    QString _lastNotificationId;
    std::optional<QString> _cachedMember;
    notification_payload::RepeatGuard _repeats{kRepeatWindowMicros, true};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace quorvel
