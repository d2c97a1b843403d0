#pragma once
// The host window's place and size: given in logical units at 96 DPI, created in pixels.

namespace quorvel::host {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry &) const = default;
};

inline constexpr WindowGeometry kInitialWindowGeometry{10, 10, 1280, 720};

// Each value times dpi / 96, truncated towards zero.
WindowGeometry scaleForDpi(const WindowGeometry &logical, unsigned dpi);

} // namespace quorvel::host
