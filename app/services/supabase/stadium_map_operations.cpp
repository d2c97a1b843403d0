/*
 * Stores and reads stadium map images, their GPS calibration and the coordinates of positions on
 * them, for an organization's home map and for single away games. Image uploads only put bytes
 * into storage and return a path; a separate save writes that path into the table row, so callers
 * upload first and save afterwards. Map reads turn the stored path into a link that can be
 * rendered, signed where possible. A row confirmed by the server is also copied into the local
 * cache, but only while the user who started the request is still the current one.
 */
#include "services/supabase/stadium_map_operations.h"
#include "models/record_read.h"
#include "services/repositories/stadium_map_georef.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/storage_adapters.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QUrl>

#include <cmath>

namespace quorvel {

namespace {

QString mapTextOf(const Json &value) {
    // JSON null becomes an empty text, so callers handle a null id or path with the same isEmpty()
    // test as a blank one.
    return value.is_null() ? QString() : record_read::textForm(value);
}

QString nowIso(Clock &clock) {
    return clock.now().toUtc().toIso8601();
}

// A missing key and a null both throw, so an incomplete calibration point cannot slip through with
// a coordinate of 0.
double requireNumber(const Json &json, const char *key) {
    const Json *value = json::find(json, key);
    if (!value || !value->is_number()) {
        throw JsonTypeError(QStringLiteral("calibration point key \"%1\" is not a number").arg(QLatin1String(key)));
    }
    return value->get<double>();
}

// Absent and null both mean "no value", but a value of another type, such as the text "12.5",
// throws instead of being parsed or dropped.
std::optional<double> optionalReal(const Json &row, const char *key) {
    const Json *value = json::find(row, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw JsonTypeError(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    }
    return value->get<double>();
}

Json calibrationJson(const QList<GeoCalibrationPoint> &points) {
    Json list = Json::array();
    for (const auto &point : points) {
        list.push_back(point.toJson());
    }
    return list;
}

} // namespace

GeoCalibrationPoint GeoCalibrationPoint::fromJson(const Json &json) {
    // The values are passed by position, so the order nx, ny, lat, lng must match the order in
    // which the point type takes them. The keys are the ones toJson writes, which lets a stored
    // calibration be read back.
    return {requireNumber(json, "nx"), requireNumber(json, "ny"), requireNumber(json, "lat"),
            requireNumber(json, "lng")};
}

Json GeoCalibrationPoint::toJson() const {
    return Json{{"nx", nx}, {"ny", ny}, {"lat", lat}, {"lng", lng}};
}

// Whether the points are good enough is decided by trying to build the mapping from them, so this
// answer cannot drift from what the georeferencing code accepts.
bool calibrationHasAffineMapping(const QList<GeoCalibrationPoint> &points) {
    return AffineGeoref::fromCalibration(points).has_value();
}

SupabaseStadiumMapService::SupabaseStadiumMapService(SupabaseService &gateway, ObjectStorage *storage, Clock *clock)
    : _gateway(gateway), _storage(storage), _clock(clock ? *clock : Clock::system()) {
    // The member first holds the argument and is then replaced by what storageOrOwn picks. Later
    // code still tests it for null.
    _storage = storageOrOwn(_storage, gateway, _ownedStorage);
}

// Uploads and removals get their storage through this method, so a missing storage fails with a
// StateError before any file is touched. The link resolver tests _storage itself, because it has
// something to fall back on.
std::shared_ptr<ObjectStorage> SupabaseStadiumMapService::storage(SessionScopePtr scope) {
    if (!_storage) {
        throw StateError(QStringLiteral("Object storage is not available."));
    }
    return _storage->under(scope);
}

qint64 SupabaseStadiumMapService::nowMillis() const {
    // Integer division drops the microseconds: 1700000000123456 becomes 1700000000123. The result
    // serves as the time part of file names.
    return _clock.now().microsSinceEpoch() / 1000;
}

// Accepts a bare storage path or a URL and returns the object path inside the images bucket. A URL
// with the path /storage/v1/object/public/images/org_icons/a.png splits into seven segments,
// "images" is at index 4, and the rest joins to org_icons/a.png. Blank input, an invalid URL or a
// path without an "images" segment gives nullopt.
std::optional<QString> SupabaseStadiumMapService::extractImagesStoragePath(const std::optional<QString> &reference) {
    if (!reference) {
        return std::nullopt;
    }
    const QString trimmed = reference->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Bare paths must be recognised before the URL parsing: stadium_maps/o1/o1_5.png contains no
    // "images" segment and would be refused further down. A new top-level folder in the bucket
    // needs its prefix added to this test.
    if (trimmed.startsWith(QLatin1String("stadium_maps/")) || trimmed.startsWith(QLatin1String("org_icons/"))) {
        return trimmed;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    // Decoding turns sequences such as %20 back into the characters of the object name. The query
    // part of the URL is not included, so a signing token does not end up in the path.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    // The first matching segment counts, so a later folder of the same name stays part of the
    // object path: a/images/b/images/c gives b/images/c.
    const qsizetype index = segments.indexOf(QStringLiteral("images"));
    if (index < 0 || index == segments.size() - 1) {
        return std::nullopt;
    }
    return segments.mid(index + 1).join(QLatin1Char('/'));
}

// Tries a signed link, then the public link, and finally hands back the reference itself, so a map
// is still returned when signing fails. Only a missing or blank reference gives nullopt.
QCoro::Task<std::optional<QString>> SupabaseStadiumMapService::resolveImageRenderUrl(std::optional<QString> reference) {
    if (!reference || reference->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    // A reference that names nothing in the images bucket is returned untouched, on the assumption
    // that it can be loaded as it stands.
    const auto path = extractImagesStoragePath(reference);
    if (!path) {
        co_return reference;
    }
    if (!_storage) {
        co_return reference;
    }
    // The exception is kept past its handler because the log line needs its text and the fallback
    // after it has a try block of its own.
    std::exception_ptr signFailure;
    try {
        auto signing = _storage->createSignedUrl(imagesBucket, *path, 3600);
        QString signedUrl = co_await signing;
        co_return signedUrl;
    } catch (...) {
        signFailure = std::current_exception();
    }
    appLog(QStringLiteral("[SupabaseService] resolveImageRenderUrl signed url failed path=") + *path +
           QStringLiteral(" error=") + errorText(signFailure));
    try {
        co_return _storage->getPublicUrl(imagesBucket, *path);
    } catch (...) {
        co_return reference;
    }
}

// Reduces an extension to png, jpg or webp: "JPEG" becomes jpg, while "gif" or no extension
// becomes png. Only the name is examined, not the image bytes.
QString SupabaseStadiumMapService::normalisedImageExtension(const QString &fileName) {
    QString extension = storage_paths::fileExtension(fileName).trimmed().toLower();
    if (extension == QLatin1String("jpeg")) {
        extension = QStringLiteral("jpg");
    }
    static const QStringList known{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp")};
    return known.contains(extension) ? extension : QStringLiteral("png");
}

// Accepts jpeg as well as jpg, so it also works on an extension that was not normalised first. The
// png default matches the default of normalisedImageExtension, which keeps file name and content
// type in agreement.
QString SupabaseStadiumMapService::imageContentType(const QString &extension) {
    const QString lower = extension.toLower();
    if (lower == QLatin1String("jpg") || lower == QLatin1String("jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    if (lower == QLatin1String("webp")) {
        return QStringLiteral("image/webp");
    }
    return QStringLiteral("image/png");
}

// Organization o1, time 1700 and plan.jpeg give stadium_maps/o1/o1_1700.jpg. The time gives a
// later upload a new name, so the image that the saved row points to stays in place until the row
// is changed. The leading folder must remain one that extractImagesStoragePath accepts.
QString SupabaseStadiumMapService::homeMapPath(const QString &organizationId, qint64 millis, const QString &fileName) {
    return QStringLiteral("stadium_maps/") + organizationId + QLatin1Char('/') + organizationId + QLatin1Char('_') +
           QString::number(millis) + QLatin1Char('.') + normalisedImageExtension(fileName);
}

// Game g7 of organization o1 at time 1700 gives stadium_maps/o1/away_games/g7/g7_1700.jpg, which
// keeps the images of one game in a folder of their own.
QString SupabaseStadiumMapService::awayMapPath(const QString &organizationId, const QString &gameId, qint64 millis,
                                               const QString &fileName) {
    return QStringLiteral("stadium_maps/") + organizationId + QStringLiteral("/away_games/") + gameId +
           QLatin1Char('/') + gameId + QLatin1Char('_') + QString::number(millis) + QLatin1Char('.') +
           normalisedImageExtension(fileName);
}

// Has no stadium_maps prefix because these files live in the instructions bucket and their paths
// are used as stored, without passing through extractImagesStoragePath. Position p3 of game g7
// gives o1/away_games/g7/p3_1700.pdf.
QString SupabaseStadiumMapService::awayInstructionPdfPath(const QString &organizationId, const QString &gameId,
                                                          const QString &positionId, qint64 millis,
                                                          const QString &fileName) {
    return organizationId + QStringLiteral("/away_games/") + gameId + QLatin1Char('/') + positionId + QLatin1Char('_') +
           QString::number(millis) + QLatin1Char('.') +
           storage_paths::safeExtension(fileName, storage_paths::pdfExtensions(), QStringLiteral("pdf"));
}

QCoro::Task<QString> SupabaseStadiumMapService::uploadMapImage(QString path, QByteArray bytes, QString fileName,
                                                               SessionScopePtr scope) {
    ObjectStorage::UploadOptions options;
    // The type is derived from the normalised extension, the same one the path builders append, so
    // a name ending in .jpg is served as image/jpeg.
    options.contentType = imageContentType(normalisedImageExtension(fileName));
    // Lets a repeated upload to the same path replace the object instead of being refused.
    options.upsert = true;
    const auto files = storage(scope);
    auto uploading = files->upload(imagesBucket, path, QByteArray(bytes), options);
    co_await uploading;
    co_return path;
}

// Changes storage only. Readers go by the table row, so they see the new image once
// saveStadiumMapUrl has written the returned path.
QCoro::Task<QString> SupabaseStadiumMapService::uploadStadiumMap(QByteArray bytes, QString fileName,
                                                                 QString organizationId, SessionScopePtr scope) {
    const QString path = homeMapPath(organizationId, nowMillis(), fileName);
    auto uploading = uploadMapImage(path, bytes, fileName, scope);
    co_return co_await uploading;
}

QCoro::Task<void> SupabaseStadiumMapService::saveStadiumMapUrl(QString reference, QString organizationId,
                                                               std::optional<QList<GeoCalibrationPoint>> calibration,
                                                               std::optional<QString> mapSource,
                                                               SessionScopePtr scope) {
    Json row = Json::object();
    // The organization id doubles as the row id, so repeated saves address the same home map row
    // instead of adding another. The cache call below relies on this when it passes the
    // organization id as the entity id.
    row["id"] = organizationId.toStdString();
    row["organization_id"] = organizationId.toStdString();
    row["map_image_url"] = reference.toStdString();
    // An absent calibration or source is left out of the payload instead of being sent as null, so
    // the request does not ask for the stored value to be cleared. An empty list is different: it
    // is sent and replaces the points.
    if (calibration) {
        row["calibration"] = calibrationJson(*calibration);
    }
    if (mapSource) {
        row["map_source"] = mapSource->toStdString();
    }
    // Must be read before the upsert is awaited, because it is compared afterwards with the user
    // who is current by then.
    const auto userId = _gateway.currentAuthUserId();
    auto upserting = upsertedRow(_gateway.rest(scope), QStringLiteral("stadium_maps"), row, QStringLiteral("id"));
    const Json stored = co_await upserting;
    // The local copy takes the stored row at once, so the map screens read the new map before the
    // next sync brings it.
    try {
        const auto current = _gateway.currentAuthUserId();
        auto *db = _gateway.localDb();
        // The account can change while the request is pending. Without the comparison, a row saved
        // for one user could be cached during another user's session.
        if (db && userId && current && *userId == *current && stored.is_object()) {
            auto caching =
                db->cacheEntity(stored, organizationId, organizationId, QStringLiteral("stadium_maps"), *userId);
            co_await caching;
        }
    } catch (...) {
        // The server already holds the row at this point, so a cache failure is only logged;
        // passing it on would make a completed save look failed.
        appLog(QStringLiteral("[StadiumMap] Local map cache unavailable"));
    }
}

QCoro::Task<SupabaseStadiumMapService::StadiumMapWithCalibration>
SupabaseStadiumMapService::getStadiumMapWithCalibration(QString organizationId) {
    // Stays empty when the query finds no row: no path, no link and no points. Callers can
    // therefore tell "no map" from a failure, which throws.
    StadiumMapWithCalibration result;
    try {
        auto query = liveRow(_gateway.rest(), QStringLiteral("stadium_maps"),
                             QStringLiteral("map_image_url, calibration, map_source"),
                             QStringLiteral("organization_id"), organizationId);
        const auto response = co_await query.execute();
        if (response.data.is_object()) {
            const Json &row = response.data;
            if (row.contains("map_image_url") && !row["map_image_url"].is_null()) {
                if (!row["map_image_url"].is_string()) {
                    throw JsonTypeError(QStringLiteral("\"map_image_url\" is not a text"));
                }
                result.rawPath = mapTextOf(row["map_image_url"]);
            }
            if (row.contains("calibration") && row["calibration"].is_array()) {
                for (const auto &element : row["calibration"]) {
                    // Elements that are not objects are skipped, but an object lacking one of its
                    // four numbers throws in fromJson and fails the whole read.
                    if (element.is_object()) {
                        result.calibration.append(GeoCalibrationPoint::fromJson(element));
                    }
                }
            }
        }
        auto resolving = resolveImageRenderUrl(result.rawPath);
        result.url = co_await resolving;
        co_return result;
    } catch (...) {
        // Logged and passed on: an empty map would read as "no map yet" and invite a new one.
        appLog(QStringLiteral("[ERROR] getStadiumMapWithCalibration: ") + errorText(std::current_exception()));
        throw;
    }
}

// Returns coordinates keyed by position id; if two rows share an id, the later one wins. A single
// missing or non-numeric coordinate fails the whole read, so the caller does not mistake a partial
// set for the full one.
QCoro::Task<std::map<QString, SupabaseStadiumMapService::Point>>
SupabaseStadiumMapService::getPositionCoordinates(QString mapId) {
    std::map<QString, Point> coordinates;
    try {
        auto query =
            liveRowsWhere(_gateway.rest(), QStringLiteral("position_coordinates"),
                          QStringLiteral("position_id, x_coordinate, y_coordinate"), QStringLiteral("map_id"), mapId);
        const auto response = co_await query.execute();
        if (response.data.is_array()) {
            for (const auto &row : response.data) {
                const Json *x = json::find(row, "x_coordinate");
                const Json *y = json::find(row, "y_coordinate");
                if (!x || !y || !x->is_number() || !y->is_number()) {
                    throw JsonTypeError(QStringLiteral("a coordinate is not a number"));
                }
                coordinates[mapTextOf(row["position_id"])] = Point{x->get<double>(), y->get<double>()};
            }
        }
        co_return coordinates;
    } catch (...) {
        appLog(QStringLiteral("[ERROR] getPositionCoordinates: ") + errorText(std::current_exception()));
        throw;
    }
}

// Removes the stored image only and leaves the stadium_maps row as it is. A reference that does
// not resolve to a path in the images bucket throws before storage is asked for anything.
QCoro::Task<void> SupabaseStadiumMapService::deleteStadiumMap(QString reference, SessionScopePtr scope) {
    const auto path = extractImagesStoragePath(reference);
    if (!path) {
        throw AppException(QStringLiteral("Invalid map URL format"));
    }
    const auto files = storage(scope);
    auto removing = files->remove(imagesBucket, QStringList{*path});
    co_await removing;
}

// The keys are the argument names of the database function, which are matched by name, so they
// must change together with it. The same full set is sent for home and away maps and for setting
// and deleting; values that do not apply go out as null.
Json SupabaseStadiumMapService::coordinateMutationParams(const CoordinateMutation &m) {
    Json params = Json::object();
    params["p_mutation_id"] = m.mutationId.toStdString();
    params["p_organization_id"] = m.organizationId.toStdString();
    params["p_game_id"] = m.gameId ? Json(m.gameId->toStdString()) : Json(nullptr);
    params["p_away"] = m.away;
    params["p_entity_id"] = m.entityId.toStdString();
    params["p_map_id"] = m.mapId.toStdString();
    params["p_position_id"] = m.positionId.toStdString();
    // Both branches are wrapped in Json because the conditional operator needs one common type. A
    // missing coordinate is sent as null, which stays distinct from the real position 0.
    params["p_x"] = m.x ? Json(*m.x) : Json(nullptr);
    params["p_y"] = m.y ? Json(*m.y) : Json(nullptr);
    params["p_expected_revision"] = m.expectedRevision;
    params["p_delete"] = m.remove;
    return params;
}

QCoro::Task<void> SupabaseStadiumMapService::applyStadiumCoordinateMutation(CoordinateMutation mutation,
                                                                            SessionScopePtr scope) {
    // The mutation id comes from the caller, so applying the same mutation again sends the same id
    // instead of a fresh one.
    const Json params = coordinateMutationParams(mutation);
    auto calling = _gateway.resilientRpc().call(QStringLiteral("apply_stadium_coordinate_mutation"), params, scope);
    co_await calling;
}

QCoro::Task<QString> SupabaseStadiumMapService::uploadGameStadiumMap(QByteArray bytes, QString fileName, QString gameId,
                                                                     QString organizationId, SessionScopePtr scope) {
    const QString path = awayMapPath(organizationId, gameId, nowMillis(), fileName);
    auto uploading = uploadMapImage(path, bytes, fileName, scope);
    co_return co_await uploading;
}

// The caller passes the user id it read before its own request, and nothing is cached if that user
// is missing or no longer current. Failures end in the log line, so a caller's save or read still
// succeeds without the cache.
QCoro::Task<void> SupabaseStadiumMapService::cacheConfirmedGameStadiumMap(Json row, std::optional<QString> userId) {
    try {
        const auto current = _gateway.currentAuthUserId();
        if (!userId || !current || *userId != *current) {
            co_return;
        }
        auto *db = _gateway.localDb();
        if (!db) {
            // Thrown only to reach the handler below, so that a missing database leaves the same
            // log line as a failed write.
            throw StateError(QStringLiteral("no local database"));
        }
        auto caching =
            db->cacheEntity(row, mapTextOf(row.value("id", Json())), mapTextOf(row.value("organization_id", Json())),
                            QStringLiteral("game_stadium_maps"), *userId);
        co_await caching;
    } catch (...) {
        appLog(QStringLiteral("[StadiumMap] Local map cache unavailable"));
    }
}

QCoro::Task<void> SupabaseStadiumMapService::saveGameStadiumMap(QString gameId, QString imagePath,
                                                                QString organizationId,
                                                                QList<GeoCalibrationPoint> calibration,
                                                                std::optional<QString> mapSource,
                                                                SessionScopePtr scope) {
    // No points at all is valid and means an uncalibrated map, but points that are given must
    // yield a mapping. Both argument checks run before any request, so a refused save changes
    // nothing.
    if (!calibration.isEmpty() && !calibrationHasAffineMapping(calibration)) {
        throw ArgumentError(QStringLiteral("Invalid stadium map calibration"));
    }
    // A satellite map needs exactly three points: an empty list, which passes the check above, is
    // refused by this one, and so is a list of four.
    if (mapSource && *mapSource == QLatin1String("satellite") && calibration.size() != 3) {
        throw ArgumentError(QStringLiteral("A selected map area requires GPS calibration"));
    }
    const auto userId = _gateway.currentAuthUserId();
    Json row = Json::object();
    row["game_id"] = gameId.toStdString();
    row["organization_id"] = organizationId.toStdString();
    row["map_image_path"] = imagePath.toStdString();
    row["calibration"] = calibrationJson(calibration);
    // With points, the row also records which image they belong to; without points this is null.
    // It has to change together with the calibration.
    row["calibration_image_path"] = calibration.isEmpty() ? Json(nullptr) : Json(imagePath.toStdString());
    // Sent as an explicit null when absent, unlike in the home map save, so saving again without a
    // source clears the earlier one.
    row["map_source"] = mapSource ? Json(mapSource->toStdString()) : Json(nullptr);
    row["updated_at"] = nowIso(_clock).toStdString();
    auto upserting =
        upsertedRow(_gateway.rest(scope), QStringLiteral("game_stadium_maps"), row, QStringLiteral("game_id"));
    const Json stored = co_await upserting;
    auto caching = cacheConfirmedGameStadiumMap(stored, userId);
    co_await caching;
}

// Gives nullopt both when there is no row and when the row has no usable image path. gameMapId is
// less strict: it finds a row that has an id even if its image path is blank.
QCoro::Task<std::optional<Json>> SupabaseStadiumMapService::getGameStadiumMap(QString gameId) {
    const auto userId = _gateway.currentAuthUserId();
    auto query = liveRow(_gateway.rest(), QStringLiteral("game_stadium_maps"), QStringLiteral("*"),
                         QStringLiteral("game_id"), gameId);
    const auto response = co_await query.execute();
    if (!response.data.is_object()) {
        co_return std::nullopt;
    }
    const Json row = response.data;
    const Json *path = json::find(row, "map_image_path");
    if (!path || !path->is_string() || mapTextOf(*path).trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    auto caching = cacheConfirmedGameStadiumMap(row, userId);
    co_await caching;
    // The link goes into a copy, after the stored row was handed to the cache, because a signed
    // link expires and must not be kept as part of the row.
    Json copy = row;
    auto resolving = resolveImageRenderUrl(mapTextOf(*path));
    const auto url = co_await resolving;
    copy["map_image_url"] = url ? Json(url->toStdString()) : Json(nullptr);
    co_return copy;
}

// Runs the full read, including caching and link signing, so it costs more than a plain existence
// test. A failed query throws and is not reported as "no map".
QCoro::Task<bool> SupabaseStadiumMapService::hasGameStadiumMap(QString gameId) {
    auto reading = getGameStadiumMap(gameId);
    const auto map = co_await reading;
    co_return map.has_value();
}

// Reads pass no scope and writes pass theirs, so that the lookup runs in the same session as the
// change that follows it.
QCoro::Task<std::optional<QString>> SupabaseStadiumMapService::gameMapId(QString gameId, SessionScopePtr scope) {
    auto query = liveRow(_gateway.rest(scope), QStringLiteral("game_stadium_maps"), QStringLiteral("id"),
                         QStringLiteral("game_id"), gameId);
    const auto response = co_await query.execute();
    if (!response.data.is_object() || !response.data.contains("id") || response.data["id"].is_null()) {
        co_return std::nullopt;
    }
    co_return mapTextOf(response.data["id"]);
}

QCoro::Task<std::map<QString, SupabaseStadiumMapService::GamePositionData>>
SupabaseStadiumMapService::getGameStadiumPositionData(QString gameId) {
    std::map<QString, GamePositionData> data;
    auto finding = gameMapId(gameId);
    const auto mapId = co_await finding;
    // A game without a map yields an empty result and no error, unlike the PDF upload, which needs
    // a map to attach to.
    if (!mapId) {
        co_return data;
    }
    auto query = liveRowsWhere(_gateway.rest(), QStringLiteral("game_stadium_map_positions"),
                               QStringLiteral("position_id, x_coordinate, y_coordinate, instruction_pdf_path_override"),
                               QStringLiteral("game_stadium_map_id"), *mapId);
    const auto response = co_await query.execute();
    if (response.data.is_array()) {
        for (const auto &row : response.data) {
            const QString positionId = mapTextOf(row.value("position_id", Json()));
            // The position id is the key of the result, so a row without one cannot be represented
            // and is skipped.
            if (positionId.isEmpty()) {
                continue;
            }
            GamePositionData entry;
            // Coordinates may be missing: uploadGameStadiumInstructionPdf can create a position
            // row that holds only a PDF path.
            entry.x = optionalReal(row, "x_coordinate");
            entry.y = optionalReal(row, "y_coordinate");
            entry.instructionPdfPathOverride = json::optString(row, "instruction_pdf_path_override");
            data[positionId] = entry;
        }
    }
    co_return data;
}

// Works in three steps: collect the file paths, delete the map row, then remove the files. A game
// without a live map row ends quietly, so repeating a finished delete does no harm.
QCoro::Task<void> SupabaseStadiumMapService::deleteGameStadiumMap(QString gameId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    auto query = rest.from(QStringLiteral("game_stadium_maps"))
                     .select(QStringLiteral("id, map_image_path"))
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .eq(QStringLiteral("game_id"), gameId)
                     .maybeSingle();
    const auto response = co_await query.execute();
    if (!response.data.is_object()) {
        co_return;
    }
    const QString mapId = mapTextOf(response.data.value("id", Json()));
    const QString imagePath = mapTextOf(response.data.value("map_image_path", Json()));
    // The PDF paths are read before the delete, because afterwards the position rows may no longer
    // be there to name the files.
    auto overridesQuery =
        liveRowsWhere(rest, QStringLiteral("game_stadium_map_positions"),
                      QStringLiteral("instruction_pdf_path_override"), QStringLiteral("game_stadium_map_id"), mapId);
    const auto overrides = co_await overridesQuery.execute();
    QStringList pdfs;
    for (const auto &row : requireRowList(overrides.data, QStringLiteral("game_stadium_map_positions"))) {
        const QString value = mapTextOf(row.value("instruction_pdf_path_override", Json()));
        if (!value.trimmed().isEmpty()) {
            pdfs.append(value);
        }
    }
    // The row first: files of a map whose delete the row rules refused must stay.
    auto removal = rest.from(QStringLiteral("game_stadium_maps")).delete_().eq(QStringLiteral("id"), mapId);
    auto deleting = _gateway.verifiedDelete(removal, QStringLiteral("game_stadium_maps"), mapId,
                                            QStringLiteral("Delete game stadium map"), scope);
    co_await deleting;
    const auto files = storage(scope);
    if (!imagePath.trimmed().isEmpty()) {
        // The image path may be stored as a URL, so it is reduced to an object path first; if that
        // fails, no image is removed. The PDF paths are used exactly as stored.
        const auto path = extractImagesStoragePath(imagePath);
        if (path) {
            auto removing = files->remove(imagesBucket, QStringList{*path});
            co_await removing;
        }
    }
    if (!pdfs.isEmpty()) {
        auto removing = files->remove(instructionsBucket, pdfs);
        co_await removing;
    }
}

// Looks up the map, uploads the file and then writes the row, in that order. Without a map nothing
// is uploaded, and the row never names a file whose upload failed.
QCoro::Task<QString> SupabaseStadiumMapService::uploadGameStadiumInstructionPdf(QByteArray bytes, QString fileName,
                                                                                QString gameId, QString organizationId,
                                                                                QString positionId,
                                                                                SessionScopePtr scope) {
    auto finding = gameMapId(gameId, scope);
    const auto mapId = co_await finding;
    if (!mapId) {
        throw AppException(QStringLiteral("No away stadium map exists for this game"));
    }
    const QString path = awayInstructionPdfPath(organizationId, gameId, positionId, nowMillis(), fileName);
    ObjectStorage::UploadOptions options;
    options.contentType = QStringLiteral("application/pdf");
    // The name contains the upload time, so a clash is not expected; if one occurs, the upload is
    // refused instead of replacing a file that a row may already use.
    options.upsert = false;
    const auto files = storage(scope);
    auto uploading = files->upload(instructionsBucket, path, QByteArray(bytes), options);
    co_await uploading;
    Json row = Json::object();
    row["game_stadium_map_id"] = mapId->toStdString();
    row["position_id"] = positionId.toStdString();
    row["instruction_pdf_path_override"] = path.toStdString();
    row["updated_at"] = nowIso(_clock).toStdString();
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("game_stadium_map_positions"))
                     .upsert(row, QStringLiteral("game_stadium_map_id,position_id"));
    co_await query.execute();
    co_return path;
}

// Removes the file before clearing the row, the reverse of deleteGameStadiumMap. If the removal
// throws, the row still holds the path and the call can be repeated.
QCoro::Task<void> SupabaseStadiumMapService::deleteGameStadiumInstructionPdf(QString gameId, QString positionId,
                                                                             QString storagePath,
                                                                             SessionScopePtr scope) {
    const auto files = storage(scope);
    auto removing = files->remove(instructionsBucket, QStringList{storagePath});
    co_await removing;
    auto finding = gameMapId(gameId, scope);
    const auto mapId = co_await finding;
    if (!mapId) {
        co_return;
    }
    Json change = Json::object();
    // The row is updated and not deleted, because it may also hold the coordinates of the
    // position.
    change["instruction_pdf_path_override"] = nullptr;
    change["updated_at"] = nowIso(_clock).toStdString();
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("game_stadium_map_positions"))
                     .update(change)
                     .eq(QStringLiteral("game_stadium_map_id"), *mapId)
                     .eq(QStringLiteral("position_id"), positionId);
    auto updating = verifiedUpdate(query, QStringLiteral("Game instruction PDF delete"), positionId);
    co_await updating;
}

} // namespace quorvel
