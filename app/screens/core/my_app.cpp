/*
 * Runs the application window and its state on a set of optional hooks: functions that build
 * pages, start services and report the session or the connection. The window's constructor sets up
 * navigator and routes, calls initState, then rebuildShell for the first home. initState
 * subscribes to the event sources and dispose undoes it. Auth and connectivity events start
 * coroutines that share two checks after a wait: the _alive flag, which tells whether the state
 * still exists, and _authGeneration, which tells whether the session is still the same. An empty
 * hook means that its step is skipped or its answer counts as no.
 */
#include "screens/core/my_app.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Returns a reference to one pointer shared by the whole process, so callers can both read and
// replace it. It is null before the first initState.
AppNavigator *&navigatorSlot() {
    static AppNavigator *navigator = nullptr;
    return navigator;
}

// Has to be called from within a catch block, where a current exception exists.
QString currentError() {
    return errorText(std::current_exception());
}

// An empty std::function would throw when called, so unset hooks are passed over here.
template <typename F, typename... Args> void callIf(const F &function, Args &&...args) {
    if (function) {
        function(std::forward<Args>(args)...);
    }
}

} // namespace

AppLifecycleState lifecycleFromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
    // An inactive window has lost the focus but may still be visible, so it counts as resumed and
    // its polling goes on.
    case Qt::ApplicationInactive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four listed states.
    return AppLifecycleState::resumed;
}

// ---- MyAppState ----

MyAppState::MyAppState(MyAppHooks hooks, LocalizationService &localization, DisplaySettingsService &displaySettings,
                       std::function<PreferencesStore &()> preferences, Clock *clock, QObject *parent)
    : QObject(parent), _hooks(std::move(hooks)), _localization(localization), _displaySettings(displaySettings),
      _preferences(std::move(preferences)), _clock(clock ? clock : &Clock::system()) {
    // The store is looked up when a preference is read, not here, so building the state does not
    // yet touch the shared instance.
    if (!_preferences) {
        _preferences = []() -> PreferencesStore & { return PreferencesStore::instance(); };
    }
}

// The flag is cleared before dispose runs. Coroutines hold their own shared copy of it, so they
// can still read it once the object is gone.
MyAppState::~MyAppState() {
    *_alive = false;
    dispose();
}

AppNavigator *MyAppState::navigatorKey() {
    return navigatorSlot();
}

MyAppState *MyAppState::of(const QObject *place) {
    // Begins with place itself and climbs through the parents until it meets the window.
    for (const QObject *object = place; object; object = object->parent()) {
        if (const auto *root = qobject_cast<const MyApp *>(object)) {
            return &const_cast<MyApp *>(root)->state();
        }
    }
    return nullptr;
}

std::shared_ptr<QObject> MyAppState::authService() {
    // The service is made on first use and then shared. If the hook returns null, the next call
    // asks it again.
    if (!_authService && _hooks.createAuthService) {
        _authService = _hooks.createAuthService();
    }
    return _authService;
}

void MyAppState::initState(AppNavigator *navigator, std::optional<AppLifecycleState> toolkitState) {
    if (_initialized) {
        return;
    }
    _initialized = true;
    // Published before the hooks below run, so a link or notification handled during start already
    // finds the navigator.
    navigatorSlot() = navigator;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { didChangeAppLifecycleState(lifecycleFromQt(state)); });
    }
    callIf(_hooks.initializeDeepLinks);
    _initializeAuthStateSync();
    callIf(_hooks.initializeNotificationClickRouting);
    const AppLifecycleState state = toolkitState.value_or(AppLifecycleState::resumed);
    _lifecycleState = state;
    // The direct call with the initial flag leaves out the reconnect that
    // didChangeAppLifecycleState adds, and the member read that follows on the next line.
    _handleAppLifecycleState(state, true);
    _refreshCachedMemberId();
    if (_hooks.addConnectivityListener) {
        _connectivityRemove = _hooks.addConnectivityListener([this] { handleGlobalPollingConnectivity(); });
    }
    callIf(_hooks.maintenanceStart);
}

void MyAppState::dispose() {
    if (!_initialized) {
        return;
    }
    _initialized = false;
    if (auto *app = QCoreApplication::instance()) {
        // Cuts the connections from the application to this state, so no lifecycle change arrives
        // after the hooks have been stopped.
        disconnect(app, nullptr, this, nullptr);
    }
    if (_connectivityRemove) {
        // Emptied before the call, so the removal runs once even if it leads back here.
        std::exchange(_connectivityRemove, {})();
    }
    callIf(_hooks.stopInAppPolling);
    callIf(_hooks.teardownInAppRealtime);
    callIf(_hooks.disposeDeepLinks);
    if (_authUnsubscribe) {
        std::exchange(_authUnsubscribe, {})();
    }
    callIf(_hooks.disposeNotificationClickRouting);
    callIf(_hooks.maintenanceStop);
    _authService.reset();
    // Cleared only if the slot still holds this window's own navigator. If a second window has put
    // its navigator there since, that one stays. The navigator must still exist at this point,
    // because its window is asked for.
    if (navigatorSlot() && navigatorSlot()->window() == parent()) {
        navigatorSlot() = nullptr;
    }
}

void MyAppState::_refreshCachedMemberId() {
    try {
        // A missing key, an empty string and one of blanks all end as no member; " m7 " is kept as
        // "m7".
        const QString stored = _preferences().getString(QStringLiteral("member_id")).value_or(QString()).trimmed();
        _cachedMemberId = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    } catch (...) {
        // A wrong-typed or unreadable preference keeps the cached value.
    }
}

void MyAppState::_handleAppLifecycleState(AppLifecycleState state, bool initial) {
    _lifecycleState = state;
    if (state == AppLifecycleState::resumed) {
        // Kept in UTC, so a change of the local time zone does not shift it.
        _resumedAt = _clock->now().toUtc();
        callIf(_hooks.maintenanceRefresh);
        callIf(_hooks.syncCoordinatorRefresh);
        // At the start initState reads the member id itself, so it is not read twice.
        if (!initial) {
            _refreshCachedMemberId();
        }
        callIf(_hooks.restartInAppPolling);
    } else {
        // Runs for every state but resumed, so a window in the background neither polls nor holds
        // a realtime subscription.
        callIf(_hooks.stopInAppPolling);
        callIf(_hooks.teardownInAppRealtime);
    }
}

void MyAppState::didChangeAppLifecycleState(AppLifecycleState state) {
    // The work runs on each call, also when the state equals the last one: active and inactive
    // both arrive as resumed.
    _handleAppLifecycleState(state, false);
    if (state == AppLifecycleState::resumed && _hooks.dataRefreshReconnect) {
        fireAndForget(_hooks.dataRefreshReconnect(), QStringLiteral("main"), QStringLiteral("Data refresh reconnect"));
    }
}

void MyAppState::_initializeAuthStateSync() {
    // Without this hook _authUnsubscribe stays empty and dispose skips it.
    if (!_hooks.subscribeAuthState) {
        return;
    }
    _authUnsubscribe = _hooks.subscribeAuthState([this](AuthChangeEvent event) { handleAuthEvent(std::move(event)); });
}

QCoro::Task<void> MyAppState::_syncLiveActivity() {
    if (_hooks.liveActivitySync) {
        QCoro::Task<void> sync = _hooks.liveActivitySync();
        co_await sync;
    }
}

void MyAppState::handleAuthEvent(AuthChangeEvent event) {
    switch (event.type) {
    case AuthChangeEventType::passwordRecovery:
        if (event.sessionUserId) {
            callIf(_hooks.openPasswordRecovery, *event.sessionUserId);
        }
        return;
    case AuthChangeEventType::signedIn:
    case AuthChangeEventType::initialSession:
        // A QCoro task starts at the call and runs on after its handle is dropped, so the event
        // handler returns without waiting for the end.
        _onSignedIn();
        return;
    case AuthChangeEventType::signedOut:
        _onSignedOut();
        return;
    default:
        return;
    }
}

QCoro::Task<void> MyAppState::_onSignedIn() {
    // Must come before the scope activation, which notes the number when it starts and later
    // compares it. Raised afterwards, it would make the activation drop its own result.
    ++_authGeneration;
    fireAndForget(_syncLiveActivity(), QStringLiteral("main"), QStringLiteral("Live activity sync"));
    _refreshCachedMemberId();
    activateConfirmedDataRefreshScope();
    if (!_hooks.notificationsSyncFromSession) {
        co_return;
    }
    try {
        QCoro::Task<void> sync = _hooks.notificationsSyncFromSession(4);
        // Nothing below this wait uses the object, so the _alive flag is not needed here.
        co_await sync;
    } catch (...) {
        appLog(QStringLiteral("[main] OneSignal auth sync failed: ") + currentError());
    }
}

QCoro::Task<void> MyAppState::_onSignedOut() {
    // A copy of the pointer, not of the flag's value: it lives in the coroutine and shows a
    // destruction that happens during the wait.
    const std::shared_ptr<bool> alive = _alive;
    if (_hooks.dataRefreshDeactivate) {
        fireAndForget(_hooks.dataRefreshDeactivate(), QStringLiteral("main"),
                      QStringLiteral("Data refresh deactivate"));
    }
    fireAndForget(_syncLiveActivity(), QStringLiteral("main"), QStringLiteral("Live activity sync"));
    _pendingRecoveryUserId.reset();
    // With a number of 4 before, this sign-out keeps 5 and hands 5 to the revocation, whatever
    // later events make of the member.
    const int generation = ++_authGeneration;
    _cachedMemberId.reset();
    _lastInAppPopupSignature.reset();
    _lastInAppPopupAt.reset();
    if (_hooks.notificationsSignOut) {
        try {
            QCoro::Task<void> signOut = _hooks.notificationsSignOut();
            co_await signOut;
        } catch (...) {
            // The failure is logged and the method goes on, since the question of who caused the
            // sign-out is still open.
            appLog(QStringLiteral("[main] OneSignal clear on signOut failed: ") + currentError());
        }
        // Tested before the hooks are used again, because they are members of the object.
        if (!*alive) {
            co_return;
        }
    }
    // The answer uses up the mark, so it is read once and kept. Without the hook the sign-out
    // counts as not intended.
    const bool intentional = _hooks.consumeIntentionalSignOut && _hooks.consumeIntentionalSignOut();
    if (!intentional && _hooks.handleRemoteSessionRevocation) {
        QCoro::Task<void> revocation = _hooks.handleRemoteSessionRevocation(generation);
        co_await revocation;
    }
}

QCoro::Task<void> MyAppState::activateConfirmedDataRefreshScope() {
    const std::shared_ptr<bool> alive = _alive;
    try {
        const std::optional<QString> userId =
            _hooks.currentSessionUserId ? _hooks.currentSessionUserId() : std::optional<QString>();
        // No user, no permission to read or no lookup hook ends the method early and leaves the
        // present scope as it is.
        if (!userId) {
            co_return;
        }
        if (!_hooks.allowsInteractiveReads || !_hooks.allowsInteractiveReads()) {
            co_return;
        }
        if (!_hooks.memberOrganizationIdByAuthId) {
            co_return;
        }
        const int generation = _authGeneration;
        QCoro::Task<std::optional<QString>> lookup = _hooks.memberOrganizationIdByAuthId(*userId);
        const std::optional<QString> organizationId = co_await lookup;
        // The flag is tested first, since the other tests need the object. A sign-out or a new
        // sign-in during the lookup changes the number, and another user changes the id; in each
        // case the organisation found belongs to an old session and is dropped.
        if (!*alive || generation != _authGeneration || !_hooks.currentSessionUserId ||
            _hooks.currentSessionUserId() != userId) {
            co_return;
        }
        // The lookup succeeded but found no organisation, so a scope still active is switched off.
        if (!organizationId) {
            if (_hooks.dataRefreshDeactivate) {
                QCoro::Task<void> deactivate = _hooks.dataRefreshDeactivate();
                co_await deactivate;
            }
        } else if (_hooks.dataRefreshActivateConfirmed) {
            QCoro::Task<void> activate = _hooks.dataRefreshActivateConfirmed(*userId, *organizationId);
            co_await activate;
        }
    } catch (...) {
        appLog(QStringLiteral("[main] Data refresh scope validation failed: ") + currentError());
    }
}

void MyAppState::handleGlobalPollingConnectivity() {
    const bool allowed = _hooks.allowsInteractiveReads && _hooks.allowsInteractiveReads();
    // Acts on the step from not allowed to allowed: for no, yes, yes the restore starts once, at
    // the second report. The old value has to be compared before the line below replaces it.
    if (allowed && !_lastInteractiveReadsAllowed) {
        restoreDataRefreshAfterReconnect();
    }
    _lastInteractiveReadsAllowed = allowed;
    // Being online is asked apart from the permission to read, and its result is applied at every
    // report.
    const bool online = _hooks.connectivityIsOnline && _hooks.connectivityIsOnline();
    if (!online) {
        callIf(_hooks.teardownInAppRealtime);
    } else {
        callIf(_hooks.ensureInAppRealtimeSubscription);
        callIf(_hooks.pollDbForInAppPopup);
    }
}

QCoro::Task<void> MyAppState::restoreDataRefreshAfterReconnect() {
    const std::shared_ptr<bool> alive = _alive;
    // The scope is confirmed first, because the reconnect below concerns whichever scope is
    // active.
    co_await activateConfirmedDataRefreshScope();
    if (!*alive) {
        co_return;
    }
    const bool allowed = _hooks.allowsInteractiveReads && _hooks.allowsInteractiveReads();
    const std::optional<QString> scopeUser =
        _hooks.dataRefreshActiveScopeUserId ? _hooks.dataRefreshActiveScopeUserId() : std::optional<QString>();
    const std::optional<QString> sessionUser =
        _hooks.currentSessionUserId ? _hooks.currentSessionUserId() : std::optional<QString>();
    // The activation can return early or log an error without telling this method. Comparing the
    // active scope's user with the session's user shows whether there is a scope worth
    // reconnecting; with no scope, nothing is done.
    if (!allowed || !scopeUser || scopeUser != sessionUser || !_hooks.dataRefreshReconnect) {
        co_return;
    }
    try {
        QCoro::Task<void> reconnect = _hooks.dataRefreshReconnect();
        co_await reconnect;
    } catch (...) {
        appLog(QStringLiteral("[main] Data refresh reconnect failed: ") + currentError());
    }
}

// ---- MyApp ----

MyApp::MyApp(MyAppHooks hooks, LocalizationService &localization, DisplaySettingsService &displaySettings,
             std::function<PreferencesStore &()> preferences, Clock *clock, QWidget *parent)
    : QMainWindow(parent), _hooks(hooks) {
    setObjectName(QStringLiteral("myApp"));
    // The member _hooks was copied in the initialiser list, so the parameter can be moved now.
    // Window and state each hold their own set.
    _state = new MyAppState(std::move(hooks), localization, displaySettings, std::move(preferences), clock, this);
    _navigator = new AppNavigator(this);
    setCentralWidget(_navigator);
    _navigator->setPageFrame([this](QWidget *page) { return framePage(page); });

    _navigator->setRoute(QStringLiteral("/settings"), [this](const RouteSettings &settings) -> QWidget * {
        const Json &args = settings.arguments;
        QString organizationId;
        std::optional<QString> memberId;
        // Each value is taken only if it is present and a string. An argument object with memberId
        // 7 gives no member, and missing arguments give an empty organisation.
        if (args.is_object()) {
            if (args.contains("organizationId") && args["organizationId"].is_string()) {
                organizationId = QString::fromStdString(args["organizationId"].get<std::string>());
            }
            if (args.contains("memberId") && args["memberId"].is_string()) {
                memberId = QString::fromStdString(args["memberId"].get<std::string>());
            }
        }
        return _hooks.settingsScreen ? _hooks.settingsScreen(organizationId, memberId) : new QWidget;
    });
    // The builder is copied into the route, while the settings route above reads its hook from the
    // window when it is called.
    const auto simple = [](const std::function<QWidget *()> &builder) {
        return [builder](const RouteSettings &) -> QWidget * { return builder ? builder() : new QWidget; };
    };
    _navigator->setRoute(QStringLiteral("/verify-email"), simple(_hooks.registrationSuccessScreen));
    _navigator->setRoute(QStringLiteral("/auth/login"), simple(_hooks.loginScreen));
    _navigator->setRoute(QStringLiteral("/auth/reset-password"), simple(_hooks.resetPasswordScreen));

    connect(&localization, &LocalizationService::changed, this, &MyApp::rebuildShell);
    connect(&displaySettings, &DisplaySettingsService::changed, this, &MyApp::rebuildShell);

    std::optional<AppLifecycleState> toolkitState;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        toolkitState = lifecycleFromQt(QGuiApplication::applicationState());
    }
    // The state is ready and holds the navigator before the rebuild creates the first home.
    _state->initState(_navigator, toolkitState);
    rebuildShell();
}

MyApp::~MyApp() {
    // Called while the navigator still exists, which dispose needs for its comparison. The state's
    // destructor calls it again, and that call returns at once.
    _state->dispose();
}

QWidget *MyApp::buildHome() {
    // Stored as well as used, so that rebuildShell can compare it with the present answer.
    _showsLanguageSelection = _state->localization().isFirstLaunch();
    const auto &builder = _showsLanguageSelection ? _hooks.languageSelectionScreen : _hooks.initialDebugWrapperScreen;
    QWidget *home = builder ? builder() : nullptr;
    return home ? home : new QWidget;
}

void MyApp::rebuildShell() {
    setWindowTitle(title);
    LocalizationService &localization = _state->localization();
    const AppLocale locale = localization.resolvedLocale();
    // Locale and texts come before the home, so a page built below already finds the new language.
    QLocale::setDefault(QLocale(locale.languageCode));
    AppLocalizations::install(this, &lookupAppLocalizations(locale));
    _navigator->setAnimationsEnabled(_state->displaySettings().effectiveAnimationsEnabled());
    // The home follows the language choice: the language selection until one was made.
    if (!_homeBuilt || localization.isFirstLaunch() != _showsLanguageSelection) {
        // With the language not yet chosen the stored flag is true; after the choice isFirstLaunch
        // is false, they differ and the other home takes over. A change of display settings alone
        // leaves the open pages in place.
        _homeBuilt = true;
        QWidget *home = buildHome();
        _navigator->resetTo(home, RouteSettings{QStringLiteral("/"), nullptr});
    }
    if (!_languageShown.isEmpty() && _languageShown != locale.languageCode) {
        // A widget passes the event on to its children.
        QEvent languageChange(QEvent::LanguageChange);
        // Not sent on the first rebuild, as _languageShown is still empty then.
        QCoreApplication::sendEvent(this, &languageChange);
    }
    _languageShown = locale.languageCode;
    emit shellRebuilt();
}

QWidget *MyApp::framePage(QWidget *page) {
    try {
        if (_hooks.platformReducedMotion) {
            // The flag is read for every page framed, so a change on the platform is picked up at
            // the next page.
            _state->displaySettings().setSystemAnimationsDisabled(_hooks.platformReducedMotion());
        }
    } catch (...) {
        // Reading the platform's flag never fails a page.
    }
    QWidget *content = page ? page : new QWidget;
    if (_hooks.maintenanceGate) {
        // Each wrapper takes the widget so far and returns the one to use from then on, so the
        // order of these steps decides which lies outside.
        content = _hooks.maintenanceGate(content);
    }
    if (_hooks.connectivityStatusBar) {
        content = _hooks.connectivityStatusBar(content);
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("appFrameBox"));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    // The value carries its alpha in the top byte: FF is opaque, then red 0, green 26 and blue 77.
    palette.setColor(QPalette::Window, QColor::fromRgba(0xFF001A4D));
    box->setPalette(palette);
    auto *layout = new QVBoxLayout(box);
    // The style's default margins would leave a coloured rim around the page.
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the box, so deleting the box deletes the page with
    // it.
    layout->addWidget(content);
    QWidget *framed = box;
    if (_hooks.textScale) {
        framed = _hooks.textScale(framed);
    }
    return framed;
}

} // namespace quorvel
