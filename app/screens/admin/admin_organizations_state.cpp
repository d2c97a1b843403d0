#include "screens/admin/admin_organizations_state.h"

#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/ui/admin_kit.h"
#include "utils/errors.h"

#include <optional>

namespace quorvel::admin {

AdminOrganizationsState::AdminOrganizationsState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent)
    : QObject(parent), _env(std::move(env)) {}

QCoro::Task<void> AdminOrganizationsState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env->adminOps().getAllOrganizationsExcludingSystem());
    const std::vector<Organization> organizations = co_await reading;
    _organizations = adminFilteredOrganizations(organizations, QString());
    _cards.clear();
    _cards.reserve(_organizations.size());
    for (const Organization &organization : _organizations) {
        _cards.push_back(adminOrganizationCard(organization));
    }
}

AdminOrganizationOverviewState::AdminOrganizationOverviewState(std::shared_ptr<AdminConsoleEnvironment> env,
                                                               Organization organization, QObject *parent)
    : QObject(parent), _env(std::move(env)), _organization(std::move(organization)) {}

QCoro::Task<void> AdminOrganizationOverviewState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    AdminRecords *records = _env->records();
    if (!records) {
        throw AppException(AdminText::t("adminKitUnavailable"), QStringLiteral("admin_records_unavailable"));
    }
    auto reading = guarded(alive, records->organizationLocalFirst(_organization.organizationId, _organization.id));
    const std::optional<Organization> found = co_await reading;
    if (!found) {
        throw AppException(AdminText::t("adminOrgsNotFound"), QStringLiteral("organization_not_found"));
    }
    auto counting = guarded(alive, records->figures().organizationStats(found->id));
    OrganizationAdminStats stats = co_await counting;
    auto consenting = guarded(alive, records->figures().organizationConsents(found->id));
    OrganizationConsentInfo consents = co_await consenting;
    _organization = *found;
    _stats = stats;
    _consents = std::move(consents);
}

} // namespace quorvel::admin
