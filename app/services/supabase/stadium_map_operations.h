#pragma once

#include "services/supabase/stadium_position_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace quorvel {

// One calibration point of a map image: normalised image position and the GPS place there.
struct GeoCalibrationPoint {
    double nx = 0;
    double ny = 0;
    double lat = 0;
    double lng = 0;
    static GeoCalibrationPoint fromJson(const Json &json); // each key must hold a number
    Json toJson() const;
    bool operator==(const GeoCalibrationPoint &) const = default;
};

// Whether the points tie GPS coordinates to the image: exactly three points whose GPS places do
// not lie on one line, so the affine equation system has a solution.
bool calibrationHasAffineMapping(const QList<GeoCalibrationPoint> &points);

// Home stadium maps, away maps of single games, their coordinates and the image addresses.
class SupabaseStadiumMapService {
public:
    SupabaseStadiumMapService(SupabaseService &gateway, ObjectStorage *storage, Clock *clock = nullptr);

    static inline const QString imagesBucket = QStringLiteral("images");
    static inline const QString instructionsBucket = QStringLiteral("instructions_pdf");

    struct StadiumMapWithCalibration {
        QList<GeoCalibrationPoint> calibration;
        std::optional<QString> rawPath;
        std::optional<QString> url;
    };
    struct GamePositionData {
        std::optional<double> x;
        std::optional<double> y;
        std::optional<QString> instructionPdfPathOverride;
    };
    struct Point {
        double x = 0;
        double y = 0;
    };

    // A path in "images" taken from a stored reference (a path or a full address of the bucket).
    static std::optional<QString> extractImagesStoragePath(const std::optional<QString> &reference);
    // Never fails: a signed address, else the public address, else the reference unchanged.
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference);

    static QString normalisedImageExtension(const QString &fileName);
    static QString imageContentType(const QString &extension);
    static QString homeMapPath(const QString &organizationId, qint64 millis, const QString &fileName);
    static QString awayMapPath(const QString &organizationId, const QString &gameId, qint64 millis,
                               const QString &fileName);
    static QString awayInstructionPdfPath(const QString &organizationId, const QString &gameId,
                                          const QString &positionId, qint64 millis, const QString &fileName);

    QCoro::Task<QString> uploadStadiumMap(QByteArray bytes, QString fileName, QString organizationId,
                                          SessionScopePtr scope = nullptr);
    QCoro::Task<void> saveStadiumMapUrl(QString reference, QString organizationId,
                                        std::optional<QList<GeoCalibrationPoint>> calibration = std::nullopt,
                                        std::optional<QString> mapSource = std::nullopt,
                                        SessionScopePtr scope = nullptr);
    QCoro::Task<StadiumMapWithCalibration> getStadiumMapWithCalibration(QString organizationId);
    QCoro::Task<std::map<QString, Point>> getPositionCoordinates(QString mapId);
    QCoro::Task<void> deleteStadiumMap(QString reference, SessionScopePtr scope = nullptr);

    struct CoordinateMutation {
        QString mutationId;
        QString organizationId;
        std::optional<QString> gameId;
        bool away = false;
        QString entityId;
        QString mapId;
        QString positionId;
        std::optional<double> x;
        std::optional<double> y;
        qint64 expectedRevision = 0;
        bool remove = false;
    };
    static Json coordinateMutationParams(const CoordinateMutation &mutation);
    QCoro::Task<void> applyStadiumCoordinateMutation(CoordinateMutation mutation, SessionScopePtr scope = nullptr);

    QCoro::Task<QString> uploadGameStadiumMap(QByteArray bytes, QString fileName, QString gameId,
                                              QString organizationId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> saveGameStadiumMap(QString gameId, QString imagePath, QString organizationId,
                                         QList<GeoCalibrationPoint> calibration = {},
                                         std::optional<QString> mapSource = std::nullopt,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<std::optional<Json>> getGameStadiumMap(QString gameId);
    QCoro::Task<bool> hasGameStadiumMap(QString gameId);
    QCoro::Task<std::map<QString, GamePositionData>> getGameStadiumPositionData(QString gameId);
    // The map row goes first and is verified; only then its files, so a refused delete keeps them.
    QCoro::Task<void> deleteGameStadiumMap(QString gameId, SessionScopePtr scope = nullptr);
    QCoro::Task<QString> uploadGameStadiumInstructionPdf(QByteArray bytes, QString fileName, QString gameId,
                                                         QString organizationId, QString positionId,
                                                         SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteGameStadiumInstructionPdf(QString gameId, QString positionId, QString storagePath,
                                                      SessionScopePtr scope = nullptr);

private:
    // The storage for work under scope (null: this service's own).
    std::shared_ptr<ObjectStorage> storage(SessionScopePtr scope = nullptr);
    qint64 nowMillis() const;
    // A map image stored at path (replacing one there); answers the path.
    QCoro::Task<QString> uploadMapImage(QString path, QByteArray bytes, QString fileName, SessionScopePtr scope);
    QCoro::Task<std::optional<QString>> gameMapId(QString gameId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> cacheConfirmedGameStadiumMap(Json row, std::optional<QString> userId);

    SupabaseService &_gateway;
    ObjectStorage *_storage;
    std::unique_ptr<ObjectStorage> _ownedStorage;
    Clock &_clock;
};

} // namespace quorvel
