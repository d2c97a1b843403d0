/*
 * Checks bucket and object names and builds the disk path of one object version from them. The
 * path builder runs both name checks itself, so callers need not do so first, and it answers any
 * refusal with an empty string.
 */
#include "storage_paths.h"

#include <QDir>
#include <QUuid>

namespace quorvel::gateway {

bool isValidBucketId(const std::string &id) {
    // As a folder name, "." would mean the root itself and ".." its parent.
    if (id.empty() || id.size() > 100 || id == "." || id == "..")
        return false;
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

bool isValidObjectKey(const std::string &key) {
    if (key.empty() || key.size() > 1024 || key.front() == '/' || key.back() == '/')
        return false;
    static const std::string punctuation = "/!-.*'() &$@=;:+,?_";
    // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
    // 127 can be as plain char.
    for (unsigned char c : key)
        if (!(std::isalnum(c) || punctuation.find(char(c)) != std::string::npos))
            return false;
    // Walks the segments between slashes: "a//b" yields "a", then an empty segment, and is
    // refused.
    size_t start = 0;
    while (start <= key.size()) {
        const size_t end = key.find('/', start);
        const std::string segment = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

QString objectFilePath(const QString &root, const std::string &bucket, const std::string &key,
                       const std::string &version) {
    // The version must parse as a UUID, so it cannot bring slashes or dots into the file name.
    if (root.isEmpty() || !isValidBucketId(bucket) || !isValidObjectKey(key) ||
        QUuid::fromString(QString::fromStdString(version)).isNull())
        return {};
    // Made absolute and normalised so that the prefix comparison below compares like with like.
    const QString base = QDir::cleanPath(QDir(root).absolutePath() + QLatin1Char('/') + QString::fromStdString(bucket));
    const QString file = QDir::cleanPath(base + QLatin1Char('/') + QString::fromStdString(key) + QLatin1Char('#') +
                                         QString::fromStdString(version));
    // The checks above already rule this out; kept so a future change to them cannot escape root.
    if (!file.startsWith(base + QLatin1Char('/')))
        return {};
    return file;
}

} // namespace quorvel::gateway
