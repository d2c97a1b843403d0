/*
 * Implements four independent widgets: a builder that re-runs on a timer, a region that drops the
 * keyboard focus, a plain frame and a farewell animation. In the periodic builder, show, hide and
 * application state changes all lead to reevaluate, which starts or cancels the one pending timer;
 * each tick then rebuilds and arms the next. The focus region watches the presses of the whole
 * application, not its own. The farewell drives its painting from a single progress value and
 * removes itself when the animation ends.
 */
#include "widgets/behaviour_components.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace quorvel::widgets {

// The clock is kept by reference, so a clock passed in must outlive this widget: the destructor
// still calls it.
VisiblePeriodicBuilder::VisiblePeriodicBuilder(Builder builder, std::chrono::milliseconds interval, QWidget *parent,
                                               Clock *clock)
    : QWidget(parent), _builder(std::move(builder)), _interval(interval), _clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("visible_periodic_builder"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &VisiblePeriodicBuilder::onApplicationStateChanged);
    // The first build runs before the widget is shown, so the builder must cope with a hidden
    // widget. The timer waits for showEvent.
    build();
}

VisiblePeriodicBuilder::~VisiblePeriodicBuilder() {
    _clock.cancelTimer(_timer);
}

// Until the first state change arrives _lifecycle is empty and counts as active. Afterwards Hidden
// and Suspended stop the ticking.
bool VisiblePeriodicBuilder::countsAsVisible() const {
    // Hidden covers a covered route, an inactive tab and a closed window alike. A window without
    // the focus still counts: a match clock on a second screen keeps running.
    return isVisible() &&
           (!_lifecycle || *_lifecycle == Qt::ApplicationActive || *_lifecycle == Qt::ApplicationInactive);
}

void VisiblePeriodicBuilder::onApplicationStateChanged(Qt::ApplicationState state) {
    _lifecycle = state;
    reevaluate();
}

void VisiblePeriodicBuilder::showEvent(QShowEvent *) {
    // Rebuilds at once, because no tick ran while hidden and the old content would stay for up to
    // one interval.
    build();
    reevaluate();
}

void VisiblePeriodicBuilder::hideEvent(QHideEvent *) {
    reevaluate();
}

// May be called any number of times: the test of _timer keeps a second timer from starting beside
// the first.
void VisiblePeriodicBuilder::reevaluate() {
    if (countsAsVisible()) {
        if (_timer == 0) {
            schedule();
        }
    } else if (_timer != 0) {
        _clock.cancelTimer(_timer);
        _timer = 0;
    }
}

void VisiblePeriodicBuilder::schedule() {
    QPointer<VisiblePeriodicBuilder> self(this);
    _timer = _clock.startTimer(_interval, [self] {
        if (self) {
            self->tick();
        }
    });
}

void VisiblePeriodicBuilder::tick() {
    // The fired timer is spent, so its id goes first; otherwise reevaluate would take it for a
    // running one. The next wait starts after build returns, so with a 1 s interval a build of 50
    // ms puts updates about 1.05 s apart.
    _timer = 0;
    if (countsAsVisible()) {
        build();
        schedule();
    } else {
        reevaluate();
    }
}

void VisiblePeriodicBuilder::build() {
    if (_builder) {
        _builder(this, _clock.now().toQDateTime().toLocalTime());
    }
}

KeyboardDismissRegion::KeyboardDismissRegion(QWidget *child, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("keyboard_dismiss_region"));
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    if (child) {
        layout->addWidget(child);
    }
    // Presses go to the child widgets, so only a filter on the application sees them all.
    qApp->installEventFilter(this);
}

KeyboardDismissRegion::~KeyboardDismissRegion() {
    qApp->removeEventFilter(this);
}

bool KeyboardDismissRegion::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        QWidget *focused = QApplication::focusWidget();
        if (focused && (target == this || isAncestorOf(target)) && focused->hasFocus()) {
            const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            // Compared in global coordinates, as the pressed widget and the focused one differ. A
            // field at (100, 200) of size 80x20 covers x 100 to 179, so a press at x 180 clears
            // the focus.
            const QRect focusedBox(focused->mapToGlobal(QPoint(0, 0)), focused->size());
            // Only outside the focused field; pressing another field then focuses it as usual.
            if (!focusedBox.contains(global)) {
                focused->clearFocus();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

AppTextScale::AppTextScale(QWidget *child, QWidget *parent) : QWidget(parent) {
    auto *layout = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    if (child) {
        layout->addWidget(child);
    }
}

LogoutAnimationOverlay::LogoutAnimationOverlay(QWidget *host, std::function<void()> onComplete)
    : QWidget(host ? host->window() : nullptr), _onComplete(std::move(onComplete)) {
    setObjectName(QStringLiteral("logout_animation"));
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    show();
    raise();
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(600);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toDouble();
        update();
    });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (!_completed) {
            _completed = true;
            if (_onComplete) {
                // Runs before hide and deleteLater, so the callback must not delete the overlay
                // directly.
                _onComplete();
            }
            // Its dark backdrop swallows every press: once the farewell is over it has to go.
            hide();
            deleteLater();
        }
    });
    _animation->start();
}

// A running animation overwrites this value with its next step; stop it first to hold a frame.
void LogoutAnimationOverlay::setProgressForPreview(double t) {
    _t = t;
    update();
}

void LogoutAnimationOverlay::mousePressEvent(QMouseEvent *event) {
    // An accepted press does not travel on to the parent window.
    event->accept();
}

void LogoutAnimationOverlay::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At _t 0.5 in is 0.125 and out is 0.875: the farewell is at scale 0.9625, opacity 0.875 and
    // 4.5 degrees, while the dots have already shrunk from 10 to 1.25.
    const double in = QEasingCurve(QEasingCurve::InCubic).valueForProgress(_t);
    const double out = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(_t);
    const double scale = 1.0 - 0.3 * in;
    const double opacity = 1.0 - in;
    const double rotation = 0.1 * 360.0 * in;
    // Shown as a dialog, so the usual dialog barrier lies under the farewell's own backdrop.
    p.fillRect(rect(), theme::withOpacity(Qt::black, qRound(255 * 0.54) / 255.0));
    p.fillRect(rect(), theme::withOpacity(Qt::black, qRound(255 * 0.3 * (1.0 - opacity)) / 255.0));

    const QPointF centre = QRectF(rect()).center();
    p.save();
    p.translate(centre);
    p.rotate(rotation);
    p.scale(scale, scale);
    p.setOpacity(opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withOpacity(Qt::white, 26 / 255.0));
    p.drawEllipse(QPointF(0, -16), 50, 50);
    widgets::paintIcon(p, QStringLiteral("logout"), QRectF(-25, -41, 50, 50), Qt::white);
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(18);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(-150, 46, 300, 30), Qt::AlignCenter, QStringLiteral("Auf Wiedersehen!"));
    // Drops the translation, rotation and opacity, so the dots below are placed in widget
    // coordinates and do not turn.
    p.restore();

    // Five dots on a circle of radius 100, from the right, clockwise by a fifth of a turn.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const double angle = i * 2 * M_PI / 5;
        const QPointF dot = centre + QPointF(100 * std::cos(angle), 100 * std::sin(angle));
        const double size = 10 * (1.0 - out);
        p.setOpacity(0.8 * (1.0 - out));
        p.setBrush(theme::withOpacity(Qt::white, 153 / 255.0));
        p.drawEllipse(dot, size / 2, size / 2);
    }
}

} // namespace quorvel::widgets
