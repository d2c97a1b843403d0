#pragma once

#include "screens/core/my_app.h"
#include "startup/startup_steps.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace quorvel {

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

// Starts the start-up sequence; showRoot is called with the root window once the steps are done.
// The caller keeps the returned window alive for as long as the application runs.
void startApplication(StartupSteps steps, MyAppHooks hooks, std::function<void(MyApp *root)> showRoot,
                      std::unique_ptr<MyApp> *root);

// The application's entry: creates the application object, runs the start-up and then the event
// loop with the root component. The arguments are only handed to Qt.
int runApplication(int argc, char **argv, StartupSteps steps = defaultStartupSteps(), MyAppHooks hooks = {});

} // namespace quorvel
