#pragma once

#include "screens/core/main_window.h"
#include "screens/launch/startup_screens.h"
#include "widgets/custom_snack_bar.h"

#include <QPointer>

#include <memory>

namespace quorvel {

class AppServices;
class BackendServices;
class DeepLinkCoordinator;
class LocalDatabaseNotices;
class SignInWiring;

// What the main window works with, over the composition root's services: its screens and page
// frame, the session and connectivity of the backend client, the data refresh scope, links and
// the maintenance watch. The main window it serves is the one whose state started the links.
class ShellServices final : public MainWindowScreens,
                            public RouteRegistry,
                            public PageFrameParts,
                            public SessionEvents,
                            public ConnectivityEvents,
                            public DataRefreshControl,
                            public DeepLinkControl,
                            public MaintenanceControl {
public:
    // Built with the main window, once the start-up has built the backend part.
    ShellServices(AppServices &services, BackendServices &backend);
    ~ShellServices() override;

    // The main window's services; notifications and sync are subsystems this build lacks.
    MainWindowServices mainWindowServices();

    // MainWindowScreens
    QWidget *languageSelectionScreen() override;
    QWidget *startDecisionScreen() override;
    QWidget *settingsScreen(QString organizationId, std::optional<QString> memberId) override;
    QWidget *registrationSuccessScreen() override;
    QWidget *loginScreen() override;
    QWidget *resetPasswordScreen() override;

    // RouteRegistry: every wiring's named pages.
    void registerRoutes(AppNavigator &navigator) override;

    // PageFrameParts
    QWidget *maintenanceGate(QWidget *page) override;
    QWidget *connectivityStatusBar(QWidget *page) override;
    QWidget *textScale(QWidget *page) override;
    std::optional<bool> platformReducedMotion() override;

    // SessionEvents
    std::function<void()> subscribe(std::function<void(AuthChangeEvent)> listener) override;
    std::optional<QString> currentUserId() const override;
    QCoro::Task<std::optional<QString>> memberOrganizationId(QString authUserId) override;
    bool consumeIntentionalSignOut() override;
    QCoro::Task<void> handleRemoteSessionRevocation(int authGeneration) override;

    // ConnectivityEvents
    std::function<void()> addListener(std::function<void()> listener) override;
    bool allowsInteractiveReads() const override;
    bool isOnline() const override;

    // DataRefreshControl
    QCoro::Task<void> activateConfirmed(QString userId, QString organizationId) override;
    QCoro::Task<void> deactivate() override;
    QCoro::Task<void> reconnect() override;
    std::optional<QString> activeScopeUserId() const override;

    // DeepLinkControl
    void startLinkHandling(MainWindowState &state) override;
    void stopLinkHandling() override;
    void openPasswordRecovery(QString userId) override;
    DeepLinkCoordinator *deepLinkCoordinator() const { return _deepLinks.get(); }

    // MaintenanceControl
    void startMaintenanceWatch() override;
    void stopMaintenanceWatch() override;
    void refreshMaintenanceState() override;

    // The start decision's targets over the root's services.
    StartupScreenTargets startupTargets();
    // The sign-in screens and what they open.
    SignInWiring &signIn() { return *_signIn; }

private:
    class RevocationEnvironment;
    class LinkEnvironment;

    QCoro::Task<void> showSignedOutDialog();
    QCoro::Task<bool> confirmRecoveryAccount(std::optional<QString> email);
    void showSnackBar(const QString &text, int durationMs,
                      widgets::CustomSnackBar::Kind kind = widgets::CustomSnackBar::Kind::Error);

    AppServices &_services;
    BackendServices &_backend;
    MainWindowState *_state = nullptr;
    QPointer<AppNavigator> _navigator;
    // Outlives the coordinator it serves.
    std::unique_ptr<LinkEnvironment> _linkEnvironment;
    std::unique_ptr<DeepLinkCoordinator> _deepLinks;
    std::unique_ptr<SignInWiring> _signIn;
    // What became of an account's local file, shown over the window once it is there.
    std::unique_ptr<LocalDatabaseNotices> _localDatabaseNotices;
    QMetaObject::Connection _maintenanceRestart;
};

} // namespace quorvel
