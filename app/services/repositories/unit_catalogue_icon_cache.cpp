/*
 * Turns the address of a unit icon into its bytes, asking memory first, then the disk, then the
 * "images" bucket. The address is reduced to one path form, and that path with the account and
 * organisation makes the key behind both the memory entry and the file name. A disk hit fills
 * memory, a download fills both, and a failed download leaves an entry without bytes. Clearing
 * rebuilds the same keys, so a change to the key format must reach loading and clearing alike.
 */
#include "services/repositories/unit_catalogue_icon_cache.h"

#include "utils/app_log.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace quorvel {

namespace {

const QString kIconPrefix = QStringLiteral("units_icons/");

std::optional<QByteArray> readDiskCopy(const QString &file) {
    QFile input(file);
    if (!input.exists() || !input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = input.readAll();
    // An empty file counts as a miss, so the icon is downloaded again instead of being served
    // blank.
    return bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes);
}

void writeDiskCopy(const QString &folder, const QString &file, const QByteArray &bytes) {
    if (bytes.isEmpty() || !QDir().mkpath(folder)) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit; after a short
    // write the commit is skipped and any earlier copy stays whole.
    QSaveFile output(file);
    if (output.open(QIODevice::WriteOnly) && output.write(bytes) == bytes.size()) {
        output.commit();
    }
}

} // namespace

UnitIconCache::UnitIconCache(ObjectStorage &storage, std::function<std::optional<QString>()> currentUserId,
                             QString folder)
    : _storage(storage), _currentUserId(std::move(currentUserId)), _folder(std::move(folder)) {}

std::optional<QString> UnitIconCache::normalizeToImagesBucketPath(const QString &address) {
    const QString trimmed = address.trimmed();
    // Refused before parsing, so that a folder called "images" further down such an address cannot
    // be taken for the bucket.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1String("/storage/v1/object/public/qorv/"))) {
        return std::nullopt;
    }
    QString candidate;
    if (trimmed.startsWith(kIconPrefix)) {
        candidate = trimmed;
    } else if (trimmed.startsWith(QLatin1String("images/") + kIconPrefix)) {
        candidate = trimmed.mid(7);
    } else {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid()) {
            return std::nullopt;
        }
        // Decoded before the split, so an encoded "%2e%2e" is already ".." when the check below
        // looks. "/storage/v1/object/public/images/units_icons/a.png" has "images" at index 4, and
        // the segments from 5 on join to "units_icons/a.png".
        const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype index = segments.indexOf(QStringLiteral("images"));
        if (index < 0 || index == segments.size() - 1) {
            return std::nullopt;
        }
        candidate = segments.mid(index + 1).join(QLatin1Char('/'));
    }
    // No ".." either: a path that climbs out of the icon folder is no icon.
    if (!candidate.startsWith(kIconPrefix) || candidate.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    return candidate;
}

QString UnitIconCache::scopeKey(const QString &viewerId, const QString &organizationId, const QString &iconPath) {
    return viewerId.trimmed() + QLatin1Char('|') + organizationId.trimmed() + QLatin1Char('|') + iconPath;
}

// The key "u1|o1|units_icons/a.png" becomes "u1_o1_units_icons_a.png.bin": slashes turn into
// underscores as well, so the copies lie directly in the folder.
QString UnitIconCache::iconCacheFile(const QString &key) const {
    QString safe = key;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                          u == '_' || u == '-';
        if (!kept) {
            c = QLatin1Char('_');
        }
    }
    return _folder + QLatin1Char('/') + safe + QStringLiteral(".bin");
}

QString UnitIconCache::signedInUser() const {
    return (_currentUserId ? _currentUserId() : std::nullopt).value_or(QString());
}

QCoro::Task<std::optional<QByteArray>>
UnitIconCache::loadIconBytes(QString address, std::optional<QString> organizationId, std::optional<QString> viewerId) {
    const std::optional<QString> path = normalizeToImagesBucketPath(address);
    if (!path) {
        if (!address.trimmed().isEmpty()) {
            appLog(QStringLiteral("[units][icon] icon path not normalized url=") + address);
        }
        co_return std::nullopt;
    }
    const QString user = signedInUser();
    if (viewerId && *viewerId != user) {
        co_return std::nullopt;
    }
    const QString key = scopeKey(user, organizationId.value_or(QString()), *path);
    // An entry without bytes is a hit too, so a failed download is not repeated on the next call.
    if (_remoteIconBytesCache.contains(key)) {
        co_return _remoteIconBytesCache.value(key);
    }
    if (const std::optional<QByteArray> disk = readDiskCopy(iconCacheFile(key))) {
        _remoteIconBytesCache.insert(key, disk);
        co_return disk;
    }
    try {
        auto downloading = _storage.download(QStringLiteral("images"), *path);
        const QByteArray bytes = co_await downloading;
        // An icon fetched for one account stays out of the next one's caches.
        if (user.isEmpty() || signedInUser() != user) {
            // Nothing is recorded on this way out, so a later call tries the download again.
            co_return std::nullopt;
        }
        _remoteIconBytesCache.insert(key, bytes);
        writeDiskCopy(_folder, iconCacheFile(key), bytes);
        co_return bytes;
    } catch (...) {
        appLog(QStringLiteral("[units][icon] remote icon load failed path=%1 error=%2")
                   .arg(*path, errorText(std::current_exception())));
    }
    _remoteIconBytesCache.insert(key, std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<void> UnitIconCache::clearOrganizationCache(QStringList iconAddresses, QString organizationId,
                                                        QString viewerId) {
    // The closing separator keeps "u1|o1|" from matching the keys of an organisation "o10".
    const QString prefix = viewerId.trimmed() + QLatin1Char('|') + organizationId.trimmed() + QLatin1Char('|');
    for (auto it = _remoteIconBytesCache.begin(); it != _remoteIconBytesCache.end();) {
        it = it.key().startsWith(prefix) ? _remoteIconBytesCache.erase(it) : std::next(it);
    }
    for (const QString &address : iconAddresses) {
        const std::optional<QString> path = normalizeToImagesBucketPath(address);
        if (!path) {
            continue;
        }
        QFile file(iconCacheFile(scopeKey(viewerId, organizationId, *path)));
        if (file.exists() && !file.remove()) {
            throw AppException(QStringLiteral("Could not remove the icon copy: ") + file.errorString());
        }
    }
    // With no co_await in the body, this co_return is what makes the function a coroutine, so the
    // exception above reaches the caller through the task.
    co_return;
}

} // namespace quorvel
