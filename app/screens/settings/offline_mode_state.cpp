/*
 * Keeps the figures and the download progress behind the offline page and runs loading,
 * downloading and clearing as coroutines. They get their data from the environment, hold it in the
 * members and report through changed and notice. A successful download or clearing calls
 * loadStatus() to bring the figures up to date. Every await goes through the lifetime token,
 * because the page can close while one is pending.
 */
#include "screens/settings/offline_mode_state.h"

#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "widgets/kit_environment.h"

#include <cmath>

namespace quorvel {

// The page's grid, its refresh and the total all walk this list, so a row added here appears in
// all three. The list is static, so the returned reference stays valid.
const QList<OfflineCountRow> &offlineCountRows() {
    static const QList<OfflineCountRow> rows{
        {"organizations", "offlineModeCountOrganizations"},
        {"settings", "offlineModeCountSettings"},
        {"members", "offlineModeCountMembers"},
        {"units", "offlineModeCountUnits"},
        {"games", "offlineModeCountGames"},
        {"logs", "offlineModeCountLogs"},
        {"todos", "offlineModeCountTodos"},
        {"chat", "offlineModeCountChat"},
    };
    return rows;
}

qint64 offlineCount(const Json &counts, const char *key) {
    // The order matters: reading a missing key from a const Json object with [] is undefined, so
    // contains() has to come first.
    if (!counts.is_object() || !counts.contains(key) || !counts[key].is_number()) {
        return 0;
    }
    return counts[key].get<qint64>();
}

// With members at 20, games at 5 and game_units at 40 the result is 25, because only listed keys
// are read.
qint64 offlineTotalRecords(const Json &counts) {
    qint64 total = 0;
    for (const OfflineCountRow &row : offlineCountRows()) {
        total += offlineCount(counts, row.key);
    }
    return total;
}

QString offlineSyncTimeText(const QDateTime &local) {
    return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// For example, 0.125 becomes 12.5 and then "13%".
QString offlinePercentText(double fraction) {
    return QString::number(static_cast<qint64>(std::round(fraction * 100.0))) + QLatin1Char('%');
}

// An empty UUID falls back to the id, so both are then equal. The fallback reads the member
// _organizationId, as the parameter has already been moved from; this relies on _organizationId
// being declared before _organizationUuid.
OfflineModeState::OfflineModeState(OfflineModeEnvironment &env, OfflineModePrompts &prompts, QString organizationId,
                                   QString organizationUuid, std::optional<QString> memberId, QObject *parent)
    : QObject(parent), _env(env), _prompts(prompts), _organizationId(std::move(organizationId)),
      _organizationUuid(organizationUuid.isEmpty() ? _organizationId : std::move(organizationUuid)),
      _memberId(std::move(memberId)) {}

OfflineModeState::~OfflineModeState() {
    // A download still running in the service keeps no listener of a closed screen.
    _env.detachListeners(this);
}

int OfflineModeState::mediaFileCount() const {
    return _mediaStats.imageCount + _mediaStats.videoCount + _mediaStats.audioCount + _mediaStats.otherCount;
}

// Emits nothing itself, so callers send changed afterwards.
void OfflineModeState::resetProgress() {
    _statusText.clear();
    _stepText.clear();
    _completed = 0;
    _total = 1;
    _fraction = 0;
}

// Gathers all figures in locals and assigns them together only after the last read, so a failed
// read leaves the previous figures standing. Failure still lowers _loading; a cancellation is
// rethrown and skips the notice and everything after it.
QCoro::Task<void> OfflineModeState::loadStatus() {
    auto alive = _lifetime.token();
    _loading = true;
    emit changed();
    try {
        auto counting = guarded(alive, _env.counts(_organizationId, _organizationUuid));
        const Json counts = co_await counting;
        auto syncing = guarded(alive, _env.lastSync(_organizationUuid));
        std::optional<Timestamp> lastSync = co_await syncing;
        // The sync time may be filed under either key. The UUID is tried first, and the second
        // read is skipped when both keys are the same.
        if (!lastSync && _organizationUuid != _organizationId) {
            auto byId = guarded(alive, _env.lastSync(_organizationId));
            lastSync = co_await byId;
        }
        auto sizing = guarded(alive, _env.dataSize(_organizationId));
        const qint64 size = co_await sizing;
        auto stating = guarded(alive, _env.mediaStats(_organizationId));
        const OfflineMediaStats stats = co_await stating;
        _counts = counts.is_object() ? counts : Json::object();
        _lastSync = lastSync;
        _dataSize = size;
        _mediaStats = stats;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit notice(OfflineNoticeKind::error, errorText(std::current_exception()));
    }
    _loading = false;
    emit changed();
}

QCoro::Task<void> OfflineModeState::downloadData() {
    auto alive = _lifetime.token();
    if (_downloading) {
        co_return;
    }
    const bool online = _env.isOnline();
    const bool restricted = _env.isRestricted();
    const bool bulk = _env.allowsBulkTransfers();
    appLog(QStringLiteral("[OfflineMode] Download requested online=%1 restricted=%2 bulk=%3")
               .arg(online ? QStringLiteral("true") : QStringLiteral("false"),
                    restricted ? QStringLiteral("true") : QStringLiteral("false"),
                    bulk ? QStringLiteral("true") : QStringLiteral("false")));
    // One failed condition is enough: online but restricted ends here with the notice, before any
    // progress state has changed.
    if (!online || restricted || !bulk) {
        emit notice(OfflineNoticeKind::error, widgets::kitText("offlineModeNoConnection"));
        co_return;
    }
    // Set before the first co_await, so a second call during the download returns at the check
    // above.
    _downloading = true;
    resetProgress();
    emit changed();
    _env.attachListeners(
        this,
        [this, alive](const QString &status) {
            if (alive) {
                _statusText = status;
                emit changed();
            }
        },
        [this, alive](const OfflineDownloadProgress &progress) {
            if (alive) {
                _stepText = progress.message;
                _completed = progress.completed;
                _total = progress.total;
                _fraction = progress.fraction();
                emit changed();
            }
        });
    // The failure comes back as a value instead of being thrown, so detaching and the final reset
    // run after success and failure alike.
    auto downloading = guardedFailure(alive, _env.downloadAllData(_organizationId, _organizationUuid));
    const std::exception_ptr failure = co_await downloading;
    _env.detachListeners(this);
    if (failure) {
        emit notice(OfflineNoticeKind::error,
                    widgets::kitText("offlineModeDownloadFailed") + QStringLiteral(": ") + errorText(failure));
    } else {
        emit notice(OfflineNoticeKind::success, widgets::kitText("offlineModeDownloaded"));
        // _downloading is still true during the reload, so the progress card gives way only once
        // the new figures are in. loadStatus() reports its own read errors, so these do not stop
        // the reset below.
        auto reloading = guarded(alive, loadStatus());
        co_await reloading;
    }
    _downloading = false;
    resetProgress();
    emit changed();
}

QCoro::Task<qint64> OfflineModeState::unsentChanges() {
    auto alive = _lifetime.token();
    try {
        auto counting = guarded(alive, _env.unsentChanges(_organizationId, _organizationUuid));
        // Awaited inside the try, so a failed read ends in the handlers below. Cancellation needs
        // its own handler ahead of the general one, or it would be returned as 0.
        co_return co_await counting;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The confirmation then says only what every clearing says.
        co_return 0;
    }
}

// Does nothing during a download. After a failure the old figures stay; only a success reloads
// them.
QCoro::Task<void> OfflineModeState::clearData() {
    auto alive = _lifetime.token();
    if (_downloading) {
        co_return;
    }
    auto clearing = guardedFailure(alive, _env.clearData(_organizationId));
    if (const std::exception_ptr failure = co_await clearing) {
        emit notice(OfflineNoticeKind::error,
                    widgets::kitText("offlineModeClearFailed") + QStringLiteral(": ") + errorText(failure));
        co_return;
    }
    emit notice(OfflineNoticeKind::success, widgets::kitText("offlineModeCleared"));
    auto reloading = guarded(alive, loadStatus());
    co_await reloading;
}

// The count comes first because the question quotes it. A refusal ends here with no change and no
// notice.
QCoro::Task<void> OfflineModeState::confirmAndClear() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto counting = guarded(alive, unsentChanges());
    const qint64 unsent = co_await counting;
    auto asking = guarded(alive, _prompts.confirmClear(unsent));
    if (!co_await asking) {
        co_return;
    }
    auto clearing = guarded(alive, clearData());
    co_await clearing;
}

} // namespace quorvel
