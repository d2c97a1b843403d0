/*
 * Builds the backend operation groups over one gateway and ties them together where one needs
 * another. The constructor hands a group either references to groups that already exist or
 * callbacks that reach another group when they are called. Construction follows the order in which
 * the members are declared, so a callback into a later group must not run before the constructor
 * has finished. CachedCatalogueCollaborators passes the catalogue's look-ups on to the
 * organisation group and its list changes on to the cached lists.
 */
#include "startup/operation_groups.h"

#include "services/supabase/supabase_service.h"

namespace quorvel {

namespace {

// Turns a reference into the organisation's id for the two-leg ties. An organisation that comes
// back with an empty id counts as not found and gives nullopt, while an error thrown by the
// look-up passes on to the awaiting caller.
QCoro::Task<std::optional<QString>> memberOrganizationUuidOf(SupabaseOrganizationMemberService *organizations,
                                                             QString reference) {
    auto reading = organizations->getOrganization(reference);
    const Organization organization = co_await reading;
    co_return organization.id.isEmpty() ? std::nullopt : std::optional<QString>(organization.id);
}

} // namespace

// ---- CachedCatalogueCollaborators ----

QCoro::Task<Organization> CachedCatalogueCollaborators::getOrganization(QString organizationKey) {
    // An error from the look-up reaches the catalogue through the await; nothing is caught or
    // replaced by an empty organisation here.
    auto reading = _organizations.getOrganization(organizationKey);
    co_return co_await reading;
}

QCoro::Task<Organization> CachedCatalogueCollaborators::getOrganizationByUuid(QString organizationUuid) {
    auto reading = _organizations.getOrganizationByUuid(organizationUuid);
    co_return co_await reading;
}

QCoro::Task<void> CachedCatalogueCollaborators::upsertCompetitionInCache(QString organizationId,
                                                                         Competition competition) {
    // The task ends after the patch has ended, so an awaiting caller goes on with the patch done
    // or receives its error. Removing and renaming below work the same way.
    auto patching = _lists.upsertCompetitionInCache(organizationId, competition);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::removeCompetitionFromCache(QString organizationId,
                                                                           QString competitionId) {
    auto patching = _lists.removeCompetitionFromCache(organizationId, competitionId);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::updateCompetitionNameInCache(QString organizationId,
                                                                             QString competitionId, QString name) {
    auto patching = _lists.updateCompetitionNameInCache(organizationId, competitionId, name);
    co_await patching;
}

QCoro::Task<void> CachedCatalogueCollaborators::setCachedList(QString key, Json list) {
    // setData is called before the task is handed back, because a QCoro task starts running at
    // once; co_return just fits the plain call into the interface.
    _cache.setData(key, list);
    co_return;
}

QCoro::Task<std::optional<Json>> CachedCatalogueCollaborators::getCachedList(QString key) {
    // Whatever getData returns for the key is passed on as it is; there is no reload from the
    // backend on this path.
    co_return _cache.getData(key);
}

// ---- OperationGroups ----

OperationGroups::OperationGroups(SupabaseService &gateway, PreferencesStore &preferences, const AccountSession &session,
                                 CacheService &cache, Clock &clock, PermissionService *permissions)
    // Over the gateway, so that a group's storage and function calls under a session scope carry it.
    : objectStorage(gateway), serverFunctions(gateway), pushNotifications(gateway), auth(gateway, {}, &clock),
      organizations(preferences, session, clock,
                    [&] {
                        // This lambda runs during construction. The callbacks it stores capture
                        // this and use auth and pushNotifications, which are declared before
                        // organizations and so already exist by now.
                        SupabaseOrganizationMemberService::Dependencies deps;
                        deps.gateway = &gateway;
                        deps.invokeFunction = [this](QString name, Json body, SessionScopePtr scope) {
                            return auth.invokeEdgeFunction(name, body, scope);
                        };
                        deps.notifyMemberEvent = [this](QString eventType, QString memberName, QString organizationId,
                                                        QString organizationName,
                                                        std::optional<QString> triggeredByMemberId) {
                            // An empty organisation name is passed on as absent: "" becomes
                            // nullopt, while "Club" is kept.
                            return pushNotifications.notifyMemberEvent(
                                eventType, memberName, organizationId,
                                organizationName.isEmpty() ? std::nullopt : std::optional<QString>(organizationName),
                                triggeredByMemberId);
                        };
                        return deps;
                    }()),
      cachedLists(cache, SupabaseCacheService::Sources{
                             [this](QString organizationId) { return catalogue.getCompetitions(organizationId); },
                             [this](QString organizationId) { return catalogue.getUnits(organizationId); },
                             [this](QString organizationId) { return roles.getRoles(organizationId); }}),
      roles([&] {
          // cachedLists is declared earlier, so its address points to a finished object. In the
          // other direction its callbacks reach roles and catalogue, which do not exist yet when
          // it is built. permissions may be null and is passed on unchecked.
          SupabaseRolePermissionService::Dependencies deps;
          deps.gateway = &gateway;
          deps.cache = &cachedLists;
          deps.permissions = permissions;
          deps.clock = &clock;
          return deps;
      }()),
      catalogueCollaborators(organizations, cachedLists, cache), catalogue(gateway, catalogueCollaborators, &clock),
      games(
          gateway, [this](QString key) { return organizations.getOrganization(key); }, &clock),
      gameLogs(gateway, games, &pushNotifications, &clock), gameLogAudio(gateway, nullptr, &clock),
      gamePhases(gateway, games, gameLogs, &clock), gamedayMutations(gateway), gameTasks(gateway, preferences),
      twoLegTies(gateway, [this](QString reference) { return memberOrganizationUuidOf(&organizations, reference); }),
      gameChat(gateway, GameChatOperations::Dependencies{&clock, &pushNotifications, nullptr}),
      legalDocuments(gateway, &objectStorage, &clock),
      legalConsents(
          gateway,
          [this](QString languageCode) { return legalDocuments.getCurrentLegalDocumentVersions(languageCode); },
          &clock),
      organizationLogos(gateway, objectStorage, &clock), stadiumPositions(gateway, &objectStorage, &clock),
      stadiumMaps(gateway, &objectStorage, &clock), system(gateway, &serverFunctions, &clock) {}

} // namespace quorvel
