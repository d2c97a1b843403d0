/*
 * Paints a small flag from filled rectangles and lines, either straight into a caller's painter or
 * through a widget that passes its own rectangle and stored code. Later shapes cover earlier ones,
 * so the order of the calls makes the picture.
 */
#include "widgets/language_flag.h"

#include "theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel::widgets {

void paintLanguageFlag(QPainter &painter, const QRectF &box, const QString &languageCode) {
    // The clip, pen and render hint set below would otherwise leak into the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    if (languageCode == u"de") {
        const double h = box.height() / 3;
        painter.fillRect(QRectF(box.left(), box.top(), box.width(), h), QColor(theme::AppColors::shade));
        painter.fillRect(QRectF(box.left(), box.top() + h, box.width(), h), QColor(theme::AppColors::flagGermanRed));
        painter.fillRect(QRectF(box.left(), box.top() + 2 * h, box.width(), h),
                         QColor(theme::AppColors::flagGermanGold));
    } else {
        painter.fillRect(box, QColor(theme::AppColors::flagBritishBlue));
        const QPointF c = box.center();
        // White lines of 6 under red ones of 2 leave a white edge of 2 on each side. These widths
        // are fixed and do not grow with box.
        painter.setPen(QPen(Qt::white, 6));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.bottomLeft(), box.topRight());
        painter.setPen(QPen(QColor(theme::AppColors::flagBritishRed), 2));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.bottomLeft(), box.topRight());
        painter.setPen(Qt::NoPen);
        // Both white bars come before both red ones, or the second white bar would cut the first
        // red one. In a box 28 high the white bar spans 9 to 19 and the red one 11 to 17.
        painter.fillRect(QRectF(box.left(), c.y() - 5, box.width(), 10), Qt::white);
        painter.fillRect(QRectF(c.x() - 5, box.top(), 10, box.height()), Qt::white);
        painter.fillRect(QRectF(box.left(), c.y() - 3, box.width(), 6), QColor(theme::AppColors::flagBritishRed));
        painter.fillRect(QRectF(c.x() - 3, box.top(), 6, box.height()), QColor(theme::AppColors::flagBritishRed));
    }
    painter.restore();
}

LanguageFlag::LanguageFlag(QString languageCode, QWidget *parent) : QWidget(parent), _code(std::move(languageCode)) {
    setObjectName(QStringLiteral("language_flag_") + _code);
    setFixedSize(40, 28);
    // Clicks reach the widget underneath, so a row holding the flag stays clickable there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LanguageFlag::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintLanguageFlag(painter, QRectF(rect()), _code);
}

} // namespace quorvel::widgets
