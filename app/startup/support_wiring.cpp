/*
 * Builds the contact and support page and supplies what it asks for. The environment answers short
 * questions straight from the session, the preferences and the clock, and returns tasks for member
 * lookups and for sending the request. It keeps no results of its own, so a repeated question is
 * asked again of the service behind it. The factory creates a separate environment for each page.
 */
#include "startup/support_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/help/contact_support_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/settings/display_settings_service.h"
#include "services/supabase/system_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/menu_page_environment.h"
#include "startup/operation_groups.h"

namespace quorvel {

namespace {

class AppContactSupportEnvironment final
    : public MenuPageEnvironment<ContactSupportEnvironment, home::AppMenuDestination::support> {
public:
    using MenuPageEnvironment::MenuPageEnvironment;

    SignedInMember signedIn() override { return _services.session().member(); }
    std::optional<QString> storedOrganizationName() override {
        return preference::readString(_services.preferences(), QStringLiteral("organization_name"));
    }
    std::optional<QString> currentAuthUserEmail() override { return _backend.gateway().currentAuthUserEmail(); }
    // Yields a typed Member from the local database, whereas remoteMember yields raw Json from the
    // backend operations; which one to ask, and in what order, is left to the caller.
    QCoro::Task<std::optional<Member>> localMember(QString memberId) override {
        return _backend.localDatabase().organizations().getMemberById(memberId);
    }
    QCoro::Task<std::optional<Json>> remoteMember(QString memberId) override {
        return _backend.operations().system.getMemberById(memberId);
    }
    bool hasStableConnection() override { return backendReachable(_services, _backend); }
    QCoro::Task<int> sendSupportRequest(Json body) override {
        SupabaseAuthFacadeService *auth = &_backend.operations().auth;
        // The task is kept in a local so that it lives in this coroutine's frame until the await
        // ends. body is moved from here and must not be read afterwards.
        auto sending = auth->invokeEdgeFunction(QStringLiteral("send-contact-support-request"), std::move(body));
        const EdgeFunctionResponse response = co_await sending;
        // Only the status number is passed on and the rest of the response is dropped, so the
        // caller has to judge the outcome by that number.
        co_return response.status;
    }
    QString appVersion() override { return AppReleaseVersion::fullVersion; }
    Clock &clock() override { return _services.clock(); }
};

} // namespace

QWidget *makeContactSupportScreen(AppServices &services, BackendServices &backend,
                                  std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                  std::optional<QString> memberId) {
    auto env = std::make_shared<AppContactSupportEnvironment>(services, backend, std::move(drawer));
    return new ContactSupportScreen(env, std::move(organizationId), std::move(memberId));
}

} // namespace quorvel
