/*
 * Builds the routes that describe a page push, then draws and plays the push between two still
 * pictures of the pages. paintFrame keeps no state: it turns a raw progress value into one
 * picture, with separate easing for the covered and the entering page. PageTransitionOverlay::run
 * picks the length and starts an animation that writes the overlay's progress and asks for a
 * repaint, which leads back to paintFrame.
 */
#include "widgets/page_transitions.h"

#include "theme/app_colors.h"
#include "widgets/kit_environment.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace quorvel::widgets {

PageRoute PageTransitions::fade() {
    return {PageTransitionKind::Fade, KitEnvironment::duration(350)};
}

PageRoute PageTransitions::slideFromBottom() {
    return {PageTransitionKind::SlideFromBottom, KitEnvironment::duration(400)};
}

PageRoute PageTransitions::slideOut() {
    return {PageTransitionKind::SlideOut, KitEnvironment::duration(350)};
}

void PageTransitions::paintFrame(QPainter &p, const QRect &area, const QPixmap &from, const PageRoute &fromRoute,
                                 const QPixmap &to, const PageRoute &toRoute, double t) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(area, Qt::white);
    const QRectF box(area);
    const double h = box.height();

    // The covered page.
    if (fromRoute.kind == PageTransitionKind::SlideOut && !from.isNull()) {
        const double e = QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
        // Moving the origin to the page's centre first makes the turn and the shrink pivot there.
        // At t = 0.5, e is 0.125, so an 800 px high page is 100 px up, turned 2.25 degrees and
        // 0.875 opaque. The inner save and restore keep all this off the entering page.
        p.save();
        p.setOpacity(1.0 - e);
        p.translate(box.center().x(), box.center().y() - e * h);
        p.rotate(-18.0 * e);
        p.scale(1.0 - 0.15 * e, 1.0 - 0.15 * e);
        p.drawPixmap(QRectF(-box.width() / 2, -h / 2, box.width(), h), from, QRectF(from.rect()));
        p.restore();
    } else if (!from.isNull()) {
        p.drawPixmap(box, from, QRectF(from.rect()));
    }

    // The entering page.
    const double e = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
    switch (toRoute.kind) {
    case PageTransitionKind::Fade: {
        // Fade through white: the old page whitens as the new one appears.
        p.fillRect(box, theme::withOpacity(Qt::white, qRound(255 * e) / 255.0));
        // Set only after the white fill, whose strength is already in its own alpha. At t = 0.5
        // the old page is half whitened and the new one is half opaque at scale 0.99.
        p.setOpacity(e);
        const double scale = 0.98 + 0.02 * e;
        const QSizeF size(box.width() * scale, h * scale);
        p.drawPixmap(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), to, QRectF(to.rect()));
        break;
    }
    case PageTransitionKind::SlideFromBottom:
        p.setOpacity(e);
        p.drawPixmap(box.translated(0, (1.0 - e) * h), to, QRectF(to.rect()));
        break;
    case PageTransitionKind::SlideOut:
    case PageTransitionKind::None:
        // Shown at once.
        p.drawPixmap(box, to, QRectF(to.rect()));
        break;
    }
    p.restore();
}

PageTransitionOverlay::PageTransitionOverlay(QWidget *container, QPixmap from, PageRoute fromRoute, QPixmap to,
                                             PageRoute toRoute)
    : QWidget(container), _from(std::move(from)), _fromRoute(fromRoute), _to(std::move(to)), _toRoute(toRoute) {
    setObjectName(QStringLiteral("page_transition"));
    // Holds because paintFrame fills the whole area before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(container->rect());
}

PageTransitionOverlay *PageTransitionOverlay::run(QWidget *container, QPixmap from, PageRoute fromRoute, QPixmap to,
                                                  PageRoute toRoute, std::function<void()> done) {
    // A covered slide-out route leaves with the entering route's timing; an entering
    // slide-out route itself does not move.
    int ms = toRoute.kind == PageTransitionKind::SlideOut ? 0 : toRoute.durationMs;
    // The longer of the two wins: slideFromBottom over slideOut plays max(400, 350) = 400 ms. An
    // entering route of zero length keeps the whole push at zero.
    if (fromRoute.kind == PageTransitionKind::SlideOut && toRoute.durationMs > 0) {
        ms = std::max(ms, fromRoute.durationMs);
    }
    // Must come before the constructor, which reads the container's rect. Callers get nullptr
    // here, after done has already run.
    if (ms <= 0 || !container) {
        if (done) {
            done();
        }
        return nullptr;
    }
    auto *overlay = new PageTransitionOverlay(container, std::move(from), fromRoute, std::move(to), toRoute);
    overlay->show();
    overlay->raise();
    auto *animation = new QVariantAnimation(overlay);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    connect(animation, &QVariantAnimation::valueChanged, overlay, [overlay](const QVariant &v) {
        overlay->_t = v.toDouble();
        overlay->update();
    });
    connect(animation, &QVariantAnimation::finished, overlay, [overlay, done] {
        overlay->hide();
        // Deletion is deferred because this runs inside a signal of the animation, which is the
        // overlay's own child. If the container is destroyed mid-play, the overlay goes with it
        // and done is not called.
        overlay->deleteLater();
        if (done) {
            done();
        }
    });
    overlay->_animation = animation;
    animation->start();
    return overlay;
}

void PageTransitionOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    PageTransitions::paintFrame(p, rect(), _from, _fromRoute, _to, _toRoute, _t);
}

} // namespace quorvel::widgets
