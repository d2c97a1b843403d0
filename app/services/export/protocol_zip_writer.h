#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvel {

// The ZIP writer could not encode the archive.
class ProtocolZipError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("protocol_zip_failed");
    explicit ProtocolZipError(const QString &message) : AppException(message, errorCode) {}
};

struct ProtocolZipEntry {
    QString name;
    QByteArray bytes;
};

// A standard ZIP archive of the entries in order, with UTF-8 entry names, built in memory.
// Throws ProtocolZipError.
QByteArray encodeProtocolZip(const QList<ProtocolZipEntry> &entries);

} // namespace quorvel
