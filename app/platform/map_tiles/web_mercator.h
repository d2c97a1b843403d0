#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace quorvel::maps {

// Spherical Web Mercator with square tiles of 256 pixels, as the XYZ imagery services serve it.
inline constexpr int kTileSize = 256;
inline constexpr double kMinViewZoom = 2;
inline constexpr double kMaxViewZoom = 20;
inline constexpr int kMinExportZoom = 2;
inline constexpr int kMaxExportZoom = 19;
inline constexpr int kMaxExportTiles = 64;

struct GeoPosition {
    double lat = 0;
    double lng = 0;
    bool operator==(const GeoPosition &) const = default;
};

// The world's size in pixels at a (fractional) zoom.
double worldSize(double zoom);
// A position's place in the world's pixels at a zoom; the latitude's sine is held within ±0.9999.
QPointF latLngToWorldPixel(double zoom, double lat, double lng);
// The inverse, for any pixel (a longitude outside ±180 is not wrapped).
GeoPosition worldPixelToLatLng(double zoom, const QPointF &pixel);

// The tiles that cover a bounding box at a whole zoom, each index held within the world.
struct TileRange {
    int firstColumn = 0;
    int lastColumn = 0;
    int firstRow = 0;
    int lastRow = 0;
    QRectF pixelBounds; // world pixels at the range's zoom
    qint64 count() const { return qint64(lastColumn - firstColumn + 1) * (lastRow - firstRow + 1); }
};
TileRange tileRangeForBounds(int zoom, double east, double north, double south, double west);

// The zoom a framed area is exported at: two levels finer than the smallest whole zoom not below
// the view's zoom, held within 2 … 19, and lowered while its tiles number more than 64.
int exportZoomFor(double viewZoom, double east, double north, double south, double west);

// A typed "lat, lng" or "lat lng" pair (decimal points only), within the world's bounds.
std::optional<GeoPosition> tryParseCoordinates(const QString &text);
// A calibration point's typed fields: blanks trimmed, decimal commas taken as points, the
// latitude within ±90 and the longitude within ±180 (bounds included). None on anything else.
std::optional<GeoPosition> parseCalibrationFields(const QString &latitude, const QString &longitude);

// The address of one tile: the template's "{z}", "{x}" and "{y}" replaced.
QString tileAddress(const QString &urlTemplate, int zoom, int column, int row);

// The frame over the satellite map (logical pixels of the map area).
inline constexpr double kMinFrameSide = 60;
QRectF defaultFrame(const QSizeF &area);
QRectF clampFrame(const QRectF &frame, const QSizeF &area);
// Moves one corner by (dx, dy); the frame stays inside the area and at least 60 pixels wide and high.
QRectF dragFrameCorner(const QRectF &frame, bool left, bool top, double dx, double dy, const QSizeF &area);

} // namespace quorvel::maps
