#pragma once

#include "models/game_file.h"
#include "screens/media/game_photo_environment.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QSize>

class QLabel;
class QLayout;

namespace quorvel {

// Decodes bytes straight at the size shown: cover fills box and crops, fit keeps the whole
// photo inside it. A null pixmap when the bytes are no image.
QPixmap decodePhotoCover(const QByteArray &bytes, QSize box, qreal devicePixelRatio);
QPixmap decodePhotoFit(const QByteArray &bytes, QSize box, qreal devicePixelRatio);
// The cover of decodePhotoCover as an image, its corners rounded by radius, decoded on a worker
// thread; a null image when the bytes are no image.
QCoro::Task<QImage> decodeRoundedCoverInBackground(QByteArray bytes, QSize box, qreal devicePixelRatio, qreal radius);
// The photo's bytes from cache decoded to fit box; a null pixmap when they cannot be had.
QCoro::Task<QPixmap> loadFittedPhoto(std::shared_ptr<GamePhotoSource> cache, GameFile photo, QSize box);
// Takes every widget out of layout and deletes it once the current event has been handled.
void clearLayoutWidgets(QLayout *layout);
// The image with its corners rounded by radius.
QImage roundedPhoto(const QImage &photo, qreal radius);

// One photo fitted into the view, zoomed from half to four times that size by the wheel, a pinch
// or the plus and minus keys, and panned by dragging or the scroll bars.
class PhotoZoomView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;

    explicit PhotoZoomView(QWidget *parent = nullptr);

    void setPhoto(const QPixmap &photo);
    // A placeholder text in place of a photo: white while it loads, grey when it failed.
    void setPlaceholder(const QString &text, bool failed);
    bool hasPhoto() const { return !_photo.isNull(); }
    double zoom() const { return _zoom; }
    void setZoom(double zoom);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();

    QLabel *_label;
    QPixmap _photo;
    double _zoom = 1.0;
    QPoint _dragFrom;
    bool _dragging = false;
};

} // namespace quorvel
