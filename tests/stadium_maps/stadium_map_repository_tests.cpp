// The stadium map repository over a local database: local-first reads with the backend fallback,
// positions placed and removed offline, and the map image download.
#include "stadium_maps/stadium_map_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/sync_state_store.h"

#include <supabase/errors.h>

#include <QFile>

namespace quorvel::test {
namespace {

// Table names as the local database uses them, for seeding rows and for reading them back.
const QString kHomeCoordinates = QStringLiteral("position_coordinates");
const QString kAwayPositions = QStringLiteral("game_stadium_map_positions");

class StadiumMapRepositoryTest : public StadiumMapTest {
protected:
    // Every seeded position lies at y 0.5 on map "M1" with revision 3, so tests tell the positions
    // apart by id and x.
    void seedHomeCoordinate(LocalDatabaseService &db, const char *id, const char *positionId, double x) {
        cacheRow(db, kHomeCoordinates,
                 Json{{"id", id},
                      {"map_id", "M1"},
                      {"position_id", positionId},
                      {"x_coordinate", x},
                      {"y_coordinate", 0.5},
                      {"sync_revision", 3}});
    }
};

TEST_F(StadiumMapRepositoryTest, ACompleteHomeMapIsServedLocallyAndAnIncompleteOneFromTheBackendOrTheDeviceCache) {
    seedHomeMap(*service);
    seedHomeCoordinate(*service, "c1", "p1", 0.25);
    // Without this mark the read below would turn to the backend, although map and position are
    // both stored locally.
    markComplete(kHomeCoordinates);
    OfflineStadiumMapSnapshot local = runTask(repository->readForGame(game("G1", "home")));
    EXPECT_TRUE(remote.calls.isEmpty());
    EXPECT_EQ(local.mapId, QStringLiteral("M1"));
    EXPECT_EQ(local.imagePath, QStringLiteral("stadium_maps/org/map.png"));
    EXPECT_EQ(local.calibration, kGoodCalibration);
    EXPECT_EQ(local.positions, (Json{{"p1", Json{{"x", 0.25}, {"y", 0.5}}}}));
    EXPECT_TRUE(local.coordinatesComplete);

    // Without mirrored coordinates (the copy not complete) the device's copy is shown; a backend
    // copy with positions wins and refills it.
    runTask(service->entityCache().deleteCachedEntity("c1", "org", kHomeCoordinates, "user"));
    runTask(service->syncState().writeSyncCursor(false, QString(), "org", 0, kHomeCoordinates, "user"));
    // Position "p9" exists in no other source, so seeing it in the snapshot proves that the
    // device's copy was used.
    cache->cacheCoordinates(QStringLiteral("org"), Json{{"p9", Json{{"x", 0.1}, {"y", 0.2}}}});
    connectivity.network = false;
    EXPECT_EQ(runTask(repository->readForGame(game("G1", "home"))).positions,
              (Json{{"p9", Json{{"x", 0.1}, {"y", 0.2}}}}));
    EXPECT_TRUE(remote.calls.isEmpty());

    connectivity.network = true;
    // The map answer itself is left without an id. The repository then uses the organisation's id
    // in its place, which is why both the coordinates call and the snapshot's map id say "org".
    remote.homeCoordinates = {{QStringLiteral("p2"), {0.75, 0.5}}};
    const OfflineStadiumMapSnapshot fresh = runTask(repository->readForGame(game("G1", "home")));
    EXPECT_EQ(remote.calls, (QStringList{"home org", "coordinates org"}));
    EXPECT_EQ(fresh.mapId, QStringLiteral("org"));
    EXPECT_TRUE(fresh.coordinatesComplete);
    EXPECT_EQ(fresh.positions, (Json{{"p2", Json{{"x", 0.75}, {"y", 0.5}}}}));
    // The refill replaces the old copy and does not merge into it: "p9" is gone and only "p2"
    // remains.
    EXPECT_EQ(cache->getCachedCoordinates(QStringLiteral("org")).data, fresh.positions);

    // A backend copy with nothing in it leaves the local snapshot.
    remote.homeCoordinates.clear();
    // The map id shows where the snapshot came from: "M1" is the local row, "org" was the backend
    // copy above.
    EXPECT_EQ(runTask(repository->readForGame(game("G1", "home"))).mapId, QStringLiteral("M1"));

    // A stalled backend read gives up after 4 s with the local snapshot.
    remote.hang = true;
    // The poll below waits for the first logged call, so entries from earlier reads must be gone.
    remote.calls.clear();
    auto reading = repository->readForGame(game("G1", "home"));
    // The clock may move only after the backend call has been logged; time that passed before the
    // read began would not count against its limit.
    ASSERT_TRUE(pollUntil([&] { return !remote.calls.isEmpty(); }));
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(runTask(std::move(reading)).mapId, QStringLiteral("M1"));

    // Offline mode: nothing goes to the backend.
    remote.calls.clear();
    // The backend is still set to stall and the clock stands still, so a read that went there
    // would not come back with an answer.
    connectivity.offline = true;
    runTask(repository->readForGame(game("G1", "home")));
    EXPECT_TRUE(remote.calls.isEmpty());
}

TEST_F(StadiumMapRepositoryTest, AnAwayMapKeepsItsLocalImageAgainstAnEmptyBackendCopyAndDropsAnOutdatedCalibration) {
    // An away map is found through its game, so both an empty and a missing game id are refused at
    // once.
    EXPECT_THROW(runTask(repository->readForEditor(true, QString(), "org")), ArgumentError);
    EXPECT_THROW(runTask(repository->readForEditor(true, std::nullopt, "org")), ArgumentError);

    // No local row: the backend copy is taken even without an image.
    remote.awayPositions = {{QStringLiteral("p1"), {0.5, 0.5, QStringLiteral("pdf/p1.pdf")}}};
    const OfflineStadiumMapSnapshot fromBackend = runTask(repository->readForEditor(true, QStringLiteral("G2"), "org"));
    // The scope holds organisation and game, which keeps an away map's cached files and
    // coordinates apart from those of the home map, whose scope is just "org".
    EXPECT_EQ(fromBackend.cacheScope, QStringLiteral("org_away_G2"));
    EXPECT_EQ(fromBackend.instructionPdfOverrides, (Json{{"p1", "pdf/p1.pdf"}}));

    // The calibration path names another file than the map image, so its points were measured on a
    // different picture. The snapshot must come back without them, although the row still holds
    // them.
    seedAwayMap("stadium_maps/org/away_games/G2/older.png");
    cacheRow(*service, kAwayPositions,
             Json{{"id", "ap1"},
                  {"game_stadium_map_id", "AM"},
                  {"position_id", "p3"},
                  {"x_coordinate", 0.3},
                  {"y_coordinate", 0.4},
                  {"instruction_pdf_path_override", nullptr}});
    // The backend still offers "p1" but no image. The local row has one, so the local map and its
    // "p3" are kept.
    const OfflineStadiumMapSnapshot local = runTask(repository->readForGame(game("G2", "away")));
    EXPECT_EQ(local.mapId, QStringLiteral("AM"));
    EXPECT_TRUE(local.calibration.isEmpty());
    // A position without its own instruction file keeps the key with a null value; the key is not
    // left out.
    EXPECT_EQ(local.positions, (Json{{"p3", Json{{"x", 0.3}, {"y", 0.4}, {"instructionPdfPathOverride", nullptr}}}}));
    // The away positions were never marked complete, so having one of them locally does not count
    // as having them all.
    EXPECT_FALSE(local.coordinatesComplete);
}

TEST_F(StadiumMapRepositoryTest, CoordinatesOutsideTheImageAreRefusedBeforeAnythingIsWritten) {
    seedHomeMap(*service);
    // Coordinates are fractions of the image's width and height, with both edges included. NaN has
    // its own case because every ordered comparison with it is false, so a check written as "below
    // 0 or above 1" would let it through.
    const struct {
        double x;
        double y;
        bool accepted;
    } cases[] = {{0, 0, true},       {1, 1, true},        {-0.01, 0.5, false},       {0.5, 1.01, false},
                 {1.01, 0.5, false}, {0.5, -0.01, false}, {std::nan(""), 0.5, false}};
    std::size_t expectedOperations = 0;
    for (const auto &c : cases) {
        if (c.accepted) {
            runTask(repository->saveCoordinate(false, "org", "p1", c.x, c.y));
            ++expectedOperations;
        } else {
            EXPECT_THROW(runTask(repository->saveCoordinate(false, "org", "p1", c.x, c.y)), ArgumentError) << c.x;
        }
        // Counted after each case, so a refused save that still queued something shows up at once.
        // The two accepted saves go to the same position and still queue one operation each.
        EXPECT_EQ(queued().size(), expectedOperations) << c.x << "," << c.y;
    }
    // A map the mirror never delivered cannot take positions.
    EXPECT_THROW(runTask(repository->saveCoordinate(true, "org", "p1", 0.5, 0.5, QStringLiteral("G2"))), StateError);
    EXPECT_EQ(queued().size(), expectedOperations);
    // Neither can any map once the offline-write lease ran out.
    lease.setLastConfirmedAt(clock.now().addSeconds(-OfflineWriteLease::kLeaseSeconds - 1));
    EXPECT_THROW(runTask(repository->saveCoordinate(false, "org", "p1", 0.5, 0.5)), StateError);
    // Position "p1" was placed above, so this removal has something to remove and is stopped by
    // the lease alone.
    EXPECT_THROW(runTask(repository->deleteCoordinate(false, "org", "p1")), StateError);
    EXPECT_EQ(queued().size(), expectedOperations);
}

TEST_F(StadiumMapRepositoryTest, TwoDevicesDeriveTheSameHomeCoordinateIdButAwayIdsAreRandom) {
    SecondDevice other;
    auto otherRepository = makeRepository(other.local());
    seedHomeMap(*service);
    seedHomeMap(other.local());

    runTask(repository->saveCoordinate(false, "org", "p1", 0.2, 0.3));
    // Checked before the other device saves: both repositories in this test share one map cache,
    // and the second save would put its own coordinates there.
    EXPECT_EQ(cache->getCachedCoordinates(QStringLiteral("org")).data, (Json{{"p1", Json{{"x", 0.2}, {"y", 0.3}}}}));
    runTask(otherRepository->saveCoordinate(false, "org", "p1", 0.6, 0.7));
    const std::vector<Json> mine = cached(kHomeCoordinates);
    const std::vector<Json> theirs = runTask(other.local().entityCache().readCachedEntities(
        QStringLiteral("org"), kHomeCoordinates, QStringLiteral("user")));
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(mine[0]["id"], theirs[0]["id"]);
    // The id is a name-based UUID made from a fixed namespace and the text "p1-M1", position first
    // and map second. The same input gives the same id on every device, so two offline placements
    // of one position end up under one id.
    EXPECT_EQ(QString::fromStdString(mine[0]["id"].get<std::string>()),
              QUuid::createUuidV5(QUuid::fromString(u"6ba7b811-9dad-11d1-80b4-00c04fd430c8"), QStringLiteral("p1-M1"))
                  .toString(QUuid::WithoutBraces));
    // A position placed for the first time starts at revision 1, with no backend involved.
    EXPECT_EQ(mine[0]["sync_revision"], 1);

    const Json payload = Json::parse(queued()[0]["payload_json"].get<std::string>());
    QStringList keys;
    for (const auto &[key, value] : payload.items()) {
        keys << QString::fromStdString(key);
    }
    // The order of the keys is compared too, as Json hands them out in the order they were
    // inserted. A home position still carries the game id, as an explicit null.
    EXPECT_EQ(keys, (QStringList{"mutationId", "organizationId", "gameId", "away", "entityId", "mapId", "positionId",
                                 "x", "y", "expectedRevision"}));
    EXPECT_EQ(payload["entityId"], mine[0]["id"]);
    EXPECT_EQ(payload["gameId"], nullptr);

    // A second save of the same position keeps its id and counts its revision on.
    runTask(repository->saveCoordinate(false, "org", "p1", 0.4, 0.4));
    EXPECT_EQ(cached(kHomeCoordinates)[0]["id"], mine[0]["id"]);
    // Each save raises the local revision by one, here from 1 to 2, while the row's id stays the
    // same.
    EXPECT_EQ(cached(kHomeCoordinates)[0]["sync_revision"], 2);

    connectivity.network = false;
    seedAwayMap();
    // The other device gets the same away map id, so the differing position ids below cannot come
    // from different maps.
    cacheRow(other.local(), QStringLiteral("game_stadium_maps"), Json{{"id", "AM"}, {"game_id", "G2"}});
    runTask(repository->saveCoordinate(true, "org", "p1", 0.5, 0.5, QStringLiteral("G2")));
    runTask(otherRepository->saveCoordinate(true, "org", "p1", 0.5, 0.5, QStringLiteral("G2")));
    const Json awayMine = cached(kAwayPositions)[0];
    const Json awayTheirs = runTask(other.local().entityCache().readCachedEntities(
        QStringLiteral("org"), kAwayPositions, QStringLiteral("user")))[0];
    EXPECT_NE(awayMine["id"], awayTheirs["id"]);
}

TEST_F(StadiumMapRepositoryTest, RemovingKeepsAnAwayEntityWithItsOverrideAndMarksAHomeEntityDeleted) {
    // The home coordinates are not marked complete here, so with a connection the reads below
    // could turn to the backend.
    connectivity.network = false;
    seedHomeMap(*service);
    seedHomeCoordinate(*service, "c1", "p1", 0.25);
    seedHomeCoordinate(*service, "c2", "p2", 0.75);
    seedAwayMap();
    cacheRow(*service, kAwayPositions,
             Json{{"id", "ap1"},
                  {"game_stadium_map_id", "AM"},
                  {"position_id", "p1"},
                  {"x_coordinate", 0.3},
                  {"y_coordinate", 0.4},
                  {"instruction_pdf_path_override", "pdf/p1.pdf"},
                  {"sync_revision", 5}});

    runTask(repository->deleteCoordinate(false, "org", "p9")); // nothing placed there
    EXPECT_TRUE(queued().empty());

    runTask(repository->deleteCoordinate(false, "org", "p1"));
    const OfflineStadiumMapSnapshot home = runTask(repository->readForEditor(false, std::nullopt, "org"));
    // Only "p1" disappears; its neighbour "p2" stays in the snapshot and, as checked next, in the
    // device's cached copy too.
    EXPECT_EQ(home.positions, (Json{{"p2", Json{{"x", 0.75}, {"y", 0.5}}}}));
    EXPECT_EQ(cache->getCachedCoordinates(QStringLiteral("org")).data, home.positions);

    runTask(repository->deleteCoordinate(true, "org", "p1", QStringLiteral("G2")));
    const std::vector<Json> away = cached(kAwayPositions);
    // The away row also holds the path of an instruction file. Dropping the row would lose that
    // path, so only the coordinates are set to null and the revision goes from 5 to 6.
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0]["x_coordinate"], nullptr);
    EXPECT_EQ(away[0]["y_coordinate"], nullptr);
    EXPECT_EQ(away[0]["instruction_pdf_path_override"], "pdf/p1.pdf");
    EXPECT_EQ(away[0]["sync_revision"], 6);

    const SqlRows operations = queued();
    // Two operations for three removals: the one at "p9" had nothing to remove and queued nothing.
    ASSERT_EQ(operations.size(), 2u);
    for (const auto &operation : operations) {
        EXPECT_EQ(operation.at("operation_type"), "deleteStadiumCoordinate");
    }
    const Json awayPayload = Json::parse(operations[1].at("payload_json").get<std::string>());
    // The operation carries the revision from before the change, 5, while the local row already
    // stands at 6.
    EXPECT_EQ(awayPayload["expectedRevision"], 5);
    EXPECT_EQ(awayPayload["mapId"], "AM");
    EXPECT_FALSE(awayPayload.contains("x"));
}

TEST_F(StadiumMapRepositoryTest, APrefetchFetchesAMapAgainOnlyForAnotherReferenceOrAnExpiredAddress) {
    const QString own = QStringLiteral("https://backend.test/storage/v1/object/sign/images/stadium_maps/org/map.png");
    remote.renderUrls.insert(QStringLiteral("stadium_maps/org/map.png"), own + QStringLiteral("?token=t"));
    // The answer is registered under the full address with its token, so a download without the
    // token would not find it.
    http->answers.insert(own + QStringLiteral("?token=t"), FakeHttp::ok("PNG"));
    seedHomeMap(*service);
    seedHomeCoordinate(*service, "c1", "p1", 0.25);
    markComplete(kHomeCoordinates);
    runTask(service->games().upsertGames({game("G1", "home")}));
    // Runs one prefetch and returns how many downloads it made. The list is cleared first, so each
    // count stands for itself.
    const auto prefetchCalls = [&] {
        http->calls.clear();
        runTask(repository->prefetchOrganizationMaps("org"));
        return http->calls.size();
    };
    EXPECT_EQ(prefetchCalls(), 1);
    // The signed address's token is not kept on the device.
    EXPECT_EQ(cache->getCachedMapUrl(QStringLiteral("org")), own);
    EXPECT_EQ(prefetchCalls(), 0) << "the same reference is on the device";

    // The stored time is in milliseconds, hence the division of the microseconds by 1000. It is
    // set back 8 days, or 691200 seconds, which is past the lifetime of the address.
    prefs->setInt(QStringLiteral("stadium_map_url_org_timestamp"),
                  clock.now().addSeconds(-8 * 86400).microsSinceEpoch() / 1000);
    EXPECT_EQ(prefetchCalls(), 1) << "the address expired";
    // The fetch before this one has renewed the stored address, so the changed source path is now
    // the only reason to download again. The steps build on each other in this order.
    prefs->setString(QStringLiteral("stadium_map_org_source_path"), QStringLiteral("stadium_maps/org/older.png"));
    EXPECT_EQ(prefetchCalls(), 1) << "the image came from another reference";
    // The stored address and source path are still valid here; the prefetch must also notice that
    // the file itself is missing.
    QFile::remove(cache->mapFile(QStringLiteral("org")));
    EXPECT_EQ(prefetchCalls(), 1) << "the image file is gone";
    EXPECT_EQ(runTask(cache->getCachedMapImage(QStringLiteral("org")))->bytes, "PNG");
}

TEST_F(StadiumMapRepositoryTest, TheMapImageComesOnlyFromOurStorageWithinTenSecondsAndEachMapOnce) {
    const QString own = QStringLiteral("https://backend.test/storage/v1/object/sign/images/stadium_maps/org/map.png");
    remote.renderUrls.insert(QStringLiteral("stadium_maps/org/map.png"), own);
    http->answers.insert(own, FakeHttp::ok("PNG"));
    seedHomeMap(*service);
    seedHomeCoordinate(*service, "c1", "p1", 0.25);
    markComplete(kHomeCoordinates);
    // Two home games share the one map of the organisation, so a single download has to serve
    // both. The away game brings in the second map.
    runTask(service->games().upsertGames({game("G1", "home"), game("G3", "home"), game("G2", "away")}));
    // This address is on another host than the backend the repository was set up with, so its
    // image must not be requested.
    remote.awayRow = Json{{"id", "AM"}, {"map_image_path", "https://cdn.elsewhere.test/away.png"}};
    runTask(repository->prefetchOrganizationMaps("org"));
    EXPECT_EQ(http->calls, QStringList{own}); // the home map once; the foreign away address never
    QFile file(cache->mapFile(QStringLiteral("org")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "PNG");
    // What is stored is the reference from the map row and not the address it resolved to. A later
    // prefetch compares it with the row to see whether the image has changed.
    EXPECT_EQ(prefs->getString(QStringLiteral("stadium_map_org_source_path")),
              QStringLiteral("stadium_maps/org/map.png"));
    EXPECT_EQ(timed->getData(QStringLiteral("stadium_map_url_org")), Json(own.toStdString()));
    // The refused away image leaves no cached address behind that could make it look as if it had
    // been fetched.
    EXPECT_FALSE(timed->getData(QStringLiteral("stadium_map_url_org_away_G2")));

    // An answer outside 2xx stores nothing; a stalled one ends after 10 s with a time-out.
    OfflineStadiumMapSnapshot snapshot = runTask(repository->readForGame(game("G1", "home")));
    http->answers.insert(own, supabase::HttpResponse{404, {}, "missing"});
    // The time stamp is removed first, so if the refresh stored the failed answer, the key would
    // come back.
    prefs->remove(QStringLiteral("stadium_map_org_timestamp"));
    runTask(repository->refreshMapAsset(snapshot));
    EXPECT_FALSE(prefs->contains(QStringLiteral("stadium_map_org_timestamp")));

    http->hanging << own;
    auto refreshing = repository->refreshMapAsset(snapshot);
    // The download has to be waiting before the clock moves, so that the ten seconds fall within
    // its limit.
    ASSERT_TRUE(pollUntil([&] { return http->waiting.size() == 1; }));
    clock.advance(std::chrono::seconds(10));
    // A time-out reaches the caller as an exception, unlike the 404 above, after which the refresh
    // returned normally.
    EXPECT_THROW(runTask(std::move(refreshing)), supabase::TimeoutException);

    // Offline mode: no download at all.
    http->calls.clear();
    connectivity.offline = true;
    runTask(repository->refreshMapAsset(snapshot));
    EXPECT_TRUE(http->calls.isEmpty());
}

} // namespace
} // namespace quorvel::test
