#include "widgets/qr_code_view.h"

#include <QPainter>

#include <memory>

#include <qrencode.h>

namespace quorvel::widgets {

QImage qrCodeImage(const QString &text, int edge) {
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                         &QRcode_free);
    if (!code || edge <= 0) {
        return {};
    }
    const int quiet = 4;
    const int modules = code->width + 2 * quiet;
    QImage image(modules, modules, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                image.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
            }
        }
    }
    // Nearest-neighbour scaling keeps the modules sharp for a camera.
    return image.scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent) {
    setFixedSize(_edge, _edge);
}

void QrCodeView::setText(const QString &text) {
    _text = text;
    _image = qrCodeImage(_text, _edge);
    update();
}

void QrCodeView::setEdge(int edge) {
    if (edge == _edge) {
        return;
    }
    _edge = edge;
    setFixedSize(_edge, _edge);
    _image = qrCodeImage(_text, _edge);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!_image.isNull()) {
        painter.drawImage(rect(), _image);
    }
}

} // namespace quorvel::widgets
