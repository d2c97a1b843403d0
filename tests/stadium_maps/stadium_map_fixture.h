/*
 * Sets up what the stadium map tests run on: a scripted backend, calibration samples, a second
 * local database and a fixture that joins them to a real repository. Tests seed rows into the
 * local database, set the backend's answers as plain fields, call the repository and then inspect
 * the rows, the queued operations or the logged calls. Time comes from one fake clock shared by
 * lease, caches and repository, so limits expire only when a test advances it. Seeded rows belong
 * to organisation "org" and user "user"; the user matches the one the repository reports as signed
 * in.
 */
#pragma once

#include "local_db/local_db_fixture.h"
#include "offline_data/offline_data_fakes.h"
#include "support/fake_clock.h"
#include "support/switched_read_connectivity.h"

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/repositories/stadium_map_repository.h"
#include "utils/completion.h"

namespace quorvel::test {

// Backend maps by organisation and game; every call is logged. With hang set, the home map read
// waits until released.
struct FakeMapRemote final : StadiumMapRemote {
    SupabaseStadiumMapService::StadiumMapWithCalibration home;
    std::map<QString, SupabaseStadiumMapService::Point> homeCoordinates;
    std::optional<Json> awayRow;
    std::map<QString, SupabaseStadiumMapService::GamePositionData> awayPositions;
    QHash<QString, QString> renderUrls;
    bool hang = false;
    // Entries are written as the kind of read, a space and the id, in the order of the calls, so
    // tests can compare the whole list.
    QStringList calls;
    std::shared_ptr<Completion<int>> hanging = std::make_shared<Completion<int>>();

    // Lets a read that is still waiting finish, should a test end without releasing it.
    ~FakeMapRemote() override { release(); }
    void release() {
        // Release runs from both the fixture's TearDown and the destructor; the check makes sure
        // the value is set only once.
        if (!hanging->isDone()) {
            hanging->setValue(0);
        }
    }

    QCoro::Task<SupabaseStadiumMapService::StadiumMapWithCalibration>
    getStadiumMapWithCalibration(QString organizationId) override {
        // Logged before the wait, so a test can poll the list to learn that a stalled read has
        // begun.
        calls << QStringLiteral("home ") + organizationId;
        if (hang) {
            co_await Completion<int>::wait(hanging);
        }
        // The answer is copied after the wait and the field stays as it is, so repeated reads get
        // the same map until a test changes it.
        co_return SupabaseStadiumMapService::StadiumMapWithCalibration(home);
    }
    QCoro::Task<std::map<QString, SupabaseStadiumMapService::Point>> getPositionCoordinates(QString mapId) override {
        calls << QStringLiteral("coordinates ") + mapId;
        co_return std::map<QString, SupabaseStadiumMapService::Point>(homeCoordinates);
    }
    QCoro::Task<std::optional<Json>> getGameStadiumMap(QString gameId) override {
        calls << QStringLiteral("away ") + gameId;
        co_return std::optional<Json>(awayRow);
    }
    QCoro::Task<std::map<QString, SupabaseStadiumMapService::GamePositionData>>
    getGameStadiumPositionData(QString gameId) override {
        calls << QStringLiteral("away positions ") + gameId;
        co_return std::map<QString, SupabaseStadiumMapService::GamePositionData>(awayPositions);
    }
    // A reference with no entry in renderUrls comes back unchanged, which lets a test use a full
    // address as its own render address.
    QCoro::Task<std::optional<QString>> resolveImageRenderUrl(std::optional<QString> reference) override {
        calls << QStringLiteral("resolve ") + reference.value_or(QString());
        co_return renderUrls.contains(*reference) ? renderUrls.value(*reference) : reference;
    }
};

inline Json calibrationJson(const QList<GeoCalibrationPoint> &points) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const auto &point : points) {
        list.push_back(point.toJson());
    }
    return list;
}

// Three image points that form a triangle, each with its latitude and longitude. That is enough to
// fix a flat mapping from picture to ground.
inline const QList<GeoCalibrationPoint> kGoodCalibration{
    {0.1, 0.1, 52.5, 13.4}, {0.9, 0.1, 52.5, 13.41}, {0.1, 0.9, 52.49, 13.4}};
// The image points lie on one diagonal, so they say nothing about the direction across it and
// cannot fix such a mapping.
inline const QList<GeoCalibrationPoint> kCollinearCalibration{
    {0.1, 0.1, 52.5, 13.4}, {0.5, 0.5, 52.5, 13.41}, {0.9, 0.9, 52.49, 13.4}};

// Another device's local database, for ids that two devices must agree on.
struct SecondDevice final : LocalDbTest {
    // The test framework runs SetUp only for the test it is executing. This object is created by
    // hand inside another test and has to call it itself.
    SecondDevice() { SetUp(); }
    // The base class leaves the test body abstract; without this empty one the type could not be
    // instantiated.
    void TestBody() override {}
    LocalDatabaseService &local() { return *service; }
};

// A repository over a temporary local database, a fake backend, connection, HTTP and clock.
class StadiumMapTest : public LocalDbTest {
protected:
    // The order matters: the base class provides the preferences, folder and database, the timed
    // cache is built on the preferences, the map cache on the timed cache, and the repository
    // takes a pointer to the map cache.
    void SetUp() override {
        LocalDbTest::SetUp();
        timed = std::make_unique<EnhancedCacheService>(*prefs, clock);
        cache = std::make_unique<StadiumCacheService>(*prefs, *timed, dir.filePath(QStringLiteral("maps")), clock);
        repository = makeRepository(*service);
    }
    // Reads that a time limit gave up on finish while the repository still exists.
    void TearDown() override {
        // Both sources of stalled answers are released first; draining the events then lets the
        // resumed reads run to their end.
        remote.release();
        http->release();
        drainEvents();
    }

    // Only the database differs between repositories made here. Backend, connection, lease, clock
    // and the map cache are shared, so a second device's repository works with the same cached
    // coordinates as the first.
    std::unique_ptr<OfflineStadiumMapRepository> makeRepository(LocalDatabaseService &db) {
        OfflineStadiumMapRepository::Dependencies deps;
        deps.write.localDb = &db;
        deps.write.currentUserId = [] { return std::optional<QString>(QStringLiteral("user")); };
        deps.write.clock = &clock;
        deps.write.lease = &lease;
        deps.remote = &remote;
        deps.connectivity = &connectivity;
        deps.cache = cache.get();
        deps.http = http;
        deps.backendUrl = QUrl(QStringLiteral("https://backend.test"));
        return std::make_unique<OfflineStadiumMapRepository>(std::move(deps));
    }

    void cacheRow(LocalDatabaseService &db, const QString &table, Json row) {
        // The id has to be read out before the row is moved into the call below. The row must
        // carry it as a string, or the conversion throws.
        const QString id = QString::fromStdString(row["id"].get<std::string>());
        runTask(db.entityCache().cacheEntity(std::move(row), id, QStringLiteral("org"), table, QStringLiteral("user")));
    }
    // Marks the copy of a table as complete for the organisation. Rows alone do not do this:
    // without the mark, the repository does not treat the local coordinates as the full set.
    void markComplete(const QString &table) {
        runTask(service->syncState().writeSyncCursor(true, QString(), QStringLiteral("org"), 1, table,
                                                     QStringLiteral("user")));
    }
    std::vector<Json> cached(const QString &table) {
        return runTask(service->entityCache().readCachedEntities(QStringLiteral("org"), table, QStringLiteral("user")));
    }
    SqlRows queued() { return runTask(db().query("SELECT operation_type, payload_json FROM offline_outbox")); }

    // The home map "M1" of "org" with an image and three usable calibration points.
    void seedHomeMap(LocalDatabaseService &db) {
        cacheRow(db, QStringLiteral("stadium_maps"),
                 Json{{"id", "M1"},
                      {"organization_id", "org"},
                      {"map_image_url", "stadium_maps/org/map.png"},
                      {"calibration", calibrationJson(kGoodCalibration)}});
    }
    // By default the calibration was made on the image now in use. Passing another path makes it
    // belong to an older image, which the repository must then ignore.
    void seedAwayMap(const char *calibratedPath = "stadium_maps/org/away_games/G2/map.png") {
        cacheRow(*service, QStringLiteral("game_stadium_maps"),
                 Json{{"id", "AM"},
                      {"game_id", "G2"},
                      {"map_image_path", "stadium_maps/org/away_games/G2/map.png"},
                      {"calibration_image_path", calibratedPath},
                      {"calibration", calibrationJson(kGoodCalibration)}});
    }

    Game game(const QString &id, const QString &side) {
        Game g;
        g.id = id;
        g.organizationId = QStringLiteral("org");
        g.ownTeamSide = side;
        g.createdAt = Timestamp::parse(u"2026-03-01T15:00:00Z");
        return g;
    }

    // The order of these members counts. The lease refers to the clock and so comes after it; the
    // repository holds plain pointers to the cache, backend and connection, and being last it is
    // destroyed first.
    FakeClock clock;
    OfflineWriteLease lease{clock};
    SwitchedReadConnectivity connectivity;
    FakeMapRemote remote;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::unique_ptr<EnhancedCacheService> timed;
    std::unique_ptr<StadiumCacheService> cache;
    std::unique_ptr<OfflineStadiumMapRepository> repository;
};

} // namespace quorvel::test
