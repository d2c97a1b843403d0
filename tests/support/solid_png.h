#pragma once

// Image bytes for the tests of logos, icons and photos.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quorvel::test {

// The bytes of image as a PNG file, as a picked or downloaded picture arrives.
inline QByteArray pngBytes(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The PNG bytes of an image of size filled with one colour (alpha kept).
inline QByteArray solidPng(QColor color, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return pngBytes(image);
}

} // namespace quorvel::test
