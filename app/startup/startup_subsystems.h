#pragma once

#include "platform/preferences_store.h"
#include "services/supabase/supabase_environment_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// The shell's own start-up work: environment, localisation, display settings, the debug log and
// the accent colour, and showing the main window as the last step.
class ShellStartup {
public:
    // Removes its printer when that is still the application's log sink.
    virtual ~ShellStartup();
    virtual QCoro::Task<void> loadEnvAsset() = 0;
    virtual QCoro::Task<SupabaseEnvironmentConfig> resolveBackendConfig() = 0;
    virtual QCoro::Task<void> initLocalization() = 0;
    virtual QCoro::Task<void> initDisplaySettings() = 0;
    virtual QCoro::Task<void> initLogManager() = 0;
    virtual void addDebugLog(const QString &line) = 0;
    // Where printed debug lines go.
    virtual void printLine(const QString &line) = 0;
    virtual QCoro::Task<void> initAccentFromPrefs() = 0;
    virtual void showRoot() = 0;
};

// The backend client: built for the resolved address, then connectivity monitoring.
class BackendStartup {
public:
    virtual ~BackendStartup() = default;
    // Builds the client for this address and restores the stored session.
    virtual QCoro::Task<void> connect(QString url, QString anonKey) = 0;
    // Awaited after a successful connection; nothing to do in this build.
    virtual QCoro::Task<void> restoreLiveAuditSessionIfRequested() = 0;
    virtual QCoro::Task<void> initConnectivity() = 0;
};

// This device's row at the backend. ensureDeviceExists yields whether a row exists afterwards.
class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;
    virtual QCoro::Task<QString> getDeviceId() = 0;
    virtual QCoro::Task<QString> getDeviceName() = 0;
    virtual QCoro::Task<QString> getDeviceType() = 0;
    virtual QCoro::Task<bool> ensureDeviceExists(QString deviceId, QString deviceName, QString deviceType) = 0;
};

class OfflineSyncStartup {
public:
    virtual ~OfflineSyncStartup() = default;
    virtual QCoro::Task<void> startOfflineSyncWorker() = 0;
    virtual QCoro::Task<void> startOfflineSyncCoordinator() = 0;
};

// The saved account's session; yields whether one was restored.
class SessionRestore {
public:
    virtual ~SessionRestore() = default;
    virtual QCoro::Task<bool> ensureStartupSessionRestored() = 0;
};

class LiveLocationRestore {
public:
    virtual ~LiveLocationRestore() = default;
    virtual QCoro::Task<void> restoreLiveLocationSession() = 0;
};

class OrganizationMirrorRefresh {
public:
    virtual ~OrganizationMirrorRefresh() = default;
    virtual QCoro::Task<void> refreshOrganizationMirrorNow(std::optional<QString> preferredOrganizationId) = 0;
};

class PushNotificationsStartup {
public:
    virtual ~PushNotificationsStartup() = default;
    virtual QCoro::Task<void> initNotifications() = 0;
    virtual QCoro::Task<void> syncNotificationsFromSession(int reason) = 0;
};

class BrandingPreload {
public:
    virtual ~BrandingPreload() = default;
    virtual QCoro::Task<void> initClubBranding() = 0;
    virtual QCoro::Task<void> preloadLastUsedOrganizationBranding() = 0;
};

// Whom the start-up works with. The shell is always there; a null member is a subsystem this
// build does not have yet and is skipped, except the backend client, whose absence counts as a
// failed initialisation (the application then runs offline).
class AccountSession;

struct StartupSubsystems {
    // Who is signed in: the organisation whose copy the start refreshes.
    explicit StartupSubsystems(const AccountSession &session) : session(session) {}

    const AccountSession &session;
    ShellStartup *shell = nullptr;
    BackendStartup *backend = nullptr;
    DeviceRegistry *devices = nullptr;
    OfflineSyncStartup *offlineSync = nullptr;
    SessionRestore *sessionRestore = nullptr;
    LiveLocationRestore *liveLocation = nullptr;
    OrganizationMirrorRefresh *organizationMirror = nullptr;
    PushNotificationsStartup *notifications = nullptr;
    BrandingPreload *branding = nullptr;
    Clock *clock = nullptr; // default: Clock::system()
    // When set, background start-up work stops after an await once the subsystems' owner is gone
    // (the application closing right after it started).
    std::optional<LifetimeGuard::Token> owner;
};

// Whether the backend client has been initialised in this process.
struct StartupState {
    bool backendInitialized = false;
};

} // namespace quorvel
