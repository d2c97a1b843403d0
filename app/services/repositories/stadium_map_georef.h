#pragma once

#include "services/supabase/stadium_map_operations.h"
#include "utils/json_utils.h"

#include <QList>

#include <optional>

namespace quorvel {

// Where a GPS position falls on a map image, in normalised image coordinates (not clamped).
struct MapProjection {
    double x = 0;
    double y = 0;
    bool onMap = false;
};

// The affine mapping from GPS to a calibrated map image that three calibration points define,
// offsets taken in plain degrees from the first point (longitude not scaled by the latitude):
//   nx = a·dLng + b·dLat + c,  ny = d·dLng + e·dLat + f.
struct AffineGeoref {
    double lat0 = 0;
    double lng0 = 0;
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    double e = 0;
    double f = 0;

    // A position this far outside the image still counts as on the map (bounds inclusive).
    static constexpr double kOnMapLow = -0.02;
    static constexpr double kOnMapHigh = 1.02;
    // Below this sine of the angle between the two GPS offsets the points count as one line.
    static constexpr double kMinimumSine = 0.001;

    // None unless exactly three points whose GPS places are not collinear; a fourth point is not
    // fitted. Never throws.
    static std::optional<AffineGeoref> fromCalibration(const QList<GeoCalibrationPoint> &points);
    // Tests the GPS places only; anything but three points counts as collinear.
    static bool areCollinear(const QList<GeoCalibrationPoint> &points);

    MapProjection project(double lat, double lng) const;

    // {"lat0", "lng0", "a" … "f"}; the reader takes any number and throws JsonTypeError for a
    // missing or non-numeric key.
    Json toJson() const;
    static AffineGeoref fromJson(const Json &json);

    bool operator==(const AffineGeoref &) const = default;
};

} // namespace quorvel
