/*
 * Keeps a local copy of the backend's maintenance row and works out whether this run may pass the
 * notice. The poll timer, the change feed and the connectivity listener all end in refresh, which
 * reads the row under a time limit and gives it to applyState. There the new state is stored and
 * it is decided whether an earlier unlock survives. Code that continues after a wait tests a
 * lifetime token before it touches members, because the service may have been destroyed or stopped
 * meanwhile.
 */
#include "services/maintenance/maintenance_mode_service.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

namespace quorvel {

MaintenanceModeService::MaintenanceModeService(PreferencesStore &preferences, Dependencies deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _preferences(preferences),
      _clock(_deps.clock ? *_deps.clock : Clock::system()) {}

MaintenanceModeService::~MaintenanceModeService() {
    // Tokens go dead before anything is torn down, so a coroutine that resumes later leaves the
    // members alone.
    _lifetime.invalidate();
    stop();
}

// One second after the epoch is 1000000 microseconds, which gives "lfls".
QString MaintenanceModeService::newClientId(const Timestamp &now) {
    return QString::number(now.microsSinceEpoch(), 36).toLower();
}

// A blank stored id counts as missing and is replaced. If the store throws, _clientId stays empty
// and the next call tries again.
void MaintenanceModeService::ensureClientId() {
    if (_clientId) {
        return;
    }
    std::optional<QString> stored;
    try {
        stored = _preferences.getString(clientIdKey);
    } catch (const PreferenceTypeError &) {
        // A value of another type is no id; it is replaced below.
    }
    const QString trimmed = stored.value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) {
        _clientId = trimmed;
        return;
    }
    const QString created = newClientId(_clock.now());
    _preferences.setString(clientIdKey, created);
    _clientId = created;
}

QCoro::Task<void> MaintenanceModeService::start() {
    if (_started) {
        co_return;
    }
    _started = true;
    const auto alive = _lifetime.token();
    // Ready is announced before the first read, so blocksApplication answers from the state held
    // so far instead of waiting for the network.
    if (!_isReady) {
        _isReady = true;
        emit changed();
    }
    try {
        ensureClientId();
    } catch (...) {
        appLog(QStringLiteral("[MaintenanceModeService] client id unavailable: ") +
               errorText(std::current_exception()));
    }
    if (_deps.addConnectivityListener && !_connectivityRemove) {
        _connectivityRemove = _deps.addConnectivityListener([this] { onConnectivityChanged(); });
    }
    co_await refresh();
    // stop may have run during the read; going on would start a timer and a channel for a stopped
    // service. The token is tested first because _started is itself a member.
    if (!alive || !_started) {
        co_return;
    }
    schedulePoll();
    if (canUseNetwork()) {
        subscribeChannel();
    }
}

void MaintenanceModeService::schedulePoll() {
    if (_pollTimer) {
        _clock.cancelTimer(_pollTimer);
    }
    _pollTimer = _clock.startTimer(pollInterval, [this, alive = _lifetime.token()] {
        if (!alive) {
            return;
        }
        // The timer has fired, so its id is forgotten before schedulePoll would try to cancel it.
        _pollTimer = 0;
        if (!_started) {
            return;
        }
        // Each timer fires once. The next is armed before the read, so a failing read can't end
        // the polling.
        schedulePoll();
        fireAndForget(refresh(), QStringLiteral("MaintenanceModeService"), QStringLiteral("poll"));
    });
}

void MaintenanceModeService::stop() {
    _started = false;
    if (_connectivityRemove) {
        // The member is emptied before the removal runs, so a nested stop would not call it twice.
        std::exchange(_connectivityRemove, {})();
    }
    if (_pollTimer) {
        _clock.cancelTimer(_pollTimer);
        _pollTimer = 0;
    }
    removeChannel();
}

void MaintenanceModeService::subscribeChannel() {
    if (_channel || !_deps.changeFeed) {
        return;
    }
    _channel = _deps.changeFeed->open([this, alive = _lifetime.token()] {
        if (alive) {
            fireAndForget(refresh(), QStringLiteral("MaintenanceModeService"), QStringLiteral("change feed"));
        }
    });
}

void MaintenanceModeService::removeChannel() {
    _channel.reset();
}

void MaintenanceModeService::onConnectivityChanged() {
    if (canUseNetwork()) {
        subscribeChannel();
        // The channel was closed while offline, so the row is read at once instead of at the next
        // poll.
        fireAndForget(refresh(), QStringLiteral("MaintenanceModeService"), QStringLiteral("reconnect"));
    } else {
        removeChannel();
    }
}

// Example: an unlock at 12:00:00 with the state still off survives a read of "off" at 12:00:20 and
// a read of "on" at 12:00:40, which ends the waiting. If the first "on" comes at 12:01:10, the
// minute is over and the unlock is dropped.
void MaintenanceModeService::applyState(const AppMaintenanceState &state) {
    const bool wasEnabled = _state.enabled;
    _state = state;
    const bool awaited = _unlockAwaitingOn && _clock.now() < _unlockAwaitingOn->addSeconds(60);
    if (state.enabled || !awaited) {
        _unlockAwaitingOn.reset();
    }
    if (awaited) {
        return;
    }
    // An unlock lasts while maintenance stays on; once it ends, the next one asks again.
    if (!(wasEnabled && state.enabled)) {
        _isBypassed = false;
    }
}

QCoro::Task<void> MaintenanceModeService::refresh() {
    // A call made during a running read is dropped, not queued.
    if (!canUseNetwork() || _refreshing || !_deps.readState) {
        co_return;
    }
    const auto alive = _lifetime.token();
    _refreshing = true;
    try {
        QCoro::Task<Json> read = _deps.readState();
        const QString label = QStringLiteral("MaintenanceModeService");
        QCoro::Task<Json> limited = withTimeLimit(std::move(read), readLimit, _clock, label);
        const Json row = co_await limited;
        if (!alive) {
            co_return;
        }
        // A null row, meaning there is none, becomes the default state.
        applyState(row.is_object() ? AppMaintenanceState::fromJson(row) : AppMaintenanceState{});
    } catch (...) {
        if (!alive) {
            co_return;
        }
        appLog(QStringLiteral("[MaintenanceModeService] refresh failed: ") + errorText(std::current_exception()));
    }
    // Success and failure both arrive here. If _refreshing stayed set, every later refresh would
    // return at once; after a failure the previous state stays in force.
    _isReady = true;
    _refreshing = false;
    emit changed();
}

QCoro::Task<MaintenanceBypassResult> MaintenanceModeService::verifyBypassCode(QString code) {
    const auto alive = _lifetime.token();
    ensureClientId();
    try {
        if (!_deps.verifyBypass) {
            throw AppException(QStringLiteral("no backend"));
        }
        QCoro::Task<Json> call = _deps.verifyBypass(code.trimmed(), _clientId.value_or(QString()));
        const Json answer = co_await call;
        if (!answer.is_object()) {
            throw FormatException(QStringLiteral("bypass answer is not a map"));
        }
        const MaintenanceBypassResult result = MaintenanceBypassResult::fromJson(answer);
        // The caller still gets the result when the service is gone, but the unlock is recorded
        // only while it lives.
        if (result.success && alive) {
            _isBypassed = true;
            emit changed();
        }
        co_return result;
    } catch (...) {
        appLog(QStringLiteral("[MaintenanceModeService] bypass check failed: ") + errorText(std::current_exception()));
    }
    co_return MaintenanceBypassResult{};
}

void MaintenanceModeService::holdOpenWhileSwitchingOn() {
    _holdUntil = _clock.now().addSeconds(60);
}

void MaintenanceModeService::releaseHold() {
    if (_holdUntil) {
        _holdUntil.reset();
        emit changed();
    }
}

QCoro::Task<bool> MaintenanceModeService::unlockAfterSwitchingOn(QString code) {
    const auto alive = _lifetime.token();
    auto verifying = verifyBypassCode(std::move(code));
    const MaintenanceBypassResult result = co_await verifying;
    if (!alive) {
        co_return false;
    }
    // The hold ends only after the check has set _isBypassed, so the notice can't appear between
    // the two. A rejected code ends the hold as well.
    releaseHold();
    if (!result.success) {
        co_return false;
    }
    // With the state still off, the next read would clear the unlock; the noted time makes
    // applyState keep it. If the state is already on, an unlock lasts without this.
    if (!_state.enabled) {
        _unlockAwaitingOn = _clock.now();
    }
    auto refreshing = refresh();
    co_await refreshing;
    co_return true;
}

} // namespace quorvel
