#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_environment.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

namespace quorvel::stadium {

// What the calibration asks of its page: a point's GPS coordinates, its notices and leaving.
class StadiumMapCalibrationPrompts {
public:
    virtual ~StadiumMapCalibrationPrompts() = default;
    // The pair for the point numbered pointNumber (1 … 3); none when dismissed.
    virtual QCoro::Task<std::optional<maps::GeoPosition>> askCoordinates(int pointNumber) = 0;
    virtual void error(const QString &message) = 0;
    virtual void leave() = 0;
};

// Sets up the organisation's home map from an image of its own: the image is picked, three
// points are placed on it with their real GPS coordinates, and the image, the points and the
// source "upload" are stored.
class StadiumMapCalibrationState : public QObject {
    Q_OBJECT

public:
    static inline const QString kLogTag = QStringLiteral("[StadiumMapCalibration]");
    static inline const QString kPickerName = QStringLiteral("stadium_calibration_map");

    StadiumMapCalibrationState(std::shared_ptr<StadiumMapEnvironment> env, StadiumMapCalibrationPrompts &prompts,
                               QString organizationId, QObject *parent = nullptr);
    ~StadiumMapCalibrationState() override;

    // Set once the map was stored; the editor reloads only then.
    std::shared_ptr<bool> result() const { return _result; }
    // 0: the image step; 1 … 3: the point being placed.
    int step() const { return _step; }
    const QList<GeoCalibrationPoint> &points() const { return _points; }
    bool saving() const { return _saving; }
    const QByteArray &imageBytes() const { return _imageBytes; }
    const QString &fileName() const { return _fileName; }
    double imageAspectRatio() const { return _imageAspectRatio; }
    // The number of the point a tap places (1 … 3).
    int pointNumber() const;
    QString stepLabel() const;
    QString title() const;
    // Taps are taken only while fewer than three points are set and nothing is being saved.
    bool takesTaps() const { return _points.size() < 3 && !_saving; }

    QCoro::Task<void> pickImage();
    // From the image step to the first point, once an image is there.
    void next();
    QCoro::Task<void> tapMap(double x, double y);
    QCoro::Task<void> save();

signals:
    void changed();
    // A new image was picked.
    void imageChanged();

private:
    std::shared_ptr<StadiumMapEnvironment> _env;
    StadiumMapCalibrationPrompts &_prompts;
    QString _organizationId;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    int _step = 0;
    QByteArray _imageBytes;
    double _imageAspectRatio = 1.5;
    QString _fileName = QStringLiteral("map.png");
    QList<GeoCalibrationPoint> _points;
    bool _saving = false;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
