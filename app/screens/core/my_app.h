#pragma once

#include "screens/core/app_navigator.h"
#include "services/display_settings_service.h"
#include "services/localization_service.h"
#include "utils/clock.h"
#include "utils/timestamp.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "services/app_lifecycle_state.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// A window that is merely unfocused still counts as resumed, so that polling and probes go on
// while another window has the focus; only a hidden or suspended application pauses.
AppLifecycleState lifecycleFromQt(Qt::ApplicationState state);

// Events of the backend client's authentication stream that the root component reacts to.
enum class AuthChangeEventType {
    initialSession,
    signedIn,
    signedOut,
    passwordRecovery,
    tokenRefreshed,
    userUpdated,
    other
};

struct AuthChangeEvent {
    AuthChangeEventType type = AuthChangeEventType::other;
    std::optional<QString> sessionUserId; // the user of the session the event carries
};

// The calls the root component makes into other subsystems, one function each; start-up fills
// them in. An empty function is skipped (an empty page where a screen is missing).
struct MyAppHooks {
    // Screens: the two homes and the named routes.
    std::function<QWidget *()> languageSelectionScreen;
    std::function<QWidget *()> initialDebugWrapperScreen;
    std::function<QWidget *(QString organizationId, std::optional<QString> memberId)> settingsScreen;
    std::function<QWidget *()> registrationSuccessScreen;
    std::function<QWidget *()> loginScreen;
    std::function<QWidget *()> resetPasswordScreen;

    // Frame pieces around every page, inside out: maintenance gate, connectivity status bar, then
    // (after the brand-coloured box) the text scale.
    std::function<QWidget *(QWidget *)> maintenanceGate;
    std::function<QWidget *(QWidget *)> connectivityStatusBar;
    std::function<QWidget *(QWidget *)> textScale;
    // The platform's request for no animations, read for every page.
    std::function<bool()> platformReducedMotion;

    // Services given to the screens besides localisation and display settings.
    std::function<std::shared_ptr<QObject>()> createAuthService;
    QObject *maintenanceModeService = nullptr;

    // Backend client and connectivity.
    std::function<std::function<void()>(std::function<void(AuthChangeEvent)>)>
        subscribeAuthState; // returns unsubscribe
    std::function<std::optional<QString>()> currentSessionUserId;
    std::function<std::function<void()>(std::function<void()>)> addConnectivityListener; // returns remove
    std::function<bool()> allowsInteractiveReads;
    std::function<bool()> connectivityIsOnline;

    // Accounts: the member's organisation id for an auth user (none: no member).
    std::function<QCoro::Task<std::optional<QString>>(QString authUserId)> memberOrganizationIdByAuthId;
    std::function<bool()> consumeIntentionalSignOut;

    // Data refresh.
    std::function<QCoro::Task<void>(QString userId, QString organizationId)> dataRefreshActivateConfirmed;
    std::function<QCoro::Task<void>()> dataRefreshDeactivate;
    std::function<QCoro::Task<void>()> dataRefreshReconnect;
    std::function<std::optional<QString>()> dataRefreshActiveScopeUserId;

    // Live activity bridge (binds its channel handler and synchronises).
    std::function<QCoro::Task<void>()> liveActivitySync;

    // Notifications.
    std::function<QCoro::Task<void>(int reason)> notificationsSyncFromSession;
    std::function<QCoro::Task<void>()> notificationsSignOut;
    std::function<void()> restartInAppPolling;
    std::function<void()> stopInAppPolling;
    std::function<void()> teardownInAppRealtime;
    std::function<void()> ensureInAppRealtimeSubscription;
    std::function<void()> pollDbForInAppPopup;
    std::function<void()> initializeNotificationClickRouting;
    std::function<void()> disposeNotificationClickRouting;

    // Deep links, recovery and remote sign-out.
    std::function<void()> initializeDeepLinks;
    std::function<void()> disposeDeepLinks;
    std::function<void(QString userId)> openPasswordRecovery;
    std::function<QCoro::Task<void>(int authGeneration)> handleRemoteSessionRevocation;

    // Maintenance mode and the sync coordinator.
    std::function<void()> maintenanceStart;
    std::function<void()> maintenanceStop;
    std::function<void()> maintenanceRefresh;
    std::function<void()> syncCoordinatorRefresh;
};

// The state of the root component: lives as long as the process, reacts to sign-in, sign-out,
// lifecycle and connectivity changes.
class MyAppState : public QObject {
    Q_OBJECT

public:
    MyAppState(MyAppHooks hooks, LocalizationService &localization, DisplaySettingsService &displaySettings,
               std::function<PreferencesStore &()> preferences = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~MyAppState() override;

    // The navigator the whole process navigates with; null before the root is built.
    static AppNavigator *navigatorKey();
    // The root state above place (a screen asks for the services it gives); null when none.
    static MyAppState *of(const QObject *place);

    void initState(AppNavigator *navigator, std::optional<AppLifecycleState> toolkitState);
    void dispose();

    void didChangeAppLifecycleState(AppLifecycleState state);
    void handleAuthEvent(AuthChangeEvent event);
    void handleGlobalPollingConnectivity();

    QCoro::Task<void> activateConfirmedDataRefreshScope();
    QCoro::Task<void> restoreDataRefreshAfterReconnect();

    // Services given to screens.
    LocalizationService &localization() const { return _localization; }
    DisplaySettingsService &displaySettings() const { return _displaySettings; }
    QObject *maintenanceModeService() const { return _hooks.maintenanceModeService; }
    // Created for the tree on first use and disposed with it.
    std::shared_ptr<QObject> authService();

    int authGeneration() const { return _authGeneration; }
    AppLifecycleState lifecycleState() const { return _lifecycleState; }
    std::optional<QString> cachedMemberId() const { return _cachedMemberId; }
    std::optional<Timestamp> resumedAt() const { return _resumedAt; }
    std::optional<QString> pendingRecoveryUserId() const { return _pendingRecoveryUserId; }
    void setPendingRecoveryUserId(std::optional<QString> userId) { _pendingRecoveryUserId = std::move(userId); }
    bool lastInteractiveReadsAllowed() const { return _lastInteractiveReadsAllowed; }

    // Re-reads the preference "member_id" (trimmed; empty means none).
    void _refreshCachedMemberId();

private:
    void _handleAppLifecycleState(AppLifecycleState state, bool initial);
    void _initializeAuthStateSync();
    QCoro::Task<void> _onSignedIn();
    QCoro::Task<void> _onSignedOut();
    QCoro::Task<void> _syncLiveActivity();

    MyAppHooks _hooks;
    LocalizationService &_localization;
    DisplaySettingsService &_displaySettings;
    std::function<PreferencesStore &()> _preferences;
    Clock *_clock;
    std::shared_ptr<QObject> _authService;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    int _authGeneration = 0;
    bool _lastInteractiveReadsAllowed = false;
    AppLifecycleState _lifecycleState = AppLifecycleState::resumed;
    std::optional<QString> _cachedMemberId;
    std::optional<QString> _lastInAppPopupSignature;
    std::optional<Timestamp> _lastInAppPopupAt;
    std::optional<Timestamp> _resumedAt;
    std::optional<QString> _pendingRecoveryUserId;
    std::function<void()> _authUnsubscribe;
    std::function<void()> _connectivityRemove;
    bool _initialized = false;
};

// The root component: the one main window with the navigator, the home screen and the frame
// around every page.
class MyApp : public QMainWindow {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Quorvel");

    MyApp(MyAppHooks hooks, LocalizationService &localization = LocalizationService::instance(),
          DisplaySettingsService &displaySettings = DisplaySettingsService::instance(),
          std::function<PreferencesStore &()> preferences = {}, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~MyApp() override;

    MyAppState &state() { return *_state; }
    AppNavigator &navigator() { return *_navigator; }
    // The language-selection home while the language was never chosen, else the start screen.
    bool showsLanguageSelection() const { return _showsLanguageSelection; }

    // Wraps page in the application frame.
    QWidget *framePage(QWidget *page);

signals:
    // The shell was rebuilt after a language or display setting change. On a language change
    // every widget also gets QEvent::LanguageChange, the usual cue to set its texts again.
    void shellRebuilt();

private:
    void rebuildShell();
    QWidget *buildHome();

    MyAppHooks _hooks;
    MyAppState *_state;
    AppNavigator *_navigator;
    bool _showsLanguageSelection = false;
    bool _homeBuilt = false;
    QString _languageShown;
};

} // namespace quorvel
