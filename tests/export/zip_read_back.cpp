/*
 * Unpacks a ZIP archive held in memory through QuaZip and collects the stored name and full
 * content of its entries, so that tests can compare them.
 */
#include "export/zip_read_back.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>

namespace quorvel::test {

QList<std::pair<QString, QByteArray>> readZipEntries(const QByteArray &archive) {
    QList<std::pair<QString, QByteArray>> entries;
    // QBuffer needs a pointer to a non-const array, so it reads from a copy.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        return entries;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly)) {
            // One unreadable entry drops those already read; callers never get a partial list.
            return {};
        }
        entries.push_back({file.getActualFileName(), file.readAll()});
        file.close();
    }
    zip.close();
    return entries;
}

} // namespace quorvel::test
