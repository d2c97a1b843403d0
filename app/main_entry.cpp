#include "main_entry.h"

#include "startup/app_startup.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <memory>

namespace quorvel {

QuorvelApplication::QuorvelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool QuorvelApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        appLog(QStringLiteral("[main] PlatformDispatcher error: ") + errorText(std::current_exception()));
        return true;
    }
}

namespace {
QtMessageHandler previousHandler = nullptr;

void frameworkMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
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
    if (previous != frameworkMessageHandler) {
        previousHandler = previous;
    }
}

int runApplication(int argc, char **argv, StartupSteps steps, MyAppHooks hooks) {
    QuorvelApplication application(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    installFrameworkErrorHandler();

    std::unique_ptr<MyApp> root;
    steps.showRoot = [&root, hooks] {
        root = std::make_unique<MyApp>(hooks);
        root->resize(1280, 800);
        root->show();
    };
    runStartupSequence(std::move(steps), &StartupState::process());
    const int result = QApplication::exec();
    root.reset();
    return result;
}

} // namespace quorvel
