/*
 * Puts the home screen together from the app's services and decides which page each of its actions
 * opens. makeHomeScreen gathers what the data source needs, builds the navigation object, gives
 * the screen's context a reference to it and then moves its ownership into the screen. Code that
 * holds just a widget gets back to that object through homeNavigationOf, while makeHomeNavigation
 * builds one without a screen. The navigation copies the sign-in target but keeps plain references
 * to the services, the backend and the session pages, so those three must outlive it.
 */
#include "startup/home_wiring.h"

#include "startup/drawer_opening.h"
#include "startup/live_activity_wiring.h"

#include "platform/preferences_store.h"
#include "screens/core/game_routes.h"
#include "screens/core/navigation.h"
#include "screens/home/app_menu_drawer.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_route.h"
#include "services/accounts/account_session.h"
#include "services/accounts/accounts_services.h"
#include "services/branding/organization_branding_cache.h"
#include "services/game_unified/game_unified_rights.h"
#include "services/home/gateway_home_data_source.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/offline_data/offline_media_prefetch_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_write_context.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/club_data_wiring.h"
#include "startup/device_settings_wiring.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "startup/planning_wiring.h"
#include "startup/session_pages.h"
#include "startup/settings_wiring.h"
#include "startup/tutorials_wiring.h"
#include "startup/units_wiring.h"
#include "utils/clock.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace {

// A member id as the screens take it: none when empty.
std::optional<QString> memberOrNone(const QString &memberId) {
    // A null QString counts as empty too. Nothing is trimmed: "" gives none, "m1" gives "m1", and
    // a string of blanks would pass as an id.
    return memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId);
}

// The routes of one signed-in target, fixed at construction. Methods that take an organisation and
// member id use those; the others fall back on _target, so a different member needs a new object.
class SignInHomeNavigation final : public HomeNavigation {
public:
    using DrawerOpener = std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)>;

    SignInHomeNavigation(AppServices &services, BackendServices &backend, SessionPages &screens, SignInTarget target,
                         std::function<void(QWidget *)> openOwnAccount, DrawerOpener openDrawer,
                         std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _screens(screens), _target(std::move(target)),
          _openOwnAccount(std::move(openOwnAccount)), _openDrawer(std::move(openDrawer)), _drawer(std::move(drawer)) {}

    QWidget *openGameDay(QWidget *from, const Game &game) override {
        return nav::open(from, GameDayRoute{.game = game, .popOnBack = false}, false);
    }
    void openSwitchAccount(QWidget *from) override { nav::push(from, _screens.switchAccountScreen(), true); }
    // The callback must be set: it is called without a check, and an empty std::function throws.
    void openOwnAccount(QWidget *from) override { _openOwnAccount(from); }
    // The one route into a game's workspace: on its game tab, or on the tab the caller chose.
    QWidget *openGameManagement(QWidget *from, const Game &game) override {
        return openGameManagementOnTab(from, game, kTabGame);
    }
    QWidget *openGameManagementOnTab(QWidget *from, const Game &game, int tabKey) override {
        // The workspace's drawer is the home frame's, the one the home's own opener opens.
        return nav::open(from, GameWorkspaceRoute{.game = game,
                                                  .memberId = memberOrNone(_target.memberId),
                                                  .tabKey = tabKey,
                                                  .withDrawer = static_cast<bool>(_openDrawer)});
    }
    QWidget *openGameFinish(QWidget *from, const Game &game, std::function<void(bool)> finished) override {
        return planning_wiring::openGameFinish(_services, _backend, from, game, memberOrNone(_target.memberId),
                                               std::move(finished));
    }
    // The consent gate's way out: the hub restricted to the missing legal consents.
    QWidget *openRestrictedSettings(QWidget *from) override {
        SettingsScreenArguments arguments = settingsArguments(_target.organizationId, _target.memberId);
        arguments.complianceGateEntry = true;
        return nav::open(from, SettingsRoute{_drawer, std::move(arguments)});
    }
    // The sign-out is awaited, so from may be destroyed meanwhile; the QPointer then turns null
    // instead of dangling. Code added after the co_await could not count on from or this object
    // still existing.
    QCoro::Task<void> signOut(QWidget *from) override {
        auto signingOut = home::signOutFromDrawer(_screens.context(), QPointer<QWidget>(from));
        co_await signingOut;
    }
    // Each branch returns, and a shortcut that matches none of them does nothing. The ids come
    // from the caller, not from _target, and an empty member id reaches the pages as none.
    void openShortcut(QWidget *from, DashboardShortcut shortcut, const QString &organizationId,
                      const QString &memberId) override {
        if (shortcut == DashboardShortcut::settings) {
            // The only branch that keeps the opened page: recheckHomeWhenClosed needs both the
            // page and the widget it was opened from. When nav::open gives null there is nothing
            // to wait for, and the recheck is left out.
            if (QWidget *page = nav::open(from, SettingsRoute{_drawer, settingsArguments(organizationId, memberId)})) {
                recheckHomeWhenClosed(from, page);
            }
            return;
        }
        if (shortcut == DashboardShortcut::stadiumSettings) {
            nav::open(from, StadiumSettingsRoute{organizationId, memberOrNone(memberId)});
            return;
        }
        if (shortcut == DashboardShortcut::organizationSettings) {
            nav::push(
                from,
                makeOrganizationSettingsScreen(_services, _backend, _drawer, organizationId, memberOrNone(memberId)),
                true);
            return;
        }
        if (shortcut == DashboardShortcut::notifications) {
            nav::push(
                from,
                makeNotificationSettingsScreen(_services, _backend, _drawer, organizationId, memberOrNone(memberId)),
                true);
            return;
        }
        if (shortcut == DashboardShortcut::radioPartners) {
            nav::push(from, makeUnitsScreen(_services, _backend, _drawer, organizationId, memberOrNone(memberId)),
                      true);
            return;
        }
        if (shortcut == DashboardShortcut::gamesCurrentSeason) {
            // Passes this navigation along, so the games page's routes lead through the same
            // object as the home's; it has to stay alive while they are in use.
            planning_wiring::openCurrentSeasonGames(_services, _backend, *this, from, organizationId,
                                                    memberOrNone(memberId), true);
            return;
        }
        // The dashboard shows no shortcut for none and for offline mode: nothing else is left.
    }
    // The season goes on as given, none included; like the current-season shortcut, the call hands
    // over this object for further navigation.
    void openSeasonGames(QWidget *from, const QString &organizationId, const QString &memberId,
                         std::optional<GameSeason> season) override {
        planning_wiring::openSeasonGames(_services, _backend, *this, from, organizationId, memberOrNone(memberId),
                                         std::move(season));
    }
    // Looks at the drawer context, whereas openGameManagementOnTab looks at the opener. The two
    // answers agree when the factory is given both or neither.
    bool hasDrawer() const override { return _drawer.has_value(); }
    // The context is passed on as an optional, without a check here; hasDrawer lets a caller ask
    // first.
    void openGameOverviewDrawer(QWidget *host, const QString &organizationId,
                                const std::optional<QString> &memberId) override {
        openDrawerOver(_drawer, host, organizationId, memberId, home::AppMenuDestination::gameOverview);
    }
    void openPositionQrScanner(QWidget *from) override { nav::open(from, PositionScannerRoute{}); }
    void openSetupSettings(QWidget *from) override {
        SettingsScreenArguments arguments = settingsArguments(_target.organizationId, _target.memberId);
        arguments.setupTutorial = true;
        nav::open(from, SettingsRoute{_drawer, std::move(arguments)});
    }
    void openTutorials(QWidget *from) override {
        // The tutorials screen is a function argument, so it is fully built from _drawer and
        // _target before the stack is replaced. Nothing of this object is read afterwards, which
        // matters if the replaced pages include the home that owns it.
        nav::replaceAll(
            from,
            makeTutorialsScreen(_services, _backend, _drawer, _target.organizationId, memberOrNone(_target.memberId)),
            true);
    }

private:
    // Sets just the two ids and leaves the rest at its defaults; openRestrictedSettings and
    // openSetupSettings each switch on one flag on top of that.
    static SettingsScreenArguments settingsArguments(const QString &organizationId, const QString &memberId) {
        SettingsScreenArguments arguments;
        arguments.organizationId = organizationId;
        arguments.memberId = memberOrNone(memberId);
        return arguments;
    }

    AppServices &_services;
    BackendServices &_backend;
    SessionPages &_screens;
    SignInTarget _target;
    std::function<void(QWidget *)> _openOwnAccount;
    // Never called in this class: whether it is set decides if a game workspace gets a drawer.
    DrawerOpener _openDrawer;
    // Copied into each page that takes it and never moved from, so later openings still find it.
    std::optional<home::AppMenuDrawerContext> _drawer;
};

// The navigation lives as long as the screen that uses it.
class OwnedNavigationHomeScreen final : public HomeScreen {
public:
    // The context already refers to the navigation object. Moving the unique_ptr changes the owner
    // but not the object's address, so that reference stays valid.
    OwnedNavigationHomeScreen(std::unique_ptr<HomeNavigation> navigation, HomeContext context,
                              HomeScreenArguments arguments)
        : HomeScreen(std::move(context), std::move(arguments)), _navigation(std::move(navigation)) {}

    HomeNavigation &navigation() { return *_navigation; }

private:
    std::unique_ptr<HomeNavigation> _navigation;
};

} // namespace

// The caller owns the result and must keep it as long as pages opened through it refer to it.
// homeNavigationOf does not find it, since it belongs to no screen.
std::unique_ptr<HomeNavigation> makeHomeNavigation(
    AppServices &services, BackendServices &backend, SessionPages &screens,
    std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target,
    std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer,
    std::optional<home::AppMenuDrawerContext> drawer) {
    return std::make_unique<SignInHomeNavigation>(services, backend, screens, target, std::move(openOwnAccount),
                                                  std::move(openDrawer), std::move(drawer));
}

// Gives null without a widget or without a matching home in its window. The pointer is borrowed
// and ends with the screen that owns the object.
HomeNavigation *homeNavigationOf(QWidget *from) {
    QWidget *window = from ? from->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    // Searches the window's descendants at any depth, not the window itself, and takes the first
    // match. A HomeScreen of another kind is passed over, because only the owning subclass has a
    // navigation to return.
    for (HomeScreen *screen : window->findChildren<HomeScreen *>()) {
        if (auto *home = dynamic_cast<OwnedNavigationHomeScreen *>(screen)) {
            return &home->navigation();
        }
    }
    return nullptr;
}

// The dependencies are mostly borrowed pointers into services and backend, so both must outlive
// the returned screen.
HomeScreen *
makeHomeScreen(AppServices &services, BackendServices &backend, SessionPages &screens,
               std::function<void(QWidget *page)> openOwnAccount, const SignInTarget &target, bool showAccountEntries,
               std::function<void(QWidget *host, const QString &organizationId, const QString &memberId)> openDrawer,
               std::optional<home::AppMenuDrawerContext> drawer) {
    OperationGroups &operations = backend.operations();
    AccountsServices &accounts = services.accounts();
    GatewayHomeDataSource::Dependencies deps;
    deps.localDb = &backend.localDatabase();
    deps.reads = &backend.localFirstReads();
    deps.games = &operations.games;
    deps.roles = &operations.roles;
    deps.outbox = &backend.offlineQueue();
    deps.connectivity = &backend.core().connectivity();
    deps.preferences = &services.preferences();
    deps.branding = &services.organizationBranding();
    deps.writes = backend.offlineWriteContext();
    // A factory rather than an instance: each call asks the backend for a new prefetch. The lambda
    // captures the backend itself by reference, not a local, so it stays usable after this
    // function returns; the same holds for the two lambdas below.
    deps.mediaPrefetch = [&backend] { return backend.newMediaPrefetch(); };
    deps.permissions = &services.permissions();
    deps.guestPermissions = &services.guestPermissions();
    deps.legalConsents = &operations.legalConsents;
    deps.devices = &accounts.devices();
    deps.cachedLists = &operations.cachedLists;
    deps.mirrorProgress = &services.mirrorProgress();
    deps.inviteCodes = &backend.gameInviteCodes();
    deps.gameLogs = &operations.gameLogs;
    deps.liveActivities = [&services, &backend] { return makeScreenLiveActivityService(services, backend); };
    // Reads the current user on every call, so a changed session shows up without rebuilding the
    // screen. A user that is not a JSON object, or an id that is missing or blank, gives none; "
    // 42 " gives "42".
    deps.sessionUserId = [&accounts]() -> std::optional<QString> {
        const Json user = accounts.auth().currentUser();
        const auto id = user.is_object() ? json::lenientString(user, "id") : std::nullopt;
        return id && !id->trimmed().isEmpty() ? std::optional<QString>(id->trimmed()) : std::nullopt;
    };

    // Must exist before the context, which takes a reference to it. The target is copied here, not
    // moved, because the arguments below still read it.
    auto navigation = std::make_unique<SignInHomeNavigation>(
        services, backend, screens, target, std::move(openOwnAccount), std::move(openDrawer), std::move(drawer));
    // The branding cache is the same one the data source got, so both work on shared state.
    HomeContext context{std::make_unique<GatewayHomeDataSource>(std::move(deps)),
                        services.preferences(),
                        services.session(),
                        services.clock(),
                        *navigation,
                        &services.organizationBranding(),
                        showAccountEntries};
    HomeScreenArguments arguments;
    arguments.organizationId = target.organizationId;
    arguments.loginIdentifier = target.loginIdentifier;
    // The member id stays unset when empty, the same rule memberOrNone applies to the routes.
    if (!target.memberId.isEmpty()) {
        arguments.memberId = target.memberId;
    }
    arguments.organization = target.organization;
    arguments.setupTutorial = target.setupTutorial;
    // No parent is passed, so the caller has to place the screen in a window; homeNavigationOf can
    // find it only after that.
    return new OwnedNavigationHomeScreen(std::move(navigation), std::move(context), std::move(arguments));
}

} // namespace quorvel
