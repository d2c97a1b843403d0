#include "startup/settings_wiring.h"

#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/home/dashboard_shortcuts_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/beta_settings_screen.h"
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
#include "startup/beta_wiring.h"
#include "startup/club_data_wiring.h"
#include "startup/device_settings_wiring.h"
#include "startup/drawer_opening.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/members_wiring.h"
#include "startup/operation_groups.h"
#include "startup/planning_wiring.h"
#include "startup/roles_wiring.h"
#include "startup/setup_tutorial_wiring.h"
#include "startup/tutorials_wiring.h"
#include "startup/units_wiring.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QGuiApplication>
#include <QTimer>

namespace quorvel {

namespace {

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
    QString languageCode() const override { return widgets::KitEnvironment::languageCode(); }
    QCoro::Task<void> setLanguage(QString languageCode) override {
        return _services.localization().setLanguage(std::move(languageCode));
    }
    QDateTime localNow() const override { return _services.clock().now().toQDateTime().toLocalTime(); }

private:
    AppServices &_services;
    BackendServices &_backend;
};

QString tileTitle(SettingsTileId tile) {
    for (const SettingsTileSpec &spec : settingsTiles()) {
        if (spec.id == tile) {
            return widgets::kitText(spec.titleKey).remove(QChar(0x00AD));
        }
    }
    return {};
}

class AppSettingsNavigation final : public QObject, public SettingsHubNavigation {
public:
    AppSettingsNavigation(AppServices &services, BackendServices &backend,
                          std::optional<home::AppMenuDrawerContext> drawer)
        : _services(services), _backend(backend), _drawer(std::move(drawer)) {}

    void openTile(QWidget *from, SettingsTileId tile, const SettingsScreenArguments &arguments) override {
        const QString organizationId = arguments.organizationId;
        const std::optional<QString> memberId = arguments.memberId;
        switch (tile) {
        case SettingsTileId::dashboardShortcuts: {
            auto *screen = new home::DashboardShortcutsScreen(_services.preferences(), _services.session(),
                                                              organizationId, memberId);
            if (_drawer) {
                screen->offerDrawer([drawer = _drawer, organizationId, memberId](QWidget *host) {
                    openDrawerOver(drawer, host, organizationId, memberId, home::AppMenuDestination::generalSettings);
                });
            }
            nav::push(from, screen, true);
            return;
        }
        case SettingsTileId::roles:
            if (_drawer) {
                nav::push(from, makeRoleManagementScreen(_services, _backend, *_drawer, organizationId, memberId),
                          true);
                return;
            }
            break;
        case SettingsTileId::members:
            nav::push(from, makeMembersScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::competitions:
            nav::push(from, planning_wiring::competitionsScreen(_services, _backend, organizationId, memberId, _drawer),
                      true);
            return;
        case SettingsTileId::myClubData:
            nav::push(from, makeOrganizationSettingsScreen(_services, _backend, _drawer, organizationId, memberId),
                      true);
            return;
        case SettingsTileId::offlineMode:
            nav::push(from,
                      makeOfflineModeScreen(_services, _backend, _drawer, organizationId,
                                            offlineOrganizationUuid(_services.session().member(), organizationId),
                                            memberId),
                      true);
            return;
        case SettingsTileId::radioPartners:
            nav::push(from, makeUnitsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::radioPartnerLayouts:
            nav::push(from, makeRadioPartnerLayoutsScreen(_services, _backend, _drawer, organizationId, memberId),
                      true);
            return;
        case SettingsTileId::brandNotices:
            nav::push(from, makeClubBrandNoticesScreen(_services), true);
            return;
        case SettingsTileId::notifications:
            nav::push(from, makeNotificationSettingsScreen(_services, _backend, _drawer, organizationId, memberId),
                      true);
            return;
        case SettingsTileId::display:
            nav::push(from, makeDisplaySettingsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::appHelp:
            nav::push(from, makeAppHelpScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::tutorials:
            nav::push(from, makeTutorialsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::beta:
            nav::push(from,
                      new beta::BetaSettingsScreen(makeBetaScreenEnvironment(_services, _backend, _drawer),
                                                   organizationId, memberId.value_or(QString())),
                      true);
            return;
        default:
            break;
        }
        // Only the roles reach here, from a hub without a drawer, which their screen needs.
        appLog(QStringLiteral("[Settings] no screen for tile ") + tileTitle(tile));
    }

    QCoro::Task<void> openLegalDocument(QWidget *from, LegalDocumentArguments arguments) override {
        std::shared_ptr<LegalDocumentBackend> documents = makeLegalDocumentBackend(_services, _backend);
        auto *screen = new LegalDocumentScreen(*documents, std::move(arguments));
        holdWith(screen, documents);
        auto closed = std::make_shared<Completion<void>>();
        QObject::connect(screen, &LegalDocumentScreen::closed, [closed] { closed->setValue(); });
        QObject::connect(screen, &QObject::destroyed, [closed] { closed->setValue(); });
        nav::push(from, screen, true);
        auto waiting = Completion<void>::wait(closed);
        co_await waiting;
    }

    QCoro::Task<SetupTutorialResult> openSetupTutorialStep(QWidget *from, SettingsTileId tile,
                                                           SettingsScreenArguments arguments) override {
        const SetupTutorialScreen which = tile == SettingsTileId::myClubData     ? SetupTutorialScreen::clubData
                                          : tile == SettingsTileId::competitions ? SetupTutorialScreen::competitions
                                                                                 : SetupTutorialScreen::radioPartners;
        auto running = runSetupTutorialScreen(_services, _backend, _drawer, from, which, arguments.organizationId,
                                              arguments.memberId);
        co_return co_await running;
    }
    void leaveSetupTutorial(QWidget *from, const SettingsScreenArguments &arguments) override {
        quorvel::leaveSetupTutorial(_services, _backend, _drawer, from, arguments.organizationId, arguments.memberId);
    }

    void replaceWithHome(QWidget *from, const SettingsScreenArguments &arguments) override {
        if (!_drawer) {
            return;
        }
        SignInTarget target;
        target.organizationId = arguments.organizationId;
        target.memberId = arguments.memberId.value_or(QString());
        nav::replace(from, _drawer->signIn.screens.homeScreen(target), true);
    }

    bool hasDrawer() const override { return _drawer.has_value(); }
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
    env->setParent(screen);
    navigation->setParent(screen);
    return screen;
}

void recheckHomeWhenClosed(QWidget *from, QWidget *page) {
    if (!from || !from->window()) {
        return;
    }
    for (HomeScreen *home : from->window()->findChildren<HomeScreen *>()) {
        QPointer<HomeScreen> guard(home);
        // After the page is gone and the event loop had its turn, never inside a teardown.
        QObject::connect(page, &QObject::destroyed, home, [guard] {
            QTimer::singleShot(0, guard.data(), [guard] {
                if (guard) {
                    guard->state().settingsClosed();
                }
            });
        });
    }
}

void registerSettingsRoutes(AppNavigator &navigator, AppServices &services, BackendServices &backend) {
    navigator.addRoute<SettingsRoute>([&services, &backend](const SettingsRoute &route) {
        return makeSettingsScreen(services, backend, route.drawer, route.arguments);
    });
}

} // namespace quorvel
