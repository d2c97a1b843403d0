/*
 * Turns backend ids and stored values into names and paths the offline store can use, and judges
 * whether a path stays inside a folder. The functions share no state. A stored value may be a full
 * address or a bare path: extractStoragePath() cuts the object path out of an address, while
 * normalizeStoragePath() strips known prefixes and feeds storagePathCandidates(), which lists the
 * spellings to try.
 */
#include "services/offline_data/offline_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace quorvel::offline_paths {

QString folderKey(const QString &id) {
    // Each UTF-16 unit is replaced in place, so the length stays the same: "a/../b" becomes
    // "a____b". An empty id stays empty.
    QString key = id;
    for (QChar &c : key) {
        const ushort u = c.unicode();
        const bool allowed =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!allowed) {
            c = QLatin1Char('_');
        }
    }
    return key;
}

QString viewerKey(const std::optional<QString> &userId) {
    // Trimming first means an id of blanks alone also gives "anonymous".
    const QString id = userId.value_or(QString()).trimmed();
    return folderKey(id.isEmpty() ? QStringLiteral("anonymous") : id);
}

bool isUuid(const QString &text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch();
}

bool isStrictlyInside(const QString &root, const QString &path) {
    // canonicalFilePath() is empty for a root that does not exist, so the root folder must be
    // created before the check can succeed.
    const QString rootCanonical = QFileInfo(root).canonicalFilePath();
    if (rootCanonical.isEmpty() || path.isEmpty()) {
        return false;
    }
    // Resolve the deepest part that exists; the rest is only names below it.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    // With root /data/cache and path /data/cache/g1/a.jpg, where g1 is missing, tail grows to
    // "/a.jpg" and then "/g1/a.jpg", and the walk stops at /data/cache. Only that existing part
    // has its links resolved.
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            return false;
        }
        tail = existing.mid(slash) + tail;
        existing = existing.left(slash);
    }
    const QString resolved = QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + tail);
    // The added slash keeps a sibling such as /data/cache2 from passing as part of /data/cache.
    return resolved.startsWith(rootCanonical + QLatin1Char('/')) && resolved.size() > rootCanonical.size() + 1;
}

std::optional<QString> extractStoragePath(const QString &value, const QString &bucket) {
    if (value.startsWith(QLatin1String("http"))) {
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid()) {
            return std::nullopt;
        }
        // Splitting the still encoded path keeps a "%2F" inside one segment; decoding comes after
        // the bucket is found. For bucket "photos", "/object/photos/g1/a%20b.jpg" gives "g1/a
        // b.jpg".
        const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const qsizetype at = segments.indexOf(bucket);
        if (at < 0 || at + 1 >= segments.size()) {
            return std::nullopt;
        }
        const QString path = QUrl::fromPercentEncoding(segments.mid(at + 1).join(QLatin1Char('/')).toUtf8());
        return path.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString normalizeStoragePath(const QString &bucket, const QString &path) {
    QString p = path.trimmed();
    if (p.isEmpty()) {
        return p;
    }
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.startsWith(QLatin1Char('/'))) {
        p.remove(0, 1);
    }
    // The loop does not stop at a match, so a later prefix can be cut from what an earlier one
    // left: "public/photos/photos/a.jpg" ends as "a.jpg" for bucket "photos".
    for (const char *prefix : {"storage/v1/object/public/", "object/public/", "public/", ""}) {
        const QString full = QLatin1String(prefix) + bucket + QLatin1Char('/');
        if (p.startsWith(full)) {
            p.remove(0, full.size());
        }
    }
    return p;
}

QStringList storagePathCandidates(const QString &bucket, const QString &path) {
    QStringList candidates;
    const auto add = [&candidates](const QString &candidate) {
        if (!candidate.trimmed().isEmpty() && !candidates.contains(candidate)) {
            candidates.append(candidate);
        }
    };
    const QString p = normalizeStoragePath(bucket, path);
    if (p.isEmpty()) {
        return candidates;
    }
    add(p);
    const qsizetype logs = p.indexOf(QLatin1String("game_logs/"));
    if (logs >= 0) {
        add(p.mid(logs));
    }
    const QString inner = QLatin1Char('/') + bucket + QLatin1Char('/');
    const qsizetype at = p.indexOf(inner);
    if (at >= 0 && at + inner.size() < p.size()) {
        add(p.mid(at + inner.size()));
    }
    const QString leading = bucket + QLatin1Char('/');
    // Normalizing already removed one leading bucket name, so this applies when the name was
    // repeated: "photos/photos/a.jpg" arrives here as "photos/a.jpg" and adds "a.jpg".
    if (p.startsWith(leading)) {
        add(p.mid(leading.size()));
    }
    return candidates;
}

QString withoutQuery(const QString &address) {
    const qsizetype at = address.indexOf(QLatin1Char('?'));
    return at < 0 ? address : address.left(at);
}

MediaKind mediaKindOf(const QString &filePath) {
    // Everything after the last dot counts as the extension, so a query such as "a.jpg?x=1" yields
    // other; pass such an address through withoutQuery() first.
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : filePath.mid(dot + 1).toLower();
    static const QStringList audio{"m4a", "mp3", "wav", "aac", "ogg", "opus", "caf", "amr"};
    static const QStringList video{"mp4", "mov", "avi", "mkv", "webm", "m4v", "3gp"};
    static const QStringList image{"jpg", "jpeg", "png", "webp", "gif", "bmp", "heic", "heif"};
    if (audio.contains(extension)) {
        return MediaKind::audio;
    }
    if (video.contains(extension)) {
        return MediaKind::video;
    }
    if (image.contains(extension)) {
        return MediaKind::image;
    }
    return MediaKind::other;
}

} // namespace quorvel::offline_paths
