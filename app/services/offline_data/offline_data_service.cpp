/*
 * Downloads an organisation for offline use, reports on the files kept for it and deletes them
 * again. A download first mirrors the tables through the backend interface, then fetches the logo,
 * unit icons and stadium maps one after another into the organisation's "files" folder, trying
 * direct storage, signed addresses and finally the plain address. Statistics, size and clearing
 * also take in the viewer's separate media folders, found under the organisation's text id and its
 * uuid. Status and progress go to one registered owner. The adapters at the end connect these
 * steps to the gateway and the local database.
 */
#include "services/offline_data/offline_data_service.h"

#include "generated_l10n/app_localizations.h"
#include "platform/app_folders.h"
#include "services/core/service_errors.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/purge_store.h"
#include "services/mirror/mirror_progress_board.h"
#include "services/offline_data/offline_paths.h"
#include "services/supabase/organization_member_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/time_limit.h"

#include <QDir>
#include <QDirIterator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace quorvel {

namespace {

const QString kOfflineDataTag = QStringLiteral("[OfflineDataService] ");
const QString kImagesBucket = QStringLiteral("images");

void logLine(const QString &text) {
    appLog(kOfflineDataTag + text);
}

// A column as text: numbers in their JSON form, missing or null as empty.
QString offlineTextOf(const Json &row, const char *key) {
    return json::lenientString(row, key).value_or(QString());
}

} // namespace

// The larger of total and completed is the divisor, so a total that is unknown or too small cannot
// push the bar past its end: 3 of 12 gives 0.25, 5 of 0 gives 1.0, and 0 of 0 gives 0.0 instead of
// a division by zero.
double OfflineDownloadProgress::fraction() const {
    const qint64 t = std::max(total, completed);
    if (t <= 0) {
        return 0.0;
    }
    return std::clamp(static_cast<double>(completed) / static_cast<double>(t), 0.0, 1.0);
}

// Qt builds AppDataLocation from the organisation and application names, so these must be set
// before this is called, or the support folder ends up elsewhere.
OfflineFolders OfflineFolders::standard() {
    return {applicationDocumentsFolder(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

// backend, local and storage are dereferenced here and must not be null; they are held by
// reference and have to outlive the service. A null clock selects the system clock.
OfflineDataService::OfflineDataService(Dependencies deps)
    : _backend(*deps.backend), _local(*deps.local), _storage(*deps.storage), _http(std::move(deps.http)),
      _folders(std::move(deps.folders)), _clock(deps.clock ? *deps.clock : Clock::system()) {}

// Safe to call repeatedly: public entry points such as the download, the statistics and clearing
// call it themselves, and later calls only log.
void OfflineDataService::init() {
    if (_initialized) {
        logLine(QStringLiteral("Already initialized"));
        return;
    }
    logLine(QStringLiteral("Initializing..."));
    _initialized = true;
    logLine(QStringLiteral("Initialization complete"));
}

// There is one listener at a time: a new owner replaces the previous one with both its callbacks.
// A null owner drops the callbacks, whatever was passed for them.
void OfflineDataService::setCallbacks(const QObject *owner, StatusCallback onStatusMessage,
                                      ProgressCallback onDownloadProgress) {
    _callbackOwner = owner;
    _onStatusMessage = owner ? std::move(onStatusMessage) : StatusCallback{};
    _onDownloadProgress = owner ? std::move(onDownloadProgress) : ProgressCallback{};
}

void OfflineDataService::clearCallbacks(const QObject *owner) {
    // Only the registered owner may clear. If page B has registered since, page A's late clean-up
    // leaves B's callbacks in place.
    if (_callbackOwner == owner) {
        setCallbacks(nullptr, {}, {});
    }
}

void OfflineDataService::emitStatus(const QString &message) {
    // The owner is tested as well as the function, because the callback belongs to that object and
    // must not run without it.
    if (_callbackOwner && _onStatusMessage) {
        _onStatusMessage(message);
    }
}

void OfflineDataService::_emitProgressState(const QString &message, qint64 completed, qint64 total) {
    if (_callbackOwner && _onDownloadProgress) {
        _onDownloadProgress(OfflineDownloadProgress{message, completed, total});
    }
}

// The root that writing and deleting are checked against; a folder outside it is refused.
QString OfflineDataService::offlineDataRoot() const {
    return _folders.documents + QStringLiteral("/offline_data");
}

// Creates the folder as a side effect, so even a mere look-up leaves one behind. The id is trimmed
// and turned into a folder key first, which lets " abc " and "abc" share a folder.
QString OfflineDataService::_getOfflineOrganizationDirectory(const QString &organizationId) {
    const QString root = offlineDataRoot();
    QDir().mkpath(root);
    const QString folder = root + QLatin1Char('/') + offline_paths::folderKey(organizationId.trimmed());
    // Checked before the folder is created, so an id that would lead out of the root, or to the
    // root itself, touches nothing there.
    if (!offline_paths::isStrictlyInside(root, folder)) {
        throw ArgumentError(QStringLiteral("Invalid organization folder: ") + organizationId);
    }
    QDir().mkpath(folder);
    return folder;
}

QString OfflineDataService::_getOfflineFilesDirectory(const QString &organizationId) {
    const QString folder = _getOfflineOrganizationDirectory(organizationId) + QStringLiteral("/files");
    QDir().mkpath(folder);
    return folder;
}

// ---- Download ----

QCoro::Task<void> OfflineDataService::downloadCompleteDatabaseDump(QString organizationId, QString organizationUuid,
                                                                   bool forceFullGameScope) {
    init();
    const std::optional<QString> userId = _backend.currentUserId();
    // Checked up front because the mirror runs for a particular viewer and needs the id.
    if (!userId || userId->isEmpty()) {
        throw AppException(activeText("serviceOfflineDownloadSignIn"));
    }
    emitStatus(activeText("serviceOfflineDownloadMirroring"));
    // The callback captures this, so the service has to stay alive until the mirroring is over.
    OrganizationMirrorService::ProgressCallback onProgress = [this](const OrganizationMirrorProgress &progress) {
        const QString text = activeText("serviceOfflineDownloadTableRows").arg(progress.table).arg(progress.rows);
        emitStatus(text);
        // Progress counts finished tables: with index 3 it reports 3 while the rows arrive and 4
        // once the table is done, out of kMirrorTableCount.
        _emitProgressState(text, progress.done ? progress.index + 1 : progress.index, kMirrorTableCount);
    };
    auto mirroring = _backend.mirrorOrganization(organizationUuid, *userId, forceFullGameScope, onProgress);
    co_await mirroring;
    auto assets = _downloadEssentialAssets(organizationId, organizationUuid);
    const AssetTotals totals = co_await assets;
    const QString done = activeText("serviceOfflineDownloadDone");
    emitStatus(done);
    // This last report counts bytes rather than tables, with completed equal to total.
    _emitProgressState(done, totals.totalBytes, totals.totalBytes);
}

QCoro::Task<void> OfflineDataService::downloadAllData(QString organizationId, QString organizationUuid) {
    auto download = downloadCompleteDatabaseDump(organizationId, organizationUuid, false);
    co_await download;
}

QCoro::Task<OfflineDataService::AssetTotals> OfflineDataService::_downloadEssentialAssets(QString organizationId,
                                                                                          QString organizationUuid) {
    // Resolved once and copied into the asset lambda, so the assets of one run land in the same
    // folder.
    const QString filesFolder = _getOfflineFilesDirectory(organizationId);
    AssetTotals totals;

    // One asset: storage paths first, then the address itself; its failure never stops the others.
    auto downloadAsset = [this, filesFolder, &totals](QString rawValue, QString bucket,
                                                      QString localKey) -> QCoro::Task<void> {
        try {
            const QString raw = rawValue.trimmed();
            if (raw.isEmpty()) {
                co_return;
            }
            // An address on another host is tried as a storage path as well, so storage log lines
            // drop the query part too: it may carry a signature.
            const QString path = offline_paths::normalizeStoragePath(
                bucket, offline_paths::extractStoragePath(raw, bucket).value_or(raw));
            auto fromStorage = _downloadFileFromStorageWithCandidates(bucket, localKey, filesFolder, path);
            DownloadResult result = co_await fromStorage;
            // The plain address is the last resort and needs a scheme. A bare path such as
            // "logos/a.png" parses as a valid QUrl with an empty scheme, so it is left at the
            // storage attempts.
            const QUrl url(raw);
            if (!result.downloaded && url.isValid() && !url.scheme().isEmpty()) {
                auto plain = _downloadFileFromUrl(raw, localKey, filesFolder);
                result = co_await plain;
            }
            // Failed assets add nothing, so the totals describe what was really written.
            if (result.downloaded) {
                totals.totalFiles += 1;
                totals.totalBytes += result.bytes;
            }
        } catch (...) {
            logLine(QStringLiteral("Essential asset failed: ") + errorText(std::current_exception()));
        }
    };

    // The id may be the text id or the uuid, and the backend has a separate look-up for each.
    // Errors from this look-up, unlike those of a single asset, end the download.
    const bool byUuid = offline_paths::isUuid(organizationId.trimmed());
    auto reading = _backend.organizationLogoUrl(organizationId, byUuid);
    const std::optional<QString> logoUrl = co_await reading;
    if (logoUrl && !logoUrl->isEmpty()) {
        // The file name comes from the uuid, whichever form of id the caller used, and has no
        // extension. A later download of a changed logo therefore replaces the same file.
        auto logo = downloadAsset(*logoUrl, kImagesBucket,
                                  QStringLiteral("logo/") + offline_paths::folderKey(organizationUuid));
        co_await logo;
    }
    struct AssetTable {
        const char *table;
        const char *column;
        const char *prefix;
    };
    // Both tables share one path: read the id and the address column, then store the file under
    // the prefix plus the row's id, for example "units/" followed by the folder key.
    for (const AssetTable &table :
         {AssetTable{"units", "icon_url", "units/"}, AssetTable{"stadium_maps", "map_image_url", "stadium_maps/"}}) {
        auto query = _backend.organizationRows(QString::fromLatin1(table.table),
                                               QStringLiteral("id, ") + QLatin1String(table.column), organizationUuid);
        const std::vector<Json> rows = co_await query;
        for (const Json &row : rows) {
            const QString id = offlineTextOf(row, "id");
            // Without an id there is no stable file name, so the row is skipped.
            if (id.isEmpty()) {
                continue;
            }
            // A row without an address arrives as empty text, and the lambda returns at once for
            // it.
            auto asset = downloadAsset(offlineTextOf(row, table.column), kImagesBucket,
                                       QLatin1String(table.prefix) + offline_paths::folderKey(id));
            co_await asset;
        }
    }
    auto logos = _backend.prefetchPublishedLogos();
    co_await logos;
    co_return totals;
}

// Goes through the candidates twice: first as direct downloads, then through signed addresses.
// With two candidates there are up to four attempts, and the first success ends the search, so the
// order of the candidates decides which file wins.
QCoro::Task<OfflineDataService::DownloadResult>
OfflineDataService::_downloadFileFromStorageWithCandidates(QString bucket, QString localKey, QString filesFolder,
                                                           QString path) {
    const QStringList candidates = offline_paths::storagePathCandidates(bucket, path);
    for (const QString &candidate : candidates) {
        auto download = _downloadFileFromStorage(bucket, candidate, localKey, filesFolder);
        const DownloadResult result = co_await download;
        if (result.downloaded) {
            co_return result;
        }
    }
    for (const QString &candidate : candidates) {
        auto download = _downloadFileViaSignedUrl(bucket, candidate, localKey, filesFolder);
        const DownloadResult result = co_await download;
        if (result.downloaded) {
            co_return result;
        }
    }
    co_return DownloadResult{};
}

// Turns every failure into a log line and a default result instead of an exception, which is what
// lets the candidate loop go on to the next path.
QCoro::Task<OfflineDataService::DownloadResult>
OfflineDataService::_downloadFileFromStorage(QString bucket, QString path, QString localKey, QString filesFolder) {
    try {
        if (path.trimmed().isEmpty()) {
            throw AppException(QStringLiteral("Empty storage path"));
        }
        auto download = _storage.download(bucket, path);
        const QByteArray bytes = co_await download;
        // An empty body counts as a failure, so it neither overwrites an existing file nor stops
        // the search.
        if (bytes.isEmpty()) {
            throw AppException(QStringLiteral("Empty storage download"));
        }
        const DownloadResult result = writeFile(filesFolder, localKey, bytes);
        logLine(QStringLiteral("✓ Downloaded (storage): %1 (%2)").arg(localKey, formatBytes(result.bytes)));
        co_return result;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        const QString lower = error.toLower();
        // A missing object is expected while candidates are being tried, so it is logged apart
        // from real failures. The match is on the lower-cased error text, so it depends on the
        // wording of the storage error.
        if (lower.contains(QLatin1String("not_found")) || lower.contains(QLatin1String("object not found"))) {
            logLine(QStringLiteral("⚠ Storage object not found: %1/%2").arg(bucket, offline_paths::withoutQuery(path)));
        } else {
            logLine(QStringLiteral("✗ Storage download failed: %1/%2 -> %3")
                        .arg(bucket, offline_paths::withoutQuery(path), error));
        }
    }
    co_return DownloadResult{};
}

// Asks the storage for a temporary address and fetches it at once, as it is valid for
// kSignedUrlValiditySeconds only. The fetch logs and absorbs its own errors; the catch here covers
// an empty path and a failed signing.
QCoro::Task<OfflineDataService::DownloadResult>
OfflineDataService::_downloadFileViaSignedUrl(QString bucket, QString path, QString localKey, QString filesFolder) {
    try {
        if (path.trimmed().isEmpty()) {
            throw AppException(QStringLiteral("Empty storage path for signed URL"));
        }
        auto signing = _storage.createSignedUrl(bucket, path, kSignedUrlValiditySeconds);
        const QString address = co_await signing;
        auto download = _downloadFileFromUrl(address, localKey, filesFolder);
        const DownloadResult result = co_await download;
        if (result.downloaded) {
            // Logs the bucket and path rather than the address, whose query carries the signature.
            logLine(QStringLiteral("✓ Downloaded (signed-url): %1/%2").arg(bucket, offline_paths::withoutQuery(path)));
        }
        co_return result;
    } catch (...) {
        logLine(QStringLiteral("✗ Signed URL download failed: %1/%2 -> %3")
                    .arg(bucket, offline_paths::withoutQuery(path), errorText(std::current_exception())));
    }
    co_return DownloadResult{};
}

// Serves both signed and plain addresses. Whatever goes wrong, from a bad address to a failed
// write, ends in a log line and a default result.
QCoro::Task<OfflineDataService::DownloadResult>
OfflineDataService::_downloadFileFromUrl(QString address, QString localKey, QString filesFolder) {
    logLine(QStringLiteral("Downloading: %1 -> %2").arg(offline_paths::withoutQuery(address), localKey));
    try {
        // Keeps other schemes, such as local files, away from the HTTP client. The comparison is
        // case-sensitive, so an address starting with "HTTP" is refused too.
        if (!address.startsWith(QLatin1String("http"))) {
            throw AppException(QStringLiteral("Invalid URL: ") + offline_paths::withoutQuery(address));
        }
        supabase::HttpRequest request;
        request.url = QUrl(address);
        request.timeout = kPlainDownloadLimit;
        auto sending = _http->send(request);
        // The same limit is set on the request and again around the whole send, so the wait ends
        // even if the transport does not keep to its own timeout.
        auto limited = withTimeLimit(std::move(sending), std::chrono::milliseconds(kPlainDownloadLimit), _clock,
                                     QStringLiteral("OfflineDataService"), QStringLiteral("Download timeout"));
        const supabase::HttpResponse response = co_await limited;
        // Exactly 200 is accepted; another success code such as 206, a partial body, would
        // otherwise be stored as if it were the complete file.
        if (response.status != 200) {
            throw AppException(QStringLiteral("Failed to download: HTTP ") + QString::number(response.status));
        }
        if (response.body.isEmpty()) {
            throw AppException(QStringLiteral("Empty response"));
        }
        const DownloadResult result = writeFile(filesFolder, localKey, response.body);
        logLine(QStringLiteral("✓ Downloaded: %1 (%2)").arg(localKey, formatBytes(result.bytes)));
        co_return result;
    } catch (...) {
        QString error = errorText(std::current_exception());
        // A transport error may quote the address it tried, signature included.
        if (address.contains(QLatin1Char('?'))) {
            error.replace(address, offline_paths::withoutQuery(address));
        }
        logLine(QStringLiteral("✗ Download failed: ") + error);
    }
    co_return DownloadResult{};
}

// The one place where downloaded bytes reach the disk. It throws on a refused path or a failed
// write, and the download methods catch that.
OfflineDataService::DownloadResult OfflineDataService::writeFile(const QString &filesFolder, const QString &localKey,
                                                                 const QByteArray &bytes) {
    const QString target = filesFolder + QLatin1Char('/') + localKey;
    const QString root = offlineDataRoot();
    // Stops a key with ".." in it before any folder is created for it.
    if (!offline_paths::isStrictlyInside(filesFolder, target)) {
        throw ArgumentError(QStringLiteral("Refused path outside the offline folder: ") + localKey);
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Checked again once the folders exist, so a link among them cannot lead elsewhere.
    if (!offline_paths::isStrictlyInside(root, target)) {
        throw ArgumentError(QStringLiteral("Refused path outside the offline folder: ") + localKey);
    }
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed open, a short
    // write or a failed commit leaves the previous file as it was, so readers do not meet a
    // half-written one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppException(QStringLiteral("Could not write ") + localKey + QStringLiteral(": ") + file.errorString());
    }
    return DownloadResult{true, bytes.size()};
}

// ---- Files ----

std::vector<QFileInfo> OfflineDataService::getLocalFiles(const QString &organizationId) {
    std::vector<QFileInfo> files;
    try {
        const QString folder = _getOfflineFilesDirectory(organizationId);
        // Hidden files are included so that sizes are complete; symbolic links are left out, as
        // their targets may lie outside the folder.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files.push_back(it.fileInfo());
        }
    } catch (...) {
        logLine(QStringLiteral("Error getting local files: ") + errorText(std::current_exception()));
        // An error part-way gives an empty list rather than a partial one that looks complete.
        files.clear();
    }
    return files;
}

std::optional<QString> OfflineDataService::getLocalFilePath(const QString &organizationId,
                                                            const QString &relativePath) {
    try {
        const QString folder = _getOfflineFilesDirectory(organizationId);
        // The path is cleaned before the check, so ".." is resolved first: "logo/../../x" becomes
        // a sibling of the files folder and gives none, while "logo/../units/a" stays inside.
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relativePath);
        if (!offline_paths::isStrictlyInside(folder, path) || !QFileInfo(path).isFile()) {
            return std::nullopt;
        }
        return path;
    } catch (...) {
        logLine(QStringLiteral("Error getting local file path: ") + errorText(std::current_exception()));
    }
    return std::nullopt;
}

// The given id comes first and the uuid, when known and different, second; clearData relies on
// these positions. Passing a uuid that resolves to itself or to nothing gives a single key.
QCoro::Task<QStringList> OfflineDataService::organizationKeys(QString organizationId) {
    QStringList keys{organizationId};
    try {
        auto lookup = _local.organizationUuidForTextId(organizationId);
        const std::optional<QString> uuid = co_await lookup;
        if (uuid && !uuid->isEmpty() && !keys.contains(*uuid)) {
            keys.append(*uuid);
        }
    } catch (...) {
        // Without the local look-up only the id itself is known.
    }
    co_return keys;
}

// Gives the images folder under documents first, then the media folder under support. clearData
// pairs them with its roots by index, so keep both lists in the same order.
QStringList OfflineDataService::mediaFolders(const QString &organizationKey) const {
    const QString viewer = offline_paths::viewerKey(_backend.currentUserId());
    const QString key = offline_paths::folderKey(organizationKey);
    return {_folders.documents + QStringLiteral("/offline_images/") + viewer + QLatin1Char('/') + key,
            _folders.support + QStringLiteral("/offline_media/") + viewer + QLatin1Char('/') + key};
}

QCoro::Task<std::map<QString, QFileInfo>> OfflineDataService::_getOrganizationMediaFiles(QString organizationId) {
    // Keyed by absolute path, so a file reached through both organisation keys is listed and
    // counted once.
    std::map<QString, QFileInfo> files;
    for (const QFileInfo &file : getLocalFiles(organizationId)) {
        files.emplace(file.absoluteFilePath(), file);
    }
    auto keysLookup = organizationKeys(organizationId);
    const QStringList keys = co_await keysLookup;
    auto addDirectory = [&files](const QString &folder) {
        // Many organisations have no queued media, so an absent folder is simply skipped and,
        // unlike the files folder, not created.
        if (!QFileInfo(folder).isDir()) {
            return;
        }
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            files.emplace(it.fileInfo().absoluteFilePath(), it.fileInfo());
        }
    };
    for (const QString &key : keys) {
        for (const QString &folder : mediaFolders(key)) {
            addDirectory(folder);
        }
    }
    co_return files;
}

// Sorts the files into kinds by their path, without opening them. An error is logged and the
// counts gathered so far are returned, which is zero throughout if collecting itself failed.
QCoro::Task<OfflineMediaStats> OfflineDataService::getOfflineMediaStats(QString organizationId) {
    init();
    OfflineMediaStats stats;
    try {
        auto collecting = _getOrganizationMediaFiles(organizationId);
        const auto files = co_await collecting;
        for (const auto &[path, file] : files) {
            stats.totalBytes += file.size();
            switch (offline_paths::mediaKindOf(path)) {
            case offline_paths::MediaKind::image:
                ++stats.imageCount;
                break;
            case offline_paths::MediaKind::video:
                ++stats.videoCount;
                break;
            case offline_paths::MediaKind::audio:
                ++stats.audioCount;
                break;
            case offline_paths::MediaKind::other:
                ++stats.otherCount;
                break;
            }
        }
    } catch (...) {
        logLine(QStringLiteral("Error while collecting media stats: ") + errorText(std::current_exception()));
    }
    co_return stats;
}

// Errors from collecting pass to the caller here, unlike in getOfflineMediaStats.
QCoro::Task<qint64> OfflineDataService::getOfflineDataSizeForOrganization(QString organizationId) {
    auto collecting = _getOrganizationMediaFiles(organizationId);
    const auto files = co_await collecting;
    qint64 total = 0;
    for (const auto &[path, file] : files) {
        // Looks at the disk again, because the collected QFileInfo may hold cached values and a
        // file may have been removed since; one that is gone adds nothing.
        QFileInfo fresh(path);
        if (fresh.exists()) {
            total += fresh.size();
        }
    }
    co_return total;
}

// Units are powers of 1024 and end at MB: 1023 gives "1023 B", 1536 gives "1.5 KB", 1048576 gives
// "1.0 MB", and 5 GB appears as "5120.0 MB". Rounding happens after the unit is chosen, so 1048575
// reads "1024.0 KB".
QString OfflineDataService::formatBytes(qint64 bytes) {
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1048576) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// ---- Clearing ----

void OfflineDataService::removeFolderInside(const QString &root, const QString &folder) {
    // Nothing to delete counts as success, so clearing twice raises no error.
    if (!QFileInfo(root).isDir() || !QFileInfo::exists(folder)) {
        return;
    }
    // A recursive delete must stay below its root. A folder that is itself a link is refused as
    // well, since its content lives somewhere else.
    if (!offline_paths::isStrictlyInside(root, folder) || QFileInfo(folder).isSymLink()) {
        throw ArgumentError(QStringLiteral("Refused to delete outside the offline folder: ") + folder);
    }
    if (!QDir(folder).removeRecursively()) {
        throw AppException(QStringLiteral("Could not delete ") + folder);
    }
}

// Runs its steps one by one, each with its own catch, so a failing database does not keep the
// files from being deleted. Those failures go to the log and not to the caller.
QCoro::Task<void> OfflineDataService::clearData(QString organizationId) {
    init();
    // The keys are looked up before the database is cleared, because finding the uuid needs the
    // organisation's local row.
    auto keysLookup = organizationKeys(organizationId);
    const QStringList keys = co_await keysLookup;
    try {
        auto clearing = _local.clearOrganizationData(
            organizationId, keys.size() > 1 ? std::optional<QString>(keys.at(1)) : std::nullopt);
        co_await clearing;
    } catch (...) {
        logLine(QStringLiteral("Error clearing local DB data: ") + errorText(std::current_exception()));
    }
    const QString root = offlineDataRoot();
    try {
        removeFolderInside(root, _getOfflineOrganizationDirectory(organizationId));
    } catch (...) {
        logLine(QStringLiteral("Error deleting offline org data: ") + errorText(std::current_exception()));
    }
    try {
        removeFolderInside(root, _getOfflineFilesDirectory(organizationId));
        logLine(QStringLiteral("Deleted offline files for ") + organizationId);
    } catch (...) {
        logLine(QStringLiteral("Error deleting offline files: ") + errorText(std::current_exception()));
    }
    try {
        const QString viewer = offline_paths::viewerKey(_backend.currentUserId());
        // These roots include the viewer's key, so the check in removeFolderInside also keeps the
        // deletion out of other viewers' media.
        const QStringList roots{_folders.documents + QStringLiteral("/offline_images/") + viewer,
                                _folders.support + QStringLiteral("/offline_media/") + viewer};
        for (const QString &key : keys) {
            const QStringList folders = mediaFolders(key);
            for (int i = 0; i < folders.size(); ++i) {
                // Index 0 is the images folder with its root, index 1 the media folder with its
                // root. A mismatched pair would be refused as lying outside.
                removeFolderInside(roots.at(i), folders.at(i));
            }
        }
    } catch (...) {
        logLine(QStringLiteral("Error deleting queued media: ") + errorText(std::current_exception()));
    }
}

// ---- Adapters ----

GatewayOfflineDownloadBackend::GatewayOfflineDownloadBackend(SupabaseService &gateway, LocalDatabaseService &localDb,
                                                             SupabaseOrganizationMemberService &organizations,
                                                             Clock &clock, MirrorProgressBoard *progress)
    : _gateway(gateway), _localDb(localDb), _organizations(organizations), _clock(clock), _progress(progress) {}

std::optional<QString> GatewayOfflineDownloadBackend::currentUserId() const {
    return _gateway.currentAuthUserId();
}

QCoro::Task<void>
GatewayOfflineDownloadBackend::mirrorOrganization(QString organizationUuid, QString viewerId, bool forceFullGameScope,
                                                  OrganizationMirrorService::ProgressCallback onProgress) {
    // A mirror service keeps no state between runs, so each download gets its own.
    auto mirror = std::make_shared<OrganizationMirrorService>(_gateway, _localDb, _clock);
    // Stays in scope for the whole run and ends with it, also when the mirroring throws. Without a
    // board it is given null.
    const MirrorProgressBoard::Run shown(_progress);
    auto run =
        mirror->mirrorOrganization(organizationUuid, viewerId, forceFullGameScope,
                                   _progress ? _progress->reporter(std::move(onProgress)) : std::move(onProgress));
    co_await run;
}

QCoro::Task<std::optional<QString>> GatewayOfflineDownloadBackend::organizationLogoUrl(QString organizationKey,
                                                                                       bool byUuid) {
    // The uuid is trimmed here because the caller tested the trimmed id when it chose this branch.
    auto reading = byUuid ? _organizations.getOrganizationByUuid(organizationKey.trimmed())
                          : _organizations.getOrganization(organizationKey);
    const Organization organization = co_await reading;
    co_return organization.logoUrl;
}

QCoro::Task<std::vector<Json>> GatewayOfflineDownloadBackend::organizationRows(QString table, QString columns,
                                                                               QString organizationUuid) {
    auto query = _gateway.client().from(table);
    query.select(columns)
        .eq(QStringLiteral("organization_id"), organizationUuid)
        .is(QStringLiteral("sync_deleted_at"), nullptr);
    auto execution = query.execute();
    const auto response = co_await execution;
    const Json rows = requireRowList(response.data, table);
    co_return std::vector<Json>(rows.begin(), rows.end());
}

QCoro::Task<void> GatewayOfflineDownloadBackend::prefetchPublishedLogos() {
    // The prefetch is an optional hook; when none is set, the download just goes on.
    if (!_prefetchLogos) {
        co_return;
    }
    auto prefetching = _prefetchLogos();
    co_await prefetching;
}

QCoro::Task<std::optional<QString>> LocalDatabaseOfflineData::organizationUuidForTextId(QString organizationId) {
    auto reading = _localDb.organizations().getOrganizationByTextId(organizationId);
    const std::optional<Organization> organization = co_await reading;
    // A row with an empty id is treated like a missing one, so an empty text does not become a
    // folder or database key.
    if (!organization || organization->id.isEmpty()) {
        co_return std::nullopt;
    }
    co_return organization->id;
}

// secondId is empty when clearData knows the organisation by a single id.
QCoro::Task<void> LocalDatabaseOfflineData::clearOrganizationData(QString organizationId,
                                                                  std::optional<QString> secondId) {
    co_await _localDb.purge().clearOrganizationData(organizationId, secondId, false);
}

} // namespace quorvel
