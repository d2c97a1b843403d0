/*
 * Serves the sign-in screens by passing each request to the service that holds the data, so that
 * they need only one interface. Some reads go through the mirror or the local database, others
 * straight to the backend. The gateway stores no results; its only state is the set of service
 * references. It does not fall back from one source to another: a caller that finds nothing
 * locally decides on the remote read itself and can ask remoteReadsAllowed first.
 */
#include "services/accounts/sign_in_gateway.h"

#include "services/accounts/auth_facade.h"
#include "services/connectivity/connectivity_service.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/local_db/game_store.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/offline_data/offline_data_service.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/system_operations.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

QCoro::Task<std::optional<Organization>> SignInGateway::getOrganizationLocalFirst(QString organizationId,
                                                                                  QString organizationUuid) {
    // A miss answers none at once and refreshes in the background; callers go on to the backend.
    const std::optional<QString> uuid =
        organizationUuid.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(organizationUuid);
    // A blank uuid such as "  " goes on as none, which leaves organizationId as the only key;
    // other text goes on untrimmed.
    auto reading =
        _deps.reads.getOrganizationLocalFirst(organizationId, false, std::chrono::milliseconds(30000), {}, uuid);
    co_return co_await reading;
}

// The strings are taken by value, so the coroutine frame owns them until the answer arrives, even
// when the caller's own are gone by then.
QCoro::Task<Organization> SignInGateway::getOrganizationByUuid(QString uuid) {
    co_return co_await _deps.organizations.getOrganizationByUuid(uuid);
}

QCoro::Task<Organization> SignInGateway::getOrganization(QString reference) {
    co_return co_await _deps.organizations.getOrganization(reference);
}

QCoro::Task<std::optional<Json>> SignInGateway::getMemberById(QString memberId) {
    co_return co_await _deps.system.getMemberById(memberId);
}

QCoro::Task<void> SignInGateway::upsertDeviceTokenTracking(QString deviceId, QString memberNumber) {
    co_await _deps.auth.upsertDeviceTokenTracking(deviceId, memberNumber);
}

QCoro::Task<std::optional<QString>> SignInGateway::resolveImageRenderUrl(QString reference) {
    co_return co_await _deps.stadiumMaps.resolveImageRenderUrl(reference);
}

QCoro::Task<std::optional<Game>> SignInGateway::getLocalGame(QString gameId) {
    co_return co_await _deps.localDatabase.games().getGameById(gameId);
}

// Does not consult remoteReadsAllowed, and unlike getLocalGame it has no empty result to answer
// with.
QCoro::Task<Game> SignInGateway::getRemoteGame(QString gameId) {
    co_return co_await _deps.games.getGame(gameId);
}

// Both conditions must hold: an online device still gets false when offline mode is chosen.
// Nothing is cached, so ask again after a wait.
bool SignInGateway::remoteReadsAllowed() const {
    return _deps.connectivity.state() == AppConnectivityState::online &&
           !ConnectivityService::offlineModeChosen(_deps.preferences);
}

// Returns without waiting for the refresh; the caller gets no task and so learns neither its end
// nor its failure.
void SignInGateway::startOrganizationMirror(QString organizationUuid, QString) {
    fireAndForget(_deps.syncCoordinator.refreshNow(organizationUuid), QStringLiteral("SignIn"),
                  QStringLiteral("organisation mirror"));
}

QCoro::Task<std::vector<Unit>> SignInGateway::getUnitsLocalFirst(QString organizationId) {
    co_return co_await _deps.reads.getUnitsLocalFirst(organizationId);
}

QCoro::Task<std::vector<Member>> SignInGateway::getMembersLocalFirst(QString organizationId) {
    co_return co_await _deps.reads.getMembersLocalFirst(organizationId);
}

std::optional<QString> SignInGateway::offlineFilePath(QString organizationId, QString relativePath) {
    return _deps.offlineData.getLocalFilePath(organizationId, relativePath);
}

} // namespace quorvel
