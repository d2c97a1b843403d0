/*
 * Shows one short notice at a time at the bottom of a window and removes it again. The static
 * calls turn their input into a text, a kind and a duration and pass them to show(), which retires
 * earlier notices and adds a new child widget to the window. That widget then runs by itself: its
 * timer calls dismiss(), and its animations drive _appear, from which place() takes the slide and
 * paintEvent() the opacity. Height is measured and text is drawn through the same layoutLines(),
 * so both agree on the line breaks.
 */
#include "widgets/custom_snack_bar.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

namespace quorvel::widgets {

namespace {
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 18;
constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kIconSize = 22;
constexpr int kIconGap = 12;
constexpr int kMaxLines = 4;
constexpr int kShadow = 10; // room for the soft shadow around the box

QFont snackFont() {
    QFont font = theme::AppTheme::baseFont();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Lays out text in at most kMaxLines lines of width; the last line is cut with an ellipsis.
QStringList layoutLines(const QString &text, const QFont &font, int width) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // With three lines stored, the fourth takes all the remaining text instead of its own
        // share, so the ellipsis appears only if that rest is wider than the line. Shorter texts
        // end at the invalid line above.
        if (lines.size() == kMaxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}
} // namespace

void CustomSnackBar::showSuccess(QWidget *context, const QString &message) {
    show(context, Kind::Success, message);
}

void CustomSnackBar::showInfo(QWidget *context, const QString &message) {
    show(context, Kind::Info, message);
}

void CustomSnackBar::showError(QWidget *context, const QString &message) {
    show(context, Kind::Error, friendlyErrorText(message, KitEnvironment::languageCode()), 5000);
}

void CustomSnackBar::showError(QWidget *context, std::exception_ptr error) {
    show(context, Kind::Error, friendlyErrorText(error, KitEnvironment::languageCode()), 5000);
}

SnackBarWidget *CustomSnackBar::current(QWidget *context) {
    if (!context) {
        return nullptr;
    }
    for (auto *snack : context->window()->findChildren<SnackBarWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A replaced notice stays a child of the window until the event loop carries out its
        // deleteLater(); the flag keeps it from being returned in that gap.
        if (!snack->property("replaced").toBool()) {
            return snack;
        }
    }
    return nullptr;
}

void CustomSnackBar::show(QWidget *context, Kind kind, const QString &message, int durationMs) {
    if (!context) {
        return;
    }
    QWidget *window = context->window();
    // A new notice replaces the visible one at once instead of queueing behind it.
    for (auto *old : window->findChildren<SnackBarWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Marking and hiding take effect now, while deleteLater() waits for the event loop.
        // Deleting at once could destroy a widget whose own code is still on the call stack.
        old->setProperty("replaced", true);
        old->hide();
        old->deleteLater();
    }
    auto *snack = new SnackBarWidget(window, kind, normalizeWhitespace(message), durationMs);
    snack->show();
    snack->raise();
    // Read out at once, as a live region would be: the notice never takes the focus.
    QAccessibleEvent alert(snack, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

SnackBarWidget::SnackBarWidget(QWidget *window, CustomSnackBar::Kind kind, const QString &text, int durationMs)
    : QWidget(window), _kind(kind), _text(text), _durationMs(durationMs), _window(window) {
    setObjectName(QStringLiteral("custom_snack_bar"));
    // Clicks pass through to the widgets beneath, also over the shadow margin.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt fills no background, so the window shows through around the rounded corners and during
    // the fades.
    setAttribute(Qt::WA_NoSystemBackground);
    // An alert to assistive technology, named by its text (see kitAccessibleFactory).
    setProperty("kitAlert", true);
    setAccessibleName(text);
    // Lets the notice follow the window's size through eventFilter(); Qt drops the filter when the
    // notice is destroyed.
    window->installEventFilter(this);
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBarWidget::dismiss);
    // The time runs from construction and so includes the entry: with an entry of 220 ms, 2780 of
    // 3000 ms remain at full opacity.
    _timer->start(durationMs);

    // A duration of zero or less skips the entry, and the notice starts opaque in its final place.
    const int ms = KitEnvironment::duration(220);
    if (ms > 0) {
        _animation = new QVariantAnimation(this);
        _animation->setStartValue(0.0);
        _animation->setEndValue(1.0);
        _animation->setDuration(ms);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _appear = v.toDouble();
            place();
            update();
        });
        _animation->start();
    } else {
        _appear = 1.0;
    }
    place();
}

QColor SnackBarWidget::fill() const {
    using namespace theme::AppColors;
    switch (_kind) {
    case CustomSnackBar::Kind::Success:
        return QColor::fromRgba(successNotice);
    case CustomSnackBar::Kind::Info:
        return QColor::fromRgba(brand);
    case CustomSnackBar::Kind::Error:
        break;
    }
    return QColor::fromRgba(errorNotice);
}

// Takes effect once: _dismissing makes later calls return, so a direct call followed by the timer
// starts no second fade.
void SnackBarWidget::dismiss() {
    if (_dismissing) {
        return;
    }
    _dismissing = true;
    const int ms = KitEnvironment::duration(180);
    if (ms <= 0) {
        hide();
        deleteLater();
        return;
    }
    auto *out = new QVariantAnimation(this);
    out->setStartValue(_appear);
    out->setEndValue(0.0);
    out->setDuration(ms);
    connect(out, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _appear = v.toDouble();
        // Only repaints, so the notice fades where it stands; the entry also calls place() and
        // therefore slides.
        update();
    });
    connect(out, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    out->start();
}

int SnackBarWidget::textHeight(int width) const {
    const QFontMetrics metrics(snackFont());
    const int lines = std::max<int>(1, static_cast<int>(layoutLines(_text, snackFont(), width).size()));
    return lines * metrics.lineSpacing();
}

// Sets the widget's geometry, which is the box plus kShadow on each side. In a window of 400 by
// 600 the box is 368 wide and leaves 302 for text. With one line of 17 px it is 22 + 28 = 50 high,
// so at rest the widget starts at y = 600 - 18 - 50 - 10 = 522 and the box ends 18 above the
// bottom.
void SnackBarWidget::place() {
    if (!_window) {
        return;
    }
    const int boxWidth = std::max(0, _window->width() - 2 * kSideMargin);
    const int textWidth = boxWidth - 2 * kPadH - kIconSize - kIconGap;
    const int boxHeight = std::max(kIconSize, textHeight(textWidth)) + 2 * kPadV;
    // The offset is 16 px downwards at _appear 0, 8 at 0.5 and none at 1.
    const int slide = qRound((1.0 - _appear) * 16);
    setGeometry(kSideMargin - kShadow, _window->height() - kBottomMargin - boxHeight - kShadow + slide,
                boxWidth + 2 * kShadow, boxHeight + 2 * kShadow);
}

QRect SnackBarWidget::boxRect() const {
    return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

void SnackBarWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_appear);
    const QRectF box = boxRect();
    p.setPen(Qt::NoPen);
    // Stacks eight nearly transparent rectangles of growing size, so the shadow is darkest near
    // the box. The largest reaches 5.6 beyond the sides and 8.6 below, within kShadow; a wider
    // spread would be clipped at the widget's edge.
    for (int i = 1; i <= kShadow - 2; ++i) {
        p.setBrush(theme::withOpacity(Qt::black, 6 / 255.0));
        p.drawRoundedRect(box.adjusted(-i * 0.7, -i * 0.3 + 3, i * 0.7, i * 0.7 + 3), 14 + i, 14 + i);
    }
    p.setBrush(fill());
    p.drawRoundedRect(box, 14, 14);

    const QString icon = _kind == CustomSnackBar::Kind::Success ? QStringLiteral("check_circle_outline")
                         : _kind == CustomSnackBar::Kind::Info  ? QStringLiteral("info_outline")
                                                                : QStringLiteral("error_outline");
    const QFont font = snackFont();
    const QFontMetrics metrics(font);
    // Must equal the text width used in place(), or the lines would break differently from those
    // the height was measured for.
    const int textWidth = qRound(box.width()) - 2 * kPadH - kIconSize - kIconGap;
    const QStringList lines = layoutLines(_text, font, textWidth);
    const int textH = std::max<int>(1, static_cast<int>(lines.size())) * metrics.lineSpacing();
    // The taller of icon and text sets the content height and the other is centred in it: a 17 px
    // line sits 2.5 below the icon's top, while beside 51 px of text the icon moves down 14.5.
    const qreal contentH = std::max(kIconSize, textH);
    const qreal top = box.top() + (box.height() - contentH) / 2;
    const QRectF iconBox(box.left() + kPadH, top + (contentH - kIconSize) / 2, kIconSize, kIconSize);
    widgets::paintIcon(p, icon, iconBox, Qt::white);
    p.setPen(Qt::white);
    p.setFont(font);
    qreal y = top + (contentH - textH) / 2;
    for (const QString &line : lines) {
        p.drawText(QRectF(iconBox.right() + kIconGap, y, textWidth, metrics.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

bool SnackBarWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel::widgets
