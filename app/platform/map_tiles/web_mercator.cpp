/*
 * Converts between latitude/longitude, world pixels and map tiles, reads typed coordinates and
 * lays out the frame over the map. World pixels grow right and down from the north-west corner and
 * double with each zoom level, so a pixel means something only together with its zoom.
 * exportZoomFor counts tiles through tileRangeForBounds, which projects two corners with
 * latLngToWorldPixel. Both parsers share one number check and one bounds check.
 */
#include "platform/map_tiles/web_mercator.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::maps {

namespace {

std::optional<double> webMercatorNumber(const QString &text) {
    // Decimal point only, an optional sign and exponent; "nan", "inf" and hex are no numbers here.
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text such as "1e999" passes the pattern but is too large for a double, so the result is
    // checked as well.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<GeoPosition> webMercatorWithinWorld(std::optional<double> lat, std::optional<double> lng) {
    if (!lat || !lng || *lat < -90 || *lat > 90 || *lng < -180 || *lng > 180) {
        return std::nullopt;
    }
    return GeoPosition{*lat, *lng};
}

} // namespace

double worldSize(double zoom) {
    return kTileSize * std::pow(2.0, zoom);
}

QPointF latLngToWorldPixel(double zoom, double lat, double lng) {
    // At the poles the sine is ±1 and the logarithm below would be infinite. Even with the limit,
    // latitude 90 lands at about -0.29 of the world's size, above the top edge, since only about
    // ±85.05 degrees fit the square.
    const double s = std::clamp(std::sin(lat * std::numbers::pi / 180.0), -0.9999, 0.9999);
    const double size = worldSize(zoom);
    const double x = (lng + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi)) * size;
    return {x, y};
}

GeoPosition worldPixelToLatLng(double zoom, const QPointF &pixel) {
    const double size = worldSize(zoom);
    const double lng = pixel.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi - 2 * std::numbers::pi * pixel.y() / size;
    const double lat = 180.0 / std::numbers::pi * std::atan(std::sinh(n));
    return {lat, lng};
}

TileRange tileRangeForBounds(int zoom, double east, double north, double south, double west) {
    const QPointF topLeft = latLngToWorldPixel(zoom, north, west);
    const QPointF bottomRight = latLngToWorldPixel(zoom, south, east);
    const double left = std::min(topLeft.x(), bottomRight.x());
    const double right = std::max(topLeft.x(), bottomRight.x());
    const double top = std::min(topLeft.y(), bottomRight.y());
    const double bottom = std::max(topLeft.y(), bottomRight.y());
    const int last = (1 << zoom) - 1;
    // Floor gives the tile a pixel falls in, and the clamp catches edges beyond the world: at zoom
    // 2, longitude 180 is pixel 1024, index 4, held to 3. The pixelBounds set below are not
    // clamped.
    const auto index = [last](double pixel) {
        return std::clamp(static_cast<int>(std::floor(pixel / kTileSize)), 0, last);
    };
    TileRange range;
    range.firstColumn = index(left);
    range.lastColumn = index(right);
    range.firstRow = index(top);
    range.lastRow = index(bottom);
    range.pixelBounds = QRectF(QPointF(left, top), QPointF(right, bottom));
    return range;
}

int exportZoomFor(double viewZoom, double east, double north, double south, double west) {
    int zoom = std::clamp(static_cast<int>(std::ceil(viewZoom)) + 2, kMinExportZoom, kMaxExportZoom);
    // One level less halves both sides, so the tile count falls to roughly a quarter at each step.
    // Zoom 2 has only 4 × 4 = 16 tiles, so the loop always ends within the limit.
    while (zoom > kMinExportZoom && tileRangeForBounds(zoom, east, north, south, west).count() > kMaxExportTiles) {
        --zoom;
    }
    return zoom;
}

std::optional<GeoPosition> tryParseCoordinates(const QString &text) {
    QString spaced = text;
    // The comma only separates here: "48.2, 16.4" gives two parts, while "48,2 16,4" gives four
    // and is refused.
    spaced.replace(QLatin1Char(','), QLatin1Char(' '));
    const QStringList parts = spaced.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() != 2) {
        return std::nullopt;
    }
    return webMercatorWithinWorld(webMercatorNumber(parts[0]), webMercatorNumber(parts[1]));
}

std::optional<GeoPosition> parseCalibrationFields(const QString &latitude, const QString &longitude) {
    const auto read = [](const QString &field) {
        QString text = field.trimmed();
        // Each field holds one number, so a comma is read as the decimal sign; "1,234.5" becomes
        // "1.234.5" and fails the number check.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return webMercatorNumber(text);
    };
    return webMercatorWithinWorld(read(latitude), read(longitude));
}

QString tileAddress(const QString &urlTemplate, int zoom, int column, int row) {
    QString address = urlTemplate;
    address.replace(QStringLiteral("{z}"), QString::number(zoom));
    address.replace(QStringLiteral("{x}"), QString::number(column));
    address.replace(QStringLiteral("{y}"), QString::number(row));
    return address;
}

QRectF defaultFrame(const QSizeF &area) {
    const double width = area.width() * 0.72;
    const double height = area.height() * 0.52;
    return {(area.width() - width) / 2, (area.height() - height) / 2, width, height};
}

QRectF clampFrame(const QRectF &frame, const QSizeF &area) {
    // An area narrower or lower than the minimum side gives the frame the area's whole side.
    const double width = std::min(std::max(frame.width(), kMinFrameSide), std::max(area.width(), 0.0));
    const double height = std::min(std::max(frame.height(), kMinFrameSide), std::max(area.height(), 0.0));
    // The size is settled first because the furthest allowed position depends on it: in an area
    // 400 wide, a frame 100 wide stops at left 300.
    const double left = std::clamp(frame.left(), 0.0, std::max(area.width() - width, 0.0));
    const double top = std::clamp(frame.top(), 0.0, std::max(area.height() - height, 0.0));
    return {left, top, width, height};
}

QRectF dragFrameCorner(const QRectF &frame, bool left, bool top, double dx, double dy, const QSizeF &area) {
    double l = frame.left();
    double r = frame.right();
    double t = frame.top();
    double b = frame.bottom();
    if (left) {
        // The opposite side stays put and limits the move: with sides at 100 and 200, dx = 150
        // stops the left side at 140, leaving 60.
        l = std::clamp(l + dx, 0.0, std::max(r - kMinFrameSide, 0.0));
    } else {
        // The lower bound is capped at the area's width because std::clamp needs a lower bound
        // that is not above the upper one.
        r = std::clamp(r + dx, std::min(l + kMinFrameSide, area.width()), area.width());
    }
    if (top) {
        t = std::clamp(t + dy, 0.0, std::max(b - kMinFrameSide, 0.0));
    } else {
        b = std::clamp(b + dy, std::min(t + kMinFrameSide, area.height()), area.height());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

} // namespace quorvel::maps
