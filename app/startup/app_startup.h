#pragma once

#include "startup/accounts_startup.h"
#include "startup/startup_subsystems.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class AppServices;

// Runs the start-up: each step under its own time limit (a limit stops the waiting, not the
// work), failures only logged, background services started without waiting, and the main
// window shown last. Never throws.
QCoro::Task<void> runStartupSequence(StartupSubsystems subsystems, StartupState *state);

// Debug printers: lines are printed only outside production; the logging printer also keeps
// them in the debug log. Each installs itself as the application's log sink.
void installQuietPrinter(ShellStartup &shell);
void installLoggingPrinter(ShellStartup &shell);

// Registers this device with the backend after a short pause; always completes normally.
QCoro::Task<void> registerDeviceInBackground(StartupSubsystems subsystems);
// Refreshes the organisation mirror for the stored organisation; always completes normally.
QCoro::Task<void> refreshOrganizationMirror(StartupSubsystems subsystems);

// "[main] Supabase target=... override=... release=... host=..."
QString supabaseTargetLine(const SupabaseEnvironmentConfig &config, bool releaseBuild);

// The shell's and the backend's start-up over the composition root's services.
class RootStartup final : public ShellStartup,
                          public BackendStartup,
                          public OfflineSyncStartup,
                          public OrganizationMirrorRefresh,
                          public BrandingPreload,
                          public LiveLocationRestore {
public:
    RootStartup(AppServices &services, std::function<void()> showRoot);

    StartupSubsystems subsystems();

    QCoro::Task<void> loadEnvAsset() override;
    QCoro::Task<SupabaseEnvironmentConfig> resolveBackendConfig() override;
    QCoro::Task<void> initLocalization() override;
    QCoro::Task<void> initDisplaySettings() override;
    QCoro::Task<void> initLogManager() override;
    void addDebugLog(const QString &line) override;
    void printLine(const QString &line) override;
    QCoro::Task<void> initAccentFromPrefs() override;
    void showRoot() override;

    QCoro::Task<void> connect(QString url, QString anonKey) override;
    QCoro::Task<void> restoreLiveAuditSessionIfRequested() override;
    QCoro::Task<void> initConnectivity() override;
    // The outbox drains from here on: on connectivity, on every local change and every 10 s.
    QCoro::Task<void> startOfflineSyncWorker() override;
    QCoro::Task<void> startOfflineSyncCoordinator() override;
    // After the start-up sign-in restore: the coordinator refreshes, the stored organisation first.
    QCoro::Task<void> refreshOrganizationMirrorNow(std::optional<QString> preferredOrganizationId) override;
    // The club brand publications have no subsystem in this build: nothing to initialise.
    QCoro::Task<void> initClubBranding() override;
    QCoro::Task<void> preloadLastUsedOrganizationBranding() override;
    QCoro::Task<void> restoreLiveLocationSession() override;

private:
    AppServices &_services;
    std::function<void()> _showRoot;
    AccountsStartup _accounts;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
