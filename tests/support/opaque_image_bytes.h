#pragma once

// Encoded bytes of a plain opaque picture, for the tests of maps, photos and plans.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quorvel::test {

// An image of size filled with colour, without an alpha channel, encoded as format ("PNG", "JPG").
inline QByteArray opaqueImageBytes(QColor colour, QSize size, const char *format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace quorvel::test
