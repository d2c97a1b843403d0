/*
 * Paints a check box as a sliding switch, with the checked, enabled and focus states read afresh
 * at each paint.
 */
#include "widgets/switch_toggle.h"

#include "theme/app_colors.h"
#include <QPainter>

namespace quorvel::widgets {

SwitchToggle::SwitchToggle(const QColor &accent, QWidget *parent) : QCheckBox(parent), _accent(accent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwitchToggle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 46 by 28 the track is 40 by 18 with end radius 9. The knob is 22 across, so it overlaps
    // the track by 2 px above and below, and its left edge is at 3 when off and 46 - 22 - 3 = 21
    // when on.
    const QRectF track(3, 5, width() - 6, height() - 10);
    QColor fill = isChecked() ? _accent : QColor(theme::AppColors::border);
    if (!isEnabled()) {
        fill.setAlphaF(0.4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal diameter = height() - 6;
    const qreal x = isChecked() ? width() - diameter - 3 : 3;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(theme::withOpacity(Qt::black, 40 / 255.0), 1));
    painter.drawEllipse(QRectF(x, 3, diameter, diameter));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(_accent, 2));
        painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
    }
}

} // namespace quorvel::widgets
