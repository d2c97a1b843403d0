/*
 * Encodes text with libqrencode into a one-pixel-per-module image, enlarges it to the wanted edge,
 * and shows it in a fixed-size widget. The view's setters for text, edge, level and light colour
 * go through rebuild, which caches the finished image, so painting never encodes. The logo is kept
 * apart and drawn over the code at paint time.
 */
#include "widgets/qr_code_view.h"

#include <QPainter>

#include <memory>

#include <qrencode.h>

namespace quorvel::widgets {

namespace {

QRecLevel qrLevelOf(QrErrorCorrection level) {
    switch (level) {
    case QrErrorCorrection::L:
        return QR_ECLEVEL_L;
    case QrErrorCorrection::M:
        return QR_ECLEVEL_M;
    case QrErrorCorrection::Q:
        return QR_ECLEVEL_Q;
    case QrErrorCorrection::H:
        break;
    }
    return QR_ECLEVEL_H;
}

using QrCodePtr = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

// Version 0 lets the library choose the smallest symbol that fits the text at this level. A failed
// encoding gives a null pointer, which both callers test.
QrCodePtr qrEncode(const QString &text, QrErrorCorrection level) {
    const QByteArray bytes = text.toUtf8();
    return QrCodePtr(QRcode_encodeString8bit(bytes.constData(), 0, qrLevelOf(level)), &QRcode_free);
}

} // namespace

QImage qrCodeImage(const QString &text, int edge, QrErrorCorrection level, const QColor &light) {
    const QrCodePtr code = qrEncode(text, level);
    if (!code || edge <= 0) {
        return {};
    }
    const int quiet = 4;
    // The quiet zone counts on both sides: a 21 module symbol gives a 29 by 29 image, with its
    // first module at pixel (4, 4).
    const int modules = code->width + 2 * quiet;
    QImage image(modules, modules, QImage::Format_ARGB32);
    image.fill(light);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of each byte tells dark from light; the other bits carry details
            // of the symbol's structure.
            if (code->data[y * code->width + x] & 1) {
                image.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
            }
        }
    }
    // Nearest-neighbour scaling keeps the modules sharp for a camera.
    return image.scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

int qrCodeModuleCount(const QString &text, QrErrorCorrection level) {
    const QrCodePtr code = qrEncode(text, level);
    return code ? code->width : 0;
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent) {
    setFixedSize(_edge, _edge);
}

void QrCodeView::setText(const QString &text) {
    _text = text;
    rebuild();
}

void QrCodeView::setEdge(int edge) {
    if (edge == _edge) {
        return;
    }
    _edge = edge;
    setFixedSize(_edge, _edge);
    rebuild();
}

void QrCodeView::setErrorCorrection(QrErrorCorrection level) {
    _level = level;
    rebuild();
}

void QrCodeView::setLightColor(const QColor &color) {
    _light = color;
    rebuild();
}

void QrCodeView::setLogo(const QImage &logo, int logoEdge) {
    _logo = logo;
    _logoEdge = logoEdge;
    update();
}

void QrCodeView::rebuild() {
    _image = qrCodeImage(_text, _edge, _level, _light);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), _light);
    if (_image.isNull()) {
        return;
    }
    painter.drawImage(rect(), _image);
    if (!_logo.isNull() && _logoEdge > 0) {
        const QRect logoBox(QPoint((width() - _logoEdge) / 2, (height() - _logoEdge) / 2), QSize(_logoEdge, _logoEdge));
        painter.fillRect(logoBox.adjusted(-3, -3, 3, 3), Qt::white);
        // Turned on only after the code is drawn, so the logo is smoothed while the modules keep
        // hard edges. A 40 px logo in a 180 px view sits at 70, on a 46 px pad starting at 67.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(logoBox, _logo);
    }
}

} // namespace quorvel::widgets
