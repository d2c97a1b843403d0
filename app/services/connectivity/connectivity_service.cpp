/*
 * Turns network reports, a repeating health check, the need to sign in and the stored offline mode
 * into one judgement of the connection. init() loads the offline mode, subscribes to both event
 * sources and schedules the first check; from then on the end of a check schedules the next
 * through a single timer, which runs only in the foreground. Network reports and check results
 * both go through applySnapshot(), which emits changed() only when a value differs. Coroutines and
 * callbacks hold a lifetime token and stop when the object has gone.
 */
#include "services/connectivity/connectivity_service.h"

#include "platform/preferences_store.h"
#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <supabase/auth.h>
#include <supabase/errors.h>

#include <QRandomGenerator>

#include <algorithm>

namespace quorvel {

QString appConnectivityStateName(AppConnectivityState state) {
    switch (state) {
    case AppConnectivityState::online:
        return QStringLiteral("AppConnectivityState.online");
    case AppConnectivityState::restricted:
        return QStringLiteral("AppConnectivityState.restricted");
    case AppConnectivityState::offline:
        return QStringLiteral("AppConnectivityState.offline");
    case AppConnectivityState::authenticationRequired:
        return QStringLiteral("AppConnectivityState.authenticationRequired");
    }
    return {};
}

ConnectivityService::ConnectivityService(Dependencies deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()) {
    // bounded() excludes its upper limit, so the added 1 makes maxInclusive itself reachable: 5000
    // gives 0 to 5000.
    if (!_deps.random) {
        _deps.random = [](int maxInclusive) {
            return static_cast<int>(QRandomGenerator::global()->bounded(maxInclusive + 1));
        };
    }
    _isForeground = _deps.initialLifecycle == AppLifecycleState::resumed;
}

ConnectivityService::~ConnectivityService() {
    // The tokens must turn false before anything is torn down, so that a suspended check or a late
    // callback no longer touches the members.
    _lifetime.invalidate();
    teardown();
}

AppConnectivityState ConnectivityService::state() const {
    // The need to sign in hides the network state, so callers that also want to know about the
    // network have to ask isOnline().
    if (_authenticationRequired) {
        return AppConnectivityState::authenticationRequired;
    }
    if (_isOnline) {
        return _isRestricted ? AppConnectivityState::restricted : AppConnectivityState::online;
    }
    return AppConnectivityState::offline;
}

bool ConnectivityService::offlineModeChosen(PreferencesStore &preferences) {
    // A store that throws counts as offline mode off here, whereas the same failure in runInit()
    // makes the whole start fail.
    try {
        return preferences.getBool(offlineModeKey).value_or(false);
    } catch (...) {
        return false;
    }
}

bool ConnectivityService::unrestricted() const {
    const AppConnectivityState current = state();
    return current == AppConnectivityState::online ||
           (current == AppConnectivityState::authenticationRequired && isOnline());
}

bool ConnectivityService::allowsInteractiveReads() const {
    // A restricted connection still passes: right after the network returns, reads are allowed
    // while background sync waits for a successful check.
    return !_appOfflineModeFeature && _isOnline && state() != AppConnectivityState::authenticationRequired;
}

bool ConnectivityService::allowsBackgroundSync() const {
    return allowsInteractiveReads() && _backendReachable;
}

bool ConnectivityService::allowsBulkTransfers() const {
    // Needs three successful checks in a row and a quick last one. Pings of 200, 300 and 1600 ms
    // are refused because 1600 is not below 1500; a missing duration counts as 999999 and is
    // refused too.
    return !_authenticationRequired && _isOnline && !_isRestricted && _backendReachable && _consecutiveSuccesses >= 3 &&
           _lastPingDurationMs.value_or(999999) < bulkTransferMaxPingMillis;
}

QCoro::Task<void> ConnectivityService::init() {
    if (_initialized) {
        co_return;
    }
    // Callers that arrive during a start share one completion and get the same result or error, so
    // the subscriptions are made once.
    std::shared_ptr<Completion<void>> state = _initFuture;
    if (!state) {
        state = std::make_shared<Completion<void>>();
        _initFuture = state;
        // The lambda captures nothing and takes parameters, because a coroutine copies its
        // parameters into its own frame, while captures would go with the lambda object at the end
        // of this block.
        auto drive = [](ConnectivityService *self, std::shared_ptr<Completion<void>> done,
                        LifetimeGuard::Token alive) -> QCoro::Task<void> {
            try {
                co_await self->runInit();
                done->setValue();
            } catch (...) {
                done->setError(std::current_exception());
            }
            // A failed start is forgotten so that a later init tries again.
            if (alive && self->_initFuture == done) {
                self->_initFuture.reset();
            }
        };
        // The coroutine may finish inside this call and clear _initFuture; the local pointer keeps
        // the completion alive for the wait below.
        drive(this, state, _lifetime.token());
    }
    auto wait = Completion<void>::wait(state);
    co_await wait;
}

QCoro::Task<void> ConnectivityService::runInit() {
    try {
        appLog(QStringLiteral("[ConnectivityService] Initializing..."));
        // The grace period counts from here, so this must be set before checkConnectivity() can
        // report a missing network.
        _initializedAt = _clock.monotonicMillis();
        bool offline = false;
        if (_deps.preferences) {
            offline = _deps.preferences->getBool(offlineModeKey).value_or(false);
        }
        _appOfflineModeFeature = offline;
        appLog(QStringLiteral("[ConnectivityService] ✓ Loaded offline mode from device storage: %1")
                   .arg(offline ? QStringLiteral("true") : QStringLiteral("false")));
        if (_deps.auth) {
            const auto alive = _lifetime.token();
            _authSubscription = std::make_unique<supabase::AuthSubscription>(
                _deps.auth->onAuthStateChange([this, alive](const supabase::AuthState &authState) {
                    if (!alive) {
                        return;
                    }
                    switch (authState.event) {
                    case supabase::AuthChangeEvent::InitialSession:
                    case supabase::AuthChangeEvent::SignedIn:
                    case supabase::AuthChangeEvent::TokenRefreshed:
                    case supabase::AuthChangeEvent::UserUpdated:
                        // Only an event that carries a session lifts the need to sign in; other
                        // events leave the flag as it is.
                        if (authState.session) {
                            markAuthenticated();
                        }
                        break;
                    default:
                        break;
                    }
                }));
        }
        if (_deps.reachability) {
            _reachabilityConnection =
                connect(_deps.reachability, &NetworkReachability::connectedChanged, this, [this](bool connected) {
                    appLog(QStringLiteral("[ConnectivityService] Connectivity changed: %1")
                               .arg(connected ? QStringLiteral("[available]") : QStringLiteral("[none]")));
                    onConnectivityChanged(connected);
                });
        }
        // This sets the first snapshot from the platform. If it already started a ping that is
        // still running, the check scheduled below returns at once on _pingInFlight.
        checkConnectivity();
        _initialized = true;
        scheduleCheck(std::chrono::milliseconds(0));
    } catch (...) {
        const auto error = std::current_exception();
        // Undoes the timer and subscriptions made so far, so that a later init() does not
        // subscribe twice.
        teardown();
        appLog(QStringLiteral("[ConnectivityService] Initialization failed: %1").arg(errorText(error)));
        std::rethrow_exception(error);
    }
    co_return;
}

void ConnectivityService::teardown() {
    cancelCheck();
    if (_reachabilityConnection) {
        disconnect(_reachabilityConnection);
    }
    if (_authSubscription) {
        _authSubscription->unsubscribe();
        _authSubscription.reset();
    }
}

void ConnectivityService::checkConnectivity() {
    if (!_deps.reachability) {
        // Without a reachability source the network counts as present and the health check
        // decides.
        onConnectivityChanged(true);
        return;
    }
    try {
        const bool connected = _deps.reachability->isConnected();
        appLog(QStringLiteral("[ConnectivityService] Connectivity check: %1")
                   .arg(connected ? QStringLiteral("[available]") : QStringLiteral("[none]")));
        onConnectivityChanged(connected);
    } catch (...) {
        // A platform that cannot be asked leaves the snapshot unchanged; both callers schedule a
        // check right after, which settles it.
        appLog(QStringLiteral("[ConnectivityService] Connectivity check error: %1")
                   .arg(errorText(std::current_exception())));
    }
}

void ConnectivityService::onConnectivityChanged(bool connected) {
    appLog(QStringLiteral("[ConnectivityService] Has connection: %1")
               .arg(connected ? QStringLiteral("true") : QStringLiteral("false")));
    _hasNetworkConnection = connected;
    _lastCheckFailed = false; // a check on the new network decides
    if (connected) {
        // A network alone proves nothing about the backend, so the state is online but restricted
        // and unreachable until a check succeeds.
        applySnapshot(false, true, true, std::nullopt);
        scheduleCheck(std::chrono::milliseconds(0));
        return;
    }
    // An early report of no network is tested by a ping before it is believed. With the start at
    // 10000, a report at 11500 is 1500 ms old and gets a ping; one at 12500 goes offline directly.
    // The snapshot stays as it is until the ping ends.
    const bool inGrace = _initializedAt && _clock.monotonicMillis() - *_initializedAt < gracePeriodMillis;
    if (inGrace) {
        appLog(QStringLiteral("[ConnectivityService] Grace period active - verifying via ping"));
        fireAndForget(checkBackend(), QStringLiteral("ConnectivityService"), QStringLiteral("health check"));
        return;
    }
    _consecutiveSuccesses = 0;
    _consecutiveSlowPings = 0;
    applySnapshot(false, false, false, std::nullopt);
    // The loss-of-network delay is spread like every other check.
    scheduleCheck(lostNetworkDelay + std::chrono::milliseconds(_deps.random(jitterMaxMillis)));
}

void ConnectivityService::cancelCheck() {
    if (_pingTimer != 0) {
        _clock.cancelTimer(_pingTimer);
        _pingTimer = 0;
    }
}

void ConnectivityService::scheduleCheck(std::chrono::milliseconds delay) {
    // Replacing the pending timer keeps at most one check scheduled. In the background none is
    // started; setLifecycleState() schedules again on return.
    cancelCheck();
    if (!_isForeground) {
        return;
    }
    const auto alive = _lifetime.token();
    _pingTimer = _clock.startTimer(delay, [this, alive] {
        if (!alive) {
            return;
        }
        // The timer has fired, so its id is cleared first; otherwise hasPendingCheck() would stay
        // true and a later cancel would use a spent id.
        _pingTimer = 0;
        fireAndForget(checkBackend(), QStringLiteral("ConnectivityService"), QStringLiteral("health check"));
    });
}

std::chrono::milliseconds ConnectivityService::retryDelayForAttempt(int attempt) {
    // Attempts 0, 1, 2 and 3 give 15, 30, 60 and 120 seconds, and higher ones stay at 120; the
    // clamp also keeps the shift in range. The counter is raised before the delay is computed, so
    // the first failure waits 30 seconds plus jitter.
    const int clamped = std::clamp(attempt, 0, 3);
    return std::min(std::chrono::milliseconds(15000LL << clamped), std::chrono::milliseconds(120000));
}

std::chrono::milliseconds ConnectivityService::nextCheckDelay() const {
    // A reachable backend is checked again after 60 to 65 seconds.
    const auto base = _backendReachable ? reachableInterval : retryDelayForAttempt(_failedPingAttempts);
    return base + std::chrono::milliseconds(_deps.random(jitterMaxMillis));
}

void ConnectivityService::backendLinkChanged(bool connected) {
    if (!_initialized || !_isForeground) {
        return;
    }
    appLog(QStringLiteral("[ConnectivityService] Live connection %1 - checking now")
               .arg(connected ? QStringLiteral("back") : QStringLiteral("lost")));
    // The running check may have begun before the link changed and so say nothing about it; the
    // flag makes checkBackend() follow with another at no delay.
    if (_pingInFlight) {
        _checkAgain = true;
        return;
    }
    scheduleCheck(std::chrono::milliseconds(0));
}

QCoro::Task<void> ConnectivityService::checkBackend() {
    // Timers, the grace period and outside callers can all arrive here; only one ping runs at a
    // time, and an extra call ends without a result.
    if (_pingInFlight) {
        co_return;
    }
    _checkAgain = false;
    _pingInFlight = true;
    const auto alive = _lifetime.token();
    const qint64 started = _clock.monotonicMillis();
    std::exception_ptr failure;
    try {
        // With no health check configured, an empty coroutine stands in and counts as a success.
        auto call = _deps.healthCheck ? _deps.healthCheck() : []() -> QCoro::Task<void> { co_return; }();
        auto limited =
            withTimeLimit<void>(std::move(call), healthCheckLimit, _clock, QStringLiteral("ConnectivityService"));
        co_await limited;
    } catch (...) {
        failure = std::current_exception();
    }
    // After the await the object may be destroyed, so no member may be touched before this test.
    if (!alive) {
        co_return;
    }
    const qint64 duration = _clock.monotonicMillis() - started;
    try {
        if (!failure) {
            ++_consecutiveSuccesses;
            // One ping quicker than slowPingMillis resets the count; two slow ones in a row mark
            // the connection restricted although the backend is reachable.
            _consecutiveSlowPings = duration < slowPingMillis ? 0 : _consecutiveSlowPings + 1;
            _failedPingAttempts = 0;
            _lastCheckFailed = false;
            // An answer proves there is a network, even when the platform last reported none.
            _hasNetworkConnection = true;
            applySnapshot(true, true, _consecutiveSlowPings >= 2, duration);
        } else {
            appLog(QStringLiteral("[ConnectivityService] ✗ Ping failed: %1").arg(errorText(failure)));
            const bool firstFailure = !_lastCheckFailed;
            _lastCheckFailed = true;
            ++_failedPingAttempts;
            bool backendAnswered = false;
            try {
                // Rethrowing is how the stored exception's type is found. A BackendException means
                // the backend replied with an error, so the network works; any other failure
                // leaves open whether it does.
                std::rethrow_exception(failure);
            } catch (const supabase::BackendException &) {
                backendAnswered = true;
            } catch (...) {
            }
            _consecutiveSuccesses = 0;
            _consecutiveSlowPings = 0;
            // An answered error, or a network the platform reported, keeps the state online but
            // restricted. Only a failure with neither of them means offline.
            if (backendAnswered) {
                _hasNetworkConnection = true;
                applySnapshot(false, true, true, std::nullopt);
            } else if (_hasNetworkConnection) {
                applySnapshot(false, true, true, std::nullopt);
            } else {
                applySnapshot(false, false, false, std::nullopt);
            }
            if (firstFailure) {
                emit changed(); // backendCheckFailed() turned true, even where the snapshot stayed
            }
        }
    } catch (...) {
    }
    // Reached even when the block above threw, for instance from a slot of changed(). Otherwise
    // the flag would stay set, later checks would return early and the chain would end.
    _pingInFlight = false;
    scheduleCheck(_checkAgain ? std::chrono::milliseconds(0) : nextCheckDelay());
    _checkAgain = false;
}

void ConnectivityService::applySnapshot(bool reachable, bool online, bool restricted, std::optional<qint64> duration) {
    // The duration is compared too, so a ping of 130 ms after one of 120 emits although no flag
    // changed. The signal comes after the last assignment, so that slots read a consistent state.
    if (reachable == _backendReachable && online == _isOnline && restricted == _isRestricted &&
        duration == _lastPingDurationMs) {
        return;
    }
    if (online != _isOnline) {
        _isOnline = online;
        appLog(online ? QStringLiteral("[ConnectivityService] ✓ ONLINE RESTORED")
                      : QStringLiteral("[ConnectivityService] ⚠️ OFFLINE DETECTED"));
    }
    _isRestricted = restricted;
    _backendReachable = reachable;
    _lastPingDurationMs = duration;
    emit changed();
}

void ConnectivityService::markAuthenticationRequired() {
    if (_authenticationRequired) {
        return;
    }
    _authenticationRequired = true;
    emit changed();
}

void ConnectivityService::markAuthenticated() {
    if (!_authenticationRequired) {
        return;
    }
    _authenticationRequired = false;
    emit changed();
}

void ConnectivityService::setLifecycleState(AppLifecycleState state) {
    // Going to the background cancels only the timer. A ping in flight still finishes and updates
    // the snapshot, but its scheduleCheck() then starts nothing.
    _isForeground = state == AppLifecycleState::resumed;
    if (_isForeground) {
        checkConnectivity();
        scheduleCheck(std::chrono::milliseconds(0));
    } else {
        cancelCheck();
    }
}

QString ConnectivityService::toString() const {
    return QStringLiteral("ConnectivityService(state=%1, appOfflineModeFeature=%2)")
        .arg(appConnectivityStateName(state()),
             _appOfflineModeFeature ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace quorvel
