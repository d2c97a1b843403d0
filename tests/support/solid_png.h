#pragma once

// Image bytes for the tests of logos, icons and photos.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quorvel::test {

// The PNG bytes of an image of size filled with one colour (alpha kept).
inline QByteArray solidPng(QColor color, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace quorvel::test
