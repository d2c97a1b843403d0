/*
 * Declares the home screen's data source that runs on the application's services, and the bundle
 * of services it is built from. The bundle is moved in once and kept; its pointers are borrowed,
 * so those services must outlive the object. Reads return coroutine tasks, and live feeds return
 * subscriptions that the caller owns. Apart from the bundle, the object keeps a live-activity
 * bridge made on demand and the handle of its permission listener.
 */
#pragma once

#include "services/home/home_data_source.h"
#include "services/local_db/change_key_broadcaster.h"
#include "services/repositories/offline_write_context.h"

#include <functional>
#include <memory>

namespace quorvel {

// Pointers and function return types need no definitions, so including this header does not pull
// in the services. The source file includes the full types, which is why the constructor and
// destructor are defined there.
class ConnectivityService;
class SupabaseCacheService;
class DeviceService;
class EffectivePermissionService;
class GameGuestPermissionService;
class GameInviteCodeService;
class GameLogOperations;
class MatchLiveActivityService;
class LegalConsentOperations;
class GameOperations;
class LocalDatabaseService;
class LocalFirstReadService;
class OfflineMediaPrefetchService;
class OfflineQueueService;
class OrganizationBrandingCache;
class PreferencesStore;
class SupabaseRolePermissionService;

// The home screen's reads and writes over the composition root's services.
class GatewayHomeDataSource final : public HomeDataSource {
    Q_OBJECT

public:
    // localDb, reads, games, roles, outbox and preferences are used without a null test and must
    // be set before a method that needs them is called. The other pointers and the function
    // members may stay empty, with a fallback where they are used.
    struct Dependencies {
        LocalDatabaseService *localDb = nullptr;
        LocalFirstReadService *reads = nullptr;
        GameOperations *games = nullptr;
        SupabaseRolePermissionService *roles = nullptr;
        OfflineQueueService *outbox = nullptr;
        // none: reported as offline, and connectivity does not count as reliable
        ConnectivityService *connectivity = nullptr;
        PreferencesStore *preferences = nullptr;
        OrganizationBrandingCache *branding = nullptr; // none: no logos
        OfflineWriteContext writes;                    // the dismissals' repository
        // Gives a new service per purge, owned by that purge; none: cached media stay as they are.
        std::function<std::unique_ptr<OfflineMediaPrefetchService>()> mediaPrefetch;
        // none: no session user is reported, so the home screen's consent gate stays off
        std::function<std::optional<QString>()> sessionUserId;
        // none: empty permission lists, and permissionsChanged is not emitted
        EffectivePermissionService *permissions = nullptr;
        // none: no guest answer for a game
        GameGuestPermissionService *guestPermissions = nullptr;
        // none: both consent reads throw
        LegalConsentOperations *legalConsents = nullptr;
        // none: no device session is recorded
        DeviceService *devices = nullptr;
        // none: both counts throw, which the home screen's setup suggestion takes as a reason to
        // try again later
        SupabaseCacheService *cachedLists = nullptr;
        MirrorProgressBoard *mirrorProgress = nullptr;
        GameInviteCodeService *inviteCodes = nullptr; // none: a private account's games stay as stored
        GameLogOperations *gameLogs = nullptr;        // none: live games are handed over without texts
        // The home's own live-activity bridge, made on first use; none: not supported.
        std::function<std::unique_ptr<MatchLiveActivityService>()> liveActivities;
    };

    explicit GatewayHomeDataSource(Dependencies deps);
    ~GatewayHomeDataSource() override;

    bool isOnline() const override;
    bool appOfflineMode() const override;
    AppLifecycleState lifecycleState() const override;
    std::optional<QString> sessionUserId() const override;
    MirrorDownloadState mirrorDownload() const override;

    QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString organizationId,
                                                                    std::optional<QString> organizationUuid,
                                                                    std::function<void(Organization)> onFresh) override;
    QCoro::Task<std::vector<Game>> organizationGamesLocalFirst(QString organizationUuid,
                                                               GamesListener onFresh) override;
    QCoro::Task<std::vector<Game>> allLocalGames() override;
    std::unique_ptr<Subscription> watchOrganizationGames(QString organizationUuid, GamesListener onGames,
                                                         ErrorListener onError) override;
    std::unique_ptr<Subscription> watchAllGames(GamesListener onGames, ErrorListener onError) override;
    QCoro::Task<std::vector<Game>> fetchOrganizationGames(QString organizationUuid) override;
    QCoro::Task<std::vector<Game>> fetchJoinedGames(QString memberId) override;
    std::unique_ptr<Subscription> streamOrganizationGames(QString organizationUuid, GamesListener onGames,
                                                          ErrorListener onError) override;
    QCoro::Task<void> replaceGamesForOrganization(QString organizationUuid, std::vector<Game> games) override;
    QCoro::Task<void> upsertGames(std::vector<Game> games) override;
    QCoro::Task<std::vector<Json>> pendingOperations() override;
    QCoro::Task<MemberRoleGameScope> fetchMemberGameScope(QString memberId) override;
    std::optional<MemberRoleGameScope> cachedMemberGameScope(QString viewerId, QString memberId,
                                                             QString organizationUuid) override;
    void saveMemberGameScope(QString viewerId, QString organizationUuid, MemberRoleGameScope scope) override;
    QCoro::Task<QSet<QString>> pendingGameCreationIds(QString organizationUuid, QString viewerId) override;
    QCoro::Task<void> purgeRevokedGames(QSet<QString> gameIds, QString organizationUuid, QString viewerId) override;
    QCoro::Task<void> purgeRevokedGameMedia(QString viewerId, QSet<QString> revokedGameIds) override;
    QCoro::Task<std::vector<GameTodo>> gameTodosLocalFirst(QString gameId) override;
    QCoro::Task<QStringList> dismissedGameIds(QString organizationUuid, QString userIdentifier) override;
    QCoro::Task<void> syncOrganizationLogo(Organization organization) override;
    bool hasReliableConnectivity() const override;
    QCoro::Task<QStringList> cachedPermissions(QString memberId, std::optional<QString> organizationUuid) override;
    QCoro::Task<QStringList> fetchPermissions(QString memberId) override;
    QCoro::Task<QStringList> reloadPermissions(QString memberId) override;
    QCoro::Task<std::optional<QMap<QString, bool>>> guestPermissions(QString memberId, QString gameId) override;
    QCoro::Task<std::optional<Game>> gameLocalFirst(QString gameId) override;
    QCoro::Task<LegalConsentTimes> organizationLegalConsents(QString organizationReference, QString language) override;
    QCoro::Task<LegalConsentTimes> memberLegalConsents(QString memberId, QString language) override;
    QCoro::Task<void> registerDeviceSession(QString memberId, QString organizationUuid) override;
    QCoro::Task<std::vector<Member>> membersLocalFirst(QString organizationUuid) override;
    QCoro::Task<std::optional<Member>> localMember(QString memberId) override;
    QCoro::Task<int> unitCount(QString organization) override;
    QCoro::Task<int> competitionCount(QString organization) override;
    QCoro::Task<std::vector<GameSeason>> gameSeasonsLocalFirst(QString organizationUuid) override;
    QCoro::Task<std::vector<GameLog>> fetchGameLogs(QString gameId) override;
    QCoro::Task<QVariantMap> syncLiveActivities(QMap<QString, QString> latestTextsByGameId) override;

private:
    // Filled by the constructor; no method replaces a service afterwards.
    Dependencies _deps;
    // Empty until syncLiveActivities() obtains a bridge from the factory, then reused until this
    // object is destroyed.
    std::unique_ptr<MatchLiveActivityService> _liveActivities;
    // Declared last, so it is destroyed first, while the other members still exist. The listener
    // behind it captures this, so the handle must stay with this object and not outlive it.
    ChangeKeyBroadcaster::Subscription _permissionsListening;
};

} // namespace quorvel
