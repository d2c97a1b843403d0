#pragma once

#include "services/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// What the logo operations need of object storage (the backend client's storage API provides it).
class ObjectStorage {
public:
    virtual ~ObjectStorage() = default;
    virtual QCoro::Task<void> upload(QString bucket, QString path, QByteArray bytes, QString contentType,
                                     QString cacheControl, bool upsert) = 0;
    virtual QCoro::Task<void> remove(QString bucket, QStringList paths) = 0;
};

// An organisation's logo in bucket "images" and the game-day comment of a game.
class OrganizationLogoOperations {
public:
    static inline const QString imagesBucket = QStringLiteral("images");

    struct LogoFile {
        QString extension;
        QString contentType;
    };
    // Extension and content type of a picked file. Only known image extensions reach a storage
    // path; anything else is stored as "bin".
    static LogoFile logoFile(const QString &fileName);
    // The storage path of an image reference: a path below "stadium_maps/" or "org_icons/", or an
    // address with a segment "images" followed by the path; none otherwise.
    static std::optional<QString> imagesStoragePath(const QString &reference);

    OrganizationLogoOperations(SupabaseService &gateway, ObjectStorage &storage, Clock *clock = nullptr);

    QCoro::Task<QString> uploadOrganizationLogo(QByteArray bytes, QString fileName, QString organizationId);
    QCoro::Task<void> deleteOrganizationLogo(QString reference);
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId);

private:
    SupabaseService &_gateway;
    ObjectStorage &_storage;
    Clock &_clock;
};

} // namespace quorvel
