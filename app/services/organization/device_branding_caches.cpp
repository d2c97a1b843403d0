/*
 * Keeps pictures as files on the device and finds them again through preference entries that hold
 * the file's path. Both classes write the file first and the entry after it, and on removal drop
 * the entry first and the file last. A member's picture has one fixed file name and a source text
 * stored separately, whereas a logo's file name also depends on its revision and its entry is a
 * JSON object. An entry whose file is gone reads as no picture.
 */
#include "services/organization/device_branding_caches.h"

#include "utils/json_utils.h"

#include "utils/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvel {

namespace {

const QString kAvatarPathPrefix = QStringLiteral("member_avatar_path_");
const QString kAvatarSourcePrefix = QStringLiteral("member_avatar_source_");

// Member ids come from the backend and the preferences: only letters, digits and hyphens make a
// file name.
bool isPlainId(const QString &id) {
    // "member-7" matches, while the empty id, "a/b" and "a.b" do not, so an id cannot lead out of
    // the picture folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return plain.match(id).hasMatch();
}

} // namespace

// Copies of the cache, such as those a coroutine takes by value, share this pointer and so work on
// the same entries; the preferences must outlive them all.
MemberAvatarCache::MemberAvatarCache(PreferencesStore &preferences, QString folder)
    : _preferences(&preferences), _folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {}

QString MemberAvatarCache::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("avatars"));
}

std::optional<QString> MemberAvatarCache::cacheBytes(const QString &memberId, const QByteArray &bytes) {
    // Checked before anything is created, so refused input leaves disk and entries as they were.
    // None means refused input here; failed writes throw.
    if (bytes.isEmpty() || !isPlainId(memberId)) {
        return std::nullopt;
    }
    if (!QDir().mkpath(_folder)) {
        throw AppException(QStringLiteral("Avatar folder unavailable: ") + _folder,
                           QStringLiteral("avatar_write_failed"));
    }
    // The name depends on the id alone: "a1" gives member_a1.image for each picture of that
    // member, so no older file is left to delete.
    const QString path = QDir(_folder).filePath(QStringLiteral("member_") + memberId + QStringLiteral(".image"));
    QSaveFile file(path);
    // The bytes go to a temporary file that takes the target's place at commit(). A failed open or
    // a short write stops the chain before that, and the old picture stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppException(QStringLiteral("Avatar file not written: ") + path, QStringLiteral("avatar_write_failed"));
    }
    _preferences->setString(kAvatarPathPrefix + memberId, path);
    return path;
}

std::optional<QString> MemberAvatarCache::cachedPath(const QString &memberId) const {
    const std::optional<QString> path = _preferences->getString(kAvatarPathPrefix + memberId);
    // The entry can outlast its file, so the file's existence is checked on each call.
    if (!path || path->isEmpty() || !QFile::exists(*path)) {
        return std::nullopt;
    }
    return path;
}

std::optional<QString> MemberAvatarCache::cachedSource(const QString &memberId) const {
    // Says nothing about whether the file still exists; refreshMemberAvatar therefore asks
    // cachedPath() as well.
    return _preferences->getString(kAvatarSourcePrefix + memberId);
}

void MemberAvatarCache::setSource(const QString &memberId, const QString &source) {
    _preferences->setString(kAvatarSourcePrefix + memberId, source);
}

void MemberAvatarCache::clear(const QString &memberId) {
    const QString pathKey = kAvatarPathPrefix + memberId;
    // Read before the entry goes, since the entry is where the file's path is kept.
    const std::optional<QString> path = _preferences->getString(pathKey);
    _preferences->remove(pathKey);
    _preferences->remove(kAvatarSourcePrefix + memberId);
    if (path && !path->isEmpty() && QFile::exists(*path)) {
        QFile::remove(*path);
    }
}

QString OrganizationBrandingStore::normalizeKey(const QString &key) {
    // " Club-A " and "club-a" become the same key. remove() normalises by itself, but write() and
    // read() use the key as given, so their callers must pass a normalised one.
    return key.trimmed().toLower();
}

QString OrganizationBrandingStore::safeKey(const QString &text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString OrganizationBrandingStore::metadataKey(const QString &normalizedKey) {
    // Hashed so that a preference key never carries characters of the organisation key.
    return QStringLiteral("organization_branding_metadata_v1_") + safeKey(normalizedKey);
}

QString OrganizationBrandingStore::logoFilePath(const QString &normalizedKey, const QString &revision) const {
    // Two hashes of 64 characters, "_" and ".bin" make a name of 133 characters. Another revision
    // gives another file, so the logo the entry still names is not overwritten.
    return QDir(_folder).filePath(safeKey(normalizedKey) + QLatin1Char('_') + safeKey(revision) +
                                  QStringLiteral(".bin"));
}

void OrganizationBrandingStore::write(const QString &normalizedKey, const QByteArray &bytes, const QString &revision,
                                      const QString &source) {
    if (_folder.isEmpty() || !QDir().mkpath(_folder)) {
        throw AppException(QStringLiteral("Branding folder unavailable: ") + _folder,
                           QStringLiteral("branding_write_failed"));
    }
    const QString path = logoFilePath(normalizedKey, revision);
    // Written beside and renamed over, so a reader never sees half a logo.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw AppException(QStringLiteral("Branding file not written: ") + path,
                           QStringLiteral("branding_write_failed"));
    }
    const QString preference = metadataKey(normalizedKey);
    std::optional<QString> previousPath;
    try {
        if (const std::optional<QString> previous = _preferences.getString(preference)) {
            // With false as third argument a parse error gives a discarded value instead of a
            // throw, and is_object() is then false.
            const Json old = Json::parse(previous->toStdString(), nullptr, false);
            if (old.is_object() && old.contains("path") && old["path"].is_string()) {
                previousPath = QString::fromStdString(old["path"].get<std::string>());
            }
        }
    } catch (...) {
        // A damaged previous entry is simply replaced.
    }
    Json metadata = Json::object();
    metadata["path"] = path.toStdString();
    metadata["revision"] = revision.toStdString();
    metadata["source"] = source.toStdString();
    metadata["updatedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    // Until the entry is replaced, a logo with another revision still has its own file and entry,
    // so a failure before this point leaves it readable.
    if (!_preferences.setString(preference, QString::fromStdString(metadata.dump()))) {
        throw AppException(QStringLiteral("Branding entry not saved for a logo"),
                           QStringLiteral("branding_write_failed"));
    }
    // The same key and revision give the same path; deleting it then would remove the logo just
    // written.
    if (previousPath && *previousPath != path && QFile::exists(*previousPath)) {
        QFile::remove(*previousPath);
    }
}

std::optional<StoredOrganizationLogo> OrganizationBrandingStore::read(const QString &normalizedKey) const {
    try {
        const std::optional<QString> stored = _preferences.getString(metadataKey(normalizedKey));
        if (!stored || stored->isEmpty()) {
            return std::nullopt;
        }
        const Json metadata = Json::parse(stored->toStdString(), nullptr, false);
        if (!metadata.is_object() || !metadata.contains("path") || !metadata["path"].is_string()) {
            return std::nullopt;
        }
        // These may be absent, but a wrong type marks the whole entry as damaged: a "revision" of
        // 3 instead of "3" gives no logo, even with a good path.
        for (const char *optionalText : {"revision", "source", "updatedAt"}) {
            if (metadata.contains(optionalText) && !metadata[optionalText].is_string()) {
                return std::nullopt;
            }
        }
        QFile file(QString::fromStdString(metadata["path"].get<std::string>()));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        StoredOrganizationLogo logo;
        logo.bytes = file.readAll();
        // readAll() also returns nothing when reading fails, so this covers an unreadable file as
        // well as an empty one.
        if (logo.bytes.isEmpty()) {
            return std::nullopt;
        }
        if (metadata.contains("revision")) {
            logo.revision = QString::fromStdString(metadata["revision"].get<std::string>());
        }
        return logo;
    } catch (...) {
        return std::nullopt;
    }
}

void OrganizationBrandingStore::remove(const QString &organizationKey) {
    const QString key = normalizeKey(organizationKey);
    if (key.isEmpty()) {
        return;
    }
    const QString preference = metadataKey(key);
    const std::optional<QString> stored = _preferences.getString(preference);
    // Dropped before it is parsed, so a damaged entry goes too; the returns below only skip
    // deleting a file.
    _preferences.remove(preference);
    if (!stored) {
        return;
    }
    const Json metadata = Json::parse(stored->toStdString(), nullptr, false);
    if (!metadata.is_object() || !metadata.contains("path") || !metadata["path"].is_string()) {
        return;
    }
    const QString path = QString::fromStdString(metadata["path"].get<std::string>());
    if (QFile::exists(path)) {
        QFile::remove(path);
    }
}

} // namespace quorvel
