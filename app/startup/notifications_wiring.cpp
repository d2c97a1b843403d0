#include "startup/notifications_wiring.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/main_window.h"
#include "screens/gameday/gameday_chat_screen.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "screens/planning/private_games_screen.h"
#include "services/connectivity_service.h"
#include "services/gameday/game_lock_store.h"
#include "services/localization_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/notifications/member_notification_service.h"
#include "services/sync/notification_push_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/home_frame_wiring.h"
#include "startup/operation_groups.h"
#include "startup/settings_wiring.h"
#include "startup/sign_in_wiring.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/in_app_notification_card.h"
#include "widgets/kit_environment.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace quorvel {

namespace {

const QString kNotificationsWiringTag = QStringLiteral("Notifications");

} // namespace

// The inbox's view of the composition root.
class NotificationsWiring::InboxEnvironment final : public NotificationsInboxEnvironment {
public:
    explicit InboxEnvironment(NotificationsWiring &owner) : _owner(owner) {}

    Clock &clock() override { return _owner._services.clock(); }
    bool online() const override {
        return _owner._backend.core().connectivity().state() == AppConnectivityState::online;
    }
    bool allowsInteractiveReads() const override {
        return _owner._backend.core().connectivity().allowsInteractiveReads();
    }
    bool allowsBulkTransfers() const override { return _owner._backend.core().connectivity().allowsBulkTransfers(); }
    RealtimeChannelSource *realtime() override { return _owner._backend.core().realtime(); }
    ScreenPresenceService *presence() override { return &_owner._signIn.gameDayEnvironment().presence(); }
    QCoro::Task<int> cleanupOldNotifications(QString memberId) override {
        return _owner._backend.memberNotifications().cleanupOldNotificationsIfEnabled(memberId);
    }
    QCoro::Task<std::vector<MemberNotification>> fetchAll(QString memberId, bool remote) override {
        return _owner._backend.memberNotifications().fetchAll(memberId, remote);
    }
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId) override {
        return _owner._backend.operations().pushNotifications.getPreferences(memberId);
    }
    QCoro::Task<std::vector<Unit>> unitsOf(QString organizationId) override {
        return _owner._backend.localFirstReads().getUnitsLocalFirst(organizationId);
    }
    QCoro::Task<void> markAsRead(QString notificationId) override {
        return _owner._backend.memberNotifications().markAsRead(notificationId);
    }
    QCoro::Task<void> markAllAsRead(QString memberId) override {
        return _owner._backend.memberNotifications().markAllAsRead(memberId);
    }
    QCoro::Task<int> deleteReadNotifications(QString memberId) override {
        return _owner._backend.memberNotifications().deleteReadNotifications(memberId);
    }
    QCoro::Task<int> deleteAllNotifications(QString memberId) override {
        return _owner._backend.memberNotifications().deleteAllNotifications(memberId);
    }
    QCoro::Task<void> openTarget(QWidget *, MemberNotification notification) override {
        // Only a notification that names its target leads anywhere from the inbox.
        if (!notification.targetRoute || notification.targetRoute->trimmed().isEmpty()) {
            co_return;
        }
        Json payload = Json::object();
        payload["notification_id"] = notification.id.toStdString();
        payload["target_route"] = notification.targetRoute->toStdString();
        payload["notification_type"] = notification.notificationType.toStdString();
        payload["target_params"] = notification.targetParams.is_object() ? notification.targetParams : Json::object();
        if (notification.gameId && !notification.gameId->isEmpty()) {
            payload["gameId"] = notification.gameId->toStdString();
        }
        if (const Json *invitation = json::find(notification.data, "invitation_id")) {
            payload["invitation_id"] = *invitation;
        }
        auto routing = _owner.handleClick(std::move(payload), false);
        co_await routing;
    }
    void openSettings(QWidget *from, QString organizationId, std::optional<QString> memberId,
                      std::function<void()> closed) override {
        SettingsScreenArguments arguments;
        arguments.organizationId = organizationId;
        arguments.memberId = memberId;
        QWidget *page = makeSettingsScreen(_owner._services, _owner._backend,
                                           _owner._signIn.homeFrame().drawerContext(), std::move(arguments));
        QObject::connect(page, &QObject::destroyed, [closed] { closed(); });
        signin::push(from, page, true);
    }

private:
    NotificationsWiring &_owner;
};

NotificationsWiring::NotificationsWiring(AppServices &services, BackendServices &backend, SignInWiring &signIn)
    : _services(services), _backend(backend), _signIn(signIn), _router(*this, services.preferences(), services.clock()),
      _inbox(std::make_unique<InboxEnvironment>(*this)) {}

NotificationsWiring::~NotificationsWiring() {
    detach();
}

void NotificationsWiring::attach(QPointer<AppNavigator> navigator) {
    detach();
    _navigator = navigator;
    GatewayCore &core = _backend.core();
    _popupBackend = std::make_unique<GatewayInAppPopupBackend>(core.gateway(), core.connectivity());
    InAppPopupService::Dependencies deps;
    deps.backend = _popupBackend.get();
    deps.preferences = &_services.preferences();
    deps.clock = &_services.clock();
    deps.realtime = core.realtime();
    deps.presence = [this]() -> ScreenPresenceService * { return &_signIn.gameDayEnvironment().presence(); };
    deps.languageCode = [this] { return _services.localization().languageCode(); };
    deps.show = [this](const Json &payload) { return showCard(payload); };
    _popups = std::make_unique<InAppPopupService>(std::move(deps));
    InAppPopupService *popups = _popups.get();
    _connectivityConnection = QObject::connect(&core.connectivity(), &ConnectivityService::changed, popups,
                                               [popups] { popups->connectivityChanged(); });
    // Switching between windows keeps the app in the foreground; only leaving it stops the poll.
    AppLifecycleState initial = AppLifecycleState::resumed;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        initial = lifecycleFromQt(QGuiApplication::applicationState());
        auto last = std::make_shared<AppLifecycleState>(initial);
        _lifecycleConnection = QObject::connect(app, &QGuiApplication::applicationStateChanged, popups,
                                                [popups, last](Qt::ApplicationState state) {
                                                    const AppLifecycleState mapped = lifecycleFromQt(state);
                                                    if (mapped != *last) {
                                                        *last = mapped;
                                                        popups->setLifecycleState(mapped);
                                                    }
                                                });
    }
    popups->setLifecycleState(initial, true);
    popups->refreshCachedMemberId();
    // A click that a platform's push layer kept before the window was there is routed now, when
    // it is recent enough.
    PendingNotificationClick pending(_services.preferences(), _services.clock());
    if (std::optional<Json> click = pending.consume()) {
        fireAndForget(handleClick(std::move(*click), false), kNotificationsWiringTag, QStringLiteral("pending click"));
    }
}

void NotificationsWiring::detach() {
    QObject::disconnect(_lifecycleConnection);
    QObject::disconnect(_connectivityConnection);
    _popups.reset();
    _popupBackend.reset();
    _navigator = nullptr;
}

QCoro::Task<void> NotificationsWiring::handleClick(Json payload, bool markAsRead) {
    return _router.handleClick(std::move(payload), markAsRead);
}

QWidget *NotificationsWiring::inboxScreen(QString organizationId, std::optional<QString> memberId) {
    return new NotificationsInboxScreen(*_inbox, std::move(organizationId), std::move(memberId));
}

bool NotificationsWiring::showCard(const Json &payload) {
    if (!_navigator || !_navigator->window()) {
        return false;
    }
    widgets::InAppNotificationData data;
    const QString title = notification_payload::text(payload, "_title").trimmed();
    data.title = title.isEmpty() ? widgets::kitText("inAppCardNewNotification") : title;
    data.body = notification_payload::text(payload, "_body");
    const QString subtitle = notification_payload::text(payload, "_subtitle");
    data.subtitle = subtitle.isEmpty() ? std::nullopt : std::optional<QString>(subtitle);
    data.type = notification_payload::firstText(payload, {"notification_type", "type"});
    if (data.type.isEmpty()) {
        data.type = QStringLiteral("general");
    }
    const QString route = notification_payload::text(payload, "target_route").trimmed();
    data.targetRoute = route.isEmpty() ? std::nullopt : std::optional<QString>(route);
    widgets::showInAppNotification(
        std::move(data),
        [this, payload] {
            fireAndForget(handleClick(payload, true), kNotificationsWiringTag, QStringLiteral("click"));
        },
        _navigator->window(), _services.clock());
    return true;
}

void NotificationsWiring::pushPage(QWidget *page) {
    if (!_navigator) {
        delete page;
        return;
    }
    _navigator->push(page);
}

bool NotificationsWiring::mounted() const {
    return !_navigator.isNull();
}

std::optional<QString> NotificationsWiring::cachedMemberId() const {
    return _popups ? _popups->cachedMemberId() : std::nullopt;
}

void NotificationsWiring::rememberHandled(const QString &notificationId) {
    if (_popups) {
        _popups->rememberHandled(notificationId);
    }
}

QCoro::Task<bool> NotificationsWiring::markShown(QString memberId, QString notificationId) {
    if (!_popups) {
        co_return false;
    }
    auto marking = _popups->markShown(memberId, notificationId);
    co_return co_await marking;
}

QCoro::Task<void> NotificationsWiring::markRead(QString notificationId) {
    return _backend.memberNotifications().markAsRead(notificationId);
}

QCoro::Task<void> NotificationsWiring::markReadByPayload(Json) {
    // Only a push provider's click comes without a row id, and the desktop has none.
    co_return;
}

QCoro::Task<std::optional<Game>> NotificationsWiring::loadGame(QString gameId) {
    // Nothing opens for a game while nobody is signed in.
    if (signin::trimmedOrEmpty(signin::readString(_services.preferences(), QStringLiteral("member_id"))).isEmpty()) {
        co_return std::nullopt;
    }
    auto local = _signIn.getLocalGame(gameId);
    std::optional<Game> game = co_await local;
    if (!game && _signIn.remoteReadsAllowed()) {
        auto remote = _signIn.getRemoteGame(gameId);
        game = co_await remote;
    }
    co_return game;
}

std::optional<QString> NotificationsWiring::lockedGameId() const {
    return GameLockStore(_services.preferences()).lockedGameId();
}

void NotificationsWiring::openGameDay(const Game &game, int page) {
    pushPage(_signIn.gameDayScreen(game, false, page));
}

void NotificationsWiring::openChat(const Game &game) {
    AppGameDayEnvironment &env = _signIn.gameDayEnvironment();
    GameChatEnvironment *chat = env.chat();
    if (!chat) {
        return;
    }
    pushPage(new GameDayChatScreen(env, *chat, game, [](QWidget *page) { signin::popTop(page); }));
}

void NotificationsWiring::openSettings(QString organizationId, std::optional<QString> memberId) {
    SettingsScreenArguments arguments;
    arguments.organizationId = organizationId;
    arguments.memberId = memberId;
    pushPage(makeSettingsScreen(_services, _backend, _signIn.homeFrame().drawerContext(), std::move(arguments)));
}

void NotificationsWiring::openInvitations(QString organizationId, std::optional<QString> memberId,
                                          std::optional<QString> invitationId) {
    PrivateGamesScreen::Arguments arguments;
    arguments.organizationId = organizationId;
    arguments.memberId = memberId;
    arguments.initialTab = PrivateGamesInitialTab::invitations;
    arguments.invitationId = invitationId;
    pushPage(_signIn.homeFrame().privateGamesScreen(std::move(arguments)));
}

void NotificationsWiring::openHome(QString organizationId, std::optional<QString> memberId) {
    SignInTarget target;
    target.organizationId = organizationId;
    target.memberId = memberId.value_or(QString());
    if (_navigator) {
        // The overview is the bottom of the stack: nothing is left to go back to.
        _navigator->pushAndRemoveUntil(_signIn.homeScreen(target), {});
    }
}

void NotificationsWiring::openLink(const QUrl &url) {
    if (!QDesktopServices::openUrl(url)) {
        appLog(QStringLiteral("[PushRouting] Link not opened: ") + url.toDisplayString());
    }
}

} // namespace quorvel
