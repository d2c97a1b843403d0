#include "startup/settings_wiring.h"

#include "platform/pdf_pages.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/home/dashboard_shortcuts_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/beta_settings_screen.h"
#include "screens/standins/standin_screens.h"
#include "services/connectivity_service.h"
#include "services/localization_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/beta_wiring.h"
#include "startup/club_data_wiring.h"
#include "startup/device_settings_wiring.h"
#include "startup/gateway_core.h"
#include "startup/members_wiring.h"
#include "startup/operation_groups.h"
#include "startup/planning_wiring.h"
#include "startup/roles_wiring.h"
#include "startup/setup_tutorial_wiring.h"
#include "startup/tutorials_wiring.h"
#include "startup/units_wiring.h"
#include "utils/completion.h"
#include "utils/fire_and_forget.h"
#include "widgets/kit_environment.h"

#include <QFile>
#include <QGuiApplication>
#include <QTimer>

namespace quorvel {

namespace {

class GatewayLegalDocumentBackend final : public LegalDocumentBackend {
public:
    GatewayLegalDocumentBackend(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend) {}

    QByteArray loadAsset(const QString &assetPath) override {
        QFile file(QStringLiteral(":/") + assetPath);
        if (assetPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("Bundled document missing: ") + assetPath,
                               QStringLiteral("legal_asset_missing"));
        }
        QByteArray bytes = file.readAll();
        if (bytes.isEmpty()) {
            throw AppException(QStringLiteral("Bundled document empty: ") + assetPath,
                               QStringLiteral("legal_asset_missing"));
        }
        return bytes;
    }
    bool allowsBulkTransfers() const override { return _backend.core().connectivity().allowsBulkTransfers(); }
    QCoro::Task<std::optional<LegalDocumentVersion>> currentVersion(QString documentKey,
                                                                    QString languageCode) override {
        // Offline, timed out or refused reads like "nothing published": the bundled PDF serves.
        try {
            auto reading =
                _backend.operations().legalDocuments.getCurrentLegalDocumentVersion(documentKey, languageCode);
            co_return co_await reading;
        } catch (...) {
            co_return std::nullopt;
        }
    }
    QCoro::Task<QByteArray> download(LegalDocumentVersion version) override {
        auto downloading = _backend.operations().legalDocuments.downloadLegalDocumentVersion(version);
        co_return co_await downloading;
    }
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) override {
        auto reading =
            _backend.operations().legalConsents.getOrganizationLegalConsentTimestamps(organizationId, languageCode);
        co_return co_await reading;
    }
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) override {
        auto reading = _backend.operations().legalConsents.getMemberLegalConsentTimestamps(memberId, languageCode);
        co_return co_await reading;
    }
    QCoro::Task<Json> organizationHistory(QString consentColumn, QString organizationId) override {
        auto reading =
            _backend.operations().legalConsents.getOrganizationLegalConsentHistory(consentColumn, organizationId);
        co_return co_await reading;
    }
    QCoro::Task<Json> memberHistory(QString consentColumn, QString memberId) override {
        auto reading = _backend.operations().legalConsents.getMemberLegalConsentHistory(consentColumn, memberId);
        co_return co_await reading;
    }
    QCoro::Task<LegalConsentWrite> acceptOrganization(QString consentColumn, QString languageCode,
                                                      QString organizationId,
                                                      std::optional<QString> memberId) override {
        auto accepting = _backend.operations().legalConsents.acceptOrganizationLegalConsent(consentColumn, languageCode,
                                                                                            organizationId, memberId);
        co_return co_await accepting;
    }
    QCoro::Task<LegalConsentWrite> revokeOrganization(QString consentColumn, QString languageCode,
                                                      std::optional<QString> memberId,
                                                      QString organizationId) override {
        auto revoking = _backend.operations().legalConsents.revokeOrganizationLegalConsent(consentColumn, languageCode,
                                                                                           memberId, organizationId);
        co_return co_await revoking;
    }
    QCoro::Task<LegalConsentWrite> acceptMember(QString consentColumn, QString languageCode,
                                                QString memberId) override {
        auto accepting =
            _backend.operations().legalConsents.acceptMemberLegalConsent(consentColumn, languageCode, memberId);
        co_return co_await accepting;
    }
    QCoro::Task<LegalConsentWrite> revokeMember(QString consentColumn, QString languageCode,
                                                QString memberId) override {
        auto revoking =
            _backend.operations().legalConsents.revokeMemberLegalConsent(consentColumn, languageCode, memberId);
        co_return co_await revoking;
    }
    PdfRasterizer &rasterizer() override { return _rasterizer; }
    PdfDocumentShare *share() override { return &_services.pdfShare(); }
    Clock &clock() override { return _services.clock(); }

private:
    AppServices &_services;
    BackendServices &_backend;
    QtPdfRasterizer _rasterizer;
};

// A legal document backend that lives as long as the widget it was made for.
class OwnedLegalDocumentBackend final : public QObject {
public:
    OwnedLegalDocumentBackend(std::unique_ptr<LegalDocumentBackend> backend, QObject *owner)
        : QObject(owner), backend(std::move(backend)) {}
    std::unique_ptr<LegalDocumentBackend> backend;
};

class GatewaySettingsEnvironment final : public QObject, public SettingsHubEnvironment {
public:
    GatewaySettingsEnvironment(AppServices &services, BackendServices &backend)
        : _services(services), _backend(backend) {}

    PreferencesStore &preferences() override { return _services.preferences(); }
    QCoro::Task<bool> hasPermission(QString memberId, QString key) override {
        auto asking = _services.permissions().hasPermission(memberId, key);
        co_return co_await asking;
    }
    QCoro::Task<void> initializeForMember(QString memberId, QString organizationId) override {
        auto initializing = _services.permissions().initializeForMember(
            memberId, true, std::nullopt,
            organizationId.isEmpty() ? std::nullopt : std::optional<QString>(organizationId));
        co_await initializing;
    }
    ChangeKeyBroadcaster::Subscription onPermissionsChanged(std::function<void()> listener) override {
        return _services.permissions().addListener(std::move(listener));
    }
    bool connectionUnrestricted() const override {
        const ConnectivityService &connectivity = _backend.core().connectivity();
        const AppConnectivityState state = connectivity.state();
        return state == AppConnectivityState::online ||
               (state == AppConnectivityState::authenticationRequired && connectivity.isOnline());
    }
    bool appResumed() const override {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        return state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden;
    }
    QCoro::Task<LegalConsentTimes> organizationConsentTimes(QString organizationId, QString languageCode) override {
        auto reading =
            _backend.operations().legalConsents.getOrganizationLegalConsentTimestamps(organizationId, languageCode);
        co_return co_await reading;
    }
    QCoro::Task<LegalConsentTimes> memberConsentTimes(QString memberId, QString languageCode) override {
        auto reading = _backend.operations().legalConsents.getMemberLegalConsentTimestamps(memberId, languageCode);
        co_return co_await reading;
    }
    QString languageCode() const override { return widgets::KitEnvironment::languageCode(); }
    QCoro::Task<void> setLanguage(QString languageCode) override {
        auto switching = _services.localization().setLanguage(languageCode);
        co_await switching;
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
        case SettingsTileId::dashboardShortcuts:
            signin::push(from, new home::DashboardShortcutsScreen(_services.preferences(), organizationId, memberId),
                         true);
            return;
        case SettingsTileId::roles:
            if (_drawer) {
                signin::push(from, makeRoleManagementScreen(_services, _backend, *_drawer, organizationId, memberId),
                             true);
                return;
            }
            break;
        case SettingsTileId::members:
            signin::push(from, makeMembersScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::competitions:
            signin::push(from, planning_wiring::competitionsScreen(_services, _backend, organizationId), true);
            return;
        case SettingsTileId::myClubData:
            signin::push(from, makeOrganizationSettingsScreen(_services, _backend, _drawer, organizationId, memberId),
                         true);
            return;
        case SettingsTileId::offlineMode:
            signin::push(from,
                         makeOfflineModeScreen(_services, _backend, _drawer, organizationId,
                                               offlineOrganizationUuid(_services.preferences(), organizationId),
                                               memberId),
                         true);
            return;
        case SettingsTileId::radioPartners:
            signin::push(from, makeUnitsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::radioPartnerLayouts:
            signin::push(from, makeRadioPartnerLayoutsScreen(_services, _backend, _drawer, organizationId, memberId),
                         true);
            return;
        case SettingsTileId::brandNotices:
            signin::push(from, makeClubBrandNoticesScreen(_services), true);
            return;
        case SettingsTileId::notifications:
            signin::push(from, makeNotificationSettingsScreen(_services, _backend, _drawer, organizationId, memberId),
                         true);
            return;
        case SettingsTileId::display:
            signin::push(from, makeDisplaySettingsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::appHelp:
            signin::push(from, makeAppHelpScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::tutorials:
            signin::push(from, makeTutorialsScreen(_services, _backend, _drawer, organizationId, memberId), true);
            return;
        case SettingsTileId::beta:
            signin::push(from,
                         new beta::BetaSettingsScreen(makeBetaScreenEnvironment(_services, _backend, _drawer),
                                                      organizationId, memberId.value_or(QString())),
                         true);
            return;
        default:
            break;
        }
        // A destination this build does not have yet: its labelled stand-in.
        signin::push(from, makeStandinScreen(tileTitle(tile), {}, true), true);
    }

    QCoro::Task<void> openLegalDocument(QWidget *from, LegalDocumentArguments arguments) override {
        auto *owned = new OwnedLegalDocumentBackend(makeLegalDocumentBackend(_services, _backend), nullptr);
        auto *screen = new LegalDocumentScreen(*owned->backend, std::move(arguments));
        owned->setParent(screen);
        auto closed = std::make_shared<Completion<void>>();
        QObject::connect(screen, &LegalDocumentScreen::closed, [closed] { closed->setValue(); });
        QObject::connect(screen, &QObject::destroyed, [closed] { closed->setValue(); });
        signin::push(from, screen, true);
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
        signin::replace(from, _drawer->signIn.screens.homeScreen(target), true);
    }

    bool hasDrawer() const override { return _drawer.has_value(); }
    void openDrawer(QWidget *host, const SettingsScreenArguments &arguments) override {
        if (!_drawer) {
            return;
        }
        home::DrawerInputs inputs{arguments.organizationId, arguments.memberId,
                                  arguments.scope == SettingsSectionScope::club
                                      ? home::AppMenuDestination::clubSettings
                                      : home::AppMenuDestination::generalSettings};
        (new home::AppMenuDrawerOverlay(host, new home::AppMenuDrawer(*_drawer, std::move(inputs))))->open();
    }

private:
    AppServices &_services;
    BackendServices &_backend;
    std::optional<home::AppMenuDrawerContext> _drawer;
};

} // namespace

std::unique_ptr<LegalDocumentBackend> makeLegalDocumentBackend(AppServices &services, BackendServices &backend) {
    return std::make_unique<GatewayLegalDocumentBackend>(services, backend);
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

} // namespace quorvel
