#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace quorvel {

// An image's real format as its first bytes tell it, whatever its file is called: the extension
// it is stored under and the content type it is served with.
struct ImageFormat {
    QString extension;
    QString contentType;
};

// None when the bytes carry no signature of a known image format.
std::optional<ImageFormat> imageFormatOf(QByteArrayView head);

// None as well when the file cannot be read.
std::optional<ImageFormat> imageFormatOfFile(const QString &path);

} // namespace quorvel
