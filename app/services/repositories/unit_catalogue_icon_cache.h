#pragma once

#include "services/supabase/stadium_position_operations.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel {

// The uploaded unit icons of the "images" bucket, kept in memory and on disk separately per
// signed-in account and organisation, so that icons show offline and one account never sees
// another's copies.
class UnitIconCache {
public:
    // folder: where the disk copies lie (the documents folder's "unit_icon_cache").
    UnitIconCache(ObjectStorage &storage, std::function<std::optional<QString>()> currentUserId, QString folder);

    // The icon's path in "images" ("units_icons/..."), from a path or a storage address; none for
    // anything else.
    static std::optional<QString> normalizeToImagesBucketPath(const QString &address);
    static QString scopeKey(const QString &viewerId, const QString &organizationId, const QString &iconPath);
    QString iconCacheFile(const QString &key) const;

    // The icon's bytes from memory, disk or the bucket; none on any failure (remembered until the
    // organisation's cache is cleared) or for another account than the signed-in one.
    QCoro::Task<std::optional<QByteArray>> loadIconBytes(QString address,
                                                         std::optional<QString> organizationId = std::nullopt,
                                                         std::optional<QString> viewerId = std::nullopt);
    // Drops the viewer's and organisation's icons from memory and the listed icons from disk;
    // a failing file removal reaches the caller.
    QCoro::Task<void> clearOrganizationCache(QStringList iconAddresses, QString organizationId, QString viewerId);

private:
    QString signedInUser() const;

    ObjectStorage &_storage;
    std::function<std::optional<QString>()> _currentUserId;
    QString _folder;
    // A key without bytes records a failed download.
    QHash<QString, std::optional<QByteArray>> _remoteIconBytesCache;
};

} // namespace quorvel
