#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::offline_paths {

// A backend id as a folder or file name: every character outside A-Z, a-z, 0-9, "_" and "-"
// becomes "_", so no id can climb out of its folder or name a hidden file.
QString folderKey(const QString &id);
// The viewer's folder key: "anonymous" without a signed-in user.
QString viewerKey(const std::optional<QString> &userId);
bool isUuid(const QString &text);

// True when path, resolved through every link that exists, lies strictly below root (root itself
// and anything outside it are refused). The part of path that does not exist yet is judged by its
// cleaned form, so a ".." segment cannot lead out.
bool isStrictlyInside(const QString &root, const QString &path);

// The storage path an address or value names in bucket, or none.
std::optional<QString> extractStoragePath(const QString &value, const QString &bucket);
// Trimmed, "\" as "/", no leading "/" and no public-address prefix of bucket.
QString normalizeStoragePath(const QString &bucket, const QString &path);
// The paths to try for a value, in order, without duplicates or blanks.
QStringList storagePathCandidates(const QString &bucket, const QString &path);
// The address without its query part, for logs: a signed address grants access.
QString withoutQuery(const QString &address);

enum class MediaKind { image, video, audio, other };
MediaKind mediaKindOf(const QString &filePath);

} // namespace quorvel::offline_paths
