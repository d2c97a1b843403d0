#pragma once

#include "models/member.h"
#include "models/organization.h"
#include "services/local_db/local_db_store.h"

namespace quorvel {

// The organisation row and its members, and what the device holds of an organisation.
class OrganizationStore final : public LocalDbStore {
public:
    explicit OrganizationStore(LocalDatabaseService &service) : LocalDbStore(service) {}

    QCoro::Task<std::vector<Member>> getMembersByOrganization(QString organizationId, DbContext context = {});
    QCoro::Task<std::optional<Member>> getMemberById(QString memberId, DbContext context = {});
    QCoro::Task<std::optional<Organization>> getOrganizationByUuid(QString uuid, DbContext context = {});
    QCoro::Task<std::optional<Organization>> getOrganizationByTextId(QString organizationId, DbContext context = {});
    // Members with queued operations keep their local rows.
    QCoro::Task<void> replaceMembersForOrganization(QString organizationId, std::vector<Member> members,
                                                    DbContext context = {});
    QCoro::Task<void> upsertOrganization(Organization organization, DbContext context = {});

    // What the device holds of an organisation (keys in the order of the offline settings):
    // "settings", "organizations", "members", "units", "games", "game_units", "logs", "todos",
    // "chat". The second key (the organisation's UUID) counts when not empty.
    QCoro::Task<Json> getOfflineCountsForOrganization(QString organizationId, QString secondKey,
                                                      DbContext context = {});
};

} // namespace quorvel
