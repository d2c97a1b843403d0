#include "startup/stadium_wiring.h"

#include "config/backend_build_config.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/home/stadium_dashboard_panel.h"
#include "screens/standins/standin_screens.h"
#include "services/supabase/organization_member_operations.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "utils/clock.h"
#include "widgets/kit_environment.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

namespace quorvel {

namespace {

class GatewayStadiumDashboardSource final : public StadiumDashboardSource {
public:
    GatewayStadiumDashboardSource(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend), _scope(backend.core().gateway().scopeForCurrentSession()) {}

    QCoro::Task<std::optional<Organization>> organization(QString organizationUuid) override {
        auto reading = _backend.operations().organizations.getOrganization(organizationUuid);
        co_return std::optional<Organization>(co_await reading);
    }

    QCoro::Task<void> saveDashboardCode(QString organizationUuid, QString code) override {
        outbox_org::OrganizationChanges changes;
        changes.dashboardCode = code;
        // The PIN goes to the organisation of the session the panel was opened in.
        auto writing = _backend.operations().organizations.updateOrganization(organizationUuid, changes, _scope);
        co_await writing;
    }

    QString webBase() const override { return QStringLiteral(QUORVEL_BUILD_WEB_BASE_URL); }
    Timestamp now() const override { return _services.clock().now(); }
    bool openExternally(const QString &link) override { return QDesktopServices::openUrl(QUrl(link)); }

private:
    AppServices &_services;
    BackendServices &_backend;
    SessionScopePtr _scope;
};

} // namespace

QWidget *makeStadiumDashboardPanel(AppServices &services, BackendServices &backend) {
    const QString organizationId =
        signin::trimmedOrEmpty(signin::readString(services.preferences(), QStringLiteral("organization_uuid")));
    if (organizationId.isEmpty()) {
        return nullptr;
    }
    return new home::StadiumDashboardPanel(std::make_shared<GatewayStadiumDashboardSource>(services, backend),
                                           organizationId);
}

QWidget *makeStadiumStandin(AppServices &services, BackendServices &backend, const QString &destination) {
    QList<QWidget *> entries;
    if (QWidget *panel = makeStadiumDashboardPanel(services, backend)) {
        auto *tab = new QLabel(widgets::kitText("stadiumDashTab"));
        tab->setObjectName(QStringLiteral("stadiumDashTabTitle"));
        tab->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 18px; font-weight: bold;"));
        entries << tab << panel;
    }
    return makeStandinScreen(destination, {}, true, {}, {}, entries);
}

} // namespace quorvel
