#pragma once

#include "platform/preferences_store.h"
#include "services/supabase_environment_service.h"
#include "utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

// What the start-up asks of the device registry. Each call yields its value; ensureDeviceExists
// yields whether a device row exists afterwards (the start-up does not look at it).
struct DeviceRegistrationSteps {
    std::function<QCoro::Task<QString>()> getDeviceId;
    std::function<QCoro::Task<QString>()> getDeviceName;
    std::function<QCoro::Task<QString>()> getDeviceType;
    std::function<QCoro::Task<bool>(QString deviceId, QString deviceName, QString deviceType)> ensureDeviceExists;
};

// The calls the start-up makes into other services, one function each, so that each service
// is wired in where it is built and tests can put fakes in their place. An empty function is a
// service this build does not have yet: the start-up skips it, except the backend client, whose
// absence is reported as a failed initialisation (the application then runs offline).
struct StartupSteps {
    // The shell's own steps; defaultStartupSteps() fills them with the real services.
    std::function<QCoro::Task<void>()> loadEnvAsset;
    std::function<QCoro::Task<SupabaseEnvironmentConfig>()> resolveBackendConfig;
    std::function<QCoro::Task<void>()> initLocalization;
    std::function<QCoro::Task<void>()> initDisplaySettings;
    std::function<QCoro::Task<void>()> initLogManager;
    std::function<void(const QString &line)> addDebugLog;
    // Where printed debug lines go (the console by default).
    std::function<void(const QString &line)> printLine;
    // Hook awaited after a successful backend initialisation; it has nothing to do here.
    std::function<QCoro::Task<void>()> restoreLiveAuditSessionIfRequested;

    // Services of other subsystems.
    std::function<QCoro::Task<void>(QString url, QString anonKey)> initBackendClient;
    std::function<QCoro::Task<void>()> initAccentFromPrefs;
    DeviceRegistrationSteps device;
    std::function<QCoro::Task<void>()> initConnectivity;
    std::function<QCoro::Task<void>()> startOfflineSyncWorker;
    std::function<QCoro::Task<void>()> startOfflineSyncCoordinator;
    std::function<QCoro::Task<bool>()> ensureStartupSessionRestored;
    std::function<QCoro::Task<void>()> restoreLiveLocationSession;
    std::function<QCoro::Task<void>(std::optional<QString> preferredOrganizationId)> refreshOrganizationMirrorNow;
    std::function<QCoro::Task<void>()> initNotifications;
    std::function<QCoro::Task<void>(int reason)> syncNotificationsFromSession;
    std::function<QCoro::Task<void>()> initClubBranding;
    std::function<QCoro::Task<void>()> preloadLastUsedOrganizationBranding;

    // Shows the root component; the last step.
    std::function<void()> showRoot;

    // Time and preferences of the start-up (the system clock and the process-wide store when unset).
    Clock *clock = nullptr;
    std::function<PreferencesStore &()> preferences;
};

// The shell's own steps with the real services; the other subsystems' steps are left empty.
StartupSteps defaultStartupSteps();

// Process-wide start-up state: whether the backend client has been initialised.
struct StartupState {
    bool backendInitialized = false;
    static StartupState &process();
};

} // namespace quorvel
