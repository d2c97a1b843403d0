/*
 * Holds the data behind the club list, the page of one club and the club editor. The two load
 * methods gather their results in locals and fill the members after the last await, so a failed
 * read leaves what was shown. They let exceptions pass to the caller, whereas save turns a failure
 * into the failed signal. A token of _lifetime guards each await.
 */
#include "screens/admin/admin_organizations_state.h"

#include "screens/admin/admin_formats.h"
#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/admin_records.h"
#include "screens/admin/ui/admin_kit.h"
#include "utils/errors.h"

#include <exception>
#include <optional>
#include <utility>

namespace quorvel::admin {

AdminOrganizationsState::AdminOrganizationsState(std::shared_ptr<AdminConsoleEnvironment> env, QObject *parent)
    : QObject(parent), _env(std::move(env)) {}

QCoro::Task<void> AdminOrganizationsState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env->adminOps().getAllOrganizationsExcludingSystem());
    const std::vector<Organization> organizations = co_await reading;
    // The empty query lets every club pass, so this call serves for the name order. The cards are
    // built from the sorted list, which keeps card i and club i the same club.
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
        // Thrown rather than returned quietly, so that the caller's failure handling has a message
        // to show.
        throw AppException(AdminText::t("adminKitUnavailable"), QStringLiteral("admin_records_unavailable"));
    }
    auto reading = guarded(alive, records->organizationLocalFirst(_organization.organizationId, _organization.id));
    const std::optional<Organization> found = co_await reading;
    if (!found) {
        throw AppException(AdminText::t("adminOrgsNotFound"), QStringLiteral("organization_not_found"));
    }
    // The figures and consents are asked for with the id of the club just read, not with the one
    // handed in.
    auto counting = guarded(alive, records->figures().organizationStats(found->id));
    OrganizationAdminStats stats = co_await counting;
    auto consenting = guarded(alive, records->figures().organizationConsents(found->id));
    OrganizationConsentInfo consents = co_await consenting;
    // From here on nothing is awaited, so club, figures and consents change together.
    _organization = *found;
    _stats = stats;
    _consents = std::move(consents);
}

AdminOrganizationEditState::AdminOrganizationEditState(std::shared_ptr<AdminConsoleEnvironment> env,
                                                       Organization organization, QObject *parent)
    : QObject(parent), _env(std::move(env)), _organization(std::move(organization)) {}

QCoro::Task<void> AdminOrganizationEditState::save(outbox_org::OrganizationChanges changes) {
    if (!changes.name || changes.name->trimmed().isEmpty()) {
        emit failed(AdminText::t("adminOrgsNameRequired"));
        co_return;
    }
    AdminRecords *records = _env->records();
    // A second call during a running save ends here without a signal.
    if (!records || _saving) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _saving = true;
    emit savingChanged(true);
    try {
        auto saving = guarded(alive, records->updateOrganization(_organization.organizationId, changes));
        const AdminWriteOutcome outcome = co_await saving;
        Organization written = _organization;
        if (!outcome.queued) {
            written.name = changes.name.value_or(written.name);
            written.abbreviation = changes.abbreviation.value_or(written.abbreviation);
            // The other fields keep their old value when the change is absent; the e-mail is taken
            // over as it is, so an absent one clears it.
            written.email = changes.email;
            written.responsiblePerson = changes.responsiblePerson.value_or(written.responsiblePerson);
        }
        // Reset before saved goes out, as the editor closes its page in answer. For that reason no
        // savingChanged(false) is sent on success.
        _saving = false;
        emit saved(written, outcome.queued);
    } catch (const CancelledException &) {
        // Leaves without touching a member or sending a signal, since the state may be gone by
        // now.
        throw;
    } catch (...) {
        _saving = false;
        emit savingChanged(false);
        emit failed(AdminText::t("adminKitError").arg(adminShortError(std::current_exception())));
    }
}

} // namespace quorvel::admin
