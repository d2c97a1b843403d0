#pragma once

#include "services/media/media_cache_support.h"
#include "services/offline_data/signed_in_session.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class LocalDatabaseService;
class PreferencesStore;

enum class MediaPrefetchNetwork { wifi, cellular };
enum class MediaPrefetchStatus { idle, running, completed, pausedStorageUnknown, pausedLowStorage };

struct MediaPrefetchItem {
    QString id;
    QString path;
    QString revision;
    std::optional<qint64> sizeBytes;
};

// What the prefetch downloads through: the game protocol's photo and audio caches and the caches
// of the small images screens show everywhere.
class MediaPrefetchTargets {
public:
    virtual ~MediaPrefetchTargets() = default;
    // Both re-download the object and overwrite the cached file.
    virtual QCoro::Task<void> refreshCachedImage(QString path) = 0;
    virtual QCoro::Task<void> refreshCachedAudio(QString path) = 0;
    // Whether the signed-in account's cache holds the object's file.
    virtual bool hasCachedImage(QString path) = 0;
    virtual bool hasCachedAudio(QString path) = 0;
    virtual QCoro::Task<void> prefetchPublishedLogos() = 0;
    virtual QCoro::Task<void> loadOrganizationLogo(QString organizationKey, QString logoUrl) = 0;
    virtual std::optional<QString> cachedAvatarSource(QString memberId) = 0;
    virtual QCoro::Task<std::optional<QString>> signedAvatarUrl(QString avatarPath) = 0;
    virtual QCoro::Task<void> cacheAvatar(QString memberId, QString url, QString source) = 0;
    virtual QCoro::Task<void> loadUnitIcon(QString iconUrl, QString viewerId, QString organizationId) = 0;
};

// The free space of the volume that holds folder, in MiB, or none.
class FreeDiskSpace {
public:
    virtual ~FreeDiskSpace() = default;
    virtual std::optional<double> freeMiB(const QString &folder) = 0;
    // Of the device as a whole, when the folder's volume gave nothing.
    virtual std::optional<double> deviceFreeMiB() = 0;
};

class QtFreeDiskSpace final : public FreeDiskSpace {
public:
    std::optional<double> freeMiB(const QString &folder) override;
    std::optional<double> deviceFreeMiB() override;
};

// Makes the media of the cached games available offline: photos and audio of the games in the
// entity cache when the connection allows bulk transfers and free storage stays above a reserve,
// and the small images (club and organisation logos, avatars, unit icons) on any connection.
// A checkpoint per file and revision keeps unchanged files from being fetched again while the
// file is in the cache. One object serves one run.
class OfflineMediaPrefetchService {
public:
    struct Dependencies {
        LocalDatabaseService *localDb = nullptr;
        MediaPrefetchTargets *targets = nullptr;
        PreferencesStore *preferences = nullptr;
        const SignedInSession *session = nullptr;
        FreeDiskSpace *diskSpace = nullptr;
        QString cacheDirectory; // holds "photo_cache" and "audio_cache"
        Clock *clock = nullptr; // default: Clock::system()
        int parallelLimit = kParallelDownloads;
        // Told of every game folder removed here, so that a load in flight does not store it again.
        MediaCachePurges *purges = nullptr;
    };

    static constexpr int kParallelDownloads = 2;
    static constexpr std::chrono::seconds kDownloadLimit{180};
    static constexpr qint64 kStorageReserveBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kUnknownSizeBytes = 8LL * 1024 * 1024;
    static constexpr const char *kCheckpointPrefix = "media_prefetch_v2_";

    explicit OfflineMediaPrefetchService(Dependencies deps);

    MediaPrefetchStatus status() const { return _status; }

    QCoro::Task<void> prefetch(MediaPrefetchNetwork network, QString organizationId, QString viewerId);
    QCoro::Task<void> purgeRevokedGameCaches(QString viewerId, QSet<QString> readableGameIds);
    QCoro::Task<QSet<QString>> cachedGameIdsForViewer(QString viewerId);
    // Called wherever the cached media files are deleted: a checkpoint outliving its file would
    // keep the file from being fetched again.
    static void purgeCheckpoints(PreferencesStore &preferences);

    static std::optional<MediaPrefetchItem> photoItem(const Json &row);
    static std::optional<MediaPrefetchItem> audioItem(const Json &row);
    static QString revisionOf(const Json &row, const QString &fallback);
    static std::optional<qint64> lenientInt(const Json &value);
    // MiB as bytes; none when the answer is missing, not finite or negative.
    static std::optional<qint64> bytesFromMiB(std::optional<double> mib);

private:
    using Download = std::function<QCoro::Task<void>(QString path)>;
    struct Task {
        QString kind;
        MediaPrefetchItem item;
    };

    bool sessionBelongsTo(const QString &viewerId) const;
    std::optional<qint64> _platformAvailableBytes();
    QCoro::Task<void> _prefetchSmallAssets(QString viewerId, QString organizationId);
    QCoro::Task<void> _warmUiSmallAssetCache(QString organizationId, Json row, QString table, QString viewerId);
    QCoro::Task<void> _runBounded(QString viewerId, QString organizationId, std::vector<Task> tasks);
    QCoro::Task<void> _downloadOne(QString viewerId, QString organizationId, Task task);

    LocalDatabaseService &_localDb;
    MediaPrefetchTargets &_targets;
    PreferencesStore &_preferences;
    const SignedInSession &_session;
    FreeDiskSpace &_diskSpace;
    QString _cacheDirectory;
    Clock &_clock;
    int _parallelLimit;
    MediaCachePurges *_purges;
    MediaPrefetchStatus _status = MediaPrefetchStatus::idle;
};

} // namespace quorvel
