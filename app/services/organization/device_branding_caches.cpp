#include "services/organization/device_branding_caches.h"

#include "utils/json_utils.h"

#include <QCryptographicHash>
#include <QFile>

namespace quorvel {

void MemberAvatarCache::clear(const QString &memberId) {
    const QString pathKey = QStringLiteral("member_avatar_path_") + memberId;
    const std::optional<QString> path = _preferences.getString(pathKey);
    _preferences.remove(pathKey);
    _preferences.remove(QStringLiteral("member_avatar_source_") + memberId);
    if (path && !path->isEmpty() && QFile::exists(*path)) {
        QFile::remove(*path);
    }
}

QString OrganizationBrandingStore::normalizeKey(const QString &key) {
    return key.trimmed().toLower();
}

QString OrganizationBrandingStore::metadataKey(const QString &normalizedKey) {
    // Hashed so that a preference key never carries characters of the organisation key.
    const QByteArray digest = QCryptographicHash::hash(normalizedKey.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("organization_branding_metadata_v1_") + QString::fromLatin1(digest);
}

void OrganizationBrandingStore::remove(const QString &organizationKey) {
    const QString key = normalizeKey(organizationKey);
    if (key.isEmpty()) {
        return;
    }
    const QString preference = metadataKey(key);
    const std::optional<QString> stored = _preferences.getString(preference);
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
