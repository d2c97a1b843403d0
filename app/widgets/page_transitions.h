#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace quorvel::widgets {

enum class PageTransitionKind { None, Fade, SlideFromBottom, SlideOut };

// How a route enters and how it leaves when covered. Each route reads the animations switch
// once, when it is made; with animations off its duration is zero both ways.
struct PageRoute {
    PageTransitionKind kind = PageTransitionKind::None;
    int durationMs = 0;
};

class PageTransitions {
public:
    // Fade through white: the page's opacity 0 -> 1 and scale 0.98 -> 1, 350 ms.
    static PageRoute fade();
    // The page slides in from one full height below and fades in, 400 ms.
    static PageRoute slideFromBottom();
    // The start screen (without the sign-in check) shown at once; when a later route covers
    // it, it flies up, shrinks to 0.85, turns 18 degrees counter-clockwise and fades, 350 ms.
    // The shell builds the start screen itself; this is only the route's motion.
    static PageRoute slideOut();

    // Paints one frame of pushing `to` (entering with its route) over `from` (covered, whose
    // route decides how it leaves); t runs 0 -> 1 unshaped.
    static void paintFrame(QPainter &painter, const QRect &area, const QPixmap &from, const PageRoute &fromRoute,
                           const QPixmap &to, const PageRoute &toRoute, double t);
};

// Plays a push between two snapshots over a container, then removes itself and calls done.
// With a zero duration done runs at once and nothing is shown.
class PageTransitionOverlay : public QWidget {
    Q_OBJECT

public:
    static PageTransitionOverlay *run(QWidget *container, QPixmap from, PageRoute fromRoute, QPixmap to,
                                      PageRoute toRoute, std::function<void()> done);
    QVariantAnimation *animation() const { return _animation; }
    double progress() const { return _t; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PageTransitionOverlay(QWidget *container, QPixmap from, PageRoute fromRoute, QPixmap to, PageRoute toRoute);

    QPixmap _from;
    PageRoute _fromRoute;
    QPixmap _to;
    PageRoute _toRoute;
    double _t = 0;
    QVariantAnimation *_animation = nullptr;
};

} // namespace quorvel::widgets
