/*
 * Paints two page pictures side by side and moves them by the progress set from outside. begin()
 * takes the pictures and shows the cover, setProgress() moves them, and end() hides it and frees
 * them.
 */
#include "widgets/page_slide_cover.h"

#include <QPainter>

namespace quorvel::widgets {

PageSlideCover::PageSlideCover(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void PageSlideCover::begin(QPixmap from, QPixmap to, int direction, const QColor &background) {
    _from = std::move(from);
    _to = std::move(to);
    _direction = direction;
    _background = background;
    _progress = 0;
    show();
    raise();
}

void PageSlideCover::setProgress(double progress) {
    _progress = progress;
    update();
}

void PageSlideCover::end() {
    hide();
    _from = QPixmap();
    _to = QPixmap();
}

void PageSlideCover::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), _background);
    const double shift = _progress * width();
    // At width 400, progress 0.25 and direction 1, the old page stands at -100 and the new one at
    // 300, edge to edge; direction -1 mirrors this to 100 and -300.
    p.drawPixmap(QPointF(-_direction * shift, 0), _from);
    p.drawPixmap(QPointF(_direction * (width() - shift), 0), _to);
}

} // namespace quorvel::widgets
