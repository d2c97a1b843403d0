#pragma once

#include "platform/map_tiles/web_mercator.h"
#include "screens/stadium/stadium_map_environment.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/lifetime_guard.h"
#include "widgets/tile_map_view.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvel::stadium {

// The calibration of a framed satellite area: its top left, top right and bottom left corners.
QList<GeoCalibrationPoint> calibrationForFrame(double north, double south, double west, double east);

// What the area picker asks of its page: the map it frames, its notices and leaving.
class StadiumMapAreaPickerPrompts {
public:
    virtual ~StadiumMapAreaPickerPrompts() = default;
    virtual void moveMapTo(maps::GeoPosition center, double zoom) = 0;
    virtual widgets::TileMapView::Camera mapCamera() const = 0;
    virtual maps::GeoPosition mapPositionAt(QPointF point) const = 0;
    virtual QNetworkAccessManager &mapNetwork() = 0;
    // The framed part of the map as shown, as PNG; none where no imagery is shown.
    virtual std::optional<QByteArray> captureFrame(QRectF frame) = 0;
    virtual void error(const QString &message) = 0;
    virtual void leave() = 0;
};

// Sets up a home or away map from satellite imagery: the frame over the map, the search that moves
// the map, and the save that stitches the framed area from its tiles (or cuts it from the map as
// shown), stores it and calibrates it from the frame's corners with the source "satellite".
class StadiumMapAreaPickerState : public QObject {
    Q_OBJECT

public:
    static inline const QString kLogTag = QStringLiteral("[StadiumAreaPicker]");

    StadiumMapAreaPickerState(std::shared_ptr<StadiumMapEnvironment> env, StadiumMapAreaPickerPrompts &prompts,
                              QString organizationId, std::optional<QString> gameId, bool isAwayMap,
                              QObject *parent = nullptr);
    ~StadiumMapAreaPickerState() override;

    // True once the map was stored; read by the page that opened the picker after it closed.
    std::shared_ptr<bool> result() const { return _result; }
    bool saving() const { return _saving; }
    bool searching() const { return _searching; }
    std::optional<QRectF> selection() const { return _selection; }
    QSizeF viewSize() const { return _viewSize; }

    // The map's size; the frame is first placed (at the default) once the map is shown at a real
    // size, and is kept inside it.
    void setViewSize(QSizeF size, bool shown);
    void dragCorner(bool left, bool top, double dx, double dy);
    void dragMove(double dx, double dy);

    // Coordinates move the map at once; any other text asks the geocoder.
    QCoro::Task<void> search(QString text);
    QCoro::Task<void> save();
    QCoro::Task<void> centerOnUser();

signals:
    void selectionChanged();
    // saving or searching changed.
    void busyChanged();

private:
    void setSaving(bool saving);

    std::shared_ptr<StadiumMapEnvironment> _env;
    StadiumMapAreaPickerPrompts &_prompts;
    QString _organizationId;
    std::optional<QString> _gameId;
    bool _isAwayMap;
    std::shared_ptr<bool> _result = std::make_shared<bool>(false);
    bool _saving = false;
    bool _searching = false;
    std::optional<QRectF> _selection;
    QSizeF _viewSize;
    LifetimeGuard _lifetime;
};

} // namespace quorvel::stadium
