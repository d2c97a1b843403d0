#pragma once

#include <QColor>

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
inline constexpr QRgb darkText = 0xFF1A1F2B;
inline constexpr QRgb divider = 0xFFE6E8EE;
} // namespace AppColors

// c with its alpha replaced by opacity (0..1).
inline QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

} // namespace quorvel::theme
