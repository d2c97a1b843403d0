/*
 * Fits and applies an affine mapping from GPS degrees to normalised image coordinates. The fit
 * builds one matrix of offsets from the first calibration point and solves it twice, once for x
 * and once for y; degenerate input yields no mapping. Projection measures from that same stored
 * origin, so the origin and the six coefficients belong together. The JSON form carries these
 * eight numbers, and reading it back does not repeat the checks of the fit.
 */
#include "services/repositories/stadium_map_georef.h"

#include "utils/errors.h"

#include <array>
#include <cmath>

namespace quorvel {

namespace {

using Row = std::array<double, 3>;
using Matrix = std::array<Row, 3>;

double det3(const Matrix &m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cramer's rule for one right-hand side; none as soon as a coefficient is not finite.
std::optional<Row> solve3(const Matrix &m, const Row &rhs, double determinant) {
    Row out{};
    for (int column = 0; column < 3; ++column) {
        // Each column starts from the untouched matrix, because Cramer's rule swaps in the
        // right-hand side for one column at a time.
        Matrix replaced = m;
        for (int row = 0; row < 3; ++row) {
            replaced[row][column] = rhs[row];
        }
        out[column] = det3(replaced) / determinant;
        // The caller has ruled out a zero determinant, but a tiny one can still overflow the
        // quotient, and NaN input ends up here too.
        if (!std::isfinite(out[column])) {
            return std::nullopt;
        }
    }
    return out;
}

double requireNumber(const Json &json, const char *key) {
    const Json *value = json::find(json, key);
    if (!value || !value->is_number()) {
        throw JsonTypeError(QStringLiteral("map transform key \"%1\" is not a number").arg(QLatin1String(key)));
    }
    return value->get<double>();
}

bool within(double value) {
    // NaN compares false both ways and so is off the map.
    return value >= AffineGeoref::kOnMapLow && value <= AffineGeoref::kOnMapHigh;
}

} // namespace

bool AffineGeoref::areCollinear(const QList<GeoCalibrationPoint> &points) {
    if (points.size() != 3) {
        return true;
    }
    const GeoCalibrationPoint &p0 = points[0];
    const double ux = points[1].lng - p0.lng;
    const double uy = points[1].lat - p0.lat;
    const double vx = points[2].lng - p0.lng;
    const double vy = points[2].lat - p0.lat;
    const double lengthU = std::hypot(ux, uy);
    const double lengthV = std::hypot(vx, vy);
    // A point that coincides with the first one has no direction, and its zero length would make
    // the division below 0/0.
    if (lengthU == 0 || lengthV == 0) {
        return true;
    }
    // Dividing by both lengths leaves the angle alone, so a small stadium is judged like a large
    // one: offsets (0.001, 0) and (0, 0.001) give 0.000001 / 0.000001 = 1.
    const double sine = std::abs(ux * vy - uy * vx) / (lengthU * lengthV);
    return sine < kMinimumSine;
}

std::optional<AffineGeoref> AffineGeoref::fromCalibration(const QList<GeoCalibrationPoint> &points) {
    if (points.size() != 3 || areCollinear(points)) {
        return std::nullopt;
    }
    AffineGeoref georef;
    georef.lat0 = points[0].lat;
    georef.lng0 = points[0].lng;
    Matrix m;
    Row nx;
    Row ny;
    for (int i = 0; i < 3; ++i) {
        // The first row is {0, 0, 1}, so c and f come out as the first point's own nx and ny,
        // apart from rounding.
        m[i] = {points[i].lng - georef.lng0, points[i].lat - georef.lat0, 1.0};
        nx[i] = points[i].nx;
        ny[i] = points[i].ny;
    }
    const double determinant = det3(m);
    // Offsets small enough for their products to underflow can pass the sine test as NaN and still
    // give zero here.
    if (determinant == 0) {
        return std::nullopt;
    }
    const std::optional<Row> horizontal = solve3(m, nx, determinant);
    const std::optional<Row> vertical = solve3(m, ny, determinant);
    if (!horizontal || !vertical) {
        return std::nullopt;
    }
    georef.a = (*horizontal)[0];
    georef.b = (*horizontal)[1];
    georef.c = (*horizontal)[2];
    georef.d = (*vertical)[0];
    georef.e = (*vertical)[1];
    georef.f = (*vertical)[2];
    return georef;
}

MapProjection AffineGeoref::project(double lat, double lng) const {
    const double dLng = lng - lng0;
    const double dLat = lat - lat0;
    MapProjection projection;
    projection.x = a * dLng + b * dLat + c;
    projection.y = d * dLng + e * dLat + f;
    projection.onMap = within(projection.x) && within(projection.y);
    return projection;
}

Json AffineGeoref::toJson() const {
    Json json = Json::object();
    json["lat0"] = lat0;
    json["lng0"] = lng0;
    json["a"] = a;
    json["b"] = b;
    json["c"] = c;
    json["d"] = d;
    json["e"] = e;
    json["f"] = f;
    return json;
}

AffineGeoref AffineGeoref::fromJson(const Json &json) {
    AffineGeoref georef;
    georef.lat0 = requireNumber(json, "lat0");
    georef.lng0 = requireNumber(json, "lng0");
    georef.a = requireNumber(json, "a");
    georef.b = requireNumber(json, "b");
    georef.c = requireNumber(json, "c");
    georef.d = requireNumber(json, "d");
    georef.e = requireNumber(json, "e");
    georef.f = requireNumber(json, "f");
    return georef;
}

} // namespace quorvel
