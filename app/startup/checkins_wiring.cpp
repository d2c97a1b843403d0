/*
 * Gives the match-day check-in screen its data and actions, and opens that screen. Local reads,
 * toggles and log watches go to an offline repository, while pullCheckins fetches server rows into
 * the local entity cache without disturbing check-ins still queued on the device. Maps and their
 * images come through the stadium map repository and the stadium cache. Watches and listeners are
 * returned as handles that the screen holds. The environment belongs to the screen, so its own
 * coroutines copy what they need before waiting and continue on the backend part, which has to
 * outlive them.
 */
#include "startup/checkins_wiring.h"

#include "platform/preference_reads.h"
#include "screens/auth/sign_in_context.h"
#include "screens/checkins/game_position_checkins_screen.h"
#include "screens/core/navigation.h"
#include "screens/live_location/live_location_share_card.h"
#include "services/accounts/account_session.h"
#include "services/connectivity/connectivity_service.h"
#include "services/gameday/game_live_changes.h"
#include "services/live_location/live_location_service.h"
#include "services/local_db/entity_cache_store.h"
#include "services/mirror/local_first_read_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/permissions/effective_permission_service.h"
#include "services/permissions/game_guest_permission_service.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/repositories/stadium_map_cache_service.h"
#include "services/repositories/stadium_map_repository.h"
#include "services/supabase/postgrest_answer.h"
#include "services/supabase/supabase_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/environment_sharing.h"
#include "startup/gateway_core.h"
#include "startup/live_location_wiring.h"
#include "utils/clock.h"

#include <QObject>

namespace quorvel::checkins_wiring {

namespace {

using checkins::CheckinMap;
using checkins::CheckinsEnvironment;

// A cached image counts for ten years: the match day shows what the device has.
constexpr std::chrono::milliseconds kCheckinsImageValidity = std::chrono::seconds(315360000);

// The screen's reach into the running app; owned by the screen. Every read awaits services that
// outlive the screen and touches nothing of this object after its await.
class AppCheckinsEnvironment final : public QObject, public CheckinsEnvironment {
public:
    AppCheckinsEnvironment(AppServices &services, BackendServices &backend, StadiumSettingsOpener openSettings)
        : _services(services), _backend(backend), _openSettings(std::move(openSettings)),
          _checkins(backend.offlineCheckins()) {}

    Clock &clock() override { return _services.clock(); }
    // An empty stored id is reported as no member, so callers need to test only the optional.
    std::optional<QString> storedMemberId() override {
        const QString member = _services.session().member().memberId();
        return member.isEmpty() ? std::nullopt : std::optional<QString>(member);
    }
    // A preference that was never stored counts as false.
    bool mapFirst() override {
        return preference::readBool(_services.preferences(), QStringLiteral("checkins_map_first")).value_or(false);
    }
    bool allowsInteractiveReads() override { return _backend.core().connectivity().allowsInteractiveReads(); }

    QCoro::Task<std::vector<StadiumLocation>>
    readPositions(QString organizationId, std::function<void(std::vector<StadiumLocation>)> onFresh) override {
        // The lambda carries its own copy of onFresh, so later rows can be delivered apart from
        // the task's result.
        auto reading = _backend.localFirstReads().getStadiumLocationsLocalFirst(
            organizationId, [onFresh](std::vector<StadiumLocation> fresh) { onFresh(std::move(fresh)); });
        co_return co_await reading;
    }
    QCoro::Task<std::vector<Member>> readMembers(QString organizationId) override {
        auto reading = _backend.localFirstReads().getMembersLocalFirst(organizationId);
        co_return co_await reading;
    }
    // Shares readCachedMap with refreshMap, which differs only in asking for the image to be
    // refreshed first. The helper receives the backend and its own copy of the game, so a wait
    // inside it does not depend on this object.
    QCoro::Task<CheckinMap> readMap(Game game) override {
        auto reading = readCachedMap(_backend, std::move(game), false);
        co_return co_await reading;
    }
    QCoro::Task<CheckinMap> refreshMap(Game game) override {
        auto reading = readCachedMap(_backend, std::move(game), true);
        co_return co_await reading;
    }
    QCoro::Task<std::vector<PositionCheckin>> readCheckins(Game game) override { return _checkins.readCheckins(game); }
    QCoro::Task<std::vector<PositionCheckinLog>> readLogs(Game game) override { return _checkins.readLogs(game); }
    QCoro::Task<bool> toggle(QString memberId, Game game, StadiumLocation position) override {
        return _checkins.toggle(memberId, game, position);
    }
    QCoro::Task<void> clearLogs(Game game) override { return _checkins.clearLogs(game); }
    // Narrowed to one game and one table, so changes to other tables of the game are not asked
    // for.
    Handle watchLiveCheckins(Game game, std::function<void()> onChange) override {
        std::shared_ptr<GameDayWatch> watch = _backend.core().gameLiveChanges().watch(
            game.id, {QStringLiteral("position_checkins")}, std::move(onChange));
        return watch;
    }
    // Copies the game's server rows into the local cache. Each early return leaves the cache as it
    // was: no interactive reads allowed, nobody signed in, no local database, another account
    // after the wait, or no rows left to store. Without an outbox, offlineQueue() throws
    // StateError, which reaches whoever awaits the task.
    QCoro::Task<void> pullCheckins(Game game) override {
        if (!allowsInteractiveReads()) {
            co_return;
        }
        // Only locals after the first wait: the environment goes with its screen.
        BackendServices &backend = _backend;
        // Taken before the first wait and kept in the coroutine, because the user lookup and the
        // database in it are used again after the reads.
        OfflineWriteContext context = backend.offlineWriteContext();
        const std::optional<QString> signedIn = context.currentUserId ? context.currentUserId() : std::nullopt;
        if (!signedIn || signedIn->isEmpty() || !context.localDb) {
            co_return;
        }
        // Fixed before the request, so the rows are filed under the account that asked for them.
        const QString viewer = context.viewerId();
        const QString table = QStringLiteral("position_checkins");
        // Tombstones too, as the mirror keeps them.
        auto query = backend.core()
                         .gateway()
                         .rest()
                         .from(table)
                         .select(QStringLiteral("*"))
                         .eq(QStringLiteral("game_id"), game.id);
        auto reading = answerOf(std::move(query));
        const Json answer = co_await reading;
        // Read after the server's answer, so a toggle queued while the request was running is
        // still seen. Reading the queue first would let the older server row replace that toggle.
        auto pendingReading = backend.offlineQueue().getPending();
        const std::vector<Json> pending = co_await pendingReading;
        // Another account signed in meanwhile: the answer is not this viewer's to keep.
        if (!context.currentUserId || context.currentUserId() != signedIn) {
            // Signing out is caught as well: an empty optional differs from the id noted before
            // the request.
            co_return;
        }
        // A check-in still queued here stays as this device has it until it is sent.
        QSet<QString> queuedPositions;
        // Queued check-ins are guarded twice, by check-in id in these options and by position in
        // queuedPositions. With c1 queued at position p1, c1 is passed on as protected, a server
        // row c9 at p1 is dropped because of its position, and a row at p2 is stored.
        EntityPageOptions options;
        for (const Json &operation : pending) {
            // An operation without a type reads as an empty string and is skipped like other kinds
            // of operation.
            if (!outbox::isType(outbox::textOf(operation, "type").value_or(QString()),
                                OperationType::togglePositionCheckin)) {
                continue;
            }
            const Json payload = outbox::payloadOf(operation);
            // The two payload fields are read independently, so an operation carrying only one of
            // them still contributes that guard.
            if (const auto checkin = outbox::textOf(payload, "checkinId")) {
                options.protectedEntityIds.insert(*checkin);
            }
            if (const auto position = outbox::textOf(payload, "positionId")) {
                queuedPositions.insert(*position);
            }
        }
        std::vector<Json> rows;
        if (answer.is_array()) {
            for (const Json &row : answer) {
                const auto position = outbox::textOf(row, "position_id");
                // A row without a position_id cannot match a queued position and is kept; an
                // element that is not an object is dropped.
                if (row.is_object() && !(position && queuedPositions.contains(*position))) {
                    rows.push_back(row);
                }
            }
        }
        // Nothing is written when no row remains, so cached rows stay. That covers an empty
        // answer, an answer that is not an array, and one whose rows all belong to queued
        // positions.
        if (rows.empty()) {
            co_return;
        }
        auto caching = context.localDb->entityCache().replaceEntityPage(game.organizationId, false, std::move(rows),
                                                                        table, viewer, options);
        co_await caching;
    }
    Handle watchPositionLogs(Game game, QString positionId, std::function<void(std::vector<PositionCheckinLog>)> onRows,
                             std::function<void(std::exception_ptr)> onError) override {
        // Held by shared pointer because the stream has to outlast this call; the returned handle
        // keeps it, together with its listener.
        auto stream = std::make_shared<WatchStream<std::vector<PositionCheckinLog>>>(
            _checkins.watchPositionLogs(game, positionId));
        stream->listen([onRows](const std::vector<PositionCheckinLog> &rows) { onRows(rows); }, std::move(onError));
        return stream;
    }
    QCoro::Task<QStringList> permissionKeys(QString memberId) override {
        return _services.permissions().getPermissions(memberId);
    }
    QCoro::Task<std::optional<GuestPermissions>> guestPermissions(QString memberId, QString gameId) override {
        return _services.guestPermissions().getGuestPermissions(memberId, gameId);
    }
    Handle listenPermissions(std::function<void()> listener) override {
        // The subscription moves into shared ownership so that the caller can hold it as a handle,
        // as with the other watches.
        return std::make_shared<ChangeKeyBroadcaster::Subscription>(
            _services.permissions().addListener(std::move(listener)));
    }
    Handle streamLiveLocations(QString gameId,
                               std::function<void(const std::vector<MemberLiveLocation> &)> onList) override {
        // A failed delivery keeps the list on display.
        std::shared_ptr<LiveLocationService::Stream> stream = _backend.liveLocation().live()._streamLocationsLocalFirst(
            gameId, std::move(onList), [](std::exception_ptr) {});
        return stream;
    }
    // The card is returned without a parent, so the caller has to place it or delete it. A missing
    // georef is passed on as missing.
    QWidget *makeShareCard(Game game, QString memberId, QString memberName,
                           std::optional<AffineGeoref> georef) override {
        LiveLocationShareCard::Share share;
        share.game = std::move(game);
        share.memberId = std::move(memberId);
        share.memberName = std::move(memberName);
        share.georef = georef;
        return new LiveLocationShareCard(_backend.liveLocation().sharing(), _backend.liveLocation().geo(), share);
    }
    void openStadiumSettings(QPointer<QWidget> from, Game game, QString memberId,
                             std::function<void()> onClosed) override {
        // The QPointer turns null once the originating widget is deleted, and the opener itself
        // may be empty; either way nothing opens and onClosed is not called.
        if (!from || !_openSettings) {
            return;
        }
        QWidget *page =
            _openSettings(game.organizationId, memberId.isEmpty() ? std::nullopt : std::optional<QString>(memberId));
        // The opener may decline by returning null.
        if (!page) {
            return;
        }
        // Connected before the push, so no later destruction of the page is missed. With from as
        // the context object, Qt drops the connection when that widget goes, and onClosed is then
        // not called on behalf of a deleted screen.
        QObject::connect(page, &QObject::destroyed, from, [onClosed] { onClosed(); });
        nav::push(from, page, true);
    }

private:
    // Static, so the coroutine has no access to the environment and can finish after the screen
    // has closed. It combines the repository's snapshot with image bytes and URL from the stadium
    // cache.
    static QCoro::Task<CheckinMap> readCachedMap(BackendServices &backend, Game game, bool refresh) {
        auto reading = backend.stadiumMapRepository().readForGame(game);
        const OfflineStadiumMapSnapshot snapshot = co_await reading;
        // Awaited before the image is read below, so that read comes after the refresh. The
        // snapshot is not read again, so positions and calibration are those from before it.
        if (refresh && snapshot.imagePath) {
            auto refreshing = backend.stadiumMapRepository().refreshMapAsset(snapshot);
            co_await refreshing;
        }
        CheckinMap map;
        map.imageReference = snapshot.imagePath;
        map.coordinates = snapshot.positions;
        map.georef = AffineGeoref::fromCalibration(snapshot.calibration);
        if (snapshot.imagePath) {
            // An away map calibrated for one image takes no image cached from another.
            const std::optional<QString> required =
                game.isAwayGame() && !snapshot.calibration.isEmpty() ? snapshot.imagePath : std::nullopt;
            // For an away game with a calibration and the image path "a.png", required is "a.png".
            // A home game, or an away game without calibration, passes no required image.
            auto imageReading =
                backend.stadiumCache().getCachedMapImage(snapshot.cacheScope, kCheckinsImageValidity, required);
            const std::optional<CachedImage> image = co_await imageReading;
            // Without a cached image the map is still returned, and imageReference still names the
            // picture whose bytes are absent.
            if (image) {
                map.image = image->bytes;
            }
        }
        // Read outside the image branch, so the URL is filled in even when the snapshot names no
        // image.
        map.url = backend.stadiumCache().getCachedMapUrl(snapshot.cacheScope);
        co_return map;
    }

    AppServices &_services;
    BackendServices &_backend;
    // May be empty; openStadiumSettings checks it before each use.
    StadiumSettingsOpener _openSettings;
    // Serves the local reads, toggles, log clearing and log watches; pullCheckins writes to the
    // entity cache directly instead.
    OfflinePositionCheckinRepository _checkins;
};

} // namespace

QWidget *makeGamePositionCheckinsScreen(AppServices &services, BackendServices &backend, const Game &game,
                                        std::optional<QString> memberId, bool openLocationTab,
                                        StadiumSettingsOpener openStadiumSettings) {
    // Destroyed with the screen, after the screen's own clean-up.
    return screenOwningEnvironment<checkins::GamePositionCheckinsScreen>(
        new AppCheckinsEnvironment(services, backend, std::move(openStadiumSettings)), game, std::move(memberId),
        openLocationTab);
}

void openGamePositionCheckins(AppServices &services, BackendServices &backend, QPointer<QWidget> from, const Game &game,
                              std::optional<QString> memberId, bool openLocationTab,
                              StadiumSettingsOpener openStadiumSettings) {
    // Checked before the screen is built, since otherwise a page and its environment would be
    // created with no widget to push them from.
    if (!from) {
        return;
    }
    nav::push(from,
              makeGamePositionCheckinsScreen(services, backend, game, std::move(memberId), openLocationTab,
                                             std::move(openStadiumSettings)),
              true);
}

} // namespace quorvel::checkins_wiring
