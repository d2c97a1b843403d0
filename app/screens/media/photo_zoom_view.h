#pragma once

#include "screens/media/photo_decoding.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QSize>

class QLabel;
class QLayout;

namespace quorvel {

// Takes every widget out of layout and deletes it once the current event has been handled.
void clearLayoutWidgets(QLayout *layout);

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
