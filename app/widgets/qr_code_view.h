#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace quorvel::widgets {

// The QR code of text as black modules on white with a quiet zone of four modules, edge pixels
// square (nearest whole module size); a null image when the text cannot be encoded.
QImage qrCodeImage(const QString &text, int edge);

// A square QR code of a text, drawn on white at a fixed edge.
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    explicit QrCodeView(QWidget *parent = nullptr);
    void setText(const QString &text);
    void setEdge(int edge);
    QString text() const { return _text; }
    QSize sizeHint() const override { return {_edge, _edge}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    int _edge = 180;
    QImage _image;
};

} // namespace quorvel::widgets
