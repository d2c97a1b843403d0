/*
 * Takes the application from launch to a visible root window as one coroutine, runStartupSequence,
 * which awaits the early steps under time limits and starts the slower work without waiting for
 * it. A failed step is logged and the sequence goes on, so the window also appears offline.
 * RootStartup supplies the steps from the AppServices graph and passes itself and the accounts
 * service in a StartupSubsystems, which the background coroutines copy. The order matters: the
 * backend address must be resolved before the client connects, and the log manager step comes
 * before log lines are kept in it. Log output runs through one process-wide sink tied to the
 * current shell.
 */
#include "startup/app_startup.h"

#include "services/accounts/account_session.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"

#include "platform/preferences_store.h"
#include "services/accounts/accounts_services.h"
#include "services/branding/club_branding_service.h"
#include "services/branding/organization_branding_cache.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "services/core/log_manager.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/sync/offline_sync_worker_service.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "theme/accent_manager.h"
#include "utils/app_log.h"
#include "utils/clock.h"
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

// A null clock in the subsystems means the system clock, so callers can use the result without a
// check.
Clock &clockOf(const StartupSubsystems &subsystems) {
    return subsystems.clock ? *subsystems.clock : Clock::system();
}

// Works only inside a catch block, since std::current_exception is null anywhere else.
QString currentError() {
    return errorText(std::current_exception());
}

// Awaits one start-up step under its limit; a failure or time-out logs failurePrefix + error.
QCoro::Task<void> limitedStep(QCoro::Task<void> work, std::chrono::milliseconds limit, Clock *clock,
                              QString failurePrefix) {
    // The task already runs when it arrives here, as QCoro tasks start at the call; its exception
    // is stored and only rethrown by the await, which is why the try can stand around the wait
    // alone.
    try {
        const QString label = QStringLiteral("main");
        co_await withTimeLimit(std::move(work), limit, *clock, label);
    } catch (...) {
        appLog(failurePrefix + currentError());
    }
}

// Awaits background work that was started without waiting; its failure is only logged.
QCoro::Task<void> logFailure(QCoro::Task<void> work, QString failurePrefix) {
    // The task and the prefix are taken by value, so both live in this coroutine's frame until the
    // work ends, long after the caller has gone on.
    try {
        co_await work;
    } catch (...) {
        appLog(failurePrefix + currentError());
    }
}

// Starts background work without waiting; its failure is logged with failurePrefix.
void startLogged(QCoro::Task<void> work, QString failurePrefix) {
    // logFailure has already caught and logged whatever the work throws under its own prefix, so
    // fireAndForget receives a task that ends normally.
    fireAndForget(logFailure(std::move(work), std::move(failurePrefix)), QStringLiteral("main"),
                  QStringLiteral("startup step"));
}

// Only checks that the embedded asset exists, opens and holds more than white space; its content
// goes no further. The co_return makes this a coroutine, so the exceptions travel in the task and
// reach limitedStep's log instead of being thrown at the call.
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

// Needs a non-null sessionRestore, which runStartupSequence checks before the call. Live location
// and the organization mirror depend on a signed-in member, so they start only when the restore
// reports true; they run separately, so neither waits for the other.
QCoro::Task<void> restoreSessionInBackground(StartupSubsystems subsystems) {
    try {
        QCoro::Task<bool> restore = subsystems.sessionRestore->ensureStartupSessionRestored();
        const bool restored = co_await restore;
        if (restored) {
            appLog(QStringLiteral("[main] Supabase session restored during startup"));
            if (subsystems.liveLocation) {
                fireAndForget(subsystems.liveLocation->restoreLiveLocationSession(),
                              QStringLiteral("LiveLocationSharing"), QStringLiteral("restore"));
            }
            fireAndForget(refreshOrganizationMirror(subsystems), QStringLiteral("main"),
                          QStringLiteral("Organization mirror refresh"));
        } else {
            appLog(QStringLiteral("[main] No startup session restored"));
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Startup auth session restore failed: ") + currentError());
    }
}

QCoro::Task<void> initNotificationsInBackground(StartupSubsystems subsystems) {
    Clock &clock = clockOf(subsystems);
    try {
        QCoro::Task<void> init = subsystems.notifications->initNotifications();
        const QString label = QStringLiteral("OneSignal");
        // A time-out has its own handler before the general one, because catch (...) placed first
        // would also take the TimeoutException and report it as a failure.
        co_await withTimeLimit(std::move(init), 2s, clock, label);
    } catch (const TimeoutException &) {
        appLog(QStringLiteral("[main] OneSignal initialize timeout - continuing in background"));
    } catch (...) {
        appLog(QStringLiteral("[main] OneSignal initialization failed: ") + currentError());
    }
}

// Lets no failure out: it ends in the log and in backendInitialized, so the caller goes on with
// the offline parts. The state is held by pointer and must outlive the coroutine. If the flag is
// already set, nothing connects a second time.
QCoro::Task<void> initBackendClient(StartupSubsystems subsystems, StartupState *state) {
    if (state->backendInitialized) {
        appLog(QStringLiteral("[main] Supabase already initialized (Hot Restart)"));
        co_return;
    }
    try {
        if (!subsystems.backend) {
            // Thrown inside the try so that a missing client takes the same offline path as a
            // failed connection.
            throw AppException(QStringLiteral("no backend client in this build"));
        }
        const SupabaseEnvironmentConfig config = activeSupabaseConfig();
        QCoro::Task<void> init = subsystems.backend->connect(config.url, config.anonKey);
        try {
            const QString label = QStringLiteral("main");
            const QString timeoutText = QStringLiteral("Supabase init timeout");
            co_await withTimeLimit(std::move(init), 5s, clockOf(subsystems), label, timeoutText);
        } catch (const TimeoutException &) {
            appLog(QStringLiteral("[main] Supabase initialization timeout - continuing offline"));
            // Rethrown so that the outer handler also clears the flag. A time-out therefore writes
            // four lines: this handler's one and the three of the general handler.
            throw;
        }
        state->backendInitialized = true;
        appLog(QStringLiteral("[main] Supabase initialized successfully"));
        QCoro::Task<void> liveAudit = subsystems.backend->restoreLiveAuditSessionIfRequested();
        co_await liveAudit;
    } catch (...) {
        const QString error = currentError();
        appLog(QStringLiteral("[main] Supabase initialization failed: ") + error);
        appLog(QStringLiteral("[main] App will run in offline mode with cached data"));
        appLog(QStringLiteral("[main] Supabase init failed/timeout: ") + error);
        state->backendInitialized = false;
    }
}

// The shell whose printer is the application's log sink.
const ShellStartup *printingShell = nullptr;

// Log lines go to the shell's printer outside a production backend, and with keepDebugLog also
// into the debug log: the quiet start before the log manager exists and the logging one after.
void installShellPrinter(ShellStartup &shell, bool keepDebugLog) {
    // The sink keeps a bare pointer to the shell. printingShell remembers which shell that is, so
    // that ~ShellStartup can take the sink down before the pointer dangles.
    ShellStartup *printer = &shell;
    printingShell = printer;
    setAppLogSink([printer, keepDebugLog](const QString &line) {
        // The configuration is read anew for each line, so a change of backend takes effect
        // without installing the sink again. Only a null line is dropped; an empty one still
        // prints as a blank line.
        if (line.isNull() || activeSupabaseConfig().isProduction()) {
            return;
        }
        if (keepDebugLog) {
            printer->addDebugLog(line);
        }
        printer->printLine(line);
    });
}

} // namespace

// Logs the host alone, so neither the rest of the URL nor the key gets into the log.
QString supabaseTargetLine(const SupabaseEnvironmentConfig &config, bool releaseBuild) {
    const QUrl url(config.url, QUrl::StrictMode);
    // Both checks are needed: an empty string is not a valid URL, while a bare word such as
    // "backend" is valid as a relative path but has no host. Either one prints host=<invalid>.
    const QString host = url.isValid() && !url.host().isEmpty() ? url.host() : QStringLiteral("<invalid>");
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[main] Supabase target=%1 override=%2 release=%3 host=%4")
        .arg(supabaseEnvironmentName(config.environment), flag(config.isOverride), flag(releaseBuild), host);
}

// Only the shell that printed last removes the sink; destroying an older shell leaves a newer
// one's printer in place.
ShellStartup::~ShellStartup() {
    // Lines still come while the rest shuts down (the database settling, requests ending): they
    // are printed as before the start, not handed to a shell that is gone.
    if (printingShell == this) {
        printingShell = nullptr;
        setAppLogSink({});
    }
}

void installQuietPrinter(ShellStartup &shell) {
    installShellPrinter(shell, false);
}

void installLoggingPrinter(ShellStartup &shell) {
    installShellPrinter(shell, true);
}

// Reads id, name and type in turn and then registers the device, off the main sequence. A failure
// is only logged, since the application can run unregistered.
QCoro::Task<void> registerDeviceInBackground(StartupSubsystems subsystems) {
    Clock &clock = clockOf(subsystems);
    try {
        // The registry is reached through a bare pointer, so the owner is checked after each wait
        // that is followed by another use of it. Without an owner token the check is off and the
        // caller must keep the registry alive.
        const auto ownerGone = [&subsystems] { return subsystems.owner && !*subsystems.owner; };
        co_await sleepFor(clock, 500ms);
        DeviceRegistry *device = subsystems.devices;
        if (!device || ownerGone()) {
            co_return;
        }
        QCoro::Task<QString> idTask = device->getDeviceId();
        const QString deviceId = co_await idTask;
        if (ownerGone()) {
            co_return;
        }
        QCoro::Task<QString> nameTask = device->getDeviceName();
        const QString deviceName = co_await nameTask;
        if (ownerGone()) {
            co_return;
        }
        QCoro::Task<QString> typeTask = device->getDeviceType();
        const QString deviceType = co_await typeTask;
        if (ownerGone()) {
            co_return;
        }
        QCoro::Task<bool> ensure = device->ensureDeviceExists(deviceId, deviceName, deviceType);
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

// Prefers the stored UUID and falls back to the stored id: a member with no UUID but the id "42"
// refreshes with "42". With neither, the empty optional is passed on and the mirror decides.
QCoro::Task<void> refreshOrganizationMirror(StartupSubsystems subsystems) {
    try {
        const SignedInMember signedIn = subsystems.session.member();
        std::optional<QString> organization = signedIn.storedOrganizationUuid();
        if (!organization) {
            organization = signedIn.storedOrganizationId();
        }
        if (subsystems.organizationMirror) {
            QCoro::Task<void> refresh = subsystems.organizationMirror->refreshOrganizationMirrorNow(organization);
            co_await refresh;
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Organization mirror deferred: ") + currentError());
    }
}

// Expects a non-null shell, and a state that outlives the coroutine. The limits before the backend
// add up to 2 + 2 + 3 + 2 + 2 = 11 seconds, and connecting may add 5; the live audit and accent
// steps have no limit here.
QCoro::Task<void> runStartupSequence(StartupSubsystems subsystems, StartupState *state) {
    Clock *clock = &clockOf(subsystems);
    ShellStartup &shell = *subsystems.shell;
    try {
        installQuietPrinter(shell);

        {
            QCoro::Task<void> env = shell.loadEnvAsset();
            const QString prefix = QStringLiteral("[main] .env load failed or timed out: ");
            co_await limitedStep(std::move(env), 2s, clock, prefix);
        }

        try {
            QCoro::Task<SupabaseEnvironmentConfig> resolve = shell.resolveBackendConfig();
            const QString label = QStringLiteral("main");
            const SupabaseEnvironmentConfig config = co_await withTimeLimit(std::move(resolve), 2s, *clock, label);
            setActiveSupabaseConfig(config);
        } catch (...) {
            // Set before the log call, because the sink asks the active configuration whether this
            // line may be printed.
            setActiveSupabaseConfig(SupabaseEnvironmentService::compileTimeDefaultConfig());
            appLog(QStringLiteral("[main] Supabase environment resolve failed - using default: ") + currentError());
        }

        {
            QCoro::Task<void> work = shell.initLocalization();
            const QString prefix = QStringLiteral("[main] Localization init failed/timeout - using defaults: ");
            co_await limitedStep(std::move(work), 3s, clock, prefix);
        }
        {
            QCoro::Task<void> work = shell.initDisplaySettings();
            const QString prefix = QStringLiteral("[main] Display settings init failed - using defaults: ");
            co_await limitedStep(std::move(work), 2s, clock, prefix);
        }
        {
            QCoro::Task<void> work = shell.initLogManager();
            const QString prefix = QStringLiteral("[main] LogManager init failed/timeout - continuing: ");
            co_await limitedStep(std::move(work), 2s, clock, prefix);
        }

        // Comes after the log manager step because from now on lines also go into its debug log.
        // It is installed even if that step failed or timed out.
        installLoggingPrinter(shell);

#ifdef NDEBUG
        const bool releaseBuild = true;
#else
        const bool releaseBuild = false;
#endif
        appLog(supabaseTargetLine(activeSupabaseConfig(), releaseBuild));

        try {
            co_await initBackendClient(subsystems, state);

            // The accent task starts at this call and is awaited only after the device
            // registration has been launched, so the registration's initial delay overlaps with
            // it.
            QCoro::Task<void> accent = shell.initAccentFromPrefs();
            fireAndForget(registerDeviceInBackground(subsystems), QStringLiteral("main"),
                          QStringLiteral("Device registration"));
            co_await accent;

            if (subsystems.backend) {
                startLogged(subsystems.backend->initConnectivity(),
                            QStringLiteral("[main] ConnectivityService initialization failed: "));
            }
            if (subsystems.offlineSync) {
                startLogged(subsystems.offlineSync->startOfflineSyncWorker(),
                            QStringLiteral("[main] OfflineSyncWorker startup failed: "));
                startLogged(subsystems.offlineSync->startOfflineSyncCoordinator(),
                            QStringLiteral("[main] Offline sync coordinator startup failed: "));
            }
            if (subsystems.sessionRestore) {
                fireAndForget(restoreSessionInBackground(subsystems), QStringLiteral("main"),
                              QStringLiteral("Startup session restore"));
            }
            if (subsystems.notifications) {
                fireAndForget(initNotificationsInBackground(subsystems), QStringLiteral("main"),
                              QStringLiteral("OneSignal initialization"));
                startLogged(subsystems.notifications->syncNotificationsFromSession(5),
                            QStringLiteral("[main] OneSignal startup sync failed: "));
            }
        } catch (...) {
            appLog(QStringLiteral("[main] Startup init catch: ") + currentError());
        }

        // Outside the inner try, so the logos and club brands load even when something above has
        // thrown.
        if (subsystems.branding) {
            fireAndForget(subsystems.branding->initClubBranding(), QStringLiteral("main"),
                          QStringLiteral("ClubBrandingService.initialize"));
            fireAndForget(subsystems.branding->preloadLastUsedOrganizationBranding(), QStringLiteral("main"),
                          QStringLiteral("OrganizationBrandingCache.preloadLastUsed"));
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Zone error: ") + currentError());
    }
    // Stands after the outer catch, so the window is shown however the steps above ended.
    shell.showRoot();
}

// ---- RootStartup ----

RootStartup::RootStartup(AppServices &services, std::function<void()> showRoot)
    : _services(services), _showRoot(std::move(showRoot)), _accounts(services.accounts()) {}

// The root plays most roles itself and leaves devices and session restore to the accounts service.
// The pointers do not own anything; the owner token lets background work notice that this object
// is gone.
StartupSubsystems RootStartup::subsystems() {
    StartupSubsystems subsystems(_services.session());
    subsystems.shell = this;
    subsystems.backend = this;
    subsystems.devices = &_accounts;
    subsystems.offlineSync = this;
    subsystems.sessionRestore = &_accounts;
    subsystems.organizationMirror = this;
    subsystems.branding = this;
    subsystems.liveLocation = this;
    subsystems.clock = &_services.clock();
    subsystems.owner = _lifetime.token();
    return subsystems;
}

QCoro::Task<void> RootStartup::restoreLiveLocationSession() {
    if (_services.hasBackend()) {
        auto restoring = _services.backendServices().liveLocation().restoreLiveLocationSession();
        co_await restoring;
    }
}

// Returns the service's own task without a coroutine around it; a failure stored in it surfaces
// where the caller awaits it.
QCoro::Task<void> RootStartup::initClubBranding() {
    return _services.clubBranding().initialize();
}

QCoro::Task<void> RootStartup::preloadLastUsedOrganizationBranding() {
    return _services.organizationBranding().preloadLastUsed();
}

QCoro::Task<void> RootStartup::loadEnvAsset() {
    return readEnvAsset();
}

QCoro::Task<SupabaseEnvironmentConfig> RootStartup::resolveBackendConfig() {
    // The service lives in this coroutine's frame until the await ends. Returning the task of
    // resolveConfig directly would destroy the service while that task may still be using it.
    SupabaseEnvironmentService service(_services.preferences());
    auto resolving = service.resolveConfig();
    co_return co_await resolving;
}

QCoro::Task<void> RootStartup::initLocalization() {
    return _services.localization().initialize();
}

QCoro::Task<void> RootStartup::initDisplaySettings() {
    return _services.displaySettings().initialize();
}

QCoro::Task<void> RootStartup::initLogManager() {
    return _services.logManager().initialize();
}

void RootStartup::addDebugLog(const QString &line) {
    _services.logManager().addLog(line);
}

void RootStartup::printLine(const QString &line) {
    // Without noquote, QDebug would put the line in quotation marks and escape its special
    // characters.
    qDebug().noquote() << line;
}

QCoro::Task<void> RootStartup::initAccentFromPrefs() {
    PreferencesStore *preferences = &_services.preferences();
    // The lambda's body never suspends, so it reads the captured pointer during the call itself.
    // An await before that read could outlive the lambda object, which holds the capture.
    return theme::AccentManager::initFromPrefs(
        [preferences]() -> QCoro::Task<PreferencesStore *> { co_return preferences; });
}

void RootStartup::showRoot() {
    // Calling an empty std::function throws, and runStartupSequence calls this outside its try
    // blocks.
    if (_showRoot) {
        _showRoot();
    }
}

QCoro::Task<void> RootStartup::connect(QString url, QString anonKey) {
    // The backend part is built before the first wait, so hasBackend() is already true if
    // initialize then fails or times out, and the offline queue and sync can still be used.
    BackendServices &backend = _services.connectBackend(QUrl(url), anonKey);
    auto restoring = backend.core().initialize();
    co_await restoring;
}

QCoro::Task<void> RootStartup::refreshOrganizationMirrorNow(std::optional<QString> preferredOrganizationId) {
    // hasBackend must be asked first, as backendServices() throws before connectBackend. Without
    // an offline queue there is nothing to do and the task simply completes.
    if (_services.hasBackend() && _services.backendServices().core().offlineQueue()) {
        auto refreshing = _services.backendServices().syncCoordinator().refreshNow(preferredOrganizationId);
        co_await refreshing;
    }
}

QCoro::Task<void> RootStartup::restoreLiveAuditSessionIfRequested() {
    co_return;
}

QCoro::Task<void> RootStartup::initConnectivity() {
    // Has no hasBackend check: if no backend part was built, the StateError is stored in the task
    // and logged by startLogged.
    auto starting = _services.backendServices().core().connectivity().init();
    co_await starting;
}

// Both follow the connectivity service's changes, so they may start before its first check ends.
QCoro::Task<void> RootStartup::startOfflineSyncWorker() {
    if (_services.hasBackend() && _services.backendServices().core().offlineQueue()) {
        // start is a plain call, so the worker has been started before runStartupSequence goes on
        // to the coordinator.
        _services.backendServices().syncWorker().start();
    }
    co_return;
}

QCoro::Task<void> RootStartup::startOfflineSyncCoordinator() {
    if (_services.hasBackend() && _services.backendServices().core().offlineQueue()) {
        auto starting = _services.backendServices().syncCoordinator().start();
        co_await starting;
    }
}

} // namespace quorvel
