#include "startup/gameday_wiring.h"

#include "platform/preferences_store.h"
#include "services/coordinator/offline_core_sync_service.h"
#include "services/live_location/live_location_sharing_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_write_context.h"
#include "services/sync/notification_push_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"

#include <QGuiApplication>

namespace quorvel {

namespace {

template <typename W> class HeldWatch final : public GameDayWatch {
public:
    explicit HeldWatch(W watch) : _watch(std::move(watch)) {}

private:
    W _watch;
};

} // namespace

AppGameDayEnvironment::AppGameDayEnvironment(AppServices &services, BackendServices &backend)
    : _services(services), _backend(backend), _match(services, backend),
      _corrections([&backend] { return backend.offlineWriteContext(); },
                   [&backend](QString gameId) {
                       return backend.liveLocation().sharing().stopForFinishedGame(std::move(gameId));
                   }),
      _permissionsListening(_services.permissions().addListener([this] { emit permissionsChanged(); })) {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this] { emit lifecycleChanged(lifecycleState()); });
    }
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

bool AppGameDayEnvironment::backendOnline() const {
    return _backend.core().connectivity().isOnline();
}

bool AppGameDayEnvironment::offlineModeOn() const {
    try {
        return _services.preferences().getBool(ConnectivityService::offlineModeKey).value_or(false);
    } catch (...) {
        return false;
    }
}

bool AppGameDayEnvironment::authenticationRequired() const {
    return _backend.core().connectivity().authenticationRequired();
}

void AppGameDayEnvironment::startConnectivity() {
    ConnectivityService &connectivity = _backend.core().connectivity();
    if (!_connectivityHooked) {
        _connectivityHooked = true;
        connect(&connectivity, &ConnectivityService::changed, this, &GameDayEnvironment::connectivityChanged);
    }
    fireAndForget(connectivity.init(), QStringLiteral("GameDay"), QStringLiteral("connectivity start"));
}

AppLifecycleState AppGameDayEnvironment::lifecycleState() const {
    // A desktop window that lost the focus is still seen; only a hidden or suspended one pauses.
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    default:
        return AppLifecycleState::resumed;
    }
}

std::optional<QString> AppGameDayEnvironment::sessionUserId() const {
    return _backend.core().gateway().currentAuthUserId();
}

std::optional<QString> AppGameDayEnvironment::sessionMemberId() const {
    return _services.permissions().activeMemberId();
}

QCoro::Task<QStringList> AppGameDayEnvironment::getPermissions(QString memberId) {
    auto reading = _services.permissions().getPermissions(memberId);
    co_return co_await reading;
}

QCoro::Task<std::optional<GuestPermissions>> AppGameDayEnvironment::getGuestPermissions(QString memberId,
                                                                                        QString gameId) {
    auto reading = _services.guestPermissions().getGuestPermissions(memberId, gameId);
    co_return co_await reading;
}

QCoro::Task<MemberRoleGameScope> AppGameDayEnvironment::getMemberRoleGameScope(QString memberId) {
    auto reading = _backend.operations().roles.getMemberRoleGameScope(memberId);
    co_return co_await reading;
}

QCoro::Task<std::vector<GameTodo>> AppGameDayEnvironment::getGameTodosLocalFirst(QString gameId) {
    auto reading = _backend.localFirstReads().getGameTodosLocalFirst(gameId);
    co_return co_await reading;
}

QCoro::Task<void> AppGameDayEnvironment::refreshGame(QString gameId) {
    auto reading = _backend.localFirstReads().getGameLocalFirst(gameId, std::chrono::milliseconds(0));
    co_await reading;
}

QCoro::Task<GameDayEnvironment::Units>
AppGameDayEnvironment::getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                              std::function<void(const Units &)> onFresh) {
    auto reading = _backend.localFirstReads().getGameUnitsLocalFirst(gameId, organizationId,
                                                                     std::chrono::milliseconds(10000), onFresh, true);
    co_return co_await reading;
}

QCoro::Task<bool> AppGameDayEnvironment::hasGameStadiumMap(QString gameId) {
    auto reading = _backend.operations().stadiumMaps.hasGameStadiumMap(gameId);
    co_return co_await reading;
}

std::unique_ptr<GameDayWatch>
AppGameDayEnvironment::watchGame(QString gameId, std::function<void(const std::optional<Game> &)> onGame) {
    auto stream = _backend.localDatabase().games().watchGame(gameId);
    stream.listen(std::move(onGame), [](std::exception_ptr error) {
        appLog(QStringLiteral("[GameDay] Game watch failed: ") + errorText(error));
    });
    return std::make_unique<HeldWatch<decltype(stream)>>(std::move(stream));
}

std::unique_ptr<GameDayWatch> AppGameDayEnvironment::watchLiveChanges(QString gameId, QStringList tables,
                                                                      std::function<void()> onChange) {
    return _backend.core().gameLiveChanges().watch(gameId, tables, std::move(onChange));
}

QCoro::Task<int> AppGameDayEnvironment::pendingOutboxCount() {
    auto counting = _backend.offlineQueue().pendingCount();
    co_return co_await counting;
}

QCoro::Task<void> AppGameDayEnvironment::processOutboxNow() {
    auto processing = _backend.syncWorker().processNow();
    co_await processing;
}

QCoro::Task<void> AppGameDayEnvironment::syncGameCoreData(QString gameId) {
    auto syncing = _backend.coreDataRefresh().syncGameCoreData(gameId);
    co_await syncing;
}

QCoro::Task<int> AppGameDayEnvironment::getUnreadMessageCount(QString gameId, QString memberId) {
    auto reading = _backend.operations().gameChat.getUnreadMessageCount(gameId, memberId);
    co_return co_await reading;
}

std::unique_ptr<GameDayWatch> AppGameDayEnvironment::streamUnreadMessageCount(QString gameId, QString memberId,
                                                                              std::function<void(int)> onCount) {
    auto subscription = _backend.operations().gameChat.streamUnreadMessageCount(gameId, memberId, std::move(onCount),
                                                                                [](std::exception_ptr) {});
    return std::make_unique<HeldWatch<decltype(subscription)>>(std::move(subscription));
}

QCoro::Task<void> AppGameDayEnvironment::cleanupOldPresenceEntries() {
    auto cleaning = _backend.operations().system.cleanupOldPresenceEntries();
    co_await cleaning;
}

QCoro::Task<void> AppGameDayEnvironment::clearMemberPresenceForGame(QString gameId, QString memberId) {
    auto clearing = _backend.operations().system.clearMemberPresenceForGame(gameId, memberId);
    co_await clearing;
}

QCoro::Task<void> AppGameDayEnvironment::logMemberPresence(QString gameId, QString memberId, QString organizationId,
                                                           QString sessionId) {
    auto logging = _backend.operations().system.logMemberPresence(gameId, memberId, organizationId, sessionId);
    co_await logging;
}

QCoro::Task<void> AppGameDayEnvironment::removeMemberPresence(QString gameId, QString memberId, QString sessionId) {
    auto removing = _backend.operations().system.removeMemberPresence(gameId, memberId, sessionId);
    co_await removing;
}

QCoro::Task<void> AppGameDayEnvironment::markGameNotificationsRead(QString gameId, QString memberId) {
    // The outbox sends it when the connection allows; its dispatcher calls the procedure.
    const Json payload{{"memberId", memberId.toStdString()}, {"gameId", gameId.toStdString()}};
    auto queueing = _backend.offlineQueue().add(outbox::typeText(OperationType::markGameNotificationsRead), payload);
    co_await queueing;
    if (remoteAllowed()) {
        fireAndForget(_backend.syncWorker().processNow(), QStringLiteral("GameDay"), QStringLiteral("outbox send"));
    }
}

QCoro::Task<void> AppGameDayEnvironment::notifyGamedayFinished(QString actorMemberId, QString gameId, QString gameName,
                                                               QString organizationId) {
    NotificationPushService push(_backend.core().gateway());
    auto sending = push.notifyGamedayFinished(actorMemberId, gameId, gameName, organizationId);
    co_await sending;
}

} // namespace quorvel
