/*
 * Connects the stadium map editor to the map cache, the map repository, the backend operations and
 * the device's file picker and position. Positions, coordinates and cached images go through the
 * local-first reads, the repository and the cache with no online check here. Uploading, saving and
 * deleting maps or instruction PDFs first demands a reachable backend and carries the session
 * scope taken when the environment was built. The home and away factories each create such an
 * environment, build an editor on it and tie the two together, so that the environment lasts as
 * long as the page.
 */
#include "startup/stadium_map_wiring.h"

#include "platform/app_folders.h"
#include "platform/geo_location_service.h"
#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"
#include "platform/preferences_store.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/stadium/stadium_map_editor_screen.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/repositories/map_image_download.h"
#include "services/repositories/stadium_map_cache_service.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/sync/held_watch.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "startup/operation_groups.h"
#include "utils/fire_and_forget.h"
#include "widgets/safe_file_picker.h"

#include <supabase/errors.h>

namespace quorvel {

namespace {

// One fix of the device for the calibration's "current position"; none without a source or a fix.
QCoro::Task<std::optional<maps::GeoPosition>> deviceMapPosition(GeoLocationService *geo) {
    // Only the pointer is a parameter of this coroutine, so the location service itself has to
    // stay alive until the fix arrives.
    auto fixing = permittedCurrentPosition(*geo);
    const std::optional<GeoPosition> fix = co_await fixing;
    if (!fix) {
        co_return std::nullopt;
    }
    // The device's position type and the map's are separate types. Only latitude and longitude are
    // carried over, in that order.
    co_return maps::GeoPosition{fix->latitude, fix->longitude};
}

// Must be created through std::make_shared: holdWith and push call shared_from_this, which throws
// if no shared_ptr owns the object. The methods come in two forms. Plain forwarders return the
// inner task as it is; coroutines are used where a result has to be adapted or the online check
// comes first.
class AppStadiumMapEnvironment final : public stadium::StadiumMapEnvironment,
                                       public std::enable_shared_from_this<AppStadiumMapEnvironment> {
public:
    // The session scope is fetched once, here. The writes below pass this same scope even if
    // another session has become current by then.
    AppStadiumMapEnvironment(AppServices &services, BackendServices &backend,
                             stadium::PositionEditorOpener openPosition)
        : _services(services), _backend(backend), _openPosition(std::move(openPosition)),
          _scope(backend.core().gateway().scopeForCurrentSession()) {}

    QCoro::Task<std::vector<StadiumLocation>> readPositions(QString organizationId) override {
        return _backend.localFirstReads().getStadiumLocationsLocalFirst(std::move(organizationId));
    }
    // Passes on just the bytes of the cached record. A missing image comes back as no value, which
    // the caller can tell apart from an image with empty bytes.
    QCoro::Task<std::optional<QByteArray>> cachedMapImage(QString scope) override {
        auto reading = _backend.stadiumCache().getCachedMapImage(scope);
        const std::optional<CachedImage> image = co_await reading;
        if (!image) {
            co_return std::nullopt;
        }
        co_return image->bytes;
    }
    std::optional<Json> cachedCoordinates(QString scope) override {
        // The cache answers with a record around the coordinates; only its data part is handed on.
        return _backend.stadiumCache().getCachedCoordinates(scope).data;
    }
    std::optional<QString> cachedMapUrl(QString scope) override {
        return _backend.stadiumCache().getCachedMapUrl(scope);
    }
    void cacheCoordinates(QString scope, Json coordinates) override {
        _backend.stadiumCache().cacheCoordinates(scope, coordinates);
    }
    QCoro::Task<void> cacheMapImage(QString scope, QByteArray bytes, std::optional<QString> sourcePath) override {
        auto caching = _backend.stadiumCache().cacheMapImage(scope, bytes, sourcePath);
        co_await caching;
    }
    void cacheMapUrl(QString scope, QString url) override { _backend.stadiumCache().cacheMapUrl(scope, url); }
    QCoro::Task<void> clearCache(QString scope) override {
        return _backend.stadiumCache().clearStadiumCache(std::move(scope));
    }
    QCoro::Task<OfflineStadiumMapSnapshot> readForEditor(bool away, std::optional<QString> gameId,
                                                         QString organizationId) override {
        return _backend.stadiumMapRepository().readForEditor(away, std::move(gameId), std::move(organizationId));
    }
    // Starts the refresh and returns at once, so the editor can go on drawing the snapshot it has.
    // The snapshot is moved into the task, which leaves the work independent of the caller's copy.
    void refreshMapAsset(OfflineStadiumMapSnapshot snapshot) override {
        fireAndForget(_backend.stadiumMapRepository().refreshMapAsset(std::move(snapshot)),
                      QStringLiteral("StadiumMapEditor"), QStringLiteral("refresh asset"));
    }
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) override {
        return _backend.operations().stadiumMaps.resolveImageRenderUrl(std::move(reference));
    }
    QCoro::Task<QByteArray> downloadMapImage(QString address) override { return _images.download(std::move(address)); }
    // No online check here, unlike the map uploads: the repository takes the change. The away flag
    // and the optional game id are passed through unchanged.
    QCoro::Task<void> saveCoordinate(bool away, QString organizationId, QString positionId, double x, double y,
                                     std::optional<QString> gameId) override {
        return _backend.stadiumMapRepository().saveCoordinate(away, std::move(organizationId), std::move(positionId), x,
                                                              y, std::move(gameId));
    }
    QCoro::Task<void> deleteCoordinate(bool away, QString organizationId, QString positionId,
                                       std::optional<QString> gameId) override {
        return _backend.stadiumMapRepository().deleteCoordinate(away, std::move(organizationId), std::move(positionId),
                                                                std::move(gameId));
    }
    QCoro::Task<QString> uploadStadiumMap(QByteArray bytes, QString fileName, QString organizationId) override {
        // The check runs before anything is sent. As this function is a coroutine, an exception
        // from the check is stored in the task and appears when the caller awaits it. In a plain
        // forwarding function it would be thrown at the call itself.
        requireOnline();
        auto uploading = _backend.operations().stadiumMaps.uploadStadiumMap(bytes, fileName, organizationId, _scope);
        co_return co_await uploading;
    }
    // Calibration and map source are optional here, so "not given" stays different from an empty
    // list of points. saveGameStadiumMap takes a plain list and cannot make that distinction for
    // the calibration.
    QCoro::Task<void> saveStadiumMapUrl(QString reference, QString organizationId,
                                        std::optional<QList<GeoCalibrationPoint>> calibration,
                                        std::optional<QString> mapSource) override {
        requireOnline();
        auto saving = _backend.operations().stadiumMaps.saveStadiumMapUrl(reference, organizationId, calibration,
                                                                          mapSource, _scope);
        co_await saving;
    }
    QCoro::Task<void> deleteStadiumMap(QString reference) override {
        requireOnline();
        auto deleting = _backend.operations().stadiumMaps.deleteStadiumMap(reference, _scope);
        co_await deleting;
    }
    QCoro::Task<QString> uploadGameStadiumMap(QByteArray bytes, QString fileName, QString gameId,
                                              QString organizationId) override {
        requireOnline();
        auto uploading =
            _backend.operations().stadiumMaps.uploadGameStadiumMap(bytes, fileName, gameId, organizationId, _scope);
        co_return co_await uploading;
    }
    QCoro::Task<void> saveGameStadiumMap(QString gameId, QString imagePath, QString organizationId,
                                         QList<GeoCalibrationPoint> calibration,
                                         std::optional<QString> mapSource) override {
        requireOnline();
        auto saving = _backend.operations().stadiumMaps.saveGameStadiumMap(gameId, imagePath, organizationId,
                                                                           calibration, mapSource, _scope);
        co_await saving;
    }
    QCoro::Task<void> deleteGameStadiumMap(QString gameId) override {
        requireOnline();
        auto deleting = _backend.operations().stadiumMaps.deleteGameStadiumMap(gameId, _scope);
        co_await deleting;
    }
    QCoro::Task<QString> uploadGameInstructionPdf(QByteArray bytes, QString fileName, QString gameId,
                                                  QString organizationId, QString positionId) override {
        requireOnline();
        auto uploading = _backend.operations().stadiumMaps.uploadGameStadiumInstructionPdf(
            bytes, fileName, gameId, organizationId, positionId, _scope);
        co_return co_await uploading;
    }
    QCoro::Task<void> deleteGameInstructionPdf(QString gameId, QString positionId, QString storagePath) override {
        requireOnline();
        auto deleting =
            _backend.operations().stadiumMaps.deleteGameStadiumInstructionPdf(gameId, positionId, storagePath, _scope);
        co_await deleting;
    }
    // A read, so it carries no session scope, but it still needs the backend to be reachable.
    QCoro::Task<QByteArray> downloadInstructionPdf(QString storagePath) override {
        requireOnline();
        auto downloading = _backend.operations().stadiumPositions.downloadInstructionPdf(storagePath);
        co_return co_await downloading;
    }
    QCoro::Task<void> previewPdf(QPointer<QWidget> from, QByteArray bytes, QString title) override {
        return PdfPreviewLauncher::openBytes(std::move(from), _rasterizer, &_services.pdfShare(), std::move(bytes),
                                             std::move(title), true);
    }
    QCoro::Task<std::optional<PickedFile>> pickFile(QString pickerName, QStringList extensions) override {
        auto picking = widgets::SafeFilePicker::instance().pickFiles(pickerName, FileKind::Custom, extensions, true);
        const std::optional<FilePickerResult> result = co_await picking;
        // A cancelled dialog and an empty selection both end as no file. If several files come
        // back, the first one is used and the rest are dropped.
        if (!result || result->files.isEmpty()) {
            co_return std::nullopt;
        }
        co_return result->files.front();
    }
    // The answer depends on the kind of map and not on the game, whose id is ignored. With away
    // true the permission asked for is write:game_stadium_maps, otherwise write:stadium_maps.
    QCoro::Task<bool> mayEditMap(bool away, std::optional<QString>) override {
        const std::optional<QString> memberId = _services.session().member().storedMemberId();
        // Without a stored member there is nobody to ask about, so editing is denied without a
        // permission lookup.
        if (!memberId || memberId->isEmpty()) {
            co_return false;
        }
        auto asking = _services.permissions().mayDo(*memberId, away ? QStringLiteral("write:game_stadium_maps")
                                                                    : QStringLiteral("write:stadium_maps"));
        co_return co_await asking;
    }
    maps::TileSourceSettings tileSource() override { return maps::TileSourceSettings::fromEnvironment(); }
    QString tileCacheFolder() override { return mapTileCacheFolder(); }
    stadium::CurrentPositionProvider currentPosition() override {
        GeoLocationService *geo = &_backend.liveLocation().geo();
        // Captures the location service and not this environment, so the provider does not keep
        // the environment alive. The service belongs to the backend's live location wiring, which
        // must still exist when the provider is called. Each call asks for a new position.
        return [geo] { return deviceMapPosition(geo); };
    }
    QCoro::Task<std::optional<StadiumLocation>> editPosition(QPointer<QWidget> from, StadiumLocation position,
                                                             QString) override {
        // The away editor is built with an empty opener, so there the answer is no edited
        // position. Calling an empty std::function would throw instead.
        if (!_openPosition) {
            co_return std::nullopt;
        }
        auto editing = _openPosition(from, std::move(position));
        co_return co_await editing;
    }
    void push(QWidget *from, QWidget *page) override {
        // The page gets its hold on the environment before it is shown, so it does not depend on
        // the page that opened it staying open.
        holdWith(page);
        nav::push(from, page, true);
    }
    void close(QWidget *page) override { nav::popTop(page); }

    // The namespace has to be spelled out: inside the class the member's name hides the free
    // function, and a call with two arguments would not compile.
    void holdWith(QObject *page) { quorvel::holdWith(page, shared_from_this()); }

private:
    // Returns nothing, so it can stop a caller only by throwing. Call it before starting the
    // backend operation.
    void requireOnline() const { requireBackendReachable(_services, _backend); }

    AppServices &_services;
    BackendServices &_backend;
    stadium::PositionEditorOpener _openPosition;
    SessionScopePtr _scope;
    MapImageDownloader _images;
    QtPdfRasterizer _rasterizer;
};

} // namespace

std::shared_ptr<stadium::StadiumMapEnvironment>
makeStadiumMapEnvironment(AppServices &services, BackendServices &backend, stadium::PositionEditorOpener openPosition) {
    // Nothing holds this environment yet. The caller has to keep the returned pointer for as long
    // as it is used.
    return std::make_shared<AppStadiumMapEnvironment>(services, backend, std::move(openPosition));
}

// Sets neither a game id nor the away flag, which leaves both at their defaults. The editor is
// created without a parent, so the caller has to place it in a widget or delete it.
QWidget *makeHomeStadiumMapEditor(AppServices &services, BackendServices &backend, QString organizationId,
                                  std::vector<StadiumLocation> positions, stadium::PositionEditorOpener openPosition) {
    auto env = std::make_shared<AppStadiumMapEnvironment>(services, backend, std::move(openPosition));
    stadium::StadiumMapEditorScreen::Options options;
    options.organizationId = std::move(organizationId);
    options.positions = std::move(positions);
    auto *editor = new stadium::StadiumMapEditorScreen(env, std::move(options));
    // The local pointer ends with this function; this ties the environment to the editor's life.
    env->holdWith(editor);
    return editor;
}

// Differs from the home editor in three ways: it names the game, it is given no positions, and its
// position opener is empty. The callback for opening the stadium positions is passed along in the
// options. The ids are copied out of the game, so the reference is needed only during this call.
QWidget *makeAwayStadiumMapEditor(AppServices &services, BackendServices &backend, const Game &game,
                                  std::function<void()> openStadiumPositions, QWidget *parent) {
    auto env = std::make_shared<AppStadiumMapEnvironment>(services, backend, stadium::PositionEditorOpener{});
    stadium::StadiumMapEditorScreen::Options options;
    options.organizationId = game.organizationId;
    options.gameId = game.id;
    options.isAwayMap = true;
    options.onOpenStadiumPositions = std::move(openStadiumPositions);
    auto *editor = new stadium::StadiumMapEditorScreen(env, std::move(options), parent);
    env->holdWith(editor);
    return editor;
}

} // namespace quorvel
