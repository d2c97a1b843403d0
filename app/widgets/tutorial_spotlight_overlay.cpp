/*
 * Lays a coach mark over a host widget: a shade with a hole around the target, a clickable ring on
 * the hole and a card with the step's text. The constructor builds the parts and starts the pulse,
 * then hands over to refreshTarget(), which the retry timer and the event filter call again later.
 * That method looks the target up and stores its clamped rectangle in _highlight, which the
 * painting, the pulse's repaints and the ring's geometry share. While the target has no layout,
 * _highlight is empty and a short timer keeps asking.
 */
#include "widgets/tutorial_spotlight_overlay.h"

#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quorvel::widgets {

namespace {

// These lengths are in the overlay's own coordinates.
constexpr double kSpotlightGrow = 8;
constexpr double kSpotlightMargin = 2;
constexpr double kSpotlightHoleRadius = 14;
constexpr double kSpotlightRingRadius = 16;
// QProgressBar counts in whole numbers, so a share from 0 to 1 is shown in thousandths.
constexpr int kSpotlightBarScale = 1000;

} // namespace

// Takes and returns overlay coordinates. On a 400 x 800 screen a target at (0, 100) of 50 x 40
// grows to x -8 … 58 and y 92 … 148, and the left edge is then clamped to 2. std::clamp needs its
// lower bound not above its upper one, so std::max lifts the upper bound to 2 when the screen is
// narrower or lower than 4.
std::optional<QRectF> tutorialHighlightRect(const std::optional<QRectF> &target, const QSizeF &screen) {
    if (!target) {
        return std::nullopt;
    }
    const QRectF grown = target->adjusted(-kSpotlightGrow, -kSpotlightGrow, kSpotlightGrow, kSpotlightGrow);
    const double maxX = screen.width() - kSpotlightMargin;
    const double maxY = screen.height() - kSpotlightMargin;
    const double left = std::clamp(grown.left(), kSpotlightMargin, std::max(kSpotlightMargin, maxX));
    const double right = std::clamp(grown.right(), kSpotlightMargin, std::max(kSpotlightMargin, maxX));
    const double top = std::clamp(grown.top(), kSpotlightMargin, std::max(kSpotlightMargin, maxY));
    const double bottom = std::clamp(grown.bottom(), kSpotlightMargin, std::max(kSpotlightMargin, maxY));
    // A target beyond an edge collapses here: at x = 500 on a screen 400 wide, left and right both
    // become 398. The width is then 0, and the target's rectangle is returned without growth or
    // clamping.
    if (right - left > 0 && bottom - top > 0) {
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }
    return *target;
}

double tutorialProgressShare(double progress) {
    if (!(progress >= 0)) { // NaN and below zero show an empty bar
        return 0;
    }
    return std::min(progress, 1.0);
}

// The options are moved into _options, so the body must read _options and not the parameter, which
// is left in a moved-from state.
TutorialSpotlightOverlay::TutorialSpotlightOverlay(QWidget *host, TutorialSpotlightOptions options)
    : QWidget(host), _options(std::move(options)), _host(host) {
    setObjectName(QStringLiteral("tutorialSpotlight"));
    setAccessibleName(_options.message);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    log(QStringLiteral("overlay mounted"));

    // A real button lies over the target and takes its click, so the step goes through onTargetTap
    // and not through the widget underneath. It stays hidden until refreshTarget() has a rectangle
    // for it.
    _ring = new QPushButton(this);
    _ring->setObjectName(QStringLiteral("tutorialSpotlightTarget"));
    _ring->setFlat(true);
    _ring->setCursor(Qt::PointingHandCursor);
    _ring->hide();
    connect(_ring, &QPushButton::clicked, this, [this] {
        log(QStringLiteral("target tapped"));
        if (_options.onTargetTap) {
            _options.onTargetTap();
        }
    });

    _card = new QWidget(this);
    auto *column = widgets::styleBox<QVBoxLayout>(_card, QStringLiteral("tutorialSpotlightCard"), {14, 12, 14, 12}, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    _message = new QLabel(_options.message, _card);
    _message->setObjectName(QStringLiteral("tutorialSpotlightMessage"));
    _message->setWordWrap(true);
    row->addWidget(_message, 1);
    // The button exists only with both a label and a callback. That is why its handler calls
    // onAction without a test, and why actionButton() can return null.
    if (!_options.actionLabel.isEmpty() && _options.onAction) {
        _action = new QPushButton(_options.actionLabel, _card);
        _action->setObjectName(QStringLiteral("tutorialSpotlightAction"));
        _action->setAccessibleName(_options.actionLabel);
        _action->setMinimumHeight(34);
        _action->setCursor(Qt::PointingHandCursor);
        connect(_action, &QPushButton::clicked, this, [this] {
            log(QStringLiteral("action pressed"));
            _options.onAction();
        });
        row->addWidget(_action);
    }
    _end = new QToolButton(_card);
    _end->setObjectName(QStringLiteral("tutorialSpotlightEnd"));
    _end->setFixedSize(34, 34);
    _end->setIcon(widgets::icon(QStringLiteral("close"), Qt::white, 18));
    _end->setIconSize(QSize(18, 18));
    _end->setToolTip(kitText("tutOverlayEnd"));
    _end->setAccessibleName(kitText("tutOverlayEnd"));
    _end->setFocusPolicy(Qt::StrongFocus);
    _end->setCursor(Qt::PointingHandCursor);
    connect(_end, &QToolButton::clicked, this, [this] {
        log(QStringLiteral("end tutorial pressed"));
        if (_options.onEndTutorial) {
            _options.onEndTutorial();
        }
    });
    row->addWidget(_end, 0, Qt::AlignTop);
    column->addLayout(row);
    auto *progressLabel = new QLabel(_options.progressLabel, _card);
    progressLabel->setObjectName(QStringLiteral("tutorialSpotlightProgressLabel"));
    progressLabel->setWordWrap(true);
    column->addWidget(progressLabel);
    _bar = new QProgressBar(_card);
    _bar->setObjectName(QStringLiteral("tutorialSpotlightProgress"));
    _bar->setRange(0, kSpotlightBarScale);
    // Adding 0.5 before the truncating cast rounds to the nearest step: a share of 0.4567 gives
    // 457.2 and shows as 457.
    _bar->setValue(static_cast<int>(tutorialProgressShare(_options.progress) * kSpotlightBarScale + 0.5));
    _bar->setTextVisible(false);
    _bar->setFixedHeight(8);
    _bar->setAccessibleName(kitText("tutOverlayProgress"));
    _bar->setAccessibleDescription(_options.progressLabel);
    column->addWidget(_bar);

    // Single shot: each refreshTarget() that still finds no target arms it again through
    // scheduleTargetRetry(), so the asking ends by itself once there is a highlight.
    _retry = new QTimer(this);
    _retry->setSingleShot(true);
    _retry->setInterval(16);
    connect(_retry, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            refreshTarget();
        }
    });

    // 1200 ms up, then down again: one loop of 2400 ms.
    _pulse = new QVariantAnimation(this);
    _pulse->setDuration(2400);
    _pulse->setStartValue(0.0);
    _pulse->setKeyValueAt(0.5, 1.0);
    _pulse->setEndValue(0.0);
    _pulse->setLoopCount(-1);
    connect(_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _pulseValue = value.toDouble();
        if (_highlight) {
            // Only the surroundings of the highlight are repainted on each tick. The glow reaches
            // at most 2 + 4 * 2.5 = 12 outwards plus half its pen, 13.25 in all, so a margin of 16
            // covers it. A wider glow needs a wider margin, or traces of it stay behind.
            update(_highlight->adjusted(-16, -16, 16, 16).toAlignedRect());
        }
    });
    _pulse->start();

    if (host) {
        host->installEventFilter(this);
        setGeometry(_options.dimmed ? host->rect() : QRect());
    }
    // The order matters: the geometry is set before refreshTarget(), which clamps to size(), and
    // show() comes before it because the retry is armed only while the overlay is visible.
    raise();
    show();
    layoutCard();
    refreshTarget();
    _end->setFocus(Qt::OtherFocusReason);
}

// The timer and the animation are child objects that outlive this class's members during
// destruction, so both are stopped before those members go.
TutorialSpotlightOverlay::~TutorialSpotlightOverlay() {
    _pulse->stop();
    _retry->stop();
}

// Goes through global coordinates, so the target need not be a child of the overlay or of its
// host. A hidden target or one without area counts as missing, just like a lookup that returned
// null or threw.
std::optional<QRectF> TutorialSpotlightOverlay::resolveTargetRect() const {
    QWidget *target = nullptr;
    try {
        target = _options.findTarget ? _options.findTarget() : nullptr;
    } catch (...) {
        target = nullptr; // a failed lookup counts as a target without layout
    }
    if (!target || !target->isVisible() || target->width() <= 0 || target->height() <= 0) {
        return std::nullopt;
    }
    const QPoint topLeft = mapFromGlobal(target->mapToGlobal(QPoint(0, 0)));
    return QRectF(topLeft, QSizeF(target->size()));
}

// Safe to call repeatedly: filters, log lines and repaints follow changes only. One pass runs
// findTarget twice, here and in resolveTargetRect(), so the callback should be cheap and free of
// side effects.
void TutorialSpotlightOverlay::refreshTarget() {
    if (!_options.dimmed) {
        return;
    }
    QWidget *target = nullptr;
    try {
        target = _options.findTarget ? _options.findTarget() : nullptr;
    } catch (...) {
        target = nullptr;
    }
    if (target != _watchedTarget) {
        // Follow the target and every parent up to the window: a scroll moves a parent, not it.
        for (QWidget *w = _watchedTarget; w; w = w->parentWidget()) {
            w->removeEventFilter(this);
        }
        _watchedTarget = target;
        for (QWidget *w = target; w; w = w->parentWidget()) {
            if (w != _host) {
                w->installEventFilter(this);
            }
        }
    }
    const std::optional<QRectF> highlight = tutorialHighlightRect(resolveTargetRect(), QSizeF(size()));
    if (highlight) {
        // The two flags reset each other, so a line is written when the state changes and not on
        // each retry, which could otherwise log every 16 ms.
        if (!_readyLogged) {
            log(QStringLiteral("target ready rect=%1,%2,%3x%4")
                    .arg(highlight->left(), 0, 'f', 1)
                    .arg(highlight->top(), 0, 'f', 1)
                    .arg(highlight->width(), 0, 'f', 1)
                    .arg(highlight->height(), 0, 'f', 1));
            _readyLogged = true;
            _pendingLogged = false;
        }
    } else if (!_pendingLogged) {
        log(QStringLiteral("target pending (no render box yet)"));
        _pendingLogged = true;
        _readyLogged = false;
    }
    if (highlight != _highlight) {
        _highlight = highlight;
        update();
    }
    if (_highlight) {
        _ring->setGeometry(_highlight->toAlignedRect());
        // The ring stands in for the target, so it takes over the target's accessible name; a
        // target without one is announced with the step's message.
        _ring->setAccessibleName(target && !target->accessibleName().isEmpty() ? target->accessibleName()
                                                                               : _options.message);
        _ring->show();
        _ring->raise();
        // Raised after the ring, so that the card's buttons stay reachable where the two overlap.
        _card->raise();
    } else {
        _ring->hide();
        scheduleTargetRetry();
    }
}

void TutorialSpotlightOverlay::scheduleTargetRetry() {
    // A running wait is left alone; restarting it on every call would push the next look further
    // away.
    if (_retry->isActive() || !isVisible()) {
        return;
    }
    _retry->start();
}

void TutorialSpotlightOverlay::layoutCard() {
    const int margin = 16;
    const int width = std::min(this->width() - 2 * margin, 900);
    if (width <= 0) {
        return;
    }
    // The message wraps, so the height depends on the width and can only be asked for once the
    // width is known.
    const int height =
        _card->layout()->hasHeightForWidth() ? _card->layout()->totalHeightForWidth(width) : _card->sizeHint().height();
    if (!_options.dimmed) {
        // The overlay shrinks to its card, so everything around it stays reachable.
        if (_host) {
            setGeometry((_host->width() - width) / 2, _host->height() - margin - height, width, height);
        }
        _card->setGeometry(0, 0, width, height);
        return;
    }
    // The card is centred and grows upwards from the bottom margin. An overlay 1000 wide gives
    // 968, capped to 900, at x = 50; one 400 wide gives 368 at x = 16.
    _card->setGeometry((this->width() - width) / 2, this->height() - margin - height, width, height);
}

void TutorialSpotlightOverlay::log(const QString &message) const {
    // All three texts go into a single arg() call: chained calls would replace a "%1" that happens
    // to stand in the message.
    appLog(QStringLiteral("[%1][Tutorial][%2] %3")
               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), _options.logTag,
                    message));
}

void TutorialSpotlightOverlay::paintEvent(QPaintEvent *) {
    if (!_options.dimmed) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    // Under the odd-even rule a point inside both outlines is left unfilled, which cuts the hole
    // out of the shade.
    if (_highlight) {
        dim.addRoundedRect(*_highlight, kSpotlightHoleRadius, kSpotlightHoleRadius);
        dim.setFillRule(Qt::OddEvenFill);
    }
    QColor shade(theme::AppColors::shade);
    shade.setAlpha(static_cast<int>(0.72 * 255));
    painter.fillPath(dim, shade);
    if (!_highlight) {
        return;
    }
    // The glow grows with the pulse, then the ring on top of it.
    const double spread = 2 * _pulseValue;
    // Drawn from the outside in, with alpha rising from 22 at i = 4 to 57 at i = 1. The step of
    // 2.5 equals the pen's width, so the bands touch without overlapping along the sides. The
    // radius grows with the rectangle to keep the corners parallel.
    for (int i = 4; i >= 1; --i) {
        const double grow = spread + i * 2.5;
        QColor glowColour(theme::AppColors::surface);
        glowColour.setAlpha(static_cast<int>(0.45 * 255 / (i + 1)));
        QPen glow(glowColour);
        glow.setWidthF(2.5);
        painter.setPen(glow);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(_highlight->adjusted(-grow, -grow, grow, grow), kSpotlightRingRadius + grow,
                                kSpotlightRingRadius + grow);
    }
    // The ring swells from 2 to 5. A pen is centred on its path, so the path is inset by half the
    // width and the stroke's outer edge stays on the highlight's edge.
    const double ringWidth = 2 + 3 * _pulseValue;
    QPen ring(Qt::white);
    ring.setWidthF(ringWidth);
    painter.setPen(ring);
    painter.drawRoundedRect(_highlight->adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2),
                            kSpotlightRingRadius, kSpotlightRingRadius);
}

void TutorialSpotlightOverlay::mousePressEvent(QMouseEvent *event) {
    event->accept(); // the dimmed area takes the tap and does nothing with it
}

void TutorialSpotlightOverlay::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
}

// Left unaccepted, the event would travel on to the host and could scroll the content under the
// shade.
void TutorialSpotlightOverlay::wheelEvent(QWheelEvent *event) {
    event->accept();
}

// On a resize of the host the new geometry comes first, since layoutCard() and refreshTarget()
// both read the overlay's size. Other changes are handled from the event loop, because the filter
// runs before the watched widget has processed the event and its layout may still move the target.
// The base call's result lets the event go on to its receiver.
bool TutorialSpotlightOverlay::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == _host && type == QEvent::Resize) {
        if (_options.dimmed) {
            setGeometry(_host->rect());
        }
        layoutCard();
        refreshTarget();
    } else if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
        QTimer::singleShot(0, this, [this] { refreshTarget(); });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel::widgets
