/*
 * Declares the backend operation groups the application shares and the adapter through which the
 * catalogue reaches organisations and cached lists. The groups refer to one another by reference,
 * pointer and callback, so they live together in one struct that cannot be copied. The gateway,
 * preferences, session, cache and clock come from outside and have to outlive it.
 */
#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/auth_facade.h"
#include "services/offline_data/cache_service.h"
#include "services/supabase/cached_catalogue_lists.h"
#include "services/supabase/catalogue_operations.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_audio_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/game_phase_operations.h"
#include "services/supabase/game_task_operations.h"
#include "services/supabase/gameday_mutation_operations.h"
#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/organization_logo_operations.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/role_permission_operations.h"
#include "services/supabase/stadium_map_operations.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/storage_adapters.h"
#include "services/supabase/system_operations.h"
#include "services/supabase/two_leg_tie_operations.h"
#include "services/sync/notification_push_service.h"
#include "utils/clock.h"

namespace quorvel {

class AccountSession;

class PermissionService;
class SupabaseService;

// The catalogue's writes patch the cached lists; its organisation look-ups go to the
// organisation group.
class CachedCatalogueCollaborators final : public CatalogueCollaborators {
public:
    // Holds references and owns nothing. Within OperationGroups both services are declared before
    // this object, so they are built earlier and destroyed later; the cache comes from outside.
    CachedCatalogueCollaborators(SupabaseOrganizationMemberService &organizations, SupabaseCacheService &lists,
                                 CacheService &cache)
        : _organizations(organizations), _lists(lists), _cache(cache) {}

    QCoro::Task<Organization> getOrganization(QString organizationKey) override;
    QCoro::Task<Organization> getOrganizationByUuid(QString organizationUuid) override;
    QCoro::Task<void> upsertCompetitionInCache(QString organizationId, Competition competition) override;
    QCoro::Task<void> removeCompetitionFromCache(QString organizationId, QString competitionId) override;
    QCoro::Task<void> updateCompetitionNameInCache(QString organizationId, QString competitionId,
                                                   QString name) override;
    // This pair works by key directly on the general cache, whereas the three methods above go
    // through the cached lists service.
    QCoro::Task<void> setCachedList(QString key, Json list) override;
    QCoro::Task<std::optional<Json>> getCachedList(QString key) override;

private:
    SupabaseOrganizationMemberService &_organizations;
    SupabaseCacheService &_lists;
    CacheService &_cache;
};

// Every backend operation group over one gateway, built in the order they depend on each other.
struct OperationGroups {
    // permissions can be left out; the role group then receives a null pointer.
    OperationGroups(SupabaseService &gateway, PreferencesStore &preferences, const AccountSession &session,
                    CacheService &cache, Clock &clock, PermissionService *permissions = nullptr);
    // A copy would carry callbacks that still capture the first object and references to its
    // members. With the copy operations deleted the compiler generates no move operations either,
    // so the struct stays where it was built.
    OperationGroups(const OperationGroups &) = delete;
    OperationGroups &operator=(const OperationGroups &) = delete;

    // Members are built from top to bottom and destroyed in reverse, whatever the order in the
    // initializer list. A new group has to stand below the groups it takes by reference:
    // gamePhases takes games and gameLogs, so it follows both.
    SupabaseObjectStorage objectStorage;
    SupabaseServerFunctions serverFunctions;
    // The pushes that follow a new protocol entry or chat message (and the outbox worker's).
    NotificationPushService pushNotifications;
    // Stands before organizations, whose function calls go through it.
    SupabaseAuthFacadeService auth;
    SupabaseOrganizationMemberService organizations;
    // Part of a circle: its callbacks load from catalogue and roles, and both of these need it
    // when they are built. It must therefore not load a list until the whole struct exists.
    SupabaseCacheService cachedLists;
    SupabaseRolePermissionService roles;
    CachedCatalogueCollaborators catalogueCollaborators;
    SupabaseCatalogService catalogue;
    GameOperations games;
    GameLogOperations gameLogs;
    GameLogAudioOperations gameLogAudio;
    GamePhaseOperations gamePhases;
    GamedayMutationOperations gamedayMutations;
    GameTaskOperations gameTasks;
    TwoLegTieOperations twoLegTies;
    GameChatOperations gameChat;
    SupabaseOrganizationContentService legalDocuments;
    // Asks legalDocuments for the current document versions through a callback, so the two share
    // no state here.
    LegalConsentOperations legalConsents;
    OrganizationLogoOperations organizationLogos;
    SupabaseStadiumPositionService stadiumPositions;
    SupabaseStadiumMapService stadiumMaps;
    SupabaseSystemService system;
};

} // namespace quorvel
