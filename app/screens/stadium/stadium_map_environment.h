#pragma once

#include "models/stadium_location.h"
#include "platform/file_picker.h"
#include "platform/map_tiles/tile_source.h"
#include "services/repositories/stadium_map_repository.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel::stadium {

// The device's current position for a calibration point or to centre the satellite map; none
// when no position is available (no source, no permission, no fix).
using CurrentPositionProvider = std::function<QCoro::Task<std::optional<maps::GeoPosition>>()>;

// The position editor over from for a home position; the saved position, or none.
using PositionEditorOpener =
    std::function<QCoro::Task<std::optional<StadiumLocation>>(QPointer<QWidget> from, StadiumLocation position)>;

// What the map editor, the calibration screen and the satellite area picker reach of the running
// app. Points of positions go through the offline repository (they work offline); map images,
// map rows and instruction PDFs go to the backend directly and need a connection.
class StadiumMapEnvironment {
public:
    virtual ~StadiumMapEnvironment() = default;

    // The organisation's positions from the local copy (the away editor loads its own).
    virtual QCoro::Task<std::vector<StadiumLocation>> readPositions(QString organizationId) = 0;

    // The device cache of one map scope.
    virtual QCoro::Task<std::optional<QByteArray>> cachedMapImage(QString scope) = 0;
    // The stored points, or none when no entry was found.
    virtual std::optional<Json> cachedCoordinates(QString scope) = 0;
    virtual std::optional<QString> cachedMapUrl(QString scope) = 0;
    virtual void cacheCoordinates(QString scope, Json coordinates) = 0;
    virtual QCoro::Task<void> cacheMapImage(QString scope, QByteArray bytes, std::optional<QString> sourcePath) = 0;
    virtual void cacheMapUrl(QString scope, QString url) = 0;
    virtual QCoro::Task<void> clearCache(QString scope) = 0;

    virtual QCoro::Task<OfflineStadiumMapSnapshot> readForEditor(bool away, std::optional<QString> gameId,
                                                                 QString organizationId) = 0;
    // Starts the repository's image refresh without waiting for it.
    virtual void refreshMapAsset(OfflineStadiumMapSnapshot snapshot) = 0;
    virtual QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) = 0;
    // The bytes at a map image address; raises on any answer but 200.
    virtual QCoro::Task<QByteArray> downloadMapImage(QString address) = 0;
    virtual QCoro::Task<void> saveCoordinate(bool away, QString organizationId, QString positionId, double x, double y,
                                             std::optional<QString> gameId) = 0;
    virtual QCoro::Task<void> deleteCoordinate(bool away, QString organizationId, QString positionId,
                                               std::optional<QString> gameId) = 0;

    // The home map's image and row; the path of the stored image.
    virtual QCoro::Task<QString> uploadStadiumMap(QByteArray bytes, QString fileName, QString organizationId) = 0;
    virtual QCoro::Task<void> saveStadiumMapUrl(QString reference, QString organizationId,
                                                std::optional<QList<GeoCalibrationPoint>> calibration,
                                                std::optional<QString> mapSource) = 0;
    virtual QCoro::Task<void> deleteStadiumMap(QString reference) = 0;
    // A game's away map.
    virtual QCoro::Task<QString> uploadGameStadiumMap(QByteArray bytes, QString fileName, QString gameId,
                                                      QString organizationId) = 0;
    virtual QCoro::Task<void> saveGameStadiumMap(QString gameId, QString imagePath, QString organizationId,
                                                 QList<GeoCalibrationPoint> calibration,
                                                 std::optional<QString> mapSource) = 0;
    virtual QCoro::Task<void> deleteGameStadiumMap(QString gameId) = 0;
    virtual QCoro::Task<QString> uploadGameInstructionPdf(QByteArray bytes, QString fileName, QString gameId,
                                                          QString organizationId, QString positionId) = 0;
    virtual QCoro::Task<void> deleteGameInstructionPdf(QString gameId, QString positionId, QString storagePath) = 0;
    virtual QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath) = 0;
    virtual QCoro::Task<void> previewPdf(QPointer<QWidget> from, QByteArray bytes, QString title) = 0;

    // One picked file of the given extensions, or none; the picker's name tells the calling place.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QString pickerName, QStringList extensions) = 0;

    // Whether the signed-in member may set up, change and remove this kind of map (the rulebook's
    // "write:stadium_maps" or "write:game_stadium_maps").
    virtual QCoro::Task<bool> mayEditMap(bool away, std::optional<QString> gameId) = 0;

    // The satellite map's sources; the folder for its tile cache (empty: none).
    virtual maps::TileSourceSettings tileSource() = 0;
    virtual QString tileCacheFolder() = 0;
    // Empty while the device offers no position.
    virtual CurrentPositionProvider currentPosition() = 0;

    // The position editor for a home position over from; the saved position, or none.
    virtual QCoro::Task<std::optional<StadiumLocation>> editPosition(QPointer<QWidget> from, StadiumLocation position,
                                                                     QString organizationId) = 0;
    // Pushes page over from, keeping this environment alive with it.
    virtual void push(QWidget *from, QWidget *page) = 0;
    virtual void close(QWidget *page) = 0;
};

} // namespace quorvel::stadium
