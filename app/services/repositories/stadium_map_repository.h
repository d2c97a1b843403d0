#pragma once

#include "models/game.h"
#include "services/repositories/offline_write_context.h"
#include "services/repositories/stadium_map_cache_service.h"
#include "services/supabase/own_storage_address.h"
#include "services/supabase/stadium_map_operations.h"
#include "utils/lifetime_guard.h"

#include <supabase/http_client.h>

#include <QUrl>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace quorvel {

// One view of a stadium map: its image reference, three-point calibration and the positions
// placed on it. Written once when made; writers copy the maps before changing them.
struct OfflineStadiumMapSnapshot {
    QString cacheScope;
    std::optional<QString> mapId;
    std::optional<QString> imagePath; // the stored reference, not yet a displayable address
    Json positions = Json::object();  // position id -> {"x", "y"} (away: + "instructionPdfPathOverride")
    bool coordinatesComplete = false;
    QList<GeoCalibrationPoint> calibration;
    Json instructionPdfOverrides = Json::object(); // position id -> path or null; empty at home
};

// Three usable calibration points, or none on anything else.
QList<GeoCalibrationPoint> decodeStadiumCalibration(const Json &value);
// The row's calibration, only while it was made for the row's current image.
QList<GeoCalibrationPoint> decodeAwayStadiumCalibration(const std::optional<Json> &row);
bool shouldRefreshHomeStadiumMap(bool offlineMode, qsizetype calibrationPointCount, qsizetype positionCount,
                                 bool coordinatesComplete, bool networkPresent,
                                 const std::optional<QString> &imagePath);

// The backend reads of the stadium maps.
class StadiumMapRemote {
public:
    virtual ~StadiumMapRemote() = default;
    virtual QCoro::Task<SupabaseStadiumMapService::StadiumMapWithCalibration>
    getStadiumMapWithCalibration(QString organizationId) = 0;
    virtual QCoro::Task<std::map<QString, SupabaseStadiumMapService::Point>> getPositionCoordinates(QString mapId) = 0;
    virtual QCoro::Task<std::optional<Json>> getGameStadiumMap(QString gameId) = 0;
    virtual QCoro::Task<std::map<QString, SupabaseStadiumMapService::GamePositionData>>
    getGameStadiumPositionData(QString gameId) = 0;
    virtual QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) = 0;
};

class GatewayStadiumMapRemote final : public StadiumMapRemote {
public:
    explicit GatewayStadiumMapRemote(SupabaseStadiumMapService &maps) : _maps(maps) {}
    QCoro::Task<SupabaseStadiumMapService::StadiumMapWithCalibration>
    getStadiumMapWithCalibration(QString organizationId) override;
    QCoro::Task<std::map<QString, SupabaseStadiumMapService::Point>> getPositionCoordinates(QString mapId) override;
    QCoro::Task<std::optional<Json>> getGameStadiumMap(QString gameId) override;
    QCoro::Task<std::map<QString, SupabaseStadiumMapService::GamePositionData>>
    getGameStadiumPositionData(QString gameId) override;
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) override;

private:
    SupabaseStadiumMapService &_maps;
};

// The stadium maps for the game-day map, the map editor and the sync coordinator: read from the
// mirrored tables first and from the backend only while the local copy is missing or incomplete;
// positions placed and removed offline through the outbox.
class OfflineStadiumMapRepository {
public:
    struct Dependencies {
        OfflineWriteContext write;
        StadiumMapRemote *remote = nullptr;
        OfflineReadConnectivity *connectivity = nullptr;
        StadiumCacheService *cache = nullptr;
        std::shared_ptr<supabase::HttpClient> http;
        QUrl backendUrl; // only its storage addresses are downloaded
    };

    static constexpr std::chrono::seconds kRemoteReadLimit{4};
    static constexpr std::chrono::seconds kImageDownloadLimit{10};
    // RFC 4122's URL namespace: every device derives the same id for one position on one home map.
    static inline const QUuid kCoordinateNamespace = QUuid::fromString(u"6ba7b811-9dad-11d1-80b4-00c04fd430c8");

    explicit OfflineStadiumMapRepository(Dependencies deps);

    QCoro::Task<OfflineStadiumMapSnapshot> readForGame(Game game);
    // Throws ArgumentError for an away map without a game id.
    QCoro::Task<OfflineStadiumMapSnapshot> readForEditor(bool away, std::optional<QString> gameId,
                                                         QString organizationId);
    // Downloads the map image into the device cache. Fails with the resolution's, the request's or
    // the time limit's error; an answer outside 2xx stores nothing.
    QCoro::Task<void> refreshMapAsset(OfflineStadiumMapSnapshot snapshot);
    // Fetches the images of the organisation's cached games' maps, each map once and only when the
    // device holds no image of the map's current reference (or no fresh address); failed downloads
    // are logged and skipped.
    QCoro::Task<void> prefetchOrganizationMaps(QString organizationId);

    QCoro::Task<void> saveCoordinate(bool away, QString organizationId, QString positionId, double x, double y,
                                     std::optional<QString> gameId = std::nullopt);
    QCoro::Task<void> deleteCoordinate(bool away, QString organizationId, QString positionId,
                                       std::optional<QString> gameId = std::nullopt);

    static QString homeCoordinateId(const QString &positionId, const QString &mapId);

private:
    QCoro::Task<std::vector<Json>> read(QString organizationId, QString tableName);
    QCoro::Task<OfflineStadiumMapSnapshot> readHome(QString organizationId);
    QCoro::Task<OfflineStadiumMapSnapshot> readHomeRemote(QString organizationId);
    QCoro::Task<OfflineStadiumMapSnapshot> readAwayById(QString organizationId, QString gameId);
    QCoro::Task<OfflineStadiumMapSnapshot> readAwayRemote(QString organizationId, QString gameId);
    QCoro::Task<std::optional<Json>> mapRow(bool away, QString organizationId, std::optional<QString> gameId);
    QCoro::Task<std::optional<Json>> coordinateEntity(bool away, QString organizationId, QString mapId,
                                                      QString positionId);
    void storeCachedPositions(const OfflineStadiumMapSnapshot &snapshot, const Json &positions);

    Clock &clock() const;

    Dependencies _deps;
    // A backend read that its time limit gave up on may finish after the repository is gone.
    LifetimeGuard _lifetime;
};

} // namespace quorvel
