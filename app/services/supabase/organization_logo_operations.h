#pragma once

#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quorvel {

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
    // Over the backend client's storage.
    explicit OrganizationLogoOperations(SupabaseService &gateway, Clock *clock = nullptr);

    QCoro::Task<QString> uploadOrganizationLogo(QByteArray bytes, QString fileName, QString organizationId,
                                                SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteOrganizationLogo(QString reference, SessionScopePtr scope = nullptr);
    QCoro::Task<std::optional<QString>> getGameGamedayComment(QString gameId);

private:
    SupabaseService &_gateway;
    std::unique_ptr<ObjectStorage> _ownedStorage;
    ObjectStorage *_storage;
    Clock &_clock;
};

} // namespace quorvel
