/*
 * Connects the member's notifications to the running application: it starts and stops the in-app
 * popup service, puts its cards over the main window and carries out what the click router
 * decides. attach builds the popup backend and service around the navigator, and detach takes them
 * down again. A click on a card or in the inbox goes through handleClick to the router, which
 * works through the mark, load and open methods here. Navigator and popup service can both be
 * absent, so the methods that use them check first.
 */
#include "startup/notifications_wiring.h"

#include "platform/preference_reads.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/game_routes.h"
#include "screens/core/main_window.h"
#include "screens/core/navigation.h"
#include "screens/gameday/gameday_chat_screen.h"
#include "screens/notifications/notifications_inbox_screen.h"
#include "screens/planning/private_games_screen.h"
#include "screens/settings/settings_route.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/core/qt_lifecycle.h"
#include "services/gameday/game_lock_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/notifications/member_notification_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/notification_push_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gameday_wiring.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "startup/session_pages.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/in_app_notification_card.h"
#include "widgets/kit_environment.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace quorvel {

// The inbox's view of the composition root.
class NotificationsWiring::InboxEnvironment final : public NotificationsInboxEnvironment {
public:
    explicit InboxEnvironment(NotificationsWiring &owner) : _owner(owner) {}

    Clock &clock() override { return _owner._services.clock(); }
    // Compares the state itself; the two answers below are left to the connectivity service, so
    // they need not agree with this one.
    bool online() const override {
        return _owner._backend.core().connectivity().state() == AppConnectivityState::online;
    }
    bool allowsInteractiveReads() const override {
        return _owner._backend.core().connectivity().allowsInteractiveReads();
    }
    bool allowsBulkTransfers() const override { return _owner._backend.core().connectivity().allowsBulkTransfers(); }
    RealtimeChannelSource *realtime() override { return _owner._backend.core().realtime(); }
    // Comes from the session's game day environment, the same place attach takes the popups'
    // presence service from.
    ScreenPresenceService *presence() override { return &_owner._session.gameDayEnvironment().presence(); }
    NotificationInbox &inbox() override { return _owner._backend.memberNotifications(); }
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId) override {
        return _owner._backend.operations().pushNotifications.getPreferences(memberId);
    }
    QCoro::Task<std::vector<Unit>> unitsOf(QString organizationId) override {
        return _owner._backend.localFirstReads().getUnitsLocalFirst(organizationId);
    }
    // A route of blanks counts as no route: "  " trims to an empty string and the coroutine ends
    // without opening anything.
    QCoro::Task<void> openTarget(QWidget *, MemberNotification notification) override {
        // Only a notification that names its target leads anywhere from the inbox.
        if (!notification.targetRoute || notification.targetRoute->trimmed().isEmpty()) {
            co_return;
        }
        // Passes false for markAsRead, whereas a click on a card in showCard passes true.
        auto routing = _owner.handleClick(notification_payload::fromInboxCard(notification), false);
        co_await routing;
    }
    void openSettings(QWidget *from, QString organizationId, std::optional<QString> memberId,
                      std::function<void()> closed) override {
        QWidget *page = nav::open(from, _owner.settingsRoute(std::move(organizationId), std::move(memberId)));
        // Without a page there will be no destroyed signal, so closed runs at once and the inbox
        // still gets its callback.
        if (!page) {
            closed();
            return;
        }
        // The connection has no receiver object to end it early, so closed has to stay callable
        // until the page is destroyed.
        QObject::connect(page, &QObject::destroyed, [closed] { closed(); });
    }

private:
    NotificationsWiring &_owner;
};

// The inbox environment stores just a reference to this object here and reads the services when it
// is asked. No popup service exists until attach.
NotificationsWiring::NotificationsWiring(AppServices &services, BackendServices &backend, SessionPages &session)
    : _services(services), _backend(backend), _session(session),
      _router(*this, services.preferences(), services.session(), services.clock()),
      _inbox(std::make_unique<InboxEnvironment>(*this)) {}

NotificationsWiring::~NotificationsWiring() {
    detach();
}

// Detaches first, so that a second attach replaces the popup service and its connections instead
// of doubling them.
void NotificationsWiring::attach(QPointer<AppNavigator> navigator) {
    detach();
    _navigator = navigator;
    GatewayCore &core = _backend.core();
    // The service receives a plain pointer to this backend, so the backend has to exist before the
    // service is built.
    _popupBackend = std::make_unique<GatewayInAppPopupBackend>(core.gateway(), core.connectivity());
    InAppPopupService::Dependencies deps;
    deps.backend = _popupBackend.get();
    deps.account = &_services.session();
    deps.clock = &_services.clock();
    deps.realtime = core.realtime();
    // Presence and language are passed as functions and looked up when called, so a language
    // changed after attach shows in the next call.
    deps.presence = [this]() -> ScreenPresenceService * { return &_session.gameDayEnvironment().presence(); };
    deps.languageCode = [this] { return _services.localization().languageCode(); };
    deps.show = [this](const Json &payload) { return showCard(payload); };
    _popups = std::make_unique<InAppPopupService>(std::move(deps));
    // The service is also the context object of the connections below, so Qt drops them when it is
    // destroyed and the captured pointer is not used afterwards.
    InAppPopupService *popups = _popups.get();
    _connectivityConnection = QObject::connect(&core.connectivity(), &ConnectivityService::changed, popups,
                                               [popups] { popups->connectivityChanged(); });
    // Switching between windows keeps the app in the foreground; only leaving it stops the poll.
    AppLifecycleState initial = AppLifecycleState::resumed;
    // If the application object is not a QGuiApplication, the state stays resumed and no lifecycle
    // signal is connected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        initial = lifecycleFromQt(QGuiApplication::applicationState());
        _lifecycleConnection = QObject::connect(
            app, &QGuiApplication::applicationStateChanged, popups,
            [popups](Qt::ApplicationState state) { popups->lifecycleChanged(lifecycleFromQt(state)); });
    }
    // A sign-out or an account switch resets the inbox's identity; the popups forget the member.
    _identityConnection = QObject::connect(&_backend.memberNotifications(), &MemberNotificationService::identityReset,
                                           popups, [popups] { popups->forgetMember(); });
    // The starting state has to be handed over by hand, because applicationStateChanged reports
    // just the changes that follow the connect.
    popups->setLifecycleState(initial, true);
    popups->refreshCachedMemberId();
    // Comes last: the router can ask for mounted() and cachedMemberId(), and by now the navigator
    // and the popup service are set.
    fireAndForget(_router.handlePendingClick(), QStringLiteral("Notifications"), QStringLiteral("pending click"));
}

// Can be called repeatedly, also before any attach: cutting an empty connection and resetting an
// empty pointer do nothing. The service goes before the backend, because it holds a pointer to it.
void NotificationsWiring::detach() {
    QObject::disconnect(_lifecycleConnection);
    QObject::disconnect(_connectivityConnection);
    QObject::disconnect(_identityConnection);
    _popups.reset();
    _popupBackend.reset();
    _navigator = nullptr;
}

// Not a coroutine itself: it returns the router's task, which the receiver awaits or passes to
// fireAndForget.
QCoro::Task<void> NotificationsWiring::handleClick(Json payload, bool markAsRead) {
    return _router.handleClick(std::move(payload), markAsRead);
}

// The page has no parent yet, so the caller has to place it or delete it. It works on _inbox,
// which belongs to this object, so this object has to outlive the page.
QWidget *NotificationsWiring::inboxScreen(QString organizationId, std::optional<QString> memberId) {
    return new NotificationsInboxScreen(*_inbox, std::move(organizationId), std::move(memberId));
}

// The result tells the popup service whether a card was put up; without a navigator or window it
// is false.
bool NotificationsWiring::showCard(const Json &payload) {
    if (!_navigator || !_navigator->window()) {
        return false;
    }
    // The click callback holds its own copy of the payload, since the reference passed in may be
    // gone by the time the card is clicked. It also captures this, so the wiring has to outlive
    // the card.
    widgets::showInAppNotification(
        widgets::InAppNotificationData::fromPayload(payload),
        [this, payload] {
            fireAndForget(handleClick(payload, true), QStringLiteral("Notifications"), QStringLiteral("click"));
        },
        _navigator->window(), _services.clock());
    return true;
}

// Takes ownership of the page: with no navigator to receive it, it is deleted here.
void NotificationsWiring::pushPage(QWidget *page) {
    if (!_navigator) {
        delete page;
        return;
    }
    _navigator->push(page);
}

// QPointer turns null when the navigator is destroyed, so this becomes false even if detach has
// not run yet.
bool NotificationsWiring::mounted() const {
    return !_navigator.isNull();
}

std::optional<QString> NotificationsWiring::cachedMemberId() const {
    return _popups ? _popups->cachedMemberId() : std::nullopt;
}

// Without a popup service there is nothing to hold the id, and the call is dropped.
void NotificationsWiring::rememberHandled(const QString &notificationId) {
    if (_popups) {
        _popups->rememberHandled(notificationId);
    }
}

// Answers false while there is no popup service, that is before attach and after detach.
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
    if (_services.session().member().memberId().isEmpty()) {
        co_return std::nullopt;
    }
    auto local = _session.backend().getLocalGame(gameId);
    std::optional<Game> game = co_await local;
    // The backend is asked just when the local copy is missing and remote reads are allowed. A
    // game found locally is returned without a remote request; one missing locally while remote
    // reads are barred gives nullopt.
    if (!game && _session.backend().remoteReadsAllowed()) {
        auto remote = _session.backend().getRemoteGame(gameId);
        game = co_await remote;
    }
    co_return game;
}

// The store is built for this one question, so no lock state is kept here that could grow stale.
std::optional<QString> NotificationsWiring::lockedGameId() const {
    return GameLockStore(_services.preferences()).lockedGameId();
}

void NotificationsWiring::openGameDay(const Game &game, int page) {
    if (_navigator) {
        nav::open(_navigator.data(), GameDayRoute{.game = game, .popOnBack = false, .initialPage = page}, false);
    }
}

void NotificationsWiring::openChat(const Game &game) {
    AppGameDayEnvironment &env = _session.gameDayEnvironment();
    GameChatEnvironment *chat = env.chat();
    // The screen takes the chat environment by reference, so a missing one has to be caught before
    // the screen is built.
    if (!chat) {
        return;
    }
    pushPage(new GameDayChatScreen(env, *chat, game, [](QWidget *page) { nav::popTop(page); }));
}

// Shared by the inbox's settings button and the router's openSettings, so both open the page with
// the session's drawer context.
SettingsRoute NotificationsWiring::settingsRoute(QString organizationId, std::optional<QString> memberId) {
    SettingsScreenArguments arguments;
    arguments.organizationId = std::move(organizationId);
    arguments.memberId = std::move(memberId);
    return SettingsRoute{_session.drawerContext(), std::move(arguments)};
}

void NotificationsWiring::openSettings(QString organizationId, std::optional<QString> memberId) {
    if (_navigator) {
        nav::open(_navigator.data(), settingsRoute(std::move(organizationId), std::move(memberId)), false);
    }
}

void NotificationsWiring::openInvitations(QString organizationId, std::optional<QString> memberId,
                                          std::optional<QString> invitationId) {
    PrivateGamesScreen::Arguments arguments;
    arguments.organizationId = organizationId;
    arguments.memberId = memberId;
    arguments.initialTab = PrivateGamesInitialTab::invitations;
    arguments.invitationId = invitationId;
    // The page is built even when there is no navigator; pushPage then deletes it.
    pushPage(_session.privateGamesScreen(std::move(arguments)));
}

void NotificationsWiring::openHome(QString organizationId, std::optional<QString> memberId) {
    SignInTarget target;
    target.organizationId = organizationId;
    // The target holds a plain string, so a missing member id becomes an empty one.
    target.memberId = memberId.value_or(QString());
    // The home page is built inside this check, so no page is left without an owner when the
    // navigator is gone.
    if (_navigator) {
        // The overview is the bottom of the stack: nothing is left to go back to.
        _navigator->pushAndRemoveUntil(_session.homeScreen(target), {});
    }
}

// A link the platform does not open is logged and goes no further; the caller gets no result.
void NotificationsWiring::openLink(const QUrl &url) {
    if (!QDesktopServices::openUrl(url)) {
        appLog(QStringLiteral("[PushRouting] Link not opened: ") + url.toDisplayString());
    }
}

} // namespace quorvel
