#pragma once

#include "models/member.h"
#include "services/organization/device_branding_caches.h"

#include <QByteArray>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// Where members' pictures come from: a signed address of a stored picture, and its bytes.
class MemberAvatarSource {
public:
    virtual ~MemberAvatarSource() = default;
    // None for an empty path or when no address can be signed.
    virtual QCoro::Task<std::optional<QString>> signedAvatarUrl(QString avatarPath) = 0;
    // The body of a 2xx answer; none for any other answer. Failures of the connection raise.
    virtual QCoro::Task<std::optional<QByteArray>> download(QString url) = 0;
};

// What names a member's stored picture: the avatar path, ":", and the update time in UTC (empty
// without one). A cached file whose source differs is stale.
QString memberAvatarSourceText(const Member &member);

// Downloads url and stores it as the member's picture, with sourceText as its origin when given.
// Any failure yields none.
QCoro::Task<std::optional<QString>> cacheMemberAvatarUrl(MemberAvatarCache cache, MemberAvatarSource &source,
                                                         QString memberId, QString url,
                                                         std::optional<QString> sourceText = std::nullopt);

// The picture file to show for member after bringing the cache up to date: the cached file at
// once when it is current; a new download when the avatar path or update time changed (the old
// decoded picture is dropped, as the file name stays the same); none when the member has no
// picture. A member without avatar path but with an update time had its picture removed: its
// entry is cleared. Failures of the download keep the cached file; without one, the signed
// address is handed back so the picture can still show from the network.
struct MemberAvatarRefresh {
    std::optional<QString> file;
    bool downloaded = false;
    std::optional<QString> networkUrl;
};
QCoro::Task<MemberAvatarRefresh> refreshMemberAvatar(MemberAvatarCache cache, MemberAvatarSource &source,
                                                     Member member);

} // namespace quorvel
