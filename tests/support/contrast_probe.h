#pragma once

#include "theme/app_colors.h"

#include <QImage>
#include <QRect>

#include <algorithm>

namespace quorvel::test {

// How strongly what is drawn inside rect (a glyph, an icon) stands out from what it is drawn on,
// the colour just inside rect's top-left corner: the best contrast of any pixel against it.
inline double drawnContrast(const QImage &image, const QRect &rect) {
    const QRect inside = rect.intersected(image.rect());
    const QColor background = image.pixelColor(inside.topLeft() + QPoint(1, 1));
    double best = 1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            best = std::max(best, theme::contrastRatio(image.pixelColor(x, y), background));
        }
    }
    return best;
}

} // namespace quorvel::test
