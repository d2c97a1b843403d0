#pragma once

#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// One fix of the device's position.
struct GeoPosition {
    double latitude = 0;  // degrees
    double longitude = 0; // degrees
    double accuracy = 0;  // horizontal, metres; 0 when the source gives none
    std::optional<double> altitude;
    std::optional<double> speed;
    std::optional<double> heading;
    QDateTime timestamp;
};

enum class LocationPermissionState { serviceDisabled, denied, deniedForever, granted };

// Why the device gives no position: access refused, the location service off, no fix in the
// source's time, or another failure of the source.
enum class GeoSourceProblem { denied, off, noFix, failed };

// What a position stream reports on its error listener.
class GeoSourceError final : public AppException {
public:
    GeoSourceError(const QString &message, GeoSourceProblem problem) : AppException(message), _problem(problem) {}
    GeoSourceProblem problem() const { return _problem; }

private:
    GeoSourceProblem _problem;
};
// "LocationPermissionState." and the value's name.
QString locationPermissionStateName(LocationPermissionState state);

// Great-circle distance in metres.
double geoDistanceMetres(double lat1, double lng1, double lat2, double lng2);

// Lets a position through only after a movement of at least the given distance from the last one
// let through; the first always passes.
class GeoDistanceFilter {
public:
    explicit GeoDistanceFilter(double metres) : _metres(metres) {}
    bool pass(const GeoPosition &position);

private:
    double _metres;
    std::optional<GeoPosition> _last;
};

// A running position stream; cancelling (or destroying) ends it.
class GeoPositionSubscription {
public:
    virtual ~GeoPositionSubscription() = default;
    virtual void cancel() = 0;
};

// The device position: whether it can be had, one current fix, and the stream of fixes.
class GeoLocationService {
public:
    using PositionListener = std::function<void(const GeoPosition &)>;
    using ErrorListener = std::function<void(std::exception_ptr)>;

    // A stream reports a new position only after a movement of at least this much.
    static constexpr double kStreamDistanceFilterMetres = 5.0;

    virtual ~GeoLocationService() = default;
    // Never throws for a refused permission; reports it.
    virtual QCoro::Task<LocationPermissionState> ensurePermission() = 0;
    // One fix; none on any failure (no source, no permission, platform error). Never throws.
    virtual QCoro::Task<std::optional<GeoPosition>> currentPosition() = 0;
    // Errors of the source arrive on onError; the stream goes on where the source does.
    virtual std::unique_ptr<GeoPositionSubscription> backgroundPositionStream(PositionListener onPosition,
                                                                              ErrorListener onError) = 0;
};

// Over Qt Positioning: a replay of an NMEA log when one is named (the option, else the
// environment variable QUORVEL_NMEA_FILE), otherwise the platform's default source. Qt 6.4 has no
// permission API: no source counts as the service switched off, and a source's refusal right
// after its start as denied (or switched off).
class QtGeoLocationService final : public GeoLocationService {
public:
    static inline const char *const kNmeaFileVariable = "QUORVEL_NMEA_FILE";

    // How long a new source has to refuse before it counts as permitted.
    static constexpr std::chrono::milliseconds kPermissionProbe{1500};

    explicit QtGeoLocationService(QString nmeaFile = {});

    QString nmeaFile() const { return _nmeaFile; }
    QCoro::Task<LocationPermissionState> ensurePermission() override;
    QCoro::Task<std::optional<GeoPosition>> currentPosition() override;
    std::unique_ptr<GeoPositionSubscription> backgroundPositionStream(PositionListener onPosition,
                                                                      ErrorListener onError) override;

private:
    QString _nmeaFile;
};

// One fix of the device once the permission is granted; none without the permission, a source or a fix.
QCoro::Task<std::optional<GeoPosition>> permittedCurrentPosition(GeoLocationService &geo);

} // namespace quorvel
