#include "main_entry.h"

#include "services/display_settings_service.h"
#include "services/localization_service.h"
#include "startup/accounts_startup.h"
#include "startup/app_startup.h"
#include "startup/gateway_core.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "widgets/app_background.h"
#include "widgets/connectivity_banner.h"
#include "widgets/kit_environment.h"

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

void installApplicationEnvironment(QApplication &application) {
    using widgets::KitEnvironment;
    KitEnvironment::setLanguageProvider([] { return LocalizationService::instance().languageCode(); });
    KitEnvironment::setAnimationsEnabledProvider(
        [] { return DisplaySettingsService::instance().effectiveAnimationsEnabled(); });
    widgets::AppBackground::setBannerRegionFactory(
        [](QWidget *content) { return new GlobalStatusBannerRegion(content); });
    theme::AppTheme::lightTheme(application);
}

void startApplication(StartupSteps steps, MyAppHooks hooks, std::function<void(MyApp *root)> showRoot,
                      std::unique_ptr<MyApp> *root) {
    hooks = withAccountsHooks(withGatewayHooks(std::move(hooks)));
    steps.showRoot = [root, hooks, showRoot = std::move(showRoot)] {
        *root = std::make_unique<MyApp>(hooks);
        showRoot(root->get());
    };
    runStartupSequence(std::move(steps), &StartupState::process());
}

int runApplication(int argc, char **argv, StartupSteps steps, MyAppHooks hooks) {
    QuorvelApplication application(argc, argv);
    QApplication::setApplicationName(MyApp::title);
    installFrameworkErrorHandler();
    installApplicationEnvironment(application);

    std::unique_ptr<MyApp> root;
    startApplication(
        std::move(steps), std::move(hooks),
        [](MyApp *window) {
            window->resize(1280, 800);
            window->show();
        },
        &root);
    const int result = QApplication::exec();
    root.reset();
    GatewayCore::shutdown();
    return result;
}

} // namespace quorvel
