/*
 * Draws the page header: a navy gradient bar with a leading button, title and actions in one row
 * and an optional tab bar below. A title that is too wide first shrinks; if it still overflows at
 * the smallest size it scrolls to and fro, or is elided when animations are off. Text and width
 * changes both go through relayout, which stores the fit and starts or stops the scroll, and
 * paintEvent reads that state. The scroll alternates between a pause timer and an animation, each
 * starting the other.
 */
#include "widgets/app_header_bar.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_background.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvel::widgets {

// Lowers the size in steps of 0.5 until the text fits or the floor is reached. At 10 pixels of
// width per unit of size, a start of 20 in 190 pixels tries 200 and 195 and settles on 19, given a
// lower floor.
HeaderTitleFit fitHeaderTitle(double available, double startSize, const std::function<double(double)> &widthAt) {
    double size = startSize;
    // Each tried size is one layout; a start at or below the floor is used as it is.
    while (size > headerTitleMinimumSize) {
        if (widthAt(size) <= available) {
            break;
        }
        size = std::min(startSize, std::max(headerTitleMinimumSize, size - 0.5));
    }
    HeaderTitleFit fit;
    fit.fontSize = size;
    fit.width = widthAt(size);
    // The half pixel of tolerance keeps rounding in the font metrics from starting a scroll: 190.4
    // in 190 still counts as fitting.
    fit.overflows = fit.width > available + 0.5;
    return fit;
}

// The extra 12 brings the end of the text clear of the right edge: 260 wide in 200 scrolls by 72.
double headerMarqueeDistance(double width, double available) {
    return width - available + 12;
}

// Each pixel takes 22 ms, so 72 pixels take 1584 ms. The bounds keep short scrolls from rushing
// and long ones from dragging.
int headerMarqueeDurationMs(double distance) {
    return static_cast<int>(std::lround(std::clamp(distance * 22.0, 1200.0, 6500.0)));
}

AdaptiveHeaderTitle::AdaptiveHeaderTitle(const QString &text, QWidget *parent)
    : QWidget(parent), _text(text), _controller(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("app_header_title"));
    // Ignoring the hint lets the row make the title narrower than its text, instead of a long
    // title claiming the space of the buttons.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
    // The animated value is a fraction of _distance, so the range stays the same for every title.
    _controller->setStartValue(0.0);
    _controller->setEndValue(1.0);
    connect(_controller, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(_controller, &QVariantAnimation::finished, this, [this] { onFinished(); });
}

// Unchanged text leaves a running scroll alone. For new text the stop has to come before relayout,
// because configureMarquee keeps a running scroll whose distance is nearly the same.
void AdaptiveHeaderTitle::setText(const QString &text) {
    if (text == _text) {
        return;
    }
    _text = text;
    setAccessibleName(text);
    // A new title is measured afresh; a running scroll stops at once.
    stopMarquee();
    relayout();
}

QFont AdaptiveHeaderTitle::fontAt(double size) const {
    QFont font = theme::AppTheme::baseFont();
    font.setWeight(QFont::DemiBold);
    // Sizes are logical pixels in halves; point sizes keep the fraction.
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    // Converts pixels to points: 19.5 at 96 dpi and scale 1 becomes 14.625. An integer pixel size
    // would lose the half steps of fitHeaderTitle.
    font.setPointSizeF(size * KitEnvironment::textScale() * 72.0 / dpi);
    return font;
}

QSize AdaptiveHeaderTitle::sizeHint() const {
    const QFontMetricsF metrics(fontAt(headerTitleStartSize));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(_text))), static_cast<int>(metrics.height()) + 4};
}

void AdaptiveHeaderTitle::resizeEvent(QResizeEvent *) {
    relayout();
}

void AdaptiveHeaderTitle::relayout() {
    double available = width();
    // Before the first layout the width can be 0, so a share of the window's width stands in until
    // resizeEvent brings the real one.
    if (available <= 0 && window()) {
        available = window()->width() * 0.55;
    }
    _fit = fitHeaderTitle(available, headerTitleStartSize,
                          [this](double size) { return QFontMetricsF(fontAt(size)).horizontalAdvance(_text); });
    const bool reducedMotion = !KitEnvironment::animationsEnabled();
    _elided = _fit.overflows && reducedMotion;
    // The tooltip offers the full text just when it is cut off.
    setToolTip(_elided ? _text : QString());
    if (!_fit.overflows || reducedMotion) {
        stopMarquee();
    } else {
        configureMarquee(headerMarqueeDistance(_fit.width, available));
    }
    update();
}

void AdaptiveHeaderTitle::stopMarquee() {
    if (_pending) {
        _pending->stop();
        _pending->deleteLater();
        _pending = nullptr;
    }
    _controller->stop();
    _controller->setDirection(QAbstractAnimation::Forward);
    _controller->setCurrentTime(0);
    _running = false;
    // A distance of 0 also makes the timeout handler and onFinished return early, so they cannot
    // restart a stopped scroll.
    _distance = 0;
}

void AdaptiveHeaderTitle::configureMarquee(double distance) {
    // A width change below a pixel keeps the scroll undisturbed.
    if (_running && std::abs(distance - _distance) < 1) {
        return;
    }
    stopMarquee();
    // Set before the first pause, so paintEvent already draws the title in its scrolling form, at
    // shift 0.
    _running = true;
    _distance = distance;
    _controller->setDuration(headerMarqueeDurationMs(distance));
    startPause(marqueeStartPauseMs, true);
}

// Replaces any waiting pause, so at most one timer can start the animation.
void AdaptiveHeaderTitle::startPause(int ms, bool forward) {
    if (_pending) {
        _pending->stop();
        _pending->deleteLater();
    }
    _pending = new QTimer(this);
    _pending->setSingleShot(true);
    _pending->setInterval(ms);
    connect(_pending, &QTimer::timeout, this, [this, forward] {
        // The timer is still emitting its signal, so it is deleted later; clearing the pointer
        // keeps other methods from using it meanwhile.
        _pending->deleteLater();
        _pending = nullptr;
        if (_distance <= 0) {
            return;
        }
        _forward = forward;
        _controller->setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        _controller->start();
    });
    _pending->start();
}

// Keeps the cycle going: a forward run is followed by the end pause and the way back, a backward
// run by the start pause and a new forward run.
void AdaptiveHeaderTitle::onFinished() {
    if (_distance <= 0) {
        return;
    }
    if (_controller->direction() == QAbstractAnimation::Forward) {
        startPause(marqueeEndPauseMs, false);
    } else if (_running) {
        startPause(marqueeStartPauseMs, true);
    }
}

void AdaptiveHeaderTitle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(fontAt(_fit.fontSize > 0 ? _fit.fontSize : headerTitleStartSize));
    p.setPen(Qt::white);
    p.setClipRect(rect());
    const QFontMetricsF metrics(p.font());
    const Qt::Alignment vertical = Qt::AlignVCenter;
    if (_elided) {
        p.drawText(rect(), vertical | Qt::AlignLeft, metrics.elidedText(_text, Qt::ElideRight, width()));
        return;
    }
    if (_running) {
        const double shift = _distance * _controller->currentValue().toDouble();
        // The rectangle is as wide as the text, not the widget, so the end is there to scroll into
        // view; at half way, a distance of 72 shifts it 36 to the left.
        p.drawText(QRectF(-shift, 0, _fit.width + 1, height()), vertical | Qt::AlignLeft, _text);
        return;
    }
    const bool centred = property("centred").toBool();
    p.drawText(rect(), vertical | (centred ? Qt::AlignHCenter : Qt::AlignLeft), _text);
}

AppHeaderBar::AppHeaderBar(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app_header_bar"));
    _column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    // The row has its own fixed-height widget, so a tab bar can be added below without squeezing
    // it.
    auto *main = new QWidget(this);
    main->setFixedHeight(preferredHeight);
    _row = widgets::newLayout<QHBoxLayout>(main, {8, 0, 8, 0}, 2);
    _title = new AdaptiveHeaderTitle(title, main);
    _row->addWidget(_title, 1);
    _column->addWidget(main);
    setFixedHeight(preferredBarHeight());
}

QToolButton *AppHeaderBar::makeButton(QString icon, const QString &tooltip, const QString &objectName,
                                      QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setToolTip(tooltip);
    // The button shows only an icon, so the tooltip text also serves as its name for assistive
    // technology.
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(button, "onDark");
    return button;
}

void AppHeaderBar::setTitle(const QString &title) {
    _title->setText(title);
}

QString AppHeaderBar::title() const {
    return _title->text();
}

void AppHeaderBar::setTitleWidget(QWidget *title) {
    if (_titleWidget) {
        _titleWidget->deleteLater();
    }
    _titleWidget = title;
    // The built-in title is hidden, not removed: it still marks the position in the row and keeps
    // title() and setTitle() working.
    _title->hide();
    _row->insertWidget(_row->indexOf(_title) + 1, title, 1);
}

QToolButton *AppHeaderBar::addBackButton(const QString &tooltip, const QString &objectName) {
    QToolButton *back = makeButton(QStringLiteral("arrow_back"), tooltip, objectName, this);
    setLeading(back);
    return back;
}

void AppHeaderBar::setLeading(QWidget *leading) {
    // The leading button of a header is the page's way back, for Escape as well.
    if (auto *button = qobject_cast<QAbstractButton *>(leading)) {
        pressOnEscape(button);
    }
    _row->insertWidget(0, leading);
    // Index 1 is right behind the leading widget only because that was inserted at 0 first.
    _row->insertSpacing(1, 6);
}

void AppHeaderBar::addAction(QWidget *action) {
    _row->addWidget(action);
}

void AppHeaderBar::setTabBar(QWidget *tabBar) {
    if (_tabBar) {
        _tabBar->deleteLater();
    }
    _tabBar = tabBar;
    _column->addWidget(tabBar);
    // The bar's height is fixed, so it has to be computed again for the tab bar to get room.
    setFixedHeight(preferredBarHeight());
}

int AppHeaderBar::preferredBarHeight() const {
    return preferredHeight + (_tabBar ? std::max(_tabBar->sizeHint().height(), _tabBar->minimumHeight()) : 0);
}

void AppHeaderBar::setCenterTitle(bool centre) {
    _centre = centre;
    // The title's paintEvent reads this property when the text fits; setting it does not repaint,
    // hence the update.
    _title->setProperty("centred", centre);
    _title->update();
}

void AppHeaderBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Navy, navy at 40 %, then navy mixed 15 % towards white at the right end.
    const QColor navy = QColor::fromRgba(theme::AppColors::brand);
    // Each channel moves 15 % of its way to 255: a value of 100 becomes 100 + 23 = 123.
    const QColor light(navy.red() + qRound((255 - navy.red()) * 0.15),
                       navy.green() + qRound((255 - navy.green()) * 0.15),
                       navy.blue() + qRound((255 - navy.blue()) * 0.15));
    QLinearGradient fill(0, 0, width(), 0);
    fill.setColorAt(0, navy);
    fill.setColorAt(0.4, navy);
    fill.setColorAt(1, light);
    p.fillRect(rect(), fill);
    ModernHeaderPattern::paintPattern(p, rect(), Qt::white);
}

} // namespace quorvel::widgets
