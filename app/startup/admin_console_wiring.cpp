#include "startup/admin_console_wiring.h"

#include "screens/admin/admin_console.h"
#include "screens/admin/admin_system_backend.h"
#include "screens/beta/beta_code_admin_screen.h"
#include "services/accounts/accounts_services.h"
#include "services/display_settings_service.h"
#include "services/supabase_environment_service.h"
#include "startup/admin_system_wiring.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/sign_in_wiring.h"

namespace quorvel {

namespace {

class AppAdminConsoleEnvironment final : public admin::AdminConsoleEnvironment {
public:
    AppAdminConsoleEnvironment(AppServices &services, BackendServices &backend, SignInWiring &signIn)
        : _services(services), _backend(backend), _signIn(signIn), _rows(backend.gateway()), _ops(_rows) {}

    PreferencesStore &preferences() override { return _services.preferences(); }
    Clock &clock() override { return _services.clock(); }
    QCoro::Task<void> ensureStartupSessionRestored() override {
        auto restoring = _services.accounts().auth().ensureStartupSessionRestored();
        co_await restoring;
    }
    std::optional<QString> currentUserId() const override { return _signIn.context().currentUserId(); }
    std::optional<QString> currentUserEmail() const override { return _services.accounts().auth().currentUserEmail(); }
    QCoro::Task<std::optional<Member>> memberByAuthId(QString userId) override {
        auto loading = _services.accounts().auth().getMemberByAuthId(std::move(userId));
        co_return co_await loading;
    }
    QCoro::Task<Organization> organization(QString organizationId) override {
        auto loading = _signIn.getOrganizationByUuid(std::move(organizationId));
        co_return co_await loading;
    }
    QCoro::Task<void> signOut() override {
        auto leaving = _services.accounts().auth().logout();
        co_await leaving;
    }
    QCoro::Task<void> verifyCurrentPassword(QString currentPassword) override {
        auto verifying = _services.accounts().ownAccount().verifyOwnPassword(std::move(currentPassword));
        co_await verifying;
    }
    QCoro::Task<void> setNewPassword(QString newPassword) override {
        auto changing = _services.accounts().ownAccount().completeOwnPasswordChange(std::move(newPassword));
        co_await changing;
    }
    std::shared_ptr<admin::AdminSystemBackend> systemBackend() override {
        if (!_system) {
            _system = makeAdminSystemBackend(_services, _backend);
        }
        return _system;
    }
    QCoro::Task<void> logPageView(QString pageName) override {
        const std::optional<QString> member = signin::readString(_services.preferences(), QStringLiteral("member_id"));
        auto logging = _services.accounts().audit().logPageView(std::move(pageName), member);
        co_await logging;
    }
    QCoro::Task<void> resolveEnvironment() override {
        SupabaseEnvironmentService environment(_services.preferences());
        auto resolving = environment.resolveConfig();
        co_await resolving;
    }
    QString appVersion() const override { return AppReleaseVersion::version; }
    SupabaseAdminOpsService &adminOps() override { return _ops; }

    QWidget *startScreen() override { return _signIn.startScreen(true); }
    QWidget *membersHome(QString organizationId, QString memberId) override {
        SignInTarget target;
        target.organizationId = std::move(organizationId);
        target.memberId = std::move(memberId);
        return _signIn.homeScreen(std::move(target));
    }
    QWidget *signInScreen() override { return _signIn.clubLoginScreen(std::nullopt); }
    QWidget *switchAccountScreen() override { return _signIn.switchAccountScreen(); }
    QWidget *betaCodesScreen() override {
        return new beta::BetaCodeAdminScreen(makeBetaScreenEnvironment(_services, _backend, std::nullopt));
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    SignInWiring &_signIn;
    SupabaseAdminRowSource _rows;
    SupabaseAdminOpsService _ops;
    std::shared_ptr<admin::AdminSystemBackend> _system;
};

} // namespace

QWidget *makeAdminHome(AppServices &services, BackendServices &backend, SignInWiring &signIn) {
    return new admin::AdminHome(std::make_shared<AppAdminConsoleEnvironment>(services, backend, signIn));
}

} // namespace quorvel
