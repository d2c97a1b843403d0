/*
 * Builds the main window around one navigator and keeps what it shows in step with the language
 * and display settings. The constructor creates the state and the navigator, sets the page frame
 * and the routes, connects the settings signals, then starts the state and rebuilds the shell
 * once, which puts up the first home. Later settings changes run the same rebuild, which replaces
 * the home only when the need for a language selection has changed. The window geometry is written
 * to the preferences on closing and read back by restoreSavedGeometry, which the constructor does
 * not call.
 */
#include "screens/core/main_window.h"

#include "services/accounts/account_session.h"
#include "services/core/qt_lifecycle.h"
#include "theme/app_colors.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QVBoxLayout>

namespace quorvel {

MainWindow::MainWindow(MainWindowServices services, LocalizationService &localization,
                       DisplaySettingsService &displaySettings, PreferencesStore &preferences,
                       const AccountSession &account, Clock &clock, QWidget *parent)
    : QMainWindow(parent), _services(services), _preferences(preferences) {
    setObjectName(QStringLiteral("mainWindow"));
    // State and navigator are children of the window, so Qt deletes them with it and the raw
    // pointers need no delete.
    _state = new MainWindowState(services, localization, displaySettings, account, clock, this);
    _navigator = new AppNavigator(this);
    setCentralWidget(_navigator);
    _navigator->setPageFrame([this](QWidget *page) { return framePage(page); });

    MainWindowScreens *screens = _services.screens;
    _navigator->setRoute(QStringLiteral("/settings"), [screens](const RouteSettings &settings) -> QWidget * {
        const Json &args = settings.arguments;
        QString organizationId;
        std::optional<QString> memberId;
        // Each argument is checked for presence and type on its own. With organizationId "o1" and
        // memberId 7 the page gets "o1" and no member; without an argument object it gets an empty
        // organisation.
        if (args.is_object()) {
            if (args.contains("organizationId") && args["organizationId"].is_string()) {
                organizationId = QString::fromStdString(args["organizationId"].get<std::string>());
            }
            if (args.contains("memberId") && args["memberId"].is_string()) {
                memberId = QString::fromStdString(args["memberId"].get<std::string>());
            }
        }
        QWidget *page = screens ? screens->settingsScreen(organizationId, memberId) : nullptr;
        return page ? page : new QWidget;
    });
    const auto simple = [screens](QWidget *(MainWindowScreens::*builder)()) {
        return [screens, builder](const RouteSettings &) -> QWidget * {
            QWidget *page = screens ? (screens->*builder)() : nullptr;
            return page ? page : new QWidget;
        };
    };
    _navigator->setRoute(QStringLiteral("/verify-email"), simple(&MainWindowScreens::registrationSuccessScreen));
    _navigator->setRoute(QStringLiteral("/auth/login"), simple(&MainWindowScreens::loginScreen));
    _navigator->setRoute(QStringLiteral("/auth/reset-password"), simple(&MainWindowScreens::resetPasswordScreen));
    if (_services.routes) {
        _services.routes->registerRoutes(*_navigator);
    }

    connect(&localization, &LocalizationService::changed, this, &MainWindow::rebuildShell);
    connect(&displaySettings, &DisplaySettingsService::changed, this, &MainWindow::rebuildShell);

    std::optional<AppLifecycleState> toolkitState;
    // Only a GUI application has an application state. Under a plain QCoreApplication the value
    // stays empty and start falls back to resumed.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        toolkitState = lifecycleFromQt(QGuiApplication::applicationState());
    }
    // Starting comes before the first rebuild, so the state already holds the navigator when the
    // home screen is built.
    _state->start(*_navigator, toolkitState);
    rebuildShell();
}

MainWindow::~MainWindow() {
    // Closing hides the window, so after a normal close this call stores nothing and the geometry
    // saved in closeEvent stays. It covers a window destroyed while still shown.
    saveGeometryToPreferences();
    // Stopped here while the navigator still exists; the second stop in the state's destructor
    // then returns at once.
    _state->stop();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    saveGeometryToPreferences();
    QMainWindow::closeEvent(event);
}

bool MainWindow::restoreSavedGeometry() {
    std::optional<QString> saved;
    try {
        saved = _preferences.getString(geometryKey);
    } catch (const PreferenceTypeError &) {
    }
    // A missing, wrong-typed or empty value ends the chain before restoreGeometry is tried.
    return saved && !saved->isEmpty() && restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
}

void MainWindow::saveGeometryToPreferences() {
    // A window that was never shown has no size of the user's to keep.
    if (testAttribute(Qt::WA_WState_ExplicitShowHide) && !isHidden()) {
        _preferences.setString(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    }
}

QWidget *MainWindow::buildHome() {
    // The choice is remembered so that rebuildShell can tell when this home no longer fits.
    _showsLanguageSelection = _state->localization().isFirstLaunch();
    QWidget *home = nullptr;
    if (_services.screens) {
        home = _showsLanguageSelection ? _services.screens->languageSelectionScreen()
                                       : _services.screens->startDecisionScreen();
    }
    return home ? home : new QWidget;
}

void MainWindow::restartAtHome() {
    _homeBuilt = true;
    _navigator->resetTo(buildHome(), RouteSettings{QStringLiteral("/"), nullptr});
}

void MainWindow::rebuildShell() {
    setWindowTitle(title);
    LocalizationService &localization = _state->localization();
    const AppLocale locale = localization.resolvedLocale();
    // The default locale and the texts are set before a home is built, so the new page starts in
    // the right language.
    QLocale::setDefault(QLocale(locale.languageCode));
    AppLocalizations::install(this, &lookupAppLocalizations(locale));
    _navigator->setAnimationsEnabled(_state->displaySettings().effectiveAnimationsEnabled());
    // The home follows the language choice: the language selection until one was made.
    if (!_homeBuilt || localization.isFirstLaunch() != _showsLanguageSelection) {
        // On a first launch the flag is true; once a language is chosen isFirstLaunch gives false,
        // the two differ and the start decision replaces the selection.
        _homeBuilt = true;
        QWidget *home = buildHome();
        _navigator->resetTo(home, RouteSettings{QStringLiteral("/"), nullptr});
    }
    if (!_languageShown.isEmpty() && _languageShown != locale.languageCode) {
        // A widget passes the event on to its children.
        QEvent languageChange(QEvent::LanguageChange);
        // Skipped on the first rebuild, when _languageShown is still empty and no earlier language
        // has to be replaced.
        QCoreApplication::sendEvent(this, &languageChange);
    }
    _languageShown = locale.languageCode;
    emit shellRebuilt();
}

QWidget *MainWindow::framePage(QWidget *page) {
    PageFrameParts *frame = _services.frame;
    if (frame) {
        try {
            if (const std::optional<bool> reduced = frame->platformReducedMotion()) {
                // Without an answer from the platform the setting keeps its earlier value.
                _state->displaySettings().setSystemAnimationsDisabled(*reduced);
            }
        } catch (...) {
            // Reading the platform's flag never fails a page.
        }
    }
    QWidget *content = page ? page : new QWidget;
    if (frame) {
        content = frame->maintenanceGate(content);
        content = frame->connectivityStatusBar(content);
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("appFrameBox"));
    // A plain child widget does not paint its palette's window colour unless this is set.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(theme::AppColors::brand));
    box->setPalette(palette);
    auto *layout = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0});
    layout->addWidget(content);
    return frame ? frame->textScale(box) : box;
}

} // namespace quorvel
