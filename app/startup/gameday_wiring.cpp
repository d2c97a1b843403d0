/*
 * Connects the game-day screen to the running application and registers the pages reached from it.
 * Signals from permissions, the application state, connectivity and the sync services are passed
 * on as the environment's own, so the screen listens to one object. Calls flow the other way, to
 * the local database, the local-first reads, the outbox or the backend operations. Where the
 * callee's task already has the right type, it is returned as it is; a method is a coroutine where
 * it has a result to drop. Connectivity news flows only after startConnectivity.
 */
#include "startup/gameday_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/game_day_routes.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/gameday/gameday_screen.h"
#include "services/accounts/account_session.h"
#include "services/coordinator/offline_core_sync_service.h"
#include "services/game_unified/game_unified_rights.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/notifications/member_notification_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/payloads/organization_payloads.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/sync/held_watch.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/checkins_wiring.h"
#include "startup/game_audit_wiring.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "startup/session_pages.h"
#include "startup/stadium_wiring.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <QGuiApplication>

namespace quorvel {

// The corrections store gets two functions instead of objects: one fetches the write context when
// the store asks for it, the other stops location sharing for a finished game. Both capture the
// backend by reference, so it must outlive the store. The permission listener captures this and
// ends with its subscription.
AppGameDayEnvironment::AppGameDayEnvironment(AppServices &services, BackendServices &backend)
    : _services(services), _backend(backend), _match(services, backend),
      _corrections([&backend] { return backend.offlineWriteContext(); },
                   [&backend](QString gameId) {
                       return backend.liveLocation().sharing().stopForFinishedGame(std::move(gameId));
                   }),
      _permissionsListening(_services.permissions().addListener([this] { emit permissionsChanged(); })) {
    // The cast gives null when no application object exists or when it is a plain
    // QCoreApplication; lifecycleChanged is then not hooked up.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this] { emit lifecycleChanged(lifecycleState()); });
    }
    // Signal to signal, with this as the receiver: Qt drops the connection when either side is
    // destroyed.
    connect(&backend.syncNotices(), &SyncNotices::phaseStepDoneElsewhere, this,
            &GameDayEnvironment::phaseStepDoneElsewhere);
    connect(&backend.syncWorker(), &OfflineSyncWorkerService::writeRefused, this, &GameDayEnvironment::writeRefused);
}

AppGameDayEnvironment::~AppGameDayEnvironment() = default;

Clock &AppGameDayEnvironment::clock() {
    return _services.clock();
}

PreferencesStore &AppGameDayEnvironment::preferences() {
    return _services.preferences();
}

const AccountSession &AppGameDayEnvironment::account() {
    return _services.session();
}

bool AppGameDayEnvironment::backendOnline() const {
    return _backend.core().connectivity().isOnline();
}

bool AppGameDayEnvironment::offlineModeOn() const {
    // Reads the user's choice from the preferences, not the state of the connection, so it can be
    // true while backendOnline() is true as well.
    return ConnectivityService::offlineModeChosen(_services.preferences());
}

bool AppGameDayEnvironment::authenticationRequired() const {
    return _backend.core().connectivity().authenticationRequired();
}

void AppGameDayEnvironment::startConnectivity() {
    ConnectivityService &connectivity = _backend.core().connectivity();
    // Guards against a second connection: after two unguarded calls, each change would be
    // announced twice. Only the hook is guarded; init() runs on every call.
    if (!_connectivityHooked) {
        _connectivityHooked = true;
        connect(&connectivity, &ConnectivityService::changed, this, &GameDayEnvironment::connectivityChanged);
    }
    // Comes after the hook, so a change announced during init() is already passed on. The start
    // runs detached, and the caller learns of its outcome through connectivityChanged or the
    // getters, not from this call.
    fireAndForget(connectivity.init(), QStringLiteral("GameDay"), QStringLiteral("connectivity start"));
}

AppLifecycleState AppGameDayEnvironment::lifecycleState() const {
    return sessionLifecycleOf(QGuiApplication::applicationState());
}

std::optional<QString> AppGameDayEnvironment::sessionUserId() const {
    return _backend.core().gateway().currentAuthUserId();
}

std::optional<QString> AppGameDayEnvironment::sessionMemberId() const {
    // The member id comes from the permission service, while sessionUserId() asks the gateway for
    // the signed-in account. The two ids are not interchangeable.
    return _services.permissions().activeMemberId();
}

QCoro::Task<QStringList> AppGameDayEnvironment::getPermissions(QString memberId) {
    // No coroutine is needed: the service lives outside this call and the id is moved into its
    // task.
    return _services.permissions().getPermissions(std::move(memberId));
}

QCoro::Task<std::optional<GuestPermissions>> AppGameDayEnvironment::getGuestPermissions(QString memberId,
                                                                                        QString gameId) {
    return _services.guestPermissions().getGuestPermissions(std::move(memberId), std::move(gameId));
}

QCoro::Task<MemberRoleGameScope> AppGameDayEnvironment::getMemberRoleGameScope(QString memberId) {
    return _backend.operations().roles.getMemberRoleGameScope(std::move(memberId));
}

QCoro::Task<std::vector<GameTodo>> AppGameDayEnvironment::getGameTodosLocalFirst(QString gameId) {
    // Passes no callback for a fresher list, unlike the method of the same name in the task
    // environment. A caller that wants later changes uses gameTodos().
    return _backend.localFirstReads().getGameTodosLocalFirst(std::move(gameId));
}

QCoro::Task<void> AppGameDayEnvironment::refreshGame(QString gameId) {
    auto reading = _backend.localFirstReads().getGameLocalFirst(gameId, std::chrono::milliseconds(0));
    // The game that was read is dropped, since the method promises only completion. A caller that
    // needs the game itself gets it from watchGame.
    co_await reading;
}

QCoro::Task<GameDayEnvironment::Units>
AppGameDayEnvironment::getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                              std::function<void(const Units &)> onFresh) {
    // The first result comes from the task, a later one through onFresh, whose captures must stay
    // valid until then.
    return _backend.localFirstReads().getGameUnitsLocalFirst(
        std::move(gameId), std::move(organizationId), std::chrono::milliseconds(10000), std::move(onFresh), true);
}

QCoro::Task<bool> AppGameDayEnvironment::hasGameStadiumMap(QString gameId) {
    return _backend.operations().stadiumMaps.hasGameStadiumMap(std::move(gameId));
}

std::unique_ptr<GameDayWatch>
AppGameDayEnvironment::watchGame(QString gameId, std::function<void(const std::optional<Game> &)> onGame) {
    auto stream = _backend.localDatabase().games().watchGame(gameId);
    // An error is only logged and does not reach onGame, so the game shown stays. The callback
    // takes an optional and must cope with an empty one.
    stream.listen(std::move(onGame), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameDay] Game watch failed: ") + errorText(error));
    });
    // Moves the stream into the returned holder, so the watch belongs to the caller; dropping the
    // pointer gives it up.
    return holdWatch<GameDayWatch>(std::move(stream));
}

std::unique_ptr<GameDayWatch> AppGameDayEnvironment::watchLiveChanges(QString gameId, QStringList tables,
                                                                      std::function<void()> onChange) {
    // The callback carries no data: it says that something changed in the named tables, and the
    // caller reads again what it needs.
    return _backend.core().gameLiveChanges().watch(gameId, tables, std::move(onChange));
}

QCoro::Task<int> AppGameDayEnvironment::pendingOutboxCount() {
    return _backend.offlineQueue().pendingCount();
}

QCoro::Task<void> AppGameDayEnvironment::processOutboxNow() {
    // The caller can wait for this run, whereas wakeOutbox() in the entry environment starts the
    // same one detached.
    return _backend.syncWorker().processNow();
}

QCoro::Task<void> AppGameDayEnvironment::syncGameCoreData(QString gameId) {
    return _backend.coreDataRefresh().syncGameCoreData(std::move(gameId));
}

QCoro::Task<int> AppGameDayEnvironment::getUnreadMessageCount(QString gameId, QString memberId) {
    return _backend.operations().gameChat.getUnreadMessageCount(std::move(gameId), std::move(memberId));
}

std::unique_ptr<GameDayWatch> AppGameDayEnvironment::streamUnreadMessageCount(QString gameId, QString memberId,
                                                                              std::function<void(int)> onCount) {
    // The empty error handler keeps failures away from onCount, which hears only of counts; the
    // last number stays until the next one arrives.
    auto subscription = _backend.operations().gameChat.streamUnreadMessageCount(gameId, memberId, std::move(onCount),
                                                                                [](std::exception_ptr) {});
    return holdWatch<GameDayWatch>(std::move(subscription));
}

QCoro::Task<void> AppGameDayEnvironment::cleanupOldPresenceEntries() {
    return _backend.operations().system.cleanupOldPresenceEntries();
}

QCoro::Task<void> AppGameDayEnvironment::clearMemberPresenceForGame(QString gameId, QString memberId) {
    // Names no session, so it addresses the member's presence in the game as a whole.
    // removeMemberPresence also takes a session id, as logMemberPresence does, and so addresses a
    // single session.
    return _backend.operations().system.clearMemberPresenceForGame(std::move(gameId), std::move(memberId));
}

QCoro::Task<void> AppGameDayEnvironment::logMemberPresence(QString gameId, QString memberId, QString organizationId,
                                                           QString sessionId) {
    return _backend.operations().system.logMemberPresence(std::move(gameId), std::move(memberId),
                                                          std::move(organizationId), std::move(sessionId));
}

QCoro::Task<void> AppGameDayEnvironment::removeMemberPresence(QString gameId, QString memberId, QString sessionId) {
    return _backend.operations().system.removeMemberPresence(std::move(gameId), std::move(memberId),
                                                             std::move(sessionId));
}

QCoro::Task<void> AppGameDayEnvironment::markGameNotificationsRead(QString gameId, QString memberId) {
    // The inbox's service marks them: the cache at once, the server while online, the outbox only
    // when something unread could not be marked there.
    auto marking = _backend.memberNotifications().markGameNotificationsAsRead(gameId, memberId);
    // Awaited rather than returned, so that both ids stay in this frame while the service works
    // and anything it yields is dropped.
    co_await marking;
}

QCoro::Task<void> AppGameDayEnvironment::notifyGamedayFinished(QString actorMemberId, QString gameId, QString gameName,
                                                               QString organizationId) {
    // Four QStrings in a row: actor, game id, game name, organization. A mix-up would compile.
    return _backend.operations().pushNotifications.notifyGamedayFinished(
        std::move(actorMemberId), std::move(gameId), std::move(gameName), std::move(organizationId));
}

// The environment comes from the session pages, so screens made here share one and its signals;
// the first two parameters are not used. The widget is created without a parent, so the receiver
// must take ownership of it.
QWidget *makeGameDayScreen(AppServices &, BackendServices &, SessionPages &signIn, Game game, bool popOnBack,
                           int initialPage) {
    // The screen takes the page before the flag, the reverse of this function's order. Since bool
    // and int convert silently, swapping them would turn popOnBack = true into page 1, the tasks.
    return new GameDayScreen(signIn.gameDayEnvironment(), std::move(game), initialPage, popOnBack);
}

// The page builders run later, when a route is opened, and capture these objects by reference.
// Services, backend and session pages must therefore outlive the navigator's use of the routes.
void registerGameDayRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend,
                           SessionPages &signIn) {
    navigator.addRoute<GameDayRoute>([&services, &backend, &signIn](const GameDayRoute &route) {
        return makeGameDayScreen(services, backend, signIn, route.game, route.popOnBack, route.initialPage);
    });
    navigator.addRoute<DashboardRoute>([&signIn](const DashboardRoute &route) {
        // The fields are named at the call, so ids of the same type cannot slip into each other's
        // place.
        return signIn.homeScreen({.organizationId = route.organizationId,
                                  .loginIdentifier = route.loginIdentifier,
                                  .memberId = route.memberId});
    });
    navigator.addRoute<GamePositionCheckinsRoute>(
        [&services, &backend, &signIn](const GamePositionCheckinsRoute &route) {
            // The member signed in now acts on the page.
            return checkins_wiring::makeGamePositionCheckinsScreen(
                services, backend, route.game, services.session().member().memberIdIfAny(), false,
                [&signIn](QString organizationId, std::optional<QString> memberId) {
                    return signIn.stadiumSettingsScreen(organizationId, memberId);
                });
        });
    navigator.addRoute<GameAuditRoute>([&services, &backend, &signIn](const GameAuditRoute &route) {
        // Uses the session's shared environment and hands on the route's own callback, through
        // which the opener hears of changes to the game.
        return makeGameAuditScreen(services, backend, signIn.gameDayEnvironment(), route.game, route.onGameUpdated);
    });
    // The route object is not read: the scanner works from the services and the session's drawer
    // context alone.
    navigator.addRoute<PositionScannerRoute>([&services, &signIn](const PositionScannerRoute &) {
        return makePositionQrScannerScreen(services, signIn.drawerContext());
    });
}

} // namespace quorvel
