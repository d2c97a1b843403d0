/*
 * Connects the settings hub to the rest of the application. The hub sees two interfaces: an
 * environment that answers its questions about permissions, consent, language and time, and a
 * navigation that turns tiles into routes and runs the steps of the setup tutorial. The factory
 * creates both before the screen, because the screen takes them by reference, and then makes the
 * screen their parent. Route registration ties the hub and some of its pages to the navigator,
 * with factories that hold references to the services. An optional drawer context travels through
 * the routes and decides whether drawer-dependent pages can open.
 */
#include "startup/settings_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/core/settings_routes.h"
#include "screens/home/dashboard_shortcuts_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/settings_route.h"
#include "services/accounts/account_session.h"
#include "services/accounts/auth_facade.h"
#include "services/connectivity/connectivity_service.h"
#include "services/legal/legal_document_gateway.h"
#include "services/permissions/effective_permission_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/held_watch.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/drawer_opening.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/members_wiring.h"
#include "startup/menu_screen_factory.h"
#include "startup/operation_groups.h"
#include "startup/roles_wiring.h"
#include "startup/setup_tutorial_wiring.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QGuiApplication>
#include <QTimer>

namespace quorvel {

namespace {

// A QObject beside the interface so that it can be parented to the screen and deleted with it. It
// holds no settings state of its own: each call goes on to the services or to an application-wide
// helper.
class GatewaySettingsEnvironment final : public QObject, public SettingsHubEnvironment {
public:
    GatewaySettingsEnvironment(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend) {}

    PreferencesStore &preferences() override { return _services.preferences(); }
    const AccountSession &account() override { return _services.session(); }
    QCoro::Task<bool> mayDo(QString memberId, QString action) override {
        return _services.permissions().mayDo(std::move(memberId), std::move(action));
    }
    QCoro::Task<void> initializeForMember(QString memberId, QString organizationId) override {
        auto initializing = reloadMemberPermissions(_services, std::move(memberId), std::move(organizationId));
        co_await initializing;
    }
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return _services.permissions().addListener(std::move(listener));
    }
    bool connectionUnrestricted() const override { return _backend.core().connectivity().unrestricted(); }
    bool appResumed() const override { return applicationInForeground(); }
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) override {
        return _backend.operations().legalConsents.getOrganizationLegalConsentTimestamps(organizationId, languageCode);
    }
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) override {
        return _backend.operations().legalConsents.getMemberLegalConsentTimestamps(memberId, languageCode);
    }
    // Read from the widget kit's environment, while setLanguage writes through the localization
    // service. The two have to agree for the hub to show the language just chosen.
    QString languageCode() const override { return widgets::KitEnvironment::languageCode(); }
    QCoro::Task<void> setLanguage(QString languageCode) override {
        return _services.localization().setLanguage(std::move(languageCode));
    }
    // Built from the services' clock and not from the system time directly, so a replaced clock
    // also governs the hub. The value is converted to the device's time zone.
    QDateTime localNow() const override { return _services.clock().now().toQDateTime().toLocalTime(); }

private:
    AppServices &_services;
    BackendServices &_backend;
};

// Looks the tile up in the hub's own table and strips soft hyphens (U+00AD) from its title, since
// these are only break hints for narrow tiles and would clutter a log line. A tile missing from
// the table gives an empty string.
QString tileTitle(SettingsTileId tile) {
    for (const SettingsTileSpec &spec : settingsTiles()) {
        if (spec.id == tile) {
            return widgets::kitText(spec.titleKey).remove(QChar(0x00AD));
        }
    }
    return {};
}

// Keeps its own copy of the optional drawer context, because pages are opened long after the
// factory has returned. Like the environment, it is a QObject so that the screen can own it.
class AppSettingsNavigation final : public QObject, public SettingsHubNavigation {
public:
    AppSettingsNavigation(AppServices &services, BackendServices &backend,
                          std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _drawer(std::move(drawer)) {}

    void openTile(QWidget *from, SettingsTileId tile, const SettingsScreenArguments &arguments) override {
        // Built once for the whole switch: the routes that take page arguments all get the same
        // drawer, organisation and member.
        const MenuPageArguments page{_drawer, arguments.organizationId, arguments.memberId};
        switch (tile) {
        case SettingsTileId::dashboardShortcuts:
            nav::open(from, DashboardShortcutsRoute{page});
            return;
        case SettingsTileId::roles:
            // The route's factory gives no page without a drawer, so the case is checked before
            // navigating. Without one the switch is left by break and the tile ends in the log
            // line below.
            if (_drawer) {
                nav::open(from, RoleManagementRoute{page});
                return;
            }
            break;
        case SettingsTileId::members:
            nav::open(from, MembersRoute{page});
            return;
        case SettingsTileId::competitions:
            nav::open(from, CompetitionSettingsRoute{page});
            return;
        case SettingsTileId::myClubData:
            nav::open(from, ClubDataRoute{page});
            return;
        case SettingsTileId::offlineMode:
            // This page also needs an organisation id derived from the session's member and the
            // hub's organisation, which is worked out at the moment of the tap.
            nav::open(from, OfflineModeRoute{
                                page, offlineOrganizationUuid(_services.session().member(), arguments.organizationId)});
            return;
        case SettingsTileId::radioPartners:
            nav::open(from, UnitsSettingsRoute{page});
            return;
        case SettingsTileId::radioPartnerLayouts:
            nav::open(from, RadioPartnerLayoutsRoute{page});
            return;
        case SettingsTileId::brandNotices:
            nav::open(from, ClubBrandNoticesRoute{});
            return;
        case SettingsTileId::notifications:
            nav::open(from, NotificationSettingsRoute{page});
            return;
        case SettingsTileId::display:
            nav::open(from, DisplaySettingsRoute{page});
            return;
        case SettingsTileId::appHelp:
            nav::open(from, AppHelpRoute{page});
            return;
        case SettingsTileId::tutorials:
            nav::open(from, TutorialsRoute{page});
            return;
        case SettingsTileId::beta:
            nav::open(from, BetaSettingsRoute{page});
            return;
        default:
            break;
        }
        // Only the roles reach here, from a hub without a drawer, which their screen needs.
        appLog(QStringLiteral("[Settings] no screen for tile ") + tileTitle(tile));
    }

    // Completes only when the document page has gone away, so the caller can read the consent
    // state again afterwards. If no page opens, or one of another type, it returns at once instead
    // of waiting for a signal that would never come.
    QCoro::Task<void> openLegalDocument(QWidget *from, LegalDocumentArguments arguments) override {
        auto *screen = qobject_cast<LegalDocumentScreen *>(nav::open(from, LegalDocumentRoute{std::move(arguments)}));
        if (!screen) {
            co_return;
        }
        // Shared between this coroutine and both handlers, so it stays valid whichever of them
        // finishes last.
        auto closed = std::make_shared<Completion<void>>();
        QObject::connect(screen, &LegalDocumentScreen::closed, [closed] { closed->setValue(); });
        // Covers a page that is torn down without emitting closed; without it the caller would
        // wait for ever. A page that does emit closed is destroyed later as well, so setValue can
        // run twice on the same completion.
        QObject::connect(screen, &QObject::destroyed, [closed] { closed->setValue(); });
        auto waiting = Completion<void>::wait(closed);
        co_await waiting;
    }

    QCoro::Task<SetupTutorialResult> openSetupTutorialStep(QWidget *from, SettingsTileId tile,
                                                           SettingsScreenArguments arguments) override {
        // Just two tiles are told apart here. Any other tile, not only radioPartners, leads to the
        // radio partners' step, so a new tutorial step needs its own branch.
        const SetupTutorialScreen which = tile == SettingsTileId::myClubData     ? SetupTutorialScreen::clubData
                                          : tile == SettingsTileId::competitions ? SetupTutorialScreen::competitions
                                                                                 : SetupTutorialScreen::radioPartners;
        auto running = runSetupTutorialScreen(_services, _backend, _drawer, from, which, arguments.organizationId,
                                              arguments.memberId);
        co_return co_await running;
    }
    void leaveSetupTutorial(QWidget *from, const SettingsScreenArguments &arguments) override {
        // The qualified name is needed: inside the class the plain name finds this member, which
        // hides the free function with the longer parameter list.
        quorvel::leaveSetupTutorial(_services, _backend, _drawer, from, arguments.organizationId, arguments.memberId);
    }

    void replaceWithHome(QWidget *from, const SettingsScreenArguments &arguments) override {
        // The home screen is built by the session pages inside the drawer's sign-in context, so
        // without a drawer there is nothing to build it with and the call does nothing.
        if (!_drawer) {
            return;
        }
        SignInTarget target;
        target.organizationId = arguments.organizationId;
        // The target holds a plain string, so a missing member id becomes an empty one. Past this
        // point the two can no longer be told apart.
        target.memberId = arguments.memberId.value_or(QString());
        nav::replace(from, _drawer->signIn.screens.homeScreen(target), true);
    }

    bool hasDrawer() const override { return _drawer.has_value(); }
    // The scope picks the menu entry: the club scope stands for the club settings, any other scope
    // for the general settings.
    void openDrawer(QWidget *host, const SettingsScreenArguments &arguments) override {
        openDrawerOver(_drawer, host, arguments.organizationId, arguments.memberId,
                       arguments.scope == SettingsSectionScope::club ? home::AppMenuDestination::clubSettings
                                                                     : home::AppMenuDestination::generalSettings);
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    std::optional<home::AppMenuDrawerContext> _drawer;
};

} // namespace

std::unique_ptr<LegalDocumentBackend> makeLegalDocumentBackend(AppServices &services, BackendServices &backend) {
    OperationGroups &operations = backend.operations();
    return std::make_unique<LegalDocumentGateway>(operations.legalDocuments, operations.legalConsents,
                                                  backend.core().connectivity(), services.pdfShare(), services.clock());
}

QWidget *makeSettingsScreen(AppServices &services, BackendServices &backend,
                            std::optional<home::AppMenuDrawerContext> drawer, SettingsScreenArguments arguments) {
    auto *env = new GatewaySettingsEnvironment(services, backend);
    auto *navigation = new AppSettingsNavigation(services, backend, std::move(drawer));
    auto *screen = new SettingsScreen(*env, *navigation, std::move(arguments));
    // Children are deleted in the QObject base destructor, after the screen's own destructor body
    // and members are done. The references the screen holds thus stay valid throughout its
    // teardown.
    env->setParent(screen);
    navigation->setParent(screen);
    return screen;
}

// Collects the home screens at the time of the call, at any depth of the window; one created later
// is not told. Without a starting widget there is no window to search and nothing is connected.
// The page itself must not be null.
void recheckHomeWhenClosed(QWidget *from, QWidget *page) {
    if (!from || !from->window()) {
        return;
    }
    for (HomeScreen *home : from->window()->findChildren<HomeScreen *>()) {
        QPointer<HomeScreen> guard(home);
        // After the page is gone and the event loop had its turn, never inside a teardown.
        QObject::connect(page, &QObject::destroyed, home, [guard] {
            // Two things can outrun this timer. The home screen as context drops the call if it is
            // deleted first, and the guard is checked again before its state is touched.
            QTimer::singleShot(0, guard.data(), [guard] {
                if (guard) {
                    guard->state().settingsClosed();
                }
            });
        });
    }
}

// The factories capture the services by reference and run whenever a route is opened, so both
// containers must outlive the navigator's use of them.
void registerSettingsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    navigator.addRoute<SettingsRoute>([&services, &backend](const SettingsRoute &route) {
        return makeSettingsScreen(services, backend, route.drawer, route.arguments);
    });
    navigator.addRoute<DashboardShortcutsRoute>([&services](const DashboardShortcutsRoute &route) {
        auto *screen = new home::DashboardShortcutsScreen(services.preferences(), services.session(),
                                                          route.organizationId, route.memberId);
        // The drawer is offered only when the route carries one. The lambda copies what it needs,
        // as the route is merely a parameter of this factory and may be gone when the menu is
        // opened.
        if (route.drawer) {
            screen->offerDrawer([drawer = route.drawer, organizationId = route.organizationId,
                                 memberId = route.memberId](QWidget *host) {
                openDrawerOver(drawer, host, organizationId, memberId, home::AppMenuDestination::generalSettings);
            });
        }
        return screen;
    });
    navigator.addRoute<RoleManagementRoute>([&services, &backend](const RoleManagementRoute &route) -> QWidget * {
        // A null page tells the navigator's caller that nothing could be built. The hub avoids
        // this by checking its drawer before it opens the route.
        if (!route.drawer) {
            return nullptr;
        }
        return makeRoleManagementScreen(services, backend, *route.drawer, route.organizationId, route.memberId);
    });
    addMenuRoute<MembersRoute>(navigator, services, backend, makeMembersScreen);
    navigator.addRoute<LegalDocumentRoute>([&services, &backend](const LegalDocumentRoute &route) {
        // Turned from a unique into a shared pointer so that holdWith can tie it to the page. The
        // page takes only a reference, and without that hold the backend would die at the end of
        // this factory.
        std::shared_ptr<LegalDocumentBackend> documents = makeLegalDocumentBackend(services, backend);
        auto *screen = new LegalDocumentScreen(*documents, route.arguments);
        holdWith(screen, documents);
        return screen;
    });
}

} // namespace quorvel
