#pragma once

// The inbox screen's environment as its tests hold it in memory: a fake clock, the screen presence
// and the member's stored preference; the inbox's writes answer at once and change nothing. A test
// overrides the calls it watches.

#include "screens/notifications/notifications_inbox_screen.h"
#include "services/gameday/screen_presence_service.h"
#include "support/fake_clock.h"

#include <functional>
#include <optional>

namespace quorvel::test {

class FakeInboxEnvironment : public NotificationsInboxEnvironment, public NotificationInbox {
public:
    explicit FakeInboxEnvironment(bool online) : _online(online) {}
    FakeInboxEnvironment(bool online, Timestamp now) : fake(now), _online(online) {}

    NotificationInbox &inbox() override { return *this; }
    Clock &clock() override { return fake; }
    bool online() const override { return _online; }
    bool allowsInteractiveReads() const override { return true; }
    bool allowsBulkTransfers() const override { return false; }
    RealtimeChannelSource *realtime() override { return nullptr; }
    ScreenPresenceService *presence() override { return &screens; }
    QCoro::Task<int> cleanupOldNotificationsIfEnabled(QString) override { co_return 0; }
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString) override {
        co_return std::optional<NotificationPreference>(preference);
    }
    QCoro::Task<void> markAsRead(QString) override { co_return; }
    QCoro::Task<void> markAllAsRead(QString) override { co_return; }
    QCoro::Task<int> deleteReadNotifications(QString) override { co_return 0; }
    QCoro::Task<int> deleteAllNotifications(QString) override { co_return 0; }
    QCoro::Task<void> openTarget(QWidget *, MemberNotification) override { co_return; }
    void openSettings(QWidget *, QString, std::optional<QString>, std::function<void()>) override {}

    FakeClock fake;
    ScreenPresenceService screens;
    std::optional<NotificationPreference> preference;

private:
    bool _online;
};

} // namespace quorvel::test
