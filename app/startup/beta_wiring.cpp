/*
 * Connects the beta screens to the running application through one environment object, which
 * answers them from the app services and the backend part. The launcher and the settings route
 * each build a fresh environment and pass their drawer context into it. Environment and route
 * handler reach the backend part by reference, so it must outlive the screens and the navigator's
 * use of the route.
 */
#include "startup/beta_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "screens/beta/beta_code_admin_screen.h"
#include "screens/beta/beta_features_screen.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/settings/beta_settings_screen.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/beta/beta_service.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/menu_page_environment.h"
#include "utils/clock.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"
#include "widgets/keyboard_access.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

class AppBetaScreenEnvironment final
    : public MenuPageEnvironment<beta::BetaScreenEnvironment, home::AppMenuDestination::betaFeatures> {
public:
    using MenuPageEnvironment::MenuPageEnvironment;

    BetaService &service() override { return _backend.beta(); }
    bool allowsBulkTransfers() const override { return _backend.core().connectivity().allowsBulkTransfers(); }
    // Turns the organization id of a route into a UUID from three inputs: the id and UUID stored
    // for the signed-in member, and a lookup for reading the organization itself. The member is
    // read before the first wait.
    QCoro::Task<std::optional<QString>> resolveOrganizationUuid(QString route) override {
        const SignedInMember signedIn = _services.session().member();
        // The lookup captures this pointer instead of the environment, so running it reads nothing
        // of the environment object.
        BackendServices *backend = &_backend;
        auto lookup = [backend](QString id) -> QCoro::Task<std::optional<QString>> {
            auto reading = backend->localFirstReads().getOrganizationLocalFirst(id, true);
            const std::optional<Organization> organization = co_await reading;
            // An organization that is not found becomes an empty optional, not an empty string.
            co_return organization ? std::optional<QString>(organization->id) : std::nullopt;
        };
        auto resolving = resolveOrganizationUuidForRoute(signedIn.storedOrganizationId(),
                                                         signedIn.storedOrganizationUuid(), lookup, route);
        co_return co_await resolving;
    }
    Clock &clock() override { return _services.clock(); }
    void openAppBackground(QWidget *from) override { nav::open(from, AppBackgroundRoute{}); }
};

} // namespace

std::shared_ptr<beta::BetaScreenEnvironment>
makeBetaScreenEnvironment(AppServices &services, BackendServices &backend,
                          std::optional<home::AppMenuDrawerContext> drawer) {
    return std::make_shared<AppBetaScreenEnvironment>(services, backend, std::move(drawer));
}

QWidget *makeBetaFeaturesScreen(AppServices &services, BackendServices &backend,
                                std::optional<home::AppMenuDrawerContext> drawer, QString organizationId,
                                std::optional<QString> memberId) {
    // The screen comes back without a parent, so the caller has to place it or delete it.
    return new beta::BetaFeaturesScreen(makeBetaScreenEnvironment(services, backend, std::move(drawer)),
                                        std::move(organizationId), std::move(memberId));
}

void registerBetaRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    // The handler runs for each opening of the route, long after this function has returned, which
    // is why it captures references to the long-lived services and no locals.
    navigator.addRoute<BetaSettingsRoute>([&services, &backend](const BetaSettingsRoute &route) {
        // A route without a member reaches the screen as an empty string, whereas the features
        // launcher passes its optional on unchanged.
        return new beta::BetaSettingsScreen(makeBetaScreenEnvironment(services, backend, route.drawer),
                                            route.organizationId, route.memberId.value_or(QString()));
    });
}

} // namespace quorvel
