#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace quorvel::widgets {

// The page that was in view and the new one sliding across while the real page, already refilled,
// waits beneath; every press goes through to that page.
class PageSlideCover final : public QWidget {
public:
    explicit PageSlideCover(QWidget *parent);

    // direction 1: the new page comes in from the right; -1: from the left.
    void begin(QPixmap from, QPixmap to, int direction, const QColor &background);
    // 0 … 1 of the way.
    void setProgress(double progress);
    void end();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap _from;
    QPixmap _to;
    int _direction = 1;
    double _progress = 0;
    QColor _background;
};

} // namespace quorvel::widgets
