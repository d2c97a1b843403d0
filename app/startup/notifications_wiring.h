#pragma once

#include "screens/core/app_navigator.h"
#include "services/notifications/in_app_popup_service.h"
#include "services/notifications/notification_click_router.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quorvel {

class AppServices;
class BackendServices;
class SessionPages;
struct SettingsRoute;

// The in-app popups, the routing of a tapped notification and the inbox over the composition
// root: the popups pop over the main window once it is there, and a click opens the game day (on
// the page the notification concerns), its chat, the invitations, the settings or the overview.
class NotificationsWiring final : public NotificationClickEnvironment {
public:
    NotificationsWiring(AppServices &services, BackendServices &backend, SessionPages &session);
    ~NotificationsWiring() override;

    // The main window's navigator is there: popups start, clicks open screens over it.
    void attach(QPointer<AppNavigator> navigator);
    void detach();

    QCoro::Task<void> handleClick(Json payload, bool markAsRead);
    // The inbox of the signed-in member.
    QWidget *inboxScreen(QString organizationId, std::optional<QString> memberId);
    InAppPopupService *popups() const { return _popups.get(); }

    // NotificationClickEnvironment
    bool mounted() const override;
    std::optional<QString> cachedMemberId() const override;
    void rememberHandled(const QString &notificationId) override;
    QCoro::Task<bool> markShown(QString memberId, QString notificationId) override;
    QCoro::Task<void> markRead(QString notificationId) override;
    QCoro::Task<void> markReadByPayload(Json payload) override;
    QCoro::Task<std::optional<Game>> loadGame(QString gameId) override;
    std::optional<QString> lockedGameId() const override;
    void openGameDay(const Game &game, int page) override;
    void openChat(const Game &game) override;
    void openSettings(QString organizationId, std::optional<QString> memberId) override;
    void openInvitations(QString organizationId, std::optional<QString> memberId,
                         std::optional<QString> invitationId) override;
    void openHome(QString organizationId, std::optional<QString> memberId) override;
    void openLink(const QUrl &url) override;

private:
    class InboxEnvironment;
    bool showCard(const Json &payload);
    SettingsRoute settingsRoute(QString organizationId, std::optional<QString> memberId);
    void pushPage(QWidget *page);

    AppServices &_services;
    BackendServices &_backend;
    SessionPages &_session;
    QPointer<AppNavigator> _navigator;
    std::unique_ptr<GatewayInAppPopupBackend> _popupBackend;
    std::unique_ptr<InAppPopupService> _popups;
    NotificationClickRouter _router;
    std::unique_ptr<InboxEnvironment> _inbox;
    QMetaObject::Connection _lifecycleConnection;
    QMetaObject::Connection _connectivityConnection;
    QMetaObject::Connection _identityConnection;
};

} // namespace quorvel
