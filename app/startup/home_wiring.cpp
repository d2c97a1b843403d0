#include "startup/home_wiring.h"

#include "screens/home/home_screen.h"
#include "services/home/gateway_home_data_source.h"
#include "startup/app_services.h"

namespace quorvel {

namespace {

class SignInHomeNavigation final : public HomeNavigation {
public:
    SignInHomeNavigation(SignInScreens &screens, SignInTarget target, std::function<void(QWidget *)> openOwnAccount)
        : _screens(screens), _target(std::move(target)), _openOwnAccount(std::move(openOwnAccount)) {}

    void openGameDay(QWidget *from, const Game &game) override {
        signin::push(from, _screens.gameDayScreen(game, _target), false);
    }
    void openSwitchAccount(QWidget *from) override { signin::push(from, _screens.switchAccountScreen(), true); }
    void openOwnAccount(QWidget *from) override { _openOwnAccount(from); }

private:
    SignInScreens &_screens;
    SignInTarget _target;
    std::function<void(QWidget *)> _openOwnAccount;
};

// The navigation lives as long as the screen that uses it.
class OwnedNavigationHomeScreen final : public HomeScreen {
public:
    OwnedNavigationHomeScreen(std::unique_ptr<HomeNavigation> navigation, HomeContext context,
                              HomeScreenArguments arguments)
        : HomeScreen(std::move(context), std::move(arguments)), _navigation(std::move(navigation)) {}

private:
    std::unique_ptr<HomeNavigation> _navigation;
};

} // namespace

HomeScreen *makeHomeScreen(AppServices &services, SignInScreens &screens,
                           std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target,
                           bool showAccountEntries) {
    OperationGroups &operations = services.operations();
    AccountsServices &accounts = services.accounts();
    GatewayHomeDataSource::Dependencies deps;
    deps.localDb = &services.localDatabase();
    deps.reads = &services.localFirstReads();
    deps.games = &operations.games;
    deps.roles = &operations.roles;
    deps.outbox = &services.offlineQueue();
    deps.connectivity = &services.backend().connectivity();
    deps.preferences = &services.preferences();
    deps.branding = &services.organizationBranding();
    deps.writes = services.offlineWriteContext();
    deps.mediaPrefetch = [&services] { return services.newMediaPrefetch(); };
    deps.sessionUserId = [&accounts]() -> std::optional<QString> {
        const Json user = accounts.auth().currentUser();
        const auto id = user.is_object() ? json::lenientString(user, "id") : std::nullopt;
        return id && !id->trimmed().isEmpty() ? std::optional<QString>(id->trimmed()) : std::nullopt;
    };

    auto navigation = std::make_unique<SignInHomeNavigation>(screens, target, std::move(openOwnAccount));
    HomeContext context{std::make_unique<GatewayHomeDataSource>(std::move(deps)),
                        services.preferences(),
                        services.clock(),
                        *navigation,
                        &services.organizationBranding(),
                        showAccountEntries};
    HomeScreenArguments arguments;
    arguments.organizationId = target.organizationId;
    arguments.loginIdentifier = target.loginIdentifier;
    if (!target.memberId.isEmpty()) {
        arguments.memberId = target.memberId;
    }
    arguments.organization = target.organization;
    return new OwnedNavigationHomeScreen(std::move(navigation), std::move(context), std::move(arguments));
}

} // namespace quorvel
