#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace quorvel::theme {

// The product's fixed colours. Screens take them from here (or from the style sheet's roles),
// never as literals of their own.
namespace AppColors {
inline constexpr QRgb brand = 0xFF001A4D; // primary, dialogs' accent, info notices, page frame
inline constexpr QRgb secondary = 0xFF0033A0;
inline constexpr QRgb error = 0xFFB00020;
inline constexpr QRgb destructive = 0xFFC0392B; // accent of destructive confirmations
inline constexpr QRgb errorNotice = 0xFFB91C1C; // error notices, input error
inline constexpr QRgb successNotice = 0xFF15803D;
inline constexpr QRgb inputFill = 0xFFF5F5F5;
inline constexpr QRgb inputBorder = 0xFFE0E0E0;
inline constexpr QRgb mutedText = 0xFF666666;
inline constexpr QRgb placeholderText = 0xFF5F6570; // lighter than text, still 4.5:1 on the input fill
inline constexpr QRgb darkText = 0xFF1A1F2B;
inline constexpr QRgb divider = 0xFFE6E8EE;
} // namespace AppColors

// WCAG 2 relative luminance of an opaque colour (0 black .. 1 white).
inline double relativeLuminance(const QColor &c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// WCAG 2 contrast ratio of two opaque colours, from 1 to 21; text needs at least 4.5.
inline double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// c with its alpha replaced by opacity (0..1).
inline QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

} // namespace quorvel::theme
