#include "startup/app_startup.h"

#include "startup/accounts_startup.h"

#include "startup/gateway_core.h"

#include "services/display_settings_service.h"
#include "services/localization_service.h"
#include "services/log_manager.h"
#include "theme/accent_manager.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <exception>

using namespace std::chrono_literals;

namespace quorvel {

namespace {

Clock &clockOf(const StartupSteps &steps) {
    return steps.clock ? *steps.clock : Clock::system();
}

PreferencesStore &preferencesOf(const StartupSteps &steps) {
    return steps.preferences ? steps.preferences() : PreferencesStore::instance();
}

QString currentError() {
    return errorText(std::current_exception());
}

void print(const StartupSteps &steps, const QString &line) {
    if (steps.printLine) {
        steps.printLine(line);
    } else {
        qDebug().noquote() << line;
    }
}

// Awaits one start-up step under its limit; a failure or time-out logs failurePrefix + error.
QCoro::Task<void> limitedStep(QCoro::Task<void> work, std::chrono::milliseconds limit, Clock *clock,
                              QString failurePrefix) {
    try {
        const QString label = QStringLiteral("main");
        co_await withTimeLimit(std::move(work), limit, *clock, label);
    } catch (...) {
        appLog(failurePrefix + currentError());
    }
}

// Awaits background work that was started without waiting; its failure is only logged.
QCoro::Task<void> logFailure(QCoro::Task<void> work, QString failurePrefix) {
    try {
        co_await work;
    } catch (...) {
        appLog(failurePrefix + currentError());
    }
}

QCoro::Task<void> startLogged(std::function<QCoro::Task<void>()> step, QString failurePrefix) {
    if (!step) {
        co_return;
    }
    QCoro::Task<void> work = step();
    co_await logFailure(std::move(work), failurePrefix);
}

QCoro::Task<void> readEnvAsset() {
    QFile file(QStringLiteral(":/.env"));
    if (!file.exists()) {
        throw AppException(QStringLiteral("asset .env not found"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("asset .env cannot be read: %1").arg(file.errorString()));
    }
    if (file.readAll().trimmed().isEmpty()) {
        throw AppException(QStringLiteral("asset .env is empty"));
    }
    co_return;
}

QCoro::Task<void> restoreSessionInBackground(StartupSteps steps) {
    try {
        QCoro::Task<bool> restore = steps.ensureStartupSessionRestored();
        const bool restored = co_await restore;
        if (restored) {
            appLog(QStringLiteral("[main] Supabase session restored during startup"));
            if (steps.restoreLiveLocationSession) {
                fireAndForget(steps.restoreLiveLocationSession(), QStringLiteral("LiveLocationSharing"),
                              QStringLiteral("restore"));
            }
            refreshOrganizationMirror(steps);
        } else {
            appLog(QStringLiteral("[main] No startup session restored"));
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Startup auth session restore failed: ") + currentError());
    }
}

QCoro::Task<void> initNotificationsInBackground(StartupSteps steps) {
    Clock &clock = clockOf(steps);
    try {
        QCoro::Task<void> init = steps.initNotifications();
        const QString label = QStringLiteral("OneSignal");
        co_await withTimeLimit(std::move(init), 2s, clock, label);
    } catch (const TimeoutException &) {
        appLog(QStringLiteral("[main] OneSignal initialize timeout - continuing in background"));
    } catch (...) {
        appLog(QStringLiteral("[main] OneSignal initialization failed: ") + currentError());
    }
}

QCoro::Task<void> initBackendClient(StartupSteps steps, StartupState *state) {
    if (state->backendInitialized) {
        appLog(QStringLiteral("[main] Supabase already initialized (Hot Restart)"));
        co_return;
    }
    try {
        if (!steps.initBackendClient) {
            throw AppException(QStringLiteral("no backend client in this build"));
        }
        const SupabaseEnvironmentConfig config = activeSupabaseConfig();
        QCoro::Task<void> init = steps.initBackendClient(config.url, config.anonKey);
        try {
            const QString label = QStringLiteral("main");
            const QString timeoutText = QStringLiteral("Supabase init timeout");
            co_await withTimeLimit(std::move(init), 5s, clockOf(steps), label, timeoutText);
        } catch (const TimeoutException &) {
            appLog(QStringLiteral("[main] Supabase initialization timeout - continuing offline"));
            throw;
        }
        state->backendInitialized = true;
        appLog(QStringLiteral("[main] Supabase initialized successfully"));
        if (steps.restoreLiveAuditSessionIfRequested) {
            QCoro::Task<void> hook = steps.restoreLiveAuditSessionIfRequested();
            co_await hook;
        }
    } catch (...) {
        const QString error = currentError();
        appLog(QStringLiteral("[main] Supabase initialization failed: ") + error);
        appLog(QStringLiteral("[main] App will run in offline mode with cached data"));
        appLog(QStringLiteral("[main] Supabase init failed/timeout: ") + error);
        state->backendInitialized = false;
    }
}

} // namespace

QString supabaseTargetLine(const SupabaseEnvironmentConfig &config, bool releaseBuild) {
    const QUrl url(config.url, QUrl::StrictMode);
    const QString host = url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("<invalid>");
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[main] Supabase target=%1 override=%2 release=%3 host=%4")
        .arg(supabaseEnvironmentName(config.environment), flag(config.isOverride), flag(releaseBuild), host);
}

void installQuietPrinter(StartupSteps steps) {
    setAppLogSink([steps](const QString &line) {
        if (line.isNull() || activeSupabaseConfig().isProduction()) {
            return;
        }
        print(steps, line);
    });
}

void installLoggingPrinter(StartupSteps steps) {
    setAppLogSink([steps](const QString &line) {
        if (line.isNull() || activeSupabaseConfig().isProduction()) {
            return;
        }
        if (steps.addDebugLog) {
            steps.addDebugLog(line);
        }
        print(steps, line);
    });
}

QCoro::Task<void> registerDeviceInBackground(StartupSteps steps) {
    Clock &clock = clockOf(steps);
    try {
        co_await sleepFor(clock, 500ms);
        const DeviceRegistrationSteps &device = steps.device;
        if (!device.getDeviceId || !device.getDeviceName || !device.getDeviceType || !device.ensureDeviceExists) {
            co_return;
        }
        QCoro::Task<QString> idTask = device.getDeviceId();
        const QString deviceId = co_await idTask;
        QCoro::Task<QString> nameTask = device.getDeviceName();
        const QString deviceName = co_await nameTask;
        QCoro::Task<QString> typeTask = device.getDeviceType();
        const QString deviceType = co_await typeTask;
        QCoro::Task<bool> ensure = device.ensureDeviceExists(deviceId, deviceName, deviceType);
        try {
            const QString label = QStringLiteral("main");
            co_await withTimeLimit(std::move(ensure), 5s, clock, label);
        } catch (const TimeoutException &) {
            appLog(QStringLiteral("[main] Device registration timeout - continuing offline"));
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Device registration failed (offline?): ") + currentError());
    }
}

QCoro::Task<void> refreshOrganizationMirror(StartupSteps steps) {
    try {
        PreferencesStore &prefs = preferencesOf(steps);
        std::optional<QString> organization = prefs.getString(QStringLiteral("organization_uuid"));
        if (!organization) {
            organization = prefs.getString(QStringLiteral("organization_id"));
        }
        if (steps.refreshOrganizationMirrorNow) {
            QCoro::Task<void> refresh = steps.refreshOrganizationMirrorNow(organization);
            co_await refresh;
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Organization mirror deferred: ") + currentError());
    }
}

QCoro::Task<void> runStartupSequence(StartupSteps steps, StartupState *state) {
    Clock *clock = &clockOf(steps);
    try {
        installQuietPrinter(steps);

        if (steps.loadEnvAsset) {
            QCoro::Task<void> env = steps.loadEnvAsset();
            const QString prefix = QStringLiteral("[main] .env load failed or timed out: ");
            co_await limitedStep(std::move(env), 2s, clock, prefix);
        }

        try {
            if (!steps.resolveBackendConfig) {
                throw AppException(QStringLiteral("no environment resolver"));
            }
            QCoro::Task<SupabaseEnvironmentConfig> resolve = steps.resolveBackendConfig();
            const QString label = QStringLiteral("main");
            const SupabaseEnvironmentConfig config = co_await withTimeLimit(std::move(resolve), 2s, *clock, label);
            setActiveSupabaseConfig(config);
        } catch (...) {
            setActiveSupabaseConfig(SupabaseEnvironmentService::compileTimeDefaultConfig());
            appLog(QStringLiteral("[main] Supabase environment resolve failed - using default: ") + currentError());
        }

        if (steps.initLocalization) {
            QCoro::Task<void> work = steps.initLocalization();
            const QString prefix = QStringLiteral("[main] Localization init failed/timeout - using defaults: ");
            co_await limitedStep(std::move(work), 3s, clock, prefix);
        }
        if (steps.initDisplaySettings) {
            QCoro::Task<void> work = steps.initDisplaySettings();
            const QString prefix = QStringLiteral("[main] Display settings init failed - using defaults: ");
            co_await limitedStep(std::move(work), 2s, clock, prefix);
        }
        if (steps.initLogManager) {
            QCoro::Task<void> work = steps.initLogManager();
            const QString prefix = QStringLiteral("[main] LogManager init failed/timeout - continuing: ");
            co_await limitedStep(std::move(work), 2s, clock, prefix);
        }

        installLoggingPrinter(steps);

#ifdef NDEBUG
        const bool releaseBuild = true;
#else
        const bool releaseBuild = false;
#endif
        appLog(supabaseTargetLine(activeSupabaseConfig(), releaseBuild));

        try {
            co_await initBackendClient(steps, state);

            if (steps.initAccentFromPrefs) {
                QCoro::Task<void> accent = steps.initAccentFromPrefs();
                registerDeviceInBackground(steps);
                co_await accent;
            } else {
                registerDeviceInBackground(steps);
            }

            startLogged(steps.initConnectivity, QStringLiteral("[main] ConnectivityService initialization failed: "));
            startLogged(steps.startOfflineSyncWorker, QStringLiteral("[main] OfflineSyncWorker startup failed: "));
            startLogged(steps.startOfflineSyncCoordinator,
                        QStringLiteral("[main] Offline sync coordinator startup failed: "));
            if (steps.ensureStartupSessionRestored) {
                restoreSessionInBackground(steps);
            }
            if (steps.initNotifications) {
                initNotificationsInBackground(steps);
            }
            if (steps.syncNotificationsFromSession) {
                QCoro::Task<void> sync = steps.syncNotificationsFromSession(5);
                logFailure(std::move(sync), QStringLiteral("[main] OneSignal startup sync failed: "));
            }
        } catch (...) {
            appLog(QStringLiteral("[main] Startup init catch: ") + currentError());
        }

        if (steps.initClubBranding) {
            fireAndForget(steps.initClubBranding(), QStringLiteral("main"),
                          QStringLiteral("ClubBrandingService.initialize"));
        }
        if (steps.preloadLastUsedOrganizationBranding) {
            fireAndForget(steps.preloadLastUsedOrganizationBranding(), QStringLiteral("main"),
                          QStringLiteral("OrganizationBrandingCache.preloadLastUsed"));
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Zone error: ") + currentError());
    }
    if (steps.showRoot) {
        steps.showRoot();
    }
}

StartupSteps defaultStartupSteps() {
    StartupSteps steps;
    steps.loadEnvAsset = [] { return readEnvAsset(); };
    steps.resolveBackendConfig = [] {
        return [](SupabaseEnvironmentService service) -> QCoro::Task<SupabaseEnvironmentConfig> {
            co_return co_await service.resolveConfig();
        }(SupabaseEnvironmentService());
    };
    steps.initLocalization = [] { return LocalizationService::instance().initialize(); };
    steps.initDisplaySettings = [] { return DisplaySettingsService::instance().initialize(); };
    steps.initLogManager = [] { return LogManager::instance().initialize(); };
    steps.addDebugLog = [](const QString &line) { LogManager::instance().addLog(line); };
    steps.restoreLiveAuditSessionIfRequested = []() -> QCoro::Task<void> { co_return; };
    steps.initAccentFromPrefs = [] { return theme::AccentManager::initFromPrefs(); };
    return withAccountsStartupSteps(withGatewayStartupSteps(std::move(steps)));
}

StartupState &StartupState::process() {
    static StartupState state;
    return state;
}

} // namespace quorvel
