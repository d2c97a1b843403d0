#include "services/repositories/stadium_map_georef.h"

#include <array>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kSingular = 1e-12;

using Row = std::array<double, 3>;

double determinant(const Row &r0, const Row &r1, const Row &r2) {
    return r0[0] * (r1[1] * r2[2] - r1[2] * r2[1]) - r0[1] * (r1[0] * r2[2] - r1[2] * r2[0]) +
           r0[2] * (r1[0] * r2[1] - r1[1] * r2[0]);
}

// Solves u·p + v·q + w = value for the three rows (p, q) by Cramer's rule; false when singular.
bool solve(const std::array<Row, 3> &rows, const Row &values, double out[3]) {
    const double det = determinant(rows[0], rows[1], rows[2]);
    if (!std::isfinite(det) || std::abs(det) <= kSingular) {
        return false;
    }
    for (int column = 0; column < 3; ++column) {
        std::array<Row, 3> replaced = rows;
        for (int row = 0; row < 3; ++row) {
            replaced[row][column] = values[row];
        }
        out[column] = determinant(replaced[0], replaced[1], replaced[2]) / det;
        if (!std::isfinite(out[column])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<AffineGeoref> AffineGeoref::fromCalibration(const QList<GeoCalibrationPoint> &points) {
    if (points.size() != 3) {
        return std::nullopt;
    }
    std::array<Row, 3> image;
    std::array<Row, 3> geo;
    Row lat;
    Row lng;
    Row nx;
    Row ny;
    for (int i = 0; i < 3; ++i) {
        const GeoCalibrationPoint &p = points[i];
        image[i] = {p.nx, p.ny, 1.0};
        geo[i] = {p.lat, p.lng, 1.0};
        lat[i] = p.lat;
        lng[i] = p.lng;
        nx[i] = p.nx;
        ny[i] = p.ny;
    }
    AffineGeoref georef;
    if (!solve(image, lat, georef._lat) || !solve(image, lng, georef._lng) || !solve(geo, nx, georef._nx) ||
        !solve(geo, ny, georef._ny)) {
        return std::nullopt;
    }
    return georef;
}

AffineGeoref::Geo AffineGeoref::toGeo(double nx, double ny) const {
    return {_lat[0] * nx + _lat[1] * ny + _lat[2], _lng[0] * nx + _lng[1] * ny + _lng[2]};
}

AffineGeoref::Image AffineGeoref::toImage(double lat, double lng) const {
    return {_nx[0] * lat + _nx[1] * lng + _nx[2], _ny[0] * lat + _ny[1] * lng + _ny[2]};
}

} // namespace quorvel
