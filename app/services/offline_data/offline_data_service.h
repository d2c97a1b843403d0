#pragma once

#include "services/mirror/organization_mirror_service.h"
#include "services/supabase/stadium_position_operations.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <supabase/http_client.h>

#include <qcoro/qcorotask.h>

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class LocalDatabaseService;
class MirrorProgressBoard;
class SupabaseOrganizationMemberService;
class SupabaseService;

struct OfflineDownloadProgress {
    QString message;
    qint64 completed = 0;
    qint64 total = 0;

    // completed over the larger of total and completed, within 0..1; 0 when that is 0 or less.
    double fraction() const;
};

struct OfflineMediaStats {
    int imageCount = 0;
    int videoCount = 0;
    int audioCount = 0;
    int otherCount = 0;
    qint64 totalBytes = 0;
};

// What the full download needs of the backend besides the files themselves.
class OfflineDownloadBackend {
public:
    virtual ~OfflineDownloadBackend() = default;
    virtual std::optional<QString> currentUserId() const = 0;
    virtual QCoro::Task<void> mirrorOrganization(QString organizationUuid, QString viewerId, bool forceFullGameScope,
                                                 OrganizationMirrorService::ProgressCallback onProgress) = 0;
    // The organisation's logo address; byUuid chooses the look-up by UUID over the one by text id.
    virtual QCoro::Task<std::optional<QString>> organizationLogoUrl(QString organizationKey, bool byUuid) = 0;
    // Rows of table with those columns where "organization_id" equals organizationUuid.
    virtual QCoro::Task<std::vector<Json>> organizationRows(QString table, QString columns,
                                                            QString organizationUuid) = 0;
    virtual QCoro::Task<void> prefetchPublishedLogos() = 0;
};

// What clearing and counting need of the local database.
class OfflineLocalData {
public:
    virtual ~OfflineLocalData() = default;
    // The UUID of the local organisation whose text id is organizationId, or none.
    virtual QCoro::Task<std::optional<QString>> organizationUuidForTextId(QString organizationId) = 0;
    // Everything the local database holds of either id, queued operations included.
    virtual QCoro::Task<void> clearOrganizationData(QString organizationId, std::optional<QString> secondId) = 0;
};

// Where the offline copy and the entries' media folders lie.
struct OfflineFolders {
    QString documents; // holds "offline_data" and "offline_images"
    QString support;   // holds "offline_media"
    static OfflineFolders standard();
};

// Makes one organisation usable offline: mirrors its tables with progress and fetches its
// essential images (logo, unit icons, stadium map images, published club logos) into its offline
// files folder; counts, sizes and clears its offline media. Ids from the backend become folder and
// file names only as folder keys, and no write or delete leaves the offline folders.
class OfflineDataService {
public:
    using StatusCallback = std::function<void(const QString &)>;
    using ProgressCallback = std::function<void(const OfflineDownloadProgress &)>;

    struct Dependencies {
        OfflineDownloadBackend *backend = nullptr;
        OfflineLocalData *local = nullptr;
        ObjectStorage *storage = nullptr;
        std::shared_ptr<supabase::HttpClient> http; // plain downloads
        OfflineFolders folders;
        Clock *clock = nullptr; // default: Clock::system()
    };

    static constexpr std::chrono::seconds kPlainDownloadLimit{10};
    static constexpr int kSignedUrlValiditySeconds = 3600;
    static constexpr int kMirrorTableCount = kMirroredTableCount;

    explicit OfflineDataService(Dependencies deps);

    void init();
    bool isInitialized() const { return _initialized; }

    // The callbacks report while owner exists: a download that outlives the screen that set them
    // (one the sync coordinator started, say) stops reporting to it when the screen goes away.
    void setCallbacks(const QObject *owner, StatusCallback onStatusMessage, ProgressCallback onDownloadProgress);
    // Drops the callbacks when owner is the one that set them.
    void clearCallbacks(const QObject *owner);

    // organizationId: the id the organisation's files lie under; organizationUuid: the id its
    // backend rows carry.
    QCoro::Task<void> downloadCompleteDatabaseDump(QString organizationId, QString organizationUuid,
                                                   bool forceFullGameScope = false);
    QCoro::Task<void> downloadAllData(QString organizationId, QString organizationUuid);

    std::vector<QFileInfo> getLocalFiles(const QString &organizationId);
    std::optional<QString> getLocalFilePath(const QString &organizationId, const QString &relativePath);
    QCoro::Task<OfflineMediaStats> getOfflineMediaStats(QString organizationId);
    QCoro::Task<qint64> getOfflineDataSizeForOrganization(QString organizationId);
    QCoro::Task<void> clearData(QString organizationId);

    static QString formatBytes(qint64 bytes);

    QString offlineDataRoot() const;

    struct DownloadResult {
        bool downloaded = false;
        qint64 bytes = 0;
    };
    struct AssetTotals {
        int totalFiles = 0;
        qint64 totalBytes = 0;
    };

private:
    void emitStatus(const QString &message);
    void _emitProgressState(const QString &message, qint64 completed, qint64 total);
    QCoro::Task<AssetTotals> _downloadEssentialAssets(QString organizationId, QString organizationUuid);
    QString _getOfflineOrganizationDirectory(const QString &organizationId);
    QString _getOfflineFilesDirectory(const QString &organizationId);
    QCoro::Task<DownloadResult> _downloadFileFromStorageWithCandidates(QString bucket, QString localKey,
                                                                       QString filesFolder, QString path);
    QCoro::Task<DownloadResult> _downloadFileFromStorage(QString bucket, QString path, QString localKey,
                                                         QString filesFolder);
    QCoro::Task<DownloadResult> _downloadFileViaSignedUrl(QString bucket, QString path, QString localKey,
                                                          QString filesFolder);
    QCoro::Task<DownloadResult> _downloadFileFromUrl(QString address, QString localKey, QString filesFolder);
    DownloadResult writeFile(const QString &filesFolder, const QString &localKey, const QByteArray &bytes);
    QCoro::Task<std::map<QString, QFileInfo>> _getOrganizationMediaFiles(QString organizationId);
    QCoro::Task<QStringList> organizationKeys(QString organizationId);
    QStringList mediaFolders(const QString &organizationKey) const;
    void removeFolderInside(const QString &root, const QString &folder);

    OfflineDownloadBackend &_backend;
    OfflineLocalData &_local;
    ObjectStorage &_storage;
    std::shared_ptr<supabase::HttpClient> _http;
    OfflineFolders _folders;
    Clock &_clock;
    bool _initialized = false;
    QPointer<const QObject> _callbackOwner;
    StatusCallback _onStatusMessage;
    ProgressCallback _onDownloadProgress;
};

// The full download's backend: the gateway's session, a fresh mirror service per run, the
// organisation reads and the table queries.
class GatewayOfflineDownloadBackend final : public OfflineDownloadBackend {
public:
    GatewayOfflineDownloadBackend(SupabaseService &gateway, LocalDatabaseService &localDb,
                                  SupabaseOrganizationMemberService &organizations, Clock &clock,
                                  MirrorProgressBoard *progress = nullptr);

    std::optional<QString> currentUserId() const override;
    QCoro::Task<void> mirrorOrganization(QString organizationUuid, QString viewerId, bool forceFullGameScope,
                                         OrganizationMirrorService::ProgressCallback onProgress) override;
    QCoro::Task<std::optional<QString>> organizationLogoUrl(QString organizationKey, bool byUuid) override;
    QCoro::Task<std::vector<Json>> organizationRows(QString table, QString columns, QString organizationUuid) override;
    QCoro::Task<void> prefetchPublishedLogos() override;
    // What fetches the device copies of the published club logos; none fetches nothing.
    void setPublishedLogoPrefetch(std::function<QCoro::Task<void>()> prefetch) { _prefetchLogos = std::move(prefetch); }

private:
    std::function<QCoro::Task<void>()> _prefetchLogos;
    SupabaseService &_gateway;
    LocalDatabaseService &_localDb;
    SupabaseOrganizationMemberService &_organizations;
    Clock &_clock;
    MirrorProgressBoard *_progress;
};

} // namespace quorvel

namespace quorvel {

// The local database's side of clearing and counting: clearing an organisation's rows is the
// local database's purge, its queued operations included.
class LocalDatabaseOfflineData final : public OfflineLocalData {
public:
    explicit LocalDatabaseOfflineData(LocalDatabaseService &localDb) : _localDb(localDb) {}

    QCoro::Task<std::optional<QString>> organizationUuidForTextId(QString organizationId) override;
    QCoro::Task<void> clearOrganizationData(QString organizationId, std::optional<QString> secondId) override;

private:
    LocalDatabaseService &_localDb;
};

} // namespace quorvel
