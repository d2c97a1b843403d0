#pragma once

#include "platform/preferences_store.h"
#include "screens/core/app_navigator.h"
#include "screens/core/main_window_services.h"
#include "screens/core/main_window_state.h"
#include "services/settings/display_settings_service.h"
#include "services/settings/localization_service.h"
#include "utils/clock.h"

#include <QMainWindow>
#include <QString>

namespace quorvel {

class AccountSession;

// The one main window with the navigator, the home screen and the frame around every page.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Quorvel");
    // The window's size and place when it last closed (Qt's saved geometry, base64).
    static inline const QString geometryKey = QStringLiteral("window_geometry");

    MainWindow(MainWindowServices services, LocalizationService &localization, DisplaySettingsService &displaySettings,
               PreferencesStore &preferences, const AccountSession &account, Clock &clock, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainWindowState &state() { return *_state; }
    AppNavigator &navigator() { return *_navigator; }
    // The language-selection home while the language was never chosen, else the start decision.
    bool showsLanguageSelection() const { return _showsLanguageSelection; }

    // Wraps page in the application frame.
    QWidget *framePage(QWidget *page);
    // Replaces every page with a new home.
    void restartAtHome();
    // Takes the size and place the window had when it last closed; false when none is stored
    // (or it no longer fits a screen), so the host's first size applies.
    bool restoreSavedGeometry();
    void saveGeometryToPreferences();

signals:
    // The shell was rebuilt after a language or display setting change. On a language change
    // every widget also gets QEvent::LanguageChange, the usual cue to set its texts again.
    void shellRebuilt();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuildShell();
    QWidget *buildHome();

    MainWindowServices _services;
    PreferencesStore &_preferences;
    MainWindowState *_state;
    AppNavigator *_navigator;
    bool _showsLanguageSelection = false;
    bool _homeBuilt = false;
    QString _languageShown;
};

} // namespace quorvel
