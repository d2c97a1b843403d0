#pragma once

#include "theme/app_colors.h"

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace quorvel::widgets {

// The soft shadow under a dialog's or sheet's surface: rings one pixel wider each, dropped by
// drop, fading in with the overlay's progress.
inline void paintSurfaceShadow(QPainter &p, const QRectF &box, int rings, double drop, double radius, double progress) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= rings; ++i) {
        QColor shadow(theme::AppColors::brandPanel);
        shadow.setAlpha(qRound(5 * progress));
        p.setBrush(shadow);
        p.drawRoundedRect(box.adjusted(-i, -i + drop, i, i + drop), radius + i, radius + i);
    }
}

} // namespace quorvel::widgets
