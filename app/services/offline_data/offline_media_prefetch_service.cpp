/*
 * Fills the device's media caches ahead of need for one viewer and organisation, working from rows
 * already in the local entity cache. A run first deletes cached folders of games the viewer can no
 * longer read, then fetches logos, avatars and unit icons, and last, when the network is not
 * cellular and enough disk is free, downloads game photos and audio through a bounded set of
 * workers. A per-item checkpoint in the preferences records the revision last fetched, so
 * unchanged files are skipped. The run and its workers share one status field, which a worker may
 * turn into a paused state. The session is checked again along the way because it can change
 * during any wait.
 */
#include "services/offline_data/offline_media_prefetch_service.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/local_database_service.h"
#include "services/offline_data/offline_paths.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cmath>
#include <memory>

namespace quorvel {

namespace {

const QString kPrefetchTag = QStringLiteral("[OfflineMediaPrefetch] ");

// A column as text: numbers in their JSON form, missing or null as empty.
QString prefetchTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

// Treats a JSON null like a missing key, so callers can fall back to another column in either
// case.
bool has(const Json &row, const char *key) {
    const auto it = row.find(key);
    return it != row.end() && !it->is_null();
}

// Rows without an id are dropped and duplicates collapse: ids 7, "7" and null give the one entry
// "7".
QSet<QString> prefetchIdsOf(const std::vector<Json> &rows, const char *key) {
    QSet<QString> ids;
    for (const Json &row : rows) {
        const QString id = prefetchTextOf(row, key);
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }
    return ids;
}

} // namespace

// No value means the volume could not be queried, which callers must keep apart from 0, a full
// disk.
std::optional<double> QtFreeDiskSpace::freeMiB(const QString &folder) {
    QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) {
        return std::nullopt;
    }
    return static_cast<double>(storage.bytesAvailable()) / (1024.0 * 1024.0);
}

std::optional<double> QtFreeDiskSpace::deviceFreeMiB() {
    return freeMiB(QStorageInfo::root().rootPath());
}

// The dependencies dereferenced here must not be null; only clock and purges may be. The parallel
// limit is raised to at least 1, since with 0 no worker would start and a run would end as
// completed without downloading anything.
OfflineMediaPrefetchService::OfflineMediaPrefetchService(Dependencies deps)
    : _localDb(*deps.localDb), _targets(*deps.targets), _preferences(*deps.preferences), _session(*deps.session),
      _diskSpace(*deps.diskSpace), _cacheDirectory(std::move(deps.cacheDirectory)),
      _clock(deps.clock ? *deps.clock : Clock::system()), _parallelLimit(std::max(1, deps.parallelLimit)),
      _purges(deps.purges) {}

// An empty viewer id never matches, not even a session whose own id is empty.
bool OfflineMediaPrefetchService::sessionBelongsTo(const QString &viewerId) const {
    const auto user = _session.userId();
    return user && !viewerId.isEmpty() && *user == viewerId;
}

// Missing, negative, infinite and NaN readings all become "unknown" instead of a number that would
// pass or fail the reserve check by accident. The result is rounded down to whole bytes: 1.5 MiB
// gives 1572864.
std::optional<qint64> OfflineMediaPrefetchService::bytesFromMiB(std::optional<double> mib) {
    if (!mib || !std::isfinite(*mib) || *mib < 0) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::floor(*mib * 1024.0 * 1024.0));
}

// Asks about the volume holding the cache first and falls back to the device's root volume only
// when that gives no value. A thrown error skips the fallback and also yields no value, on which
// the callers pause instead of downloading.
std::optional<qint64> OfflineMediaPrefetchService::_platformAvailableBytes() {
    try {
        std::optional<double> mib = _diskSpace.freeMiB(_cacheDirectory);
        if (!mib) {
            mib = _diskSpace.deviceFreeMiB();
        }
        return bytesFromMiB(mib);
    } catch (...) {
        appLog(kPrefetchTag + QStringLiteral("free-space query unavailable: ") + errorText(std::current_exception()));
    }
    return std::nullopt;
}

// Accepts sizes stored as integers, fractions or text. 12.9 is cut to 12 and " 42 " gives 42,
// while "12.5", true and objects give no value because their text is not a whole number.
std::optional<qint64> OfflineMediaPrefetchService::lenientInt(const Json &value) {
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<qint64>(static_cast<qint64>(number)) : std::nullopt;
    }
    if (value.is_null()) {
        return std::nullopt;
    }
    bool ok = false;
    const QString text =
        value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// The first non-null column wins, in the order content hash, etag, update time. With none of them
// the fallback stands in; the callers pass the file's path or address, so such an item counts as
// changed only when that text changes.
QString OfflineMediaPrefetchService::revisionOf(const Json &row, const QString &fallback) {
    for (const char *key : {"content_hash", "etag", "updated_at"}) {
        if (has(row, key)) {
            return prefetchTextOf(row, key);
        }
    }
    return fallback;
}

namespace {
// A row lacking an id or a path gives no item: the id is needed for the checkpoint key and the
// path for the download.
std::optional<MediaPrefetchItem> itemOf(const Json &row, const char *pathKey, std::optional<qint64> size) {
    const QString id = prefetchTextOf(row, "id");
    const QString path = prefetchTextOf(row, pathKey);
    if (id.isEmpty() || path.isEmpty()) {
        return std::nullopt;
    }
    return MediaPrefetchItem{id, path, OfflineMediaPrefetchService::revisionOf(row, path), size};
}
} // namespace

// file_size takes precedence over file_size_bytes. Each is tested with has() before it is read,
// because subscripting a const Json object with an absent key is not allowed.
std::optional<MediaPrefetchItem> OfflineMediaPrefetchService::photoItem(const Json &row) {
    const Json size =
        has(row, "file_size") ? row["file_size"] : (has(row, "file_size_bytes") ? row["file_size_bytes"] : Json());
    return itemOf(row, "file_path", lenientInt(size));
}

std::optional<MediaPrefetchItem> OfflineMediaPrefetchService::audioItem(const Json &row) {
    return itemOf(row, "storage_path", has(row, "file_size_bytes") ? lenientInt(row["file_size_bytes"]) : std::nullopt);
}

QCoro::Task<void> OfflineMediaPrefetchService::prefetch(MediaPrefetchNetwork network, QString organizationId,
                                                        QString viewerId) {
    // Returns without touching the status, so it still shows the outcome of the previous run.
    if (organizationId.isEmpty() || viewerId.isEmpty() || !sessionBelongsTo(viewerId)) {
        co_return;
    }
    _status = MediaPrefetchStatus::running;
    const QString games = QStringLiteral("games");
    auto gamesReading = _localDb.entityCache().readCachedEntities(organizationId, games, viewerId);
    const QSet<QString> cachedGames = prefetchIdsOf(co_await gamesReading, "id");

    // Two sets of games are in play: cachedGames covers this organisation and selects what to
    // download, while readableIds covers the viewer as a whole and decides what to keep on disk.
    // Purging comes before the free-space check, so the space it releases counts.
    auto readable = cachedGameIdsForViewer(viewerId);
    const QSet<QString> readableIds = co_await readable;
    auto purging = purgeRevokedGameCaches(viewerId, readableIds);
    co_await purging;

    // A failure here is only logged, so the remaining images and the bulk media still get their
    // turn.
    try {
        auto logos = _targets.prefetchPublishedLogos();
        co_await logos;
    } catch (...) {
        appLog(kPrefetchTag + QStringLiteral("small assets deferred: ") + errorText(std::current_exception()));
    }
    auto small = _prefetchSmallAssets(viewerId, organizationId);
    co_await small;

    // On a cellular network the run ends after the small images and counts as completed; photos
    // and audio wait for a run on another network.
    if (network == MediaPrefetchNetwork::cellular) {
        _status = MediaPrefetchStatus::completed;
        co_return;
    }
    const std::optional<qint64> available = _platformAvailableBytes();
    if (!available) {
        _status = MediaPrefetchStatus::pausedStorageUnknown;
        appLog(kPrefetchTag + QStringLiteral("Bulk media paused: free storage is unknown"));
        co_return;
    }
    // Requires room for one file of unknown size on top of the reserve before reading any file
    // rows. Each download repeats the test with its own size.
    if (*available - kUnknownSizeBytes < kStorageReserveBytes) {
        _status = MediaPrefetchStatus::pausedLowStorage;
        appLog(kPrefetchTag + QStringLiteral("Bulk media paused: less than the 512 MiB reserve remains"));
        co_return;
    }
    if (cachedGames.isEmpty()) {
        _status = MediaPrefetchStatus::completed;
        co_return;
    }
    auto filesReading =
        _localDb.entityCache().readCachedEntities(organizationId, QStringLiteral("game_files"), viewerId);
    const std::vector<Json> files = co_await filesReading;
    auto logsReading = _localDb.entityCache().readCachedEntities(organizationId, QStringLiteral("game_logs"), viewerId);
    const std::vector<Json> logs = co_await logsReading;
    auto audioReading =
        _localDb.entityCache().readCachedEntities(organizationId, QStringLiteral("game_log_audio"), viewerId);
    const std::vector<Json> audio = co_await audioReading;

    // Audio rows name a log, not a game, so they are matched in two steps: a log of cached game 5
    // with id 9 puts "9" in this set, and audio whose game_log_id is 9 then qualifies.
    QSet<QString> logIds;
    for (const Json &log : logs) {
        if (cachedGames.contains(prefetchTextOf(log, "game_id"))) {
            logIds.insert(prefetchTextOf(log, "id"));
        }
    }
    // Photos are queued ahead of audio, and the workers take tasks in this order.
    std::vector<Task> tasks;
    for (const Json &row : files) {
        if (cachedGames.contains(prefetchTextOf(row, "game_id"))) {
            if (auto item = photoItem(row)) {
                tasks.push_back(Task{QStringLiteral("photo"), *item});
            }
        }
    }
    for (const Json &row : audio) {
        if (logIds.contains(prefetchTextOf(row, "game_log_id"))) {
            if (auto item = audioItem(row)) {
                tasks.push_back(Task{QStringLiteral("audio"), *item});
            }
        }
    }
    auto running = _runBounded(viewerId, organizationId, std::move(tasks));
    co_await running;
    // A paused status set by a worker must survive, so only an untouched "running" becomes
    // completed.
    if (_status == MediaPrefetchStatus::running) {
        _status = MediaPrefetchStatus::completed;
    }
}

// Each worker takes the next task as soon as its last one ends: with a limit of 2 and 5 tasks, the
// workers start on tasks 0 and 1, and whichever finishes first takes task 2.
QCoro::Task<void> OfflineMediaPrefetchService::_runBounded(QString viewerId, QString organizationId,
                                                           std::vector<Task> tasks) {
    struct Shared {
        std::vector<Task> tasks;
        std::size_t next = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->tasks = std::move(tasks);
    // The captured this lives in the lambda object, not in the coroutine's frame, so worker must
    // outlive the coroutines it starts. The other values are passed as parameters because those
    // are copied into the frame.
    auto worker = [this](std::shared_ptr<Shared> state, QString viewer, QString organization) -> QCoro::Task<void> {
        while (state->next < state->tasks.size()) {
            // Taking a task and advancing the index happen without a pause, so no task runs twice.
            const Task task = state->tasks[state->next++];
            auto download = _downloadOne(viewer, organization, task);
            co_await download;
        }
    };
    std::vector<QCoro::Task<void>> workers;
    for (int i = 0; i < _parallelLimit; ++i) {
        workers.push_back(worker(shared, viewerId, organizationId));
    }
    // QCoro tasks start running when called, so the workers are already under way together; this
    // loop only waits until they have finished.
    for (auto &running : workers) {
        co_await running;
    }
}

// Handles one queued file: checks the session, the checkpoint and the free space, then downloads
// and records the revision. Returning early ends only this task, and the worker goes on to the
// next.
QCoro::Task<void> OfflineMediaPrefetchService::_downloadOne(QString viewerId, QString organizationId, Task task) {
    if (!sessionBelongsTo(viewerId)) {
        co_return;
    }
    // The key holds viewer, organisation, kind and id, so a photo and an audio file with the same
    // id keep separate checkpoints. Viewer v1, organisation o1 and photo 7 give the prefix
    // followed by "v1_o1_photo_7". purgeCheckpoints relies on the prefix coming first.
    const QString key = QLatin1String(kCheckpointPrefix) + viewerId + QLatin1Char('_') + organizationId +
                        QLatin1Char('_') + task.kind + QLatin1Char('_') + task.item.id;
    std::optional<QString> stored;
    try {
        // A value of another type under this key is treated as no checkpoint, which leads to a
        // fresh download.
        stored = _preferences.getString(key);
    } catch (const PreferenceTypeError &) {
        stored.reset();
    }
    const bool photo = task.kind == QLatin1String("photo");
    // A checkpoint whose file has gone (a cache wiped, a game's folder removed while it was not
    // readable) counts for nothing.
    if (stored && *stored == task.item.revision &&
        (photo ? _targets.hasCachedImage(task.item.path) : _targets.hasCachedAudio(task.item.path))) {
        co_return;
    }
    const qint64 size = task.item.sizeBytes.value_or(kUnknownSizeBytes);
    // Measured again for each file, since earlier downloads have used up space in the meantime.
    const std::optional<qint64> available = _platformAvailableBytes();
    if (!available) {
        _status = MediaPrefetchStatus::pausedStorageUnknown;
        co_return;
    }
    // Pausing does not stop the queue, so a smaller file may still fit. With 600 MiB free and a
    // 512 MiB reserve, a 100 MiB file is passed over because 500 would remain, while a 50 MiB file
    // leaves 550 and is fetched.
    if (*available - size < kStorageReserveBytes) {
        _status = MediaPrefetchStatus::pausedLowStorage;
        co_return;
    }
    try {
        auto work = photo ? _targets.refreshCachedImage(task.item.path) : _targets.refreshCachedAudio(task.item.path);
        auto limited = withTimeLimit(std::move(work), std::chrono::milliseconds(kDownloadLimit), _clock,
                                     QStringLiteral("OfflineMediaPrefetch"));
        co_await limited;
        // The checkpoint is written only after the download has ended without an error and while
        // the viewer is still signed in. After a failure the old checkpoint stays, so a later run
        // sees the differing revision and tries again.
        if (sessionBelongsTo(viewerId)) {
            _preferences.setString(key, task.item.revision);
        }
    } catch (...) {
        appLog(kPrefetchTag + task.kind + QLatin1Char(' ') + task.item.id + QStringLiteral(" deferred: ") +
               errorText(std::current_exception()));
    }
}

QCoro::Task<void> OfflineMediaPrefetchService::_prefetchSmallAssets(QString viewerId, QString organizationId) {
    for (const char *name : {"organizations", "members", "units"}) {
        const QString table = QString::fromLatin1(name);
        try {
            auto reading = _localDb.entityCache().readCachedEntities(organizationId, table, viewerId);
            const std::vector<Json> rows = co_await reading;
            for (const Json &row : rows) {
                // A change of session ends the whole pass, including the tables not yet read.
                if (!sessionBelongsTo(viewerId)) {
                    co_return;
                }
                auto warming = _warmUiSmallAssetCache(organizationId, row, table, viewerId);
                co_await warming;
            }
        } catch (...) {
            // A table that cannot be read leaves its images for the next run.
        }
    }
}

QCoro::Task<void> OfflineMediaPrefetchService::_warmUiSmallAssetCache(QString organizationId, Json row, QString table,
                                                                      QString viewerId) {
    // Errors are caught for each row, so one broken image does not keep the rest of its table from
    // loading.
    try {
        if (table == QLatin1String("organizations")) {
            const QString logo = prefetchTextOf(row, "logo_url").trimmed();
            QString key = prefetchTextOf(row, "id").trimmed();
            if (key.isEmpty()) {
                key = organizationId;
            }
            if (!logo.isEmpty() && !key.isEmpty()) {
                auto loading = _targets.loadOrganizationLogo(key, logo);
                co_await loading;
            }
        } else if (table == QLatin1String("members")) {
            const QString memberId = prefetchTextOf(row, "id").trimmed();
            const QString avatar =
                (has(row, "avatar_path") ? prefetchTextOf(row, "avatar_path") : prefetchTextOf(row, "avatar_url"))
                    .trimmed();
            if (!memberId.isEmpty() && !avatar.isEmpty()) {
                const QString revision = revisionOf(row, avatar);
                // The cached avatar is labelled with the revision passed to cacheAvatar, not with
                // the signed address. A match therefore avoids both the signing request and the
                // download.
                if (_targets.cachedAvatarSource(memberId) != std::optional<QString>(revision)) {
                    auto signing = _targets.signedAvatarUrl(avatar);
                    const std::optional<QString> url = co_await signing;
                    if (url && !url->isEmpty()) {
                        auto caching = _targets.cacheAvatar(memberId, *url, revision);
                        co_await caching;
                    }
                }
            }
        } else if (table == QLatin1String("units")) {
            const QString icon = prefetchTextOf(row, "icon_url").trimmed();
            // Kept under the unit's own organisation, the key the screens draw it by.
            const QString owner = prefetchTextOf(row, "organization_id").trimmed();
            if (!icon.isEmpty()) {
                auto loading = _targets.loadUnitIcon(icon, viewerId, owner.isEmpty() ? organizationId : owner);
                co_await loading;
            }
        }
    } catch (...) {
        appLog(kPrefetchTag + QStringLiteral("small asset deferred: ") + errorText(std::current_exception()));
    }
}

// Names no organisation on purpose: the media folders are divided by viewer and game only, so a
// set limited to one organisation would make the purge delete the games of the others.
QCoro::Task<QSet<QString>> OfflineMediaPrefetchService::cachedGameIdsForViewer(QString viewerId) {
    auto reading = _localDb.entityCache().readCachedEntitiesForViewer(QStringLiteral("games"), viewerId);
    const std::vector<Json> rows = co_await reading;
    co_return prefetchIdsOf(rows, "id");
}

// Keeps a game folder only when its name is exactly one of the readable ids, so an empty set
// removes all of the viewer's game folders. The first folder that cannot be deleted throws, which
// also ends the prefetch before it downloads anything.
QCoro::Task<void> OfflineMediaPrefetchService::purgeRevokedGameCaches(QString viewerId, QSet<QString> readableGameIds) {
    const QString viewer = offline_paths::folderKey(viewerId);
    for (const char *cache : {"photo_cache", "audio_cache"}) {
        const QString folder = _cacheDirectory + QLatin1Char('/') + QLatin1String(cache) + QLatin1Char('/') + viewer;
        // With an empty viewer key the path would point at the cache folder itself, and the
        // viewers' folders in it would be taken for games and deleted.
        if (viewer.isEmpty() || !QFileInfo(folder).isDir()) {
            continue;
        }
        // Hidden folders are listed too, so a game folder whose name starts with a dot is not
        // missed.
        const auto games = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &game : games) {
            if (readableGameIds.contains(game.fileName())) {
                continue;
            }
            // The notice goes out before the folder is deleted, and twice for a game that has both
            // a photo and an audio folder.
            if (_purges) {
                _purges->purgedGame(game.fileName());
            }
            // A linked folder is removed as a link, never followed out of the cache.
            const bool removed = game.isSymLink() ? QFile::remove(game.absoluteFilePath())
                                 : offline_paths::isStrictlyInside(folder, game.absoluteFilePath())
                                     ? QDir(game.absoluteFilePath()).removeRecursively()
                                     : false;
            if (!removed) {
                throw AppException(QStringLiteral("Could not delete the media cache of game ") + game.fileName());
            }
        }
    }
    co_return;
}

// Matches on the prefix alone, so the checkpoints of all viewers and organisations go. The cached
// files stay, but the next run downloads them again because nothing records their revision.
void OfflineMediaPrefetchService::purgeCheckpoints(PreferencesStore &preferences) {
    for (const QString &key : preferences.keys()) {
        if (key.startsWith(QLatin1String(kCheckpointPrefix))) {
            preferences.remove(key);
        }
    }
}

} // namespace quorvel
