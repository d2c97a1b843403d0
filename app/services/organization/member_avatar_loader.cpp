/*
 * Brings a member's cached picture up to date, using the network only when the stored source text
 * differs from the member's or the file is gone. refreshMemberAvatar gets a signed address and
 * hands it to cacheMemberAvatarUrl, which downloads and stores the bytes and then the source text
 * that the next refresh compares. Exceptions while signing or downloading are logged and do not
 * reach the caller.
 */
#include "services/organization/member_avatar_loader.h"

#include "utils/app_log.h"
#include "utils/errors.h"

#include <QPixmapCache>

namespace quorvel {

QString memberAvatarSourceText(const Member &member) {
    // The path "a/b.png" without an update time gives "a/b.png:".
    return member.avatarPath.value_or(QString()) + QLatin1Char(':') +
           (member.updatedAt ? member.updatedAt->toUtc().toIso8601() : QString());
}

QCoro::Task<std::optional<QString>> cacheMemberAvatarUrl(MemberAvatarCache cache, MemberAvatarSource &source,
                                                         QString memberId, QString url,
                                                         std::optional<QString> sourceText) {
    if (url.isEmpty()) {
        co_return std::nullopt;
    }
    try {
        auto downloading = source.download(url);
        const std::optional<QByteArray> bytes = co_await downloading;
        if (!bytes) {
            co_return std::nullopt;
        }
        const std::optional<QString> path = cache.cacheBytes(memberId, *bytes);
        // The source follows a stored file only; written after a failed store, it would make the
        // next refresh take the old picture for the current one.
        if (path && sourceText) {
            cache.setSource(memberId, *sourceText);
        }
        co_return path;
    } catch (...) {
        appLog(QStringLiteral("[MemberAvatarCache] download failed: ") + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<MemberAvatarRefresh> refreshMemberAvatar(MemberAvatarCache cache, MemberAvatarSource &source,
                                                     Member member) {
    MemberAvatarRefresh out;
    const QString avatarPath = member.avatarPath.value_or(QString());
    // Without an update time an empty path does not count as a removal, and the cached file is
    // returned further down.
    if (avatarPath.isEmpty() && member.updatedAt) {
        try {
            cache.clear(member.id);
        } catch (...) {
        }
        co_return out;
    }
    out.file = cache.cachedPath(member.id);
    if (avatarPath.isEmpty()) {
        co_return out;
    }
    const QString sourceText = memberAvatarSourceText(member);
    // A matching source is not enough: when the file is gone, the picture is fetched again.
    if (out.file && cache.cachedSource(member.id) == std::optional<QString>(sourceText)) {
        co_return out;
    }
    try {
        auto signing = source.signedAvatarUrl(avatarPath);
        const std::optional<QString> url = co_await signing;
        if (!url) {
            co_return out;
        }
        auto caching = cacheMemberAvatarUrl(cache, source, member.id, *url, sourceText);
        if (const std::optional<QString> path = co_await caching) {
            // The new picture lies under the old file name: the decoded old one must not be reused.
            QPixmapCache::remove(*path);
            out.file = path;
            out.downloaded = true;
        } else if (!out.file) {
            out.networkUrl = url;
        }
    } catch (...) {
        appLog(QStringLiteral("[MemberAvatarCache] refresh failed: ") + errorText(std::current_exception()));
    }
    co_return out;
}

} // namespace quorvel
