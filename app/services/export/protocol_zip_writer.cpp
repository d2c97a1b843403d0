/*
 * Encodes a list of named byte arrays as one ZIP archive held in memory, adding the entries in
 * list order through QuaZip. A failed step throws a ProtocolZipError with QuaZip's error code, so
 * a caller gets a finished archive or none.
 */
#include "services/export/protocol_zip_writer.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QDateTime>

namespace quorvel {

QByteArray encodeProtocolZip(const QList<ProtocolZipEntry> &entries) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        throw ProtocolZipError(QStringLiteral("the archive could not be opened (%1)").arg(zip.getZipError()));
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const ProtocolZipEntry &entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.name);
        info.dateTime = now;
        if (!file.open(QIODevice::WriteOnly, info)) {
            throw ProtocolZipError(
                QStringLiteral("the entry %1 could not be added (%2)").arg(entry.name).arg(file.getZipError()));
        }
        const qint64 written = file.write(entry.bytes);
        file.close();
        // Closing an entry can fail too, so the code is checked after close() along with a short
        // write.
        if (written != entry.bytes.size() || file.getZipError() != ZIP_OK) {
            throw ProtocolZipError(
                QStringLiteral("the entry %1 could not be written (%2)").arg(entry.name).arg(file.getZipError()));
        }
    }
    // A ZIP ends with its central directory, written here, so bytes is complete only after this
    // call.
    zip.close();
    if (zip.getZipError() != ZIP_OK) {
        throw ProtocolZipError(QStringLiteral("the archive could not be finished (%1)").arg(zip.getZipError()));
    }
    return bytes;
}

} // namespace quorvel
