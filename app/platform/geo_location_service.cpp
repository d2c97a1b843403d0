/*
 * Turns Qt Positioning sources, or an NMEA log replayed as one, into a permission answer, a single
 * fix or a distance-filtered stream. Calls that need a source make their own through makeGeoSource
 * and later release it with deleteLater, so the service itself keeps nothing but the log's file
 * name. For the two coroutines, source signals complete a shared Completion; for a stream they go
 * straight to the listeners until the returned subscription is cancelled or destroyed.
 * permittedCurrentPosition chains the permission check and the single fix.
 */
#include "platform/geo_location_service.h"

#include "utils/app_log.h"
#include "utils/completion.h"
#include "utils/errors.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Values the source does not report keep their defaults: accuracy stays 0, while altitude, speed
// and heading stay empty. Latitude and longitude are copied unchecked, so both callers test
// info.isValid() first.
GeoPosition geoPositionFromInfo(const QGeoPositionInfo &info) {
    GeoPosition position;
    const QGeoCoordinate coordinate = info.coordinate();
    position.latitude = coordinate.latitude();
    position.longitude = coordinate.longitude();
    if (coordinate.type() == QGeoCoordinate::Coordinate3D && std::isfinite(coordinate.altitude())) {
        position.altitude = coordinate.altitude();
    }
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
        position.accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    }
    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed)) {
        position.speed = info.attribute(QGeoPositionInfo::GroundSpeed);
    }
    if (info.hasAttribute(QGeoPositionInfo::Direction)) {
        position.heading = info.attribute(QGeoPositionInfo::Direction);
    }
    position.timestamp = info.timestamp();
    return position;
}

// Leaves out a default label so that the compiler can warn about an enum value not handled here.
// NoError and UnknownSourceError both end as failed.
GeoSourceProblem geoSourceProblem(QGeoPositionInfoSource::Error error) {
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return GeoSourceProblem::denied;
    case QGeoPositionInfoSource::ClosedError:
        return GeoSourceProblem::off;
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return GeoSourceProblem::noFix;
    case QGeoPositionInfoSource::UnknownSourceError:
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return GeoSourceProblem::failed;
}

// Covers the same cases as geoSourceProblem. The stream puts both results into one GeoSourceError,
// so a change to one mapping usually needs the same change in the other.
QString geoSourceErrorText(QGeoPositionInfoSource::Error error) {
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("location access refused");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("location service closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position within the source's time");
    case QGeoPositionInfoSource::UnknownSourceError:
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("location source failed");
}

// A source made for one use: the NMEA replay over its own file, or the platform's default.
QGeoPositionInfoSource *makeGeoSource(const QString &nmeaFile, QObject *parent) {
    if (!nmeaFile.isEmpty()) {
        auto *file = new QFile(nmeaFile);
        if (!file->open(QIODevice::ReadOnly)) {
            appLog(QStringLiteral("[GeoLocation] NMEA file cannot be opened: ") + nmeaFile);
            // The file has no parent yet, so it must be deleted by hand. A named log that cannot
            // be opened gives no source at all; the platform's default is not tried instead.
            delete file;
            return nullptr;
        }
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        // The source reads from the file for as long as it runs, so it becomes the owner and the
        // two are deleted together.
        file->setParent(source);
        source->setDevice(file);
        // NMEA logs carry the dilution of precision; this turns it into metres.
        source->setUserEquivalentRangeError(5.0);
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        return source;
    }
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(parent);
    if (source) {
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
    }
    return source;
}

// Owns the running source of one stream. The QPointer turns null if the source is destroyed
// elsewhere, and cancel() then does nothing.
class QtGeoPositionSubscription final : public GeoPositionSubscription {
public:
    explicit QtGeoPositionSubscription(QGeoPositionInfoSource *source) : _source(source) {}
    ~QtGeoPositionSubscription() override { cancel(); }
    void cancel() override {
        if (_source) {
            // Disconnecting keeps the listeners from being called while the deletion is pending.
            // deleteLater allows cancel() to be called from inside a listener, where the source is
            // still emitting its signal. Clearing the pointer makes a second cancel(), such as the
            // destructor's, a no-op.
            _source->stopUpdates();
            _source->disconnect();
            _source->deleteLater();
            _source.clear();
        }
    }

private:
    QPointer<QGeoPositionInfoSource> _source;
};

// Stands in when there is no source, so that callers of backgroundPositionStream need no null
// check.
class NoGeoPositionSubscription final : public GeoPositionSubscription {
public:
    void cancel() override {}
};

} // namespace

QString locationPermissionStateName(LocationPermissionState state) {
    switch (state) {
    case LocationPermissionState::serviceDisabled:
        return QStringLiteral("LocationPermissionState.serviceDisabled");
    case LocationPermissionState::denied:
        return QStringLiteral("LocationPermissionState.denied");
    case LocationPermissionState::deniedForever:
        return QStringLiteral("LocationPermissionState.deniedForever");
    case LocationPermissionState::granted:
        break;
    }
    return QStringLiteral("LocationPermissionState.granted");
}

double geoDistanceMetres(double lat1, double lng1, double lat2, double lng2) {
    constexpr double kEarthRadius = 6371008.8;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLng = (lng2 - lng1) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can push the root slightly above 1, where asin would return NaN; min keeps it in
    // range.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// Distance is measured from the last position let through, not the last one seen, so slow movement
// adds up. With a limit of 5 m, points at 0, 3 and 6 m along a line give pass, block, pass; a
// movement of exactly 5 m passes.
bool GeoDistanceFilter::pass(const GeoPosition &position) {
    if (_last &&
        geoDistanceMetres(_last->latitude, _last->longitude, position.latitude, position.longitude) < _metres) {
        return false;
    }
    _last = position;
    return true;
}

// An explicit file name wins over the environment variable. If both are empty, the name stays
// empty and the platform's source is used.
QtGeoLocationService::QtGeoLocationService(QString nmeaFile) : _nmeaFile(std::move(nmeaFile)) {
    if (_nmeaFile.isEmpty()) {
        _nmeaFile = qEnvironmentVariable(kNmeaFileVariable);
    }
}

QCoro::Task<LocationPermissionState> QtGeoLocationService::ensurePermission() {
    if (!_nmeaFile.isEmpty()) {
        // For a replay only the file's existence is checked; no source is started and there is no
        // probe to wait for.
        co_return QFile::exists(_nmeaFile) ? LocationPermissionState::granted
                                           : LocationPermissionState::serviceDisabled;
    }
    QGeoPositionInfoSource *source = makeGeoSource(_nmeaFile, nullptr);
    if (!source) {
        co_return LocationPermissionState::serviceDisabled;
    }
    // Qt 6.4 has no permission API, but a source that may not be used says so soon after it
    // starts: a refusal or a switched-off service arrives as its error. A fix, or silence within
    // the probe (a first fix may take much longer), counts as granted; a share that then gets
    // no fix says so on its strip.
    auto done = std::make_shared<Completion<LocationPermissionState>>();
    // A refusal, a fix and the timer can each arrive, in varying order. The first one decides;
    // later ones are ignored.
    const auto answer = [done](LocationPermissionState state) {
        if (!done->isDone()) {
            done->setValue(state);
        }
    };
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [answer](QGeoPositionInfoSource::Error error) {
                         if (error == QGeoPositionInfoSource::AccessError) {
                             answer(LocationPermissionState::denied);
                         } else if (error == QGeoPositionInfoSource::ClosedError) {
                             answer(LocationPermissionState::serviceDisabled);
                         }
                     });
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                     [answer](const QGeoPositionInfo &) { answer(LocationPermissionState::granted); });
    // With the source as context, the timer's call is dropped once the source is deleted. Errors
    // other than the two handled above give no answer, so this timer also ends the wait after
    // them.
    QTimer::singleShot(kPermissionProbe, source, [answer] { answer(LocationPermissionState::granted); });
    source->startUpdates();
    // Catches an error the source already had before the handlers were connected, for which no
    // signal would reach them.
    if (source->error() == QGeoPositionInfoSource::AccessError) {
        answer(LocationPermissionState::denied);
    } else if (source->error() == QGeoPositionInfoSource::ClosedError) {
        answer(LocationPermissionState::serviceDisabled);
    }
    const LocationPermissionState state = co_await Completion<LocationPermissionState>::wait(done);
    source->stopUpdates();
    source->disconnect();
    // The coroutine may resume within one of the source's own signals, so the source must not be
    // deleted on the spot.
    source->deleteLater();
    co_return state;
}

QCoro::Task<std::optional<GeoPosition>> QtGeoLocationService::currentPosition() {
    QGeoPositionInfoSource *source = makeGeoSource(_nmeaFile, nullptr);
    if (!source) {
        co_return std::nullopt;
    }
    auto done = std::make_shared<Completion<std::optional<GeoPosition>>>();
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source, [done](const QGeoPositionInfo &info) {
        // An invalid fix is skipped and the wait goes on until a valid one or an error.
        if (info.isValid()) {
            done->setValue(geoPositionFromInfo(info));
        }
    });
    // A request that runs out of time arrives here as UpdateTimeoutError, so the wait ends without
    // a fix instead of hanging.
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [done](QGeoPositionInfoSource::Error) { done->setValue(std::nullopt); });
    // No time limit of our own: the source's default applies.
    source->requestUpdate(0);
    auto result = co_await Completion<std::optional<GeoPosition>>::wait(done);
    source->disconnect();
    source->deleteLater();
    co_return result;
}

std::unique_ptr<GeoPositionSubscription> QtGeoLocationService::backgroundPositionStream(PositionListener onPosition,
                                                                                        ErrorListener onError) {
    QGeoPositionInfoSource *source = makeGeoSource(_nmeaFile, nullptr);
    if (!source) {
        if (onError) {
            // This call happens before the function returns, so the listener must not rely on
            // already holding the subscription.
            onError(
                std::make_exception_ptr(GeoSourceError(QStringLiteral("no location source"), GeoSourceProblem::off)));
        }
        return std::make_unique<NoGeoPositionSubscription>();
    }
    // Each stream has its own filter, whose last position lives as long as the handler that
    // captures it.
    auto filter = std::make_shared<GeoDistanceFilter>(kStreamDistanceFilterMetres);
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                     [filter, onPosition](const QGeoPositionInfo &info) {
                         if (!info.isValid()) {
                             return;
                         }
                         const GeoPosition position = geoPositionFromInfo(info);
                         if (filter->pass(position) && onPosition) {
                             onPosition(position);
                         }
                     });
    QObject::connect(
        source, &QGeoPositionInfoSource::errorOccurred, source, [onError](QGeoPositionInfoSource::Error error) {
            if (onError) {
                // The error is handed over as an exception_ptr rather than thrown, because an
                // exception must not travel through Qt's signal delivery.
                onError(std::make_exception_ptr(GeoSourceError(geoSourceErrorText(error), geoSourceProblem(error))));
            }
        });
    source->setUpdateInterval(1000);
    source->startUpdates();
    // The source has no parent, so the subscription is its only owner. A caller that drops the
    // result ends the stream at once.
    return std::make_unique<QtGeoPositionSubscription>(source);
}

// The service is held by reference across both waits and must outlive the task. With the
// platform's source, the permission probe alone can take 1500 ms before the fix is requested.
QCoro::Task<std::optional<GeoPosition>> permittedCurrentPosition(GeoLocationService &geo) {
    auto asking = geo.ensurePermission();
    if (co_await asking != LocationPermissionState::granted) {
        co_return std::nullopt;
    }
    auto fixing = geo.currentPosition();
    co_return co_await fixing;
}

} // namespace quorvel
