#pragma once

#include "services/supabase/stadium_map_operations.h"

#include <QList>

#include <optional>

namespace quorvel {

// The affine mapping between normalised image positions and GPS coordinates that three
// calibration points define: lat = a·nx + b·ny + c and lng = d·nx + e·ny + f, with its inverse.
class AffineGeoref {
public:
    struct Geo {
        double lat = 0;
        double lng = 0;
    };
    struct Image {
        double nx = 0;
        double ny = 0;
    };

    // None unless there are exactly three points whose image positions do not lie on one line and
    // whose GPS places span a plane too (so the mapping can be inverted).
    static std::optional<AffineGeoref> fromCalibration(const QList<GeoCalibrationPoint> &points);

    Geo toGeo(double nx, double ny) const;
    Image toImage(double lat, double lng) const;

private:
    AffineGeoref() = default;
    // Forward: {a, b, c} for lat, {d, e, f} for lng; inverse likewise for nx and ny.
    double _lat[3] = {};
    double _lng[3] = {};
    double _nx[3] = {};
    double _ny[3] = {};
};

} // namespace quorvel
