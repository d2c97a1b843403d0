/*
 * Converts a window's place and size from 96-DPI units to pixels.
 */
#include "geometry.h"

namespace quorvel::host {

WindowGeometry scaleForDpi(const WindowGeometry &logical, unsigned dpi) {
    // At 144 DPI the scale is 1.5, so a width of 1280 becomes 1920.
    const double scale = dpi / 96.0;
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

} // namespace quorvel::host
