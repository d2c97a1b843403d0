/*
 * Declares the adapter that lets the sign-in code run against the application's real services
 * behind the SignInBackend interface. The services are only forward-declared, which is enough for
 * references and keeps their headers out of the files that include this one. Most answers are
 * tasks to be awaited, while the connectivity check, the file path and the start of the mirror
 * return directly.
 */
#pragma once

#include "services/accounts/sign_in_backend.h"

namespace quorvel {

class ConnectivityService;
class GameOperations;
class LocalDatabaseService;
class LocalFirstReadService;
class OfflineDataService;
class OfflineSyncCoordinatorService;
class PreferencesStore;
class SupabaseAuthFacadeService;
class SupabaseOrganizationMemberService;
class SupabaseStadiumMapService;
class SupabaseSystemService;

// The sign-in screens' reads over the running application's mirror, local copy and backend.
class SignInGateway final : public SignInBackend {
public:
    // References make each service mandatory: there is no null to test for. The services must
    // outlive the gateway and the tasks it has started.
    struct Dependencies {
        PreferencesStore &preferences;
        ConnectivityService &connectivity;
        LocalFirstReadService &reads;
        LocalDatabaseService &localDatabase;
        SupabaseOrganizationMemberService &organizations;
        SupabaseSystemService &system;
        SupabaseAuthFacadeService &auth;
        SupabaseStadiumMapService &stadiumMaps;
        GameOperations &games;
        OfflineSyncCoordinatorService &syncCoordinator;
        OfflineDataService &offlineData;
    };

    // Copies the struct, which copies the references and not the services, so the caller's struct
    // may be a temporary.
    explicit SignInGateway(Dependencies deps) : _deps(deps) {}

    QCoro::Task<std::optional<Organization>> getOrganizationLocalFirst(QString organizationId,
                                                                       QString organizationUuid) override;
    QCoro::Task<Organization> getOrganizationByUuid(QString uuid) override;
    QCoro::Task<Organization> getOrganization(QString reference) override;
    QCoro::Task<std::optional<Json>> getMemberById(QString memberId) override;
    QCoro::Task<void> upsertDeviceTokenTracking(QString deviceId, QString memberNumber) override;
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(QString reference) override;
    QCoro::Task<std::optional<Game>> getLocalGame(QString gameId) override;
    QCoro::Task<Game> getRemoteGame(QString gameId) override;
    bool remoteReadsAllowed() const override;
    void startOrganizationMirror(QString organizationUuid, QString userId) override;
    QCoro::Task<std::vector<Unit>> getUnitsLocalFirst(QString organizationId) override;
    QCoro::Task<std::vector<Member>> getMembersLocalFirst(QString organizationId) override;
    std::optional<QString> offlineFilePath(QString organizationId, QString relativePath) override;

private:
    // Its reference members cannot be rebound, so a gateway cannot be assigned to; changed
    // services need a new one.
    Dependencies _deps;
};

} // namespace quorvel
