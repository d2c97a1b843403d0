/*
 * Reacts for the main window to sign-in, sign-out, lifecycle and connectivity changes and passes
 * the work on to whichever services are set. start subscribes to the event sources and runs the
 * first lifecycle work; stop undoes this and ends the lifetime token, which coroutines test after
 * a wait before they touch members again. Each sign-in and sign-out raises _authGeneration, so
 * that an organisation lookup begun under an earlier session drops its result. The services are
 * held as plain pointers and must outlive the call to stop.
 */
#include "screens/core/main_window_state.h"

#include "screens/core/main_window.h"
#include "services/accounts/account_session.h"
#include "services/core/qt_lifecycle.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <utility>

namespace quorvel {

namespace {

// Works only inside a catch block, since elsewhere there is no current exception to describe.
QString windowErrorText() {
    return errorText(std::current_exception());
}

// Calls method on service when this build has the service.
template <typename S, typename M> void callIf(S *service, M method) {
    if (service) {
        (service->*method)();
    }
}

} // namespace

MainWindowState::MainWindowState(MainWindowServices services, LocalizationService &localization,
                                 DisplaySettingsService &displaySettings, const AccountSession &account, Clock &clock,
                                 QObject *parent)
    : QObject(parent), _services(services), _localization(localization), _displaySettings(displaySettings),
      _account(account), _clock(clock) {}

MainWindowState::~MainWindowState() {
    stop();
}

MainWindowState *MainWindowState::of(const QObject *place) {
    // The search starts with place itself, so passing the window works too; a null place gives
    // null.
    for (const QObject *object = place; object; object = object->parent()) {
        if (const auto *window = qobject_cast<const MainWindow *>(object)) {
            return &const_cast<MainWindow *>(window)->state();
        }
    }
    return nullptr;
}

void MainWindowState::start(AppNavigator &navigator, std::optional<AppLifecycleState> toolkitState) {
    if (_started) {
        return;
    }
    _started = true;
    // Set before any service is started, because the link handling receives this state and may ask
    // it for the navigator.
    _navigator = &navigator;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { setLifecycleState(lifecycleFromQt(state)); });
    }
    if (_services.deepLinks) {
        _services.deepLinks->startLinkHandling(*this);
    }
    if (_services.session) {
        _authUnsubscribe =
            _services.session->subscribe([this](AuthChangeEvent event) { handleAuthEvent(std::move(event)); });
    }
    callIf(_services.notifications, &NotificationControl::startClickRouting);
    const AppLifecycleState state = toolkitState.value_or(AppLifecycleState::resumed);
    _lifecycleState = state;
    // Called directly instead of through setLifecycleState: _lifecycleState starts as resumed, so
    // a first resumed state would count as no change and the polling would not start. The flag
    // leaves out the member read, which follows on the next line.
    runLifecycleWork(state, true);
    refreshCachedMemberId();
    if (_services.connectivity) {
        _connectivityRemove = _services.connectivity->addListener([this] { handleConnectivityChange(); });
    }
    callIf(_services.maintenance, &MaintenanceControl::startMaintenanceWatch);
}

void MainWindowState::stop() {
    if (!_started) {
        return;
    }
    _started = false;
    // Comes before the services are stopped, so a coroutine resumed from here on finds its token
    // ended.
    _lifetime.invalidate();
    if (auto *app = QCoreApplication::instance()) {
        disconnect(app, nullptr, this, nullptr);
    }
    if (_connectivityRemove) {
        // The function is moved out of the member before it runs, so the member is already empty
        // during the call and the removal cannot run twice.
        std::exchange(_connectivityRemove, {})();
    }
    callIf(_services.notifications, &NotificationControl::stopInAppPolling);
    callIf(_services.notifications, &NotificationControl::teardownInAppRealtime);
    callIf(_services.deepLinks, &DeepLinkControl::stopLinkHandling);
    if (_authUnsubscribe) {
        std::exchange(_authUnsubscribe, {})();
    }
    callIf(_services.notifications, &NotificationControl::stopClickRouting);
    callIf(_services.maintenance, &MaintenanceControl::stopMaintenanceWatch);
    _navigator = nullptr;
}

void MainWindowState::refreshCachedMemberId() {
    try {
        const QString stored = _account.member().memberId();
        // An empty id becomes no value, so callers have a single form of "no member" to test.
        _cachedMemberId = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
    } catch (...) {
        // A wrong-typed or unreadable preference keeps the cached value.
    }
}

void MainWindowState::runLifecycleWork(AppLifecycleState state, bool initial) {
    _lifecycleState = state;
    // Every state other than resumed stops the polling and drops the realtime subscription;
    // resuming starts the polling again.
    if (state == AppLifecycleState::resumed) {
        _resumedAt = _clock.now().toUtc();
        callIf(_services.maintenance, &MaintenanceControl::refreshMaintenanceState);
        callIf(_services.sync, &SyncControl::refreshSync);
        if (!initial) {
            refreshCachedMemberId();
        }
        callIf(_services.notifications, &NotificationControl::restartInAppPolling);
    } else {
        callIf(_services.notifications, &NotificationControl::stopInAppPolling);
        callIf(_services.notifications, &NotificationControl::teardownInAppRealtime);
    }
}

void MainWindowState::setLifecycleState(AppLifecycleState state) {
    // The comparison has to come before runLifecycleWork, which overwrites the stored state.
    if (state == _lifecycleState) {
        return;
    }
    runLifecycleWork(state, false);
    if (state == AppLifecycleState::resumed && _services.dataRefresh) {
        // The reconnect belongs to a real return to resumed; start does not pass through here and
        // so does not trigger it.
        fireAndForget(_services.dataRefresh->reconnect(), QStringLiteral("main"),
                      QStringLiteral("Data refresh reconnect"));
    }
}

QCoro::Task<void> MainWindowState::syncLiveActivity() {
    if (_services.notifications) {
        QCoro::Task<void> sync = _services.notifications->syncLiveActivity();
        co_await sync;
    }
}

void MainWindowState::handleAuthEvent(AuthChangeEvent event) {
    switch (event.type) {
    case AuthChangeEventType::passwordRecovery:
        // A recovery event without a session user is dropped, as there is no account to open the
        // page for.
        if (event.sessionUserId && _services.deepLinks) {
            _services.deepLinks->openPasswordRecovery(*event.sessionUserId);
        }
        return;
    case AuthChangeEventType::signedIn:
    // A session already present at start needs the same setup as a fresh sign-in.
    case AuthChangeEventType::initialSession:
        fireAndForget(onSignedIn(), QStringLiteral("main"), QStringLiteral("Sign-in handling"));
        return;
    case AuthChangeEventType::signedOut:
        fireAndForget(onSignedOut(), QStringLiteral("main"), QStringLiteral("Sign-out handling"));
        return;
    default:
        return;
    }
}

QCoro::Task<void> MainWindowState::onSignedIn() {
    // Raised before the scope activation starts, because that notes the number at its beginning.
    // If this makes it 4 and a sign-out during the lookup makes it 5, the lookup's result is
    // dropped.
    ++_authGeneration;
    fireAndForget(syncLiveActivity(), QStringLiteral("main"), QStringLiteral("Live activity sync"));
    refreshCachedMemberId();
    fireAndForget(activateConfirmedDataRefreshScope(), QStringLiteral("main"),
                  QStringLiteral("Data refresh scope activation"));
    if (!_services.notifications) {
        co_return;
    }
    try {
        QCoro::Task<void> sync = _services.notifications->syncFromSession(4);
        // No member is touched after this wait, so there is no lifetime token here; code added
        // below it would need one.
        co_await sync;
    } catch (...) {
        appLog(QStringLiteral("[main] OneSignal auth sync failed: ") + windowErrorText());
    }
}

QCoro::Task<void> MainWindowState::onSignedOut() {
    // Taken before the first wait, while the object surely exists.
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_services.dataRefresh) {
        fireAndForget(_services.dataRefresh->deactivate(), QStringLiteral("main"),
                      QStringLiteral("Data refresh deactivate"));
    }
    fireAndForget(syncLiveActivity(), QStringLiteral("main"), QStringLiteral("Live activity sync"));
    _pendingRecoveryUserId.reset();
    // The local copy keeps the number of this very sign-out for the revocation, even if a new
    // sign-in raises the member during the wait below.
    const int generation = ++_authGeneration;
    _cachedMemberId.reset();
    _lastInAppPopupSignature.reset();
    _lastInAppPopupAt.reset();
    if (_services.notifications) {
        try {
            QCoro::Task<void> signOut = _services.notifications->signOut();
            co_await signOut;
        } catch (...) {
            // A failed clearing is only logged, so the check for a remote sign-out still takes
            // place.
            appLog(QStringLiteral("[main] OneSignal clear on signOut failed: ") + windowErrorText());
        }
        if (!alive) {
            co_return;
        }
    }
    // Reading the mark also clears it, so it is asked once per sign-out. A sign-out the user asked
    // for ends here; one that came from elsewhere goes on to the revocation.
    if (!_services.session || _services.session->consumeIntentionalSignOut()) {
        co_return;
    }
    try {
        QCoro::Task<void> revocation = _services.session->handleRemoteSessionRevocation(generation);
        co_await revocation;
    } catch (...) {
        appLog(QStringLiteral("[main] Remote session revocation failed: ") + windowErrorText());
    }
}

QCoro::Task<void> MainWindowState::activateConfirmedDataRefreshScope() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        if (!_services.session || !_services.connectivity || !_services.dataRefresh) {
            co_return;
        }
        const std::optional<QString> userId = _services.session->currentUserId();
        if (!userId || !_services.connectivity->allowsInteractiveReads()) {
            co_return;
        }
        const int generation = _authGeneration;
        QCoro::Task<std::optional<QString>> lookup = _services.session->memberOrganizationId(*userId);
        const std::optional<QString> organizationId = co_await lookup;
        // The session may have changed during the lookup. The token is tested first because the
        // other two tests read members; then both the generation and the user must be the same as
        // before. The generation also catches the same user signing out and in again.
        if (!alive || generation != _authGeneration || _services.session->currentUserId() != userId) {
            co_return;
        }
        if (!organizationId) {
            // A user without an organisation has no scope to refresh, so one left active is
            // switched off.
            QCoro::Task<void> deactivate = _services.dataRefresh->deactivate();
            co_await deactivate;
        } else {
            QCoro::Task<void> activate = _services.dataRefresh->activateConfirmed(*userId, *organizationId);
            co_await activate;
        }
    } catch (...) {
        // Errors end here as a log line, so restoreDataRefreshAfterReconnect carries on after its
        // wait.
        appLog(QStringLiteral("[main] Data refresh scope validation failed: ") + windowErrorText());
    }
}

void MainWindowState::handleConnectivityChange() {
    const bool allowed = _services.connectivity && _services.connectivity->allowsInteractiveReads();
    // Reacts only to the change from not allowed to allowed. For the reports no, yes, yes, no, yes
    // the restore runs at the second and the fifth. The stored value starts as false, so a first
    // report of yes counts as a change.
    if (allowed && !_lastInteractiveReadsAllowed) {
        fireAndForget(restoreDataRefreshAfterReconnect(), QStringLiteral("main"),
                      QStringLiteral("Data refresh restore"));
    }
    _lastInteractiveReadsAllowed = allowed;
    // Asked separately from the reads, and acted on at each report and not only on a change.
    const bool online = _services.connectivity && _services.connectivity->isOnline();
    if (!online) {
        callIf(_services.notifications, &NotificationControl::teardownInAppRealtime);
    } else {
        callIf(_services.notifications, &NotificationControl::ensureInAppRealtimeSubscription);
        callIf(_services.notifications, &NotificationControl::pollDbForInAppPopup);
    }
}

QCoro::Task<void> MainWindowState::restoreDataRefreshAfterReconnect() {
    const LifetimeGuard::Token alive = _lifetime.token();
    co_await activateConfirmedDataRefreshScope();
    if (!alive || !_services.dataRefresh || !_services.session || !_services.connectivity) {
        co_return;
    }
    const bool allowed = _services.connectivity->allowsInteractiveReads();
    const std::optional<QString> scopeUser = _services.dataRefresh->activeScopeUserId();
    // The activation may have returned early or failed, leaving no scope or that of another user.
    // Reconnecting is meant for a scope that matches the user signed in now.
    if (!allowed || !scopeUser || scopeUser != _services.session->currentUserId()) {
        co_return;
    }
    try {
        QCoro::Task<void> reconnect = _services.dataRefresh->reconnect();
        co_await reconnect;
    } catch (...) {
        appLog(QStringLiteral("[main] Data refresh reconnect failed: ") + windowErrorText());
    }
}

} // namespace quorvel
