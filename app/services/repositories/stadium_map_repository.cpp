/*
 * Serves home and away stadium maps from the local mirror, improved by the backend when the
 * network allows, and queues edits of position places. A read builds a local snapshot first; a
 * useful backend answer replaces it whole, and a failed one leaves it standing. Saves and deletes
 * find their map and entity in the mirror, hand the changed entity and its operation to the
 * catalogue store in one call, then update the device's cached positions and wake the worker.
 * Prefetching walks an organisation's games and downloads the map images the device does not hold
 * yet.
 */
#include "services/repositories/stadium_map_repository.h"

#include "services/core/service_errors.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"
#include "services/repositories/stadium_map_georef.h"
#include "utils/app_log.h"
#include "utils/time_limit.h"

#include <QSet>

#include <cmath>

namespace quorvel {

namespace {

const QString kHomeMaps = QStringLiteral("stadium_maps");
const QString kHomeCoordinates = QStringLiteral("position_coordinates");
const QString kAwayMaps = QStringLiteral("game_stadium_maps");
const QString kAwayPositions = QStringLiteral("game_stadium_map_positions");

// A missing value becomes an empty string, so callers test for emptiness instead of handling a
// separate "absent" case.
QString rowText(const Json &row, std::string_view key) {
    return json::lenientString(row, key).value_or(QString());
}

// A missing key becomes JSON null, so an entity without a coordinate still produces an "x" or "y"
// entry that readers can look up.
Json field(const Json &row, const char *key) {
    const Json *value = json::find(row, key);
    return value ? *value : Json(nullptr);
}

// Text made of whitespace alone counts as missing, just like an absent value.
bool blank(const std::optional<QString> &value) {
    return !value || value->trimmed().isEmpty();
}

// Absent text becomes null while an empty string stays an empty string, so the two remain
// distinguishable in a snapshot.
Json mapOptionalText(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json mapOptionalNumber(const std::optional<double> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// The first match in row order wins. The result is a copy, so it stays valid after the rows are
// gone, and it is built in place so that the JSON type's own conversions play no part in filling
// the optional.
template <typename Predicate> std::optional<Json> firstOrNull(const std::vector<Json> &rows, Predicate predicate) {
    for (const Json &row : rows) {
        if (predicate(row)) {
            return std::optional<Json>(std::in_place, row);
        }
    }
    return std::nullopt;
}

// Home and away entities name their map under different keys. Lookup and writing both go through
// here, so a saved entity can be found again by coordinateEntity.
const char *mapReference(bool away) {
    return away ? "game_stadium_map_id" : "map_id";
}

// The keys a saved and a removed place share, in the order the backend's operation reads them.
outbox::payloads::StadiumCoordinate coordinatePayload(const QString &mutationId, const QString &organizationId,
                                                      const std::optional<QString> &gameId, bool away,
                                                      const QString &entityId, const QString &mapId,
                                                      const QString &positionId) {
    // The operation type and the expected revision are left for the caller, as are x and y, which
    // a save sets and a removal does not.
    outbox::payloads::StadiumCoordinate payload;
    payload.mutationId = mutationId;
    payload.organizationId = organizationId;
    payload.gameId = gameId;
    payload.away = away;
    payload.entityId = entityId;
    payload.mapId = mapId;
    payload.positionId = positionId;
    return payload;
}

// The local copy moves one revision ahead while the queued operation keeps the revision it was
// based on. An entity read at revision 4 is stored as 5 and its operation expects 4; a new one is
// stored as 1 and expects 0. Both time fields get the same stamp.
void stampLocalRevision(Json &entity, const Timestamp &now, qint64 expectedRevision) {
    const std::string stamp = now.toIso8601().toStdString();
    entity["updated_at"] = stamp;
    entity["sync_revision"] = expectedRevision + 1;
    entity["sync_updated_at"] = stamp;
}

} // namespace

// All or nothing: the result holds either three points that give a usable mapping or none, so
// callers can test for a size of 3.
QList<GeoCalibrationPoint> decodeStadiumCalibration(const Json &value) {
    if (!value.is_array() || value.size() != 3) {
        return {};
    }
    try {
        QList<GeoCalibrationPoint> points;
        for (const Json &element : value) {
            if (!element.is_object()) {
                return {};
            }
            points << GeoCalibrationPoint::fromJson(element);
        }
        // The fit serves purely as a test here and its mapping is dropped; the points themselves
        // are returned in their stored order.
        return AffineGeoref::fromCalibration(points) ? points : QList<GeoCalibrationPoint>{};
    } catch (...) {
        return {};
    }
}

QList<GeoCalibrationPoint> decodeAwayStadiumCalibration(const std::optional<Json> &row) {
    if (!row) {
        return {};
    }
    const Json *image = json::find(*row, "map_image_path");
    const Json *calibrated = json::find(*row, "calibration_image_path");
    // Calibration points belong to the image they were placed on, so the two paths must be
    // identical. If the points were set on "a.png" and the map now shows "b.png", the calibration
    // is dropped, since its normalised coordinates describe another picture.
    if (!image || !image->is_string() || image->get<std::string>().empty() || !calibrated || *calibrated != *image) {
        return {};
    }
    return decodeStadiumCalibration(field(*row, "calibration"));
}

bool shouldRefreshHomeStadiumMap(bool offlineMode, qsizetype calibrationPointCount, qsizetype positionCount,
                                 bool coordinatesComplete, bool networkPresent,
                                 const std::optional<QString> &imagePath) {
    // Being offline, by choice or for lack of a network, outranks any gap in the local data.
    if (!networkPresent || offlineMode) {
        return false;
    }
    // One missing part is enough to ask the backend. With an image, 3 calibration points, a
    // complete table and 12 positions the local copy is used as it is; with 0 positions it is
    // refreshed even though the table is marked complete.
    return blank(imagePath) || calibrationPointCount != 3 || !coordinatesComplete || positionCount == 0;
}

// ---- Adapters ----

QCoro::Task<SupabaseStadiumMapService::StadiumMapWithCalibration>
GatewayStadiumMapRemote::getStadiumMapWithCalibration(QString organizationId) {
    co_return co_await _maps.getStadiumMapWithCalibration(organizationId);
}

QCoro::Task<std::map<QString, SupabaseStadiumMapService::Point>>
GatewayStadiumMapRemote::getPositionCoordinates(QString mapId) {
    co_return co_await _maps.getPositionCoordinates(mapId);
}

QCoro::Task<std::optional<Json>> GatewayStadiumMapRemote::getGameStadiumMap(QString gameId) {
    co_return co_await _maps.getGameStadiumMap(gameId);
}

QCoro::Task<std::map<QString, SupabaseStadiumMapService::GamePositionData>>
GatewayStadiumMapRemote::getGameStadiumPositionData(QString gameId) {
    co_return co_await _maps.getGameStadiumPositionData(gameId);
}

QCoro::Task<std::optional<QString>> GatewayStadiumMapRemote::resolveImageRenderUrl(std::optional<QString> reference) {
    co_return co_await _maps.resolveImageRenderUrl(reference);
}

// ---- Repository ----

OfflineStadiumMapRepository::OfflineStadiumMapRepository(Dependencies deps) : _deps(std::move(deps)) {}

// The injected clock takes precedence, which lets the time limits below run on a clock other than
// the system's.
Clock &OfflineStadiumMapRepository::clock() const {
    return _deps.write.clock ? *_deps.write.clock : Clock::system();
}

// A version 5 UUID is computed from its input, so the same position on the same map gets the same
// id wherever it is created. The order of the two parts and the separator are part of that result:
// changing either would give the same place a different id.
QString OfflineStadiumMapRepository::homeCoordinateId(const QString &positionId, const QString &mapId) {
    return QUuid::createUuidV5(kCoordinateNamespace, positionId + QLatin1Char('-') + mapId)
        .toString(QUuid::WithoutBraces);
}

QCoro::Task<std::vector<Json>> OfflineStadiumMapRepository::read(QString organizationId, QString tableName) {
    auto reading =
        _deps.write.localDb->entityCache().readCachedEntities(organizationId, tableName, _deps.write.viewerId());
    co_return co_await reading;
}

QCoro::Task<OfflineStadiumMapSnapshot> OfflineStadiumMapRepository::readForGame(Game game) {
    if (game.isAwayGame()) {
        co_return co_await readAwayById(game.organizationId, game.id);
    }
    co_return co_await readHome(game.organizationId);
}

QCoro::Task<OfflineStadiumMapSnapshot>
OfflineStadiumMapRepository::readForEditor(bool away, std::optional<QString> gameId, QString organizationId) {
    if (!away) {
        co_return co_await readHome(organizationId);
    }
    // Just the away branch needs a game; for a home map a given gameId is ignored. The check comes
    // before any read, so the caller gets this error and not an empty snapshot.
    if (!gameId || gameId->isEmpty()) {
        throw ArgumentError(QStringLiteral("gameId is required for an away stadium map"),
                            QStringLiteral("stadium_map_game_id_required"));
    }
    co_return co_await readAwayById(organizationId, *gameId);
}

// Gathers the mirrored map, its coordinates and the completeness mark, then decides from that
// snapshot whether the backend is worth asking. Local and backend data are not merged: one of the
// two snapshots is returned whole.
QCoro::Task<OfflineStadiumMapSnapshot> OfflineStadiumMapRepository::readHome(QString organizationId) {
    auto readingMaps = read(organizationId, kHomeMaps);
    const std::vector<Json> maps = co_await readingMaps;
    const std::optional<Json> row = firstOrNull(maps, [&](const Json &map) {
        // A row also matches when its own id is the organisation id, which is how home maps are
        // identified when the backend is read directly.
        return rowText(map, "organization_id") == organizationId || rowText(map, "id") == organizationId;
    });
    QString mapId = row ? rowText(*row, "id") : QString();
    // Without a mirrored row the organisation id stands in, so coordinates stored under that id
    // are still found.
    if (mapId.isEmpty()) {
        mapId = organizationId;
    }
    auto readingCoordinates = read(organizationId, kHomeCoordinates);
    const std::vector<Json> coordinates = co_await readingCoordinates;
    auto checking = _deps.write.localDb->syncState().isEntityTableComplete(organizationId, kHomeCoordinates,
                                                                           _deps.write.viewerId());
    const bool complete = co_await checking;

    OfflineStadiumMapSnapshot local;
    local.cacheScope = StadiumCacheService::homeScope(organizationId);
    local.mapId = mapId;
    for (const Json &entity : coordinates) {
        const QString positionId = rowText(entity, "position_id");
        // The table is read for the whole organisation, so places that refer to another map are
        // skipped here.
        if (rowText(entity, "map_id") == mapId && !positionId.isEmpty()) {
            local.positions[positionId.toStdString()] =
                Json{{"x", field(entity, "x_coordinate")}, {"y", field(entity, "y_coordinate")}};
        }
    }
    // The device cache steps in when the mirror yields no place for this map. The completeness
    // mark still describes the mirror, so cached positions do not make an incomplete table look
    // complete.
    if (local.positions.empty() && _deps.cache) {
        const CacheResult cached = _deps.cache->getCachedCoordinates(local.cacheScope);
        if (cached.data && !cached.data->empty()) {
            local.positions = *cached.data;
        }
    }
    if (row) {
        local.imagePath = json::lenientString(*row, "map_image_url");
        local.calibration = decodeStadiumCalibration(field(*row, "calibration"));
    }
    local.coordinatesComplete = complete;

    // This runs after the cache fallback, so cached positions count towards the position total.
    if (shouldRefreshHomeStadiumMap(_deps.connectivity->offlineMode(), local.calibration.size(),
                                    qsizetype(local.positions.size()), local.coordinatesComplete,
                                    _deps.connectivity->networkPresent(), local.imagePath)) {
        try {
            auto limited = withTimeLimit(readHomeRemote(organizationId), kRemoteReadLimit, clock(),
                                         QStringLiteral("OfflineStadiumMapRepository"));
            OfflineStadiumMapSnapshot remote = co_await limited;
            // An answer with no image, no full calibration and no positions is passed over, so
            // that an empty backend result does not hide what the device already knows.
            if (!blank(remote.imagePath) || remote.calibration.size() == 3 || !remote.positions.empty()) {
                // Empty positions are not written, which leaves earlier cached places available
                // for the next offline read.
                if (!remote.positions.empty() && _deps.cache) {
                    _deps.cache->cacheCoordinates(remote.cacheScope, remote.positions);
                }
                co_return remote;
            }
        } catch (...) {
            appLog(QStringLiteral("[OfflineStadiumMapRepository] home map read from the backend skipped: ") +
                   errorText(std::current_exception()));
        }
    }
    co_return local;
}

QCoro::Task<OfflineStadiumMapSnapshot> OfflineStadiumMapRepository::readHomeRemote(QString organizationId) {
    // The repository may be destroyed while the first request is pending, so the token is checked
    // before _deps is touched again. After the second await the code uses locals and static
    // helpers alone and needs no further check; add one if a member is used there.
    const auto alive = _lifetime.token();
    auto readingMap = _deps.remote->getStadiumMapWithCalibration(organizationId);
    const SupabaseStadiumMapService::StadiumMapWithCalibration map = co_await readingMap;
    if (!alive) {
        throw StateError(QStringLiteral("The stadium map repository is gone."));
    }
    // The organisation id is passed as the map id, and the snapshot below carries it too. A writer
    // that needs the id of the mirrored row must therefore take it from mapRow.
    auto readingCoordinates = _deps.remote->getPositionCoordinates(organizationId);
    const std::map<QString, SupabaseStadiumMapService::Point> coordinates = co_await readingCoordinates;
    OfflineStadiumMapSnapshot snapshot;
    snapshot.cacheScope = StadiumCacheService::homeScope(organizationId);
    snapshot.mapId = organizationId;
    // The raw path is preferred, and the url is used when that path is blank; it may be absent as
    // well.
    snapshot.imagePath = !blank(map.rawPath) ? map.rawPath : map.url;
    for (const auto &[positionId, point] : coordinates) {
        snapshot.positions[positionId.toStdString()] = Json{{"x", point.x}, {"y", point.y}};
    }
    snapshot.coordinatesComplete = true;
    snapshot.calibration = map.calibration;
    co_return snapshot;
}

// Unlike the home read, this asks the backend on each call made while online, however complete the
// local copy is, and it does not fall back to cached positions.
QCoro::Task<OfflineStadiumMapSnapshot> OfflineStadiumMapRepository::readAwayById(QString organizationId,
                                                                                 QString gameId) {
    auto readingMaps = read(organizationId, kAwayMaps);
    const std::vector<Json> maps = co_await readingMaps;
    const std::optional<Json> row =
        firstOrNull(maps, [&](const Json &map) { return rowText(map, "game_id") == gameId; });
    auto readingPositions = read(organizationId, kAwayPositions);
    const std::vector<Json> positions = co_await readingPositions;
    auto checking =
        _deps.write.localDb->syncState().isEntityTableComplete(organizationId, kAwayPositions, _deps.write.viewerId());
    const bool complete = co_await checking;

    OfflineStadiumMapSnapshot local;
    local.cacheScope = StadiumCacheService::awayScope(organizationId, gameId);
    // Without a row for this game the map id stays unset and no positions are taken, because there
    // is nothing to match them against.
    if (row) {
        local.mapId = rowText(*row, "id");
        for (const Json &entity : positions) {
            const QString positionId = rowText(entity, "position_id");
            if (rowText(entity, "game_stadium_map_id") != *local.mapId || positionId.isEmpty()) {
                continue;
            }
            // The override is stored both inside the position and in its own map. An entity whose
            // place was deleted still gets an entry here with null x and y, which keeps its
            // override visible.
            const Json override = mapOptionalText(json::lenientString(entity, "instruction_pdf_path_override"));
            local.positions[positionId.toStdString()] = Json{{"x", field(entity, "x_coordinate")},
                                                             {"y", field(entity, "y_coordinate")},
                                                             {"instructionPdfPathOverride", override}};
            local.instructionPdfOverrides[positionId.toStdString()] = override;
        }
        local.imagePath = json::lenientString(*row, "map_image_path");
    }
    local.coordinatesComplete = complete;
    local.calibration = decodeAwayStadiumCalibration(row);

    if (_deps.connectivity->networkPresent() && !_deps.connectivity->offlineMode()) {
        try {
            auto limited = withTimeLimit(readAwayRemote(organizationId, gameId), kRemoteReadLimit, clock(),
                                         QStringLiteral("OfflineStadiumMapRepository"));
            OfflineStadiumMapSnapshot remote = co_await limited;
            // A backend answer without an image loses to a local copy that has one. If neither has
            // an image the backend answer is still used, since its positions may be newer.
            if (!blank(remote.imagePath) || blank(local.imagePath)) {
                co_return remote;
            }
        } catch (...) {
            appLog(QStringLiteral("[OfflineStadiumMapRepository] away map read from the backend skipped: ") +
                   errorText(std::current_exception()));
        }
    }
    co_return local;
}

QCoro::Task<OfflineStadiumMapSnapshot> OfflineStadiumMapRepository::readAwayRemote(QString organizationId,
                                                                                   QString gameId) {
    // Same rule as in readHomeRemote: members may be gone after the first await, so the token is
    // checked before the second request.
    const auto alive = _lifetime.token();
    auto readingMap = _deps.remote->getGameStadiumMap(gameId);
    const std::optional<Json> row = co_await readingMap;
    if (!alive) {
        throw StateError(QStringLiteral("The stadium map repository is gone."));
    }
    auto readingPositions = _deps.remote->getGameStadiumPositionData(gameId);
    const std::map<QString, SupabaseStadiumMapService::GamePositionData> positions = co_await readingPositions;
    OfflineStadiumMapSnapshot snapshot;
    snapshot.cacheScope = StadiumCacheService::awayScope(organizationId, gameId);
    if (row) {
        snapshot.mapId = json::lenientString(*row, "id");
        snapshot.imagePath = json::lenientString(*row, "map_image_path");
        // A row that has a url but no path still shows its image, yet gets no calibration, because
        // decodeAwayStadiumCalibration compares paths.
        if (blank(snapshot.imagePath)) {
            snapshot.imagePath = json::lenientString(*row, "map_image_url");
        }
    }
    for (const auto &[positionId, data] : positions) {
        const Json override = mapOptionalText(data.instructionPdfPathOverride);
        snapshot.positions[positionId.toStdString()] = Json{{"x", mapOptionalNumber(data.x)},
                                                            {"y", mapOptionalNumber(data.y)},
                                                            {"instructionPdfPathOverride", override}};
        snapshot.instructionPdfOverrides[positionId.toStdString()] = override;
    }
    snapshot.coordinatesComplete = true;
    snapshot.calibration = decodeAwayStadiumCalibration(row);
    co_return snapshot;
}

// Turns the stored reference into an address, checks that address, then downloads the image and
// caches it. Each early return leaves the cached image as it was.
QCoro::Task<void> OfflineStadiumMapRepository::refreshMapAsset(OfflineStadiumMapSnapshot snapshot) {
    if (!_deps.connectivity->allowsInteractiveReads()) {
        co_return;
    }
    // The trimmed reference is stored with the image, and prefetchOrganizationMaps trims in the
    // same way when it looks the image up. If the two differed, a cached image would not be
    // recognised.
    const QString reference = snapshot.imagePath.value_or(QString()).trimmed();
    if (reference.isEmpty()) {
        co_return;
    }
    auto resolving = _deps.remote->resolveImageRenderUrl(reference);
    const std::optional<QString> resolved = co_await resolving;
    if (!resolved || resolved->isEmpty()) {
        co_return;
    }
    const QUrl address(*resolved);
    // A stored reference is member-written: only our own storage is fetched, never any other host.
    if (!isOwnStorageAddress(address, _deps.backendUrl)) {
        appLog(QStringLiteral("[OfflineStadiumMapRepository] map image address refused for ") + snapshot.cacheScope);
        co_return;
    }
    // The address is cached before the download, so it can exist without its image. That is why
    // the prefetch asks for both before it skips a map.
    _deps.cache->cacheMapUrl(snapshot.cacheScope, *resolved);
    supabase::HttpRequest request;
    request.url = address;
    request.timeout = kImageDownloadLimit;
    auto limited =
        withTimeLimit(_deps.http->send(request), kImageDownloadLimit, clock(),
                      QStringLiteral("OfflineStadiumMapRepository"), QStringLiteral("Map image download timeout"));
    const supabase::HttpResponse response = co_await limited;
    // Anything outside 200 to 299 is dropped, so the body of an error answer does not take the
    // place of a map image.
    if (response.status < 200 || response.status > 299) {
        co_return;
    }
    auto caching = _deps.cache->cacheMapImage(snapshot.cacheScope, response.body, reference);
    co_await caching;
}

QCoro::Task<void> OfflineStadiumMapRepository::prefetchOrganizationMaps(QString organizationId) {
    auto readingGames = _deps.write.localDb->games().getGamesByOrganization(organizationId);
    const std::vector<Game> games = co_await readingGames;
    QSet<QString> seen;
    // The home games of an organisation share one cache scope, so the first of them with an image
    // handles the download and the later ones are skipped. Away games have a scope of their own.
    for (const Game &game : games) {
        auto reading = readForGame(game);
        const OfflineStadiumMapSnapshot snapshot = co_await reading;
        // A snapshot without an image is not marked as seen, so a later game with the same scope
        // can still supply one.
        if (blank(snapshot.imagePath) || seen.contains(snapshot.cacheScope)) {
            continue;
        }
        seen.insert(snapshot.cacheScope);
        try {
            if (_deps.cache) {
                // A map already on the device from the same stored reference, with its address
                // still fresh, is not downloaded again: uploads always get a new reference.
                auto checking = _deps.cache->getCachedMapImage(
                    snapshot.cacheScope, StadiumCacheService::kMapImageValidity, snapshot.imagePath->trimmed());
                const std::optional<CachedImage> cached = co_await checking;
                if (cached && _deps.cache->getCachedMapUrl(snapshot.cacheScope)) {
                    continue;
                }
            }
            auto refreshing = refreshMapAsset(snapshot);
            co_await refreshing;
        } catch (...) {
            appLog(QStringLiteral("[OfflineStadiumMapRepository] map prefetch failed for %1: %2")
                       .arg(snapshot.cacheScope, errorText(std::current_exception())));
        }
    }
}

// Looks in the mirror and does not ask the backend, so the id it yields is the one mirrored
// entities refer to. Both writers call readForEditor first, which rejects an away edit without a
// game id, so they do not reach the empty fallback used below.
QCoro::Task<std::optional<Json>> OfflineStadiumMapRepository::mapRow(bool away, QString organizationId,
                                                                     std::optional<QString> gameId) {
    auto reading = read(organizationId, away ? kAwayMaps : kHomeMaps);
    const std::vector<Json> maps = co_await reading;
    if (away) {
        const QString game = gameId.value_or(QString());
        co_return firstOrNull(maps, [&](const Json &map) { return rowText(map, "game_id") == game; });
    }
    co_return firstOrNull(maps, [&](const Json &map) {
        return rowText(map, "organization_id") == organizationId || rowText(map, "id") == organizationId;
    });
}

// An empty result means the position has no mirrored entity on this map. A save then creates one,
// starting from revision 0, while a delete has nothing to do.
QCoro::Task<std::optional<Json>> OfflineStadiumMapRepository::coordinateEntity(bool away, QString organizationId,
                                                                               QString mapId, QString positionId) {
    auto reading = read(organizationId, away ? kAwayPositions : kHomeCoordinates);
    const std::vector<Json> entities = co_await reading;
    co_return firstOrNull(entities, [&](const Json &entity) {
        return rowText(entity, mapReference(away)) == mapId && rowText(entity, "position_id") == positionId;
    });
}

void OfflineStadiumMapRepository::storeCachedPositions(const OfflineStadiumMapSnapshot &snapshot,
                                                       const Json &positions) {
    // The queued operation stands whether or not the device copy could be written.
    if (_deps.cache) {
        _deps.cache->cacheCoordinates(snapshot.cacheScope, positions);
    }
}

QCoro::Task<void> OfflineStadiumMapRepository::saveCoordinate(bool away, QString organizationId, QString positionId,
                                                              double x, double y, std::optional<QString> gameId) {
    // NaN fails every comparison, so it is refused by name rather than let through as "in range".
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) {
        throw ArgumentError(QStringLiteral("Map coordinates must be between 0 and 1"),
                            QStringLiteral("stadium_map_coordinates_out_of_range"));
    }
    _deps.write.ensureAllowed();
    // The snapshot is needed for its cache scope and positions. Its map id is not used here, since
    // a home snapshot from the backend carries the organisation id.
    auto readingSnapshot = readForEditor(away, gameId, organizationId);
    const OfflineStadiumMapSnapshot snapshot = co_await readingSnapshot;
    auto readingRow = mapRow(away, organizationId, gameId);
    const std::optional<Json> row = co_await readingRow;
    const QString mapId = row ? rowText(*row, "id") : QString();
    // The entity and the queued operation both name the map by its mirrored id, so without a
    // mirrored row the save stops here, before anything is written.
    if (mapId.isEmpty()) {
        throw StateError(QStringLiteral("No mirrored stadium map exists"), QStringLiteral("stadium_map_not_mirrored"));
    }
    auto readingEntity = coordinateEntity(away, organizationId, mapId, positionId);
    const std::optional<Json> existing = co_await readingEntity;
    // Revision 0 stands for a place that has no entity yet, and also for an entity without a
    // readable revision.
    const qint64 expectedRevision = existing ? json::lenientInt(*existing, "sync_revision").value_or(0) : 0;
    QString entityId = existing ? rowText(*existing, "id") : QString();
    if (entityId.isEmpty()) {
        // An existing entity keeps its id. A new home place gets the id derived from its position
        // and map, so creating it twice leads to the same id; a new away place gets a fresh one.
        entityId = away ? OfflineWriteContext::newId() : homeCoordinateId(positionId, mapId);
    }
    // Starting from the existing entity keeps the fields this method does not set, such as the
    // instruction PDF override of an away place.
    Json entity = existing.value_or(Json::object());
    entity["id"] = entityId.toStdString();
    entity[mapReference(away)] = mapId.toStdString();
    entity["position_id"] = positionId.toStdString();
    entity["x_coordinate"] = x;
    entity["y_coordinate"] = y;
    stampLocalRevision(entity, _deps.write.nowUtc(), expectedRevision);
    // The same mutation id goes into the operation and into the local write, which ties the
    // changed entity to its queued operation.
    const QString mutationId = OfflineWriteContext::newId();
    auto coordinate = coordinatePayload(mutationId, organizationId, gameId, away, entityId, mapId, positionId);
    coordinate.x = x;
    coordinate.y = y;
    coordinate.expectedRevision = expectedRevision;
    coordinate.type = OperationType::saveStadiumCoordinate;
    // The entity carries the raised revision while the payload and the last argument carry the one
    // that was read. Passing the raised number there would claim a base that was not seen.
    auto writing = _deps.write.localDb->catalogue().applyLocalEntityUpsert(
        entity, entityId, mutationId, organizationId, coordinate, away ? kAwayPositions : kHomeCoordinates,
        _deps.write.viewerId(), expectedRevision);
    co_await writing;
    Json positions = snapshot.positions;
    positions[positionId.toStdString()] = Json{{"x", x}, {"y", y}};
    storeCachedPositions(snapshot, positions);
    // This comes after the write has been awaited, so the operation has been handed over by the
    // time the worker is woken.
    _deps.write.wakeWorker();
}

QCoro::Task<void> OfflineStadiumMapRepository::deleteCoordinate(bool away, QString organizationId, QString positionId,
                                                                std::optional<QString> gameId) {
    _deps.write.ensureAllowed();
    auto readingSnapshot = readForEditor(away, gameId, organizationId);
    const OfflineStadiumMapSnapshot snapshot = co_await readingSnapshot;
    // The mirrored map row names the entities' map; a snapshot read from the backend carries the
    // organisation id instead, which no mirrored entity refers to.
    auto readingRow = mapRow(away, organizationId, gameId);
    const std::optional<Json> row = co_await readingRow;
    const QString rowId = row ? rowText(*row, "id") : QString();
    // Without a mirrored row the snapshot's map id is tried, which may still match entities stored
    // under the organisation id.
    const QString mapId = !rowId.isEmpty() ? rowId : snapshot.mapId.value_or(QString());
    if (mapId.isEmpty()) {
        co_return;
    }
    auto readingEntity = coordinateEntity(away, organizationId, mapId, positionId);
    const std::optional<Json> existing = co_await readingEntity;
    // With no mirrored entity there is no id or revision to send, so the call ends quietly and
    // queues nothing.
    if (!existing) {
        co_return;
    }
    const qint64 expectedRevision = json::lenientInt(*existing, "sync_revision").value_or(0);
    const QString entityId = rowText(*existing, "id");
    const QString mutationId = OfflineWriteContext::newId();
    // The map id is read from the entity itself; coordinateEntity matched on that key, so it
    // equals mapId.
    auto coordinate = coordinatePayload(mutationId, organizationId, gameId, away, entityId,
                                        rowText(*existing, mapReference(away)), positionId);
    coordinate.expectedRevision = expectedRevision;
    coordinate.type = OperationType::deleteStadiumCoordinate;
    if (away) {
        // The entity stays with its instruction PDF override; only its place is gone.
        Json entity = *existing;
        entity["x_coordinate"] = nullptr;
        entity["y_coordinate"] = nullptr;
        // Clearing an away place is an update, not a removal, so its revision advances as in a
        // save: 4 becomes 5 while the operation expects 4.
        stampLocalRevision(entity, _deps.write.nowUtc(), expectedRevision);
        auto writing = _deps.write.localDb->catalogue().applyLocalEntityUpsert(
            entity, entityId, mutationId, organizationId, coordinate, kAwayPositions, _deps.write.viewerId(),
            expectedRevision);
        co_await writing;
    } else {
        // A home entity is removed outright, and the row is passed as it was read, with its old
        // revision and no new stamp.
        auto writing = _deps.write.localDb->catalogue().applyLocalEntityDelete(
            *existing, entityId, mutationId, organizationId, coordinate, kHomeCoordinates, _deps.write.viewerId(),
            expectedRevision);
        co_await writing;
    }
    // The edit is made on a copy that holds the snapshot's remaining positions, because the full
    // set is handed to the cache and not just the change.
    Json positions = snapshot.positions;
    positions.erase(positionId.toStdString());
    storeCachedPositions(snapshot, positions);
    _deps.write.wakeWorker();
}

} // namespace quorvel
