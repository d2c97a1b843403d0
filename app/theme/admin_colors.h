#pragma once

#include <QColor>

namespace quorvel::theme {

// The administration console's own look: a light blue-grey page, white bordered cards and a navy
// accent, so that the console never passes for a club's screen.
namespace AdminColors {
inline constexpr QRgb page = 0xFFF6F8FC;
inline constexpr QRgb cardBorder = 0xFFE2E8F2;
inline constexpr QRgb accent = 0xFF001A4D;
inline constexpr QRgb paleBlue = 0xFFDCE6F7;
inline constexpr QRgb slate = 0xFF5A6B85;
inline constexpr QRgb ink = 0xFF10203A;
inline constexpr QRgb red = 0xFFC0392B;
inline constexpr QRgb blue = 0xFF0033A0;
} // namespace AdminColors

} // namespace quorvel::theme
