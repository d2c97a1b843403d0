#pragma once

#include "screens/core/main_window.h"
#include "startup/app_startup.h"
#include "startup/live_activity_wiring.h"
#include "startup/shell_services.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace quorvel {

class AppServices;

// The application object: an exception that escapes an event handler is logged and the
// event counts as handled, so one faulty handler does not end the process.
class QuorvelApplication : public QApplication {
public:
    QuorvelApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Routes Qt's warnings and errors to the default output first, then logs critical and fatal
// ones under the "[main]" tag.
void installFrameworkErrorHandler();

// Connects the shared interface kit to the shell's services (active language, animations) and
// applies the application's theme; once per process, before any screen is built.
void installApplicationEnvironment(QApplication &application);

// The running application over the composition root: the shell's services, the start-up and,
// once the start-up is done, the main window. Lives inside the root's lifetime.
class ApplicationShell {
public:
    ApplicationShell(AppServices &services, std::function<void(MainWindow *window)> showWindow);
    ~ApplicationShell();

    // Runs the start-up sequence; the window is shown at its end.
    void start();
    MainWindow *window() const { return _window.get(); }
    // Built with the window, once the start-up has built the backend part.
    ShellServices &shell() { return *_shell; }

private:
    AppServices &_services;
    std::function<void(MainWindow *)> _showWindow;
    RootStartup _startup;
    StartupState _state;
    std::unique_ptr<ShellServices> _shell;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<LiveActivityWiring> _liveActivity;
};

// The application's entry: creates the application object and the composition root, runs the
// start-up and then the event loop with the main window. The arguments are only handed to Qt.
int runApplication(int argc, char **argv);

} // namespace quorvel
