/*
 * Takes the program from process start to a running event loop with a main window. runApplication
 * creates the application object, installs the message handler and the interface kit's providers,
 * and then starts the shell. The shell's start-up sequence ends with a step that builds the shell
 * services, the window and the live activity wiring on the services it was given. Exceptions
 * escaping event handlers and critical Qt messages are written to the app log.
 */
#include "main_entry.h"

#include "platform/local_zone_lookup.h"
#include "platform/memory_allocator.h"
#include "platform/preferences_store.h"
#include "services/accounts/account_session.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "services/supabase/supabase_environment_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/connectivity_banner.h"
#include "widgets/kit_environment.h"

#include <memory>

namespace quorvel {

QuorvelApplication::QuorvelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool QuorvelApplication::notify(QObject *receiver, QEvent *event) {
    try {
        // Qt's event loop is not made for exceptions passing through it, so they are stopped at
        // this boundary. The catch-all also covers types that do not derive from std::exception.
        return QApplication::notify(receiver, event);
    } catch (...) {
        appLog(QStringLiteral("[main] PlatformDispatcher error: ") + errorText(std::current_exception()));
        return true;
    }
}

namespace {
QtMessageHandler previousHandler = nullptr;

void frameworkMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Installing a handler replaces Qt's own output, so the earlier handler has to be called
    // explicitly to keep it.
    if (previousHandler) {
        previousHandler(type, context, message);
    }
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        appLog(QStringLiteral("[main] ") + message);
    }
}
} // namespace

void installFrameworkErrorHandler() {
    QtMessageHandler previous = qInstallMessageHandler(frameworkMessageHandler);
    // On a second call Qt returns this very handler as the previous one. Storing it would make the
    // handler call itself without end.
    if (previous != frameworkMessageHandler) {
        previousHandler = previous;
    }
}

void installApplicationEnvironment(QApplication &application) {
    using widgets::KitEnvironment;
    // The providers ask the services at each call instead of capturing a value, so a changed
    // setting is seen at the next query.
    KitEnvironment::setLanguageProvider([] { return LocalizationService::instance().languageCode(); });
    KitEnvironment::setAnimationsEnabledProvider(
        [] { return DisplaySettingsService::instance().effectiveAnimationsEnabled(); });
    widgets::AppBackground::setBannerRegionFactory(
        [](QWidget *content) { return new GlobalStatusBannerRegion(content); });
    theme::AppTheme::lightTheme(application);
}

// The last step captures this while the members declared after _startup are not yet constructed,
// so it must not run before the constructor has finished.
ApplicationShell::ApplicationShell(AppServices &services, std::function<void(MainWindow *)> showWindow)
    : _services(services), _showWindow(std::move(showWindow)), _startup(services, [this] {
          // The start-up's last step. The backend part exists from its first one on, unless a step
          // before it failed: the window still shows, offline, against the address chosen so far.
          const SupabaseEnvironmentConfig &config = activeSupabaseConfig();
          BackendServices &backend = _services.hasBackend()
                                         ? _services.backendServices()
                                         : _services.connectBackend(QUrl(config.url), config.anonKey);
          // The window takes its services from _shell and the wiring refers to *_shell, so the
          // shell services must be built first.
          _shell = std::make_unique<ShellServices>(_services, backend);
          _window = std::make_unique<MainWindow>(_shell->mainWindowServices(), _services.localization(),
                                                 _services.displaySettings(), _services.preferences(),
                                                 _services.session(), _services.clock());
          _liveActivity = std::make_unique<LiveActivityWiring>(_services, backend, *_shell);
          // An empty callback is allowed; the window is then built and reachable through window(),
          // but not shown from here.
          if (_showWindow) {
              _showWindow(_window.get());
          }
      }) {}

// Takes the parts down in the reverse of their build order. If the start-up did not reach its last
// step, the pointers are null and the resets do nothing.
ApplicationShell::~ApplicationShell() {
    // The window goes before the shell services it uses.
    _liveActivity.reset();
    _window.reset();
    _shell.reset();
}

void ApplicationShell::start() {
    // The sequence gets the address of _state, so this object must outlive it.
    fireAndForget(runStartupSequence(_startup.subsystems(), &_state), QStringLiteral("main"),
                  QStringLiteral("Startup"));
}

int runApplication(int argc, char **argv) {
    keepFreedMemoryInProcess();
    readLocalZoneOnce();
    QuorvelApplication application(argc, argv);
    QApplication::setApplicationName(MainWindow::title);
    installFrameworkErrorHandler();
    installApplicationEnvironment(application);

    // The order of these locals is also the order of lifetimes: the shell is destroyed before the
    // services it refers to, and the application object last, after the widgets.
    AppServices services;
    ApplicationShell shell(services, [](MainWindow *window) {
        window->resize(1280, 800);
        window->show();
    });
    shell.start();
    return QApplication::exec();
}

} // namespace quorvel
