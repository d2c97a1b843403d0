#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace quorvel::widgets {

// How much of a QR code may be lost and still read: about 7, 15, 25 and 30 %.
enum class QrErrorCorrection { L, M, Q, H };

// The QR code of text as black modules on white with a quiet zone of four modules, edge pixels
// square (nearest whole module size); a null image when the text cannot be encoded. light is the
// colour of the light modules and the quiet zone.
QImage qrCodeImage(const QString &text, int edge, QrErrorCorrection level = QrErrorCorrection::M,
                   const QColor &light = Qt::white);
// The symbol's width in modules (without the quiet zone); 0 when the text cannot be encoded.
int qrCodeModuleCount(const QString &text, QrErrorCorrection level);

// A square QR code of a text at a fixed edge, optionally with a logo in its centre (a logo needs
// level H, which leaves the covered modules readable).
class QrCodeView : public QWidget {
    Q_OBJECT

public:
    explicit QrCodeView(QWidget *parent = nullptr);
    void setText(const QString &text);
    void setEdge(int edge);
    void setErrorCorrection(QrErrorCorrection level);
    void setLightColor(const QColor &color);
    // Drawn logoEdge by logoEdge in the centre, on a small white pad.
    void setLogo(const QImage &logo, int logoEdge);
    QString text() const { return _text; }
    QrErrorCorrection errorCorrection() const { return _level; }
    bool hasLogo() const { return !_logo.isNull(); }
    QSize sizeHint() const override { return {_edge, _edge}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QString _text;
    int _edge = 180;
    QrErrorCorrection _level = QrErrorCorrection::M;
    QColor _light = Qt::white;
    QImage _logo;
    int _logoEdge = 0;
    QImage _image;
};

} // namespace quorvel::widgets
