// The entity cache, sync cursors and meta, game write generations and download stamps, and the
// permission snapshot store.
#include "local_db_fixture.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/permission_snapshot_store.h"
#include "services/local_db/sync_state_store.h"

#include <QSet>

namespace quorvel::test {
namespace {

// Fixed scope shared by the tests below. The change key they expect, entity:v:o:games, is spelled
// out as a literal from viewer, organization and table, so changing a value here breaks those
// expectations.
const QString kOrg = QStringLiteral("o");
const QString kTable = QStringLiteral("games");
const QString kViewer = QStringLiteral("v");

class EntityCacheTest : public LocalDbTest {
protected:
    // Collects the ids a reader gets to see, not the rows the table holds. Dumping the id and
    // stripping the quotes brings text and numbers to one form: "p1" gives p1 and 5 gives 5. A row
    // without an id is named by the store's own synthetic id, and the set folds duplicates into
    // one entry.
    QSet<QString> cachedIds(const QString &org = kOrg) {
        QSet<QString> ids;
        for (const Json &row : runTask(service->entityCache().readCachedEntities(org, kTable, kViewer))) {
            ids.insert(row.contains("id") ? QString::fromStdString(row["id"].dump()).remove(QLatin1Char('"'))
                                          : EntityCacheStore::syntheticEntityId(row));
        }
        return ids;
    }
    void cache(const QString &id, Json data, const QString &org = kOrg) {
        runTask(service->entityCache().cacheEntity(std::move(data), id, org, kTable, kViewer));
    }
    // Puts the row straight into the outbox table, so a generation that moves afterwards was moved
    // by the table change itself and not by a queueing method.
    void queue(const Json &row) { runTask(db().insert(QStringLiteral("offline_outbox"), row)); }
};

// Seeds one row the page must not overwrite, one it must remove and one in another organization,
// then replaces the table with a page that has a protected row, a tombstone, a row without id and
// a numeric id.
TEST_F(EntityCacheTest, AReplacingPageKeepsProtectedRowsHidesTombstonesAndNamesRowsWithoutId) {
    cache(QStringLiteral("p1"), Json{{"id", "p1"}, {"name", "local"}});
    cache(QStringLiteral("gone"), Json{{"id", "gone"}});
    cache(QStringLiteral("elsewhere"), Json{{"id", "elsewhere"}}, QStringLiteral("o2"));
    // Created after the seeding writes, so the log holds the replacing page's keys alone.
    KeyLog log(*service);

    std::vector<Json> page{Json{{"id", "p1"}, {"name", "server"}},
                           Json{{"id", "t1"}, {"sync_deleted_at", "2026-01-01T00:00:00Z"}},
                           Json{{"role_id", "r1"}, {"permission_id", "p2"}}, Json{{"id", 5}, {"sync_revision", 7.9}}};
    EntityPageOptions options;
    options.protectedEntityIds = {QStringLiteral("p1")};
    runTask(service->entityCache().replaceEntityPage(kOrg, true, page, kTable, kViewer, options));

    // The row "gone" was not in the page and is removed, and t1 is stored but hidden. The row
    // without id is named by its fields in the order permission_id, role_id, although the page
    // lists role_id first.
    EXPECT_EQ(cachedIds(), (QSet<QString>{QStringLiteral("p1"), QStringLiteral("5"),
                                          QStringLiteral("permission_id=p2|role_id=r1")}));
    EXPECT_EQ(cachedIds(QStringLiteral("o2")), QSet<QString>{QStringLiteral("elsewhere")});
    // Four rows produce a single key, because the page is announced as a whole and not row by row.
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("entity:v:o:games")});
    const auto p1 = runTask(service->entityCache().readCachedEntityForViewer(QStringLiteral("p1"), kTable, kViewer));
    ASSERT_TRUE(p1);
    EXPECT_EQ((*p1)["name"], "local");
    // Reads the table through a separate connection, because the store's own read leaves out
    // tombstones and so could not show that t1 was kept with its deleted mark.
    auto file = inspect(db().database()->path());
    // The page gave sync_revision 7.9, and the fraction is cut off rather than rounded, which
    // would have given 8.
    EXPECT_EQ(file->queryValue(QStringLiteral("SELECT revision FROM offline_entity_cache WHERE entity_id = '5'")), 7);
    EXPECT_EQ(file->queryValue(QStringLiteral("SELECT deleted FROM offline_entity_cache WHERE entity_id = 't1'")), 1);

    // The same row mirrored again keeps its synthetic id; a later write brings a tombstone back.
    runTask(service->entityCache().replaceEntityPage(kOrg, false, {Json{{"role_id", "r1"}, {"permission_id", "p2"}}},
                                                     kTable, kViewer));
    cache(QStringLiteral("t1"), Json{{"id", "t1"}});
    // The four are p1, 5, the synthetic id and t1. Had the repeated row been given a new synthetic
    // id, there would be five.
    EXPECT_EQ(cachedIds().size(), 4);
}

// With no rows to write, the removal of the old ones and the announcement still have to happen,
// and the announcement exactly once.
TEST_F(EntityCacheTest, AnEmptyReplacingPageClearsTheTableOnceAndAnnouncesIt) {
    cache(QStringLiteral("a"), Json{{"id", "a"}});
    KeyLog log(*service);
    runTask(service->entityCache().replaceEntityPage(kOrg, true, {}, kTable, kViewer));
    EXPECT_TRUE(cachedIds().isEmpty());
    EXPECT_EQ(log.keys.size(), 1);
}

// 285 rows make one slice of 250 and one of 35 at the default size. The download stamp is checked
// again for the later slice, so a game write landing between the two ends the page there.
TEST_F(EntityCacheTest, APageIsWrittenTwoHundredFiftyRowsPerTransactionAndStopsWhenALocalWriteOvertakesIt) {
    const DbContext context = db();
    // Taken before anything is written. It stands for the state the download was based on, and the
    // outbox insert further down makes it out of date.
    const GameDownloadBatchStamp stamp = runTask(service->syncState().captureGameDownloadBatchStamp(context));
    std::vector<Json> page;
    for (int i = 0; i < 285; ++i) {
        page.push_back(Json{{"id", QStringLiteral("r%1").arg(i).toStdString()}});
    }
    EntityPageOptions options;
    options.downloadStamp = stamp;
    KeyLog log(*service);
    // Created ahead of the outbox insert on purpose: with the insert first, the stamp would
    // already be stale for the first slice and the count of 250 below would not hold.
    auto replacing = service->entityCache().replaceEntityPage(kOrg, true, page, kTable, kViewer, options, context);
    // A local write of a game waits for the first slice and runs in the yield after it.
    auto writing = db().insert(QStringLiteral("offline_outbox"),
                               outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json{{"gameId", "G"}}));
    EXPECT_THROW(runTask(std::move(replacing)), GameDownloadInvalidated);
    runTask(std::move(writing));
    // The first slice was already committed and is not undone by the failure; the remaining 35
    // rows are never written.
    EXPECT_EQ(cachedIds().size(), 250);
    // A page that fails part way announces nothing, even though 250 of its rows are now readable.
    EXPECT_TRUE(log.keys.isEmpty());
}

// A copy's page carries its position: the companion write commits with the page's last slice or
// not at all, and a page that is not announced tells nobody until the table is.
TEST_F(EntityCacheTest, APagesCompanionWriteGoesInWithItsLastSliceAndAQuietPageTellsNobody) {
    std::vector<Json> page;
    for (int i = 0; i < 285; ++i) {
        page.push_back(Json{{"id", QStringLiteral("r%1").arg(i).toStdString()}});
    }
    KeyLog log(*service);
    EntityPageOptions options;
    options.durability = CommitDurability::deferred;
    options.announce = false;
    // Fails on purpose with a missing table, to show which rows are rolled back together with the
    // companion write.
    options.alongside = [](SqliteConnection &c) { c.execute(QStringLiteral("INSERT INTO no_such_table VALUES (1)")); };
    // The slices before the last stay written (the first removes what a failed page left): none
    // when the whole page is one slice.
    const std::pair<qsizetype, qsizetype> slicesStored[] = {{1000, 0}, {100, 200}, {250, 250}};
    // For 285 rows, 1000 per transaction gives a single slice, so the failure leaves 0. With 100
    // the slices are 100, 100 and 85, and losing the last leaves 200. With 250 they are 250 and
    // 35, leaving 250.
    for (const auto &[perTransaction, stored] : slicesStored) {
        SCOPED_TRACE(perTransaction);
        options.rowsPerTransaction = perTransaction;
        EXPECT_THROW(runTask(service->entityCache().replaceEntityPage(kOrg, true, page, kTable, kViewer, options)),
                     SqliteException);
        EXPECT_EQ(cachedIds().size(), stored);
    }
    options.rowsPerTransaction = 250;

    // Writes the cursor through the connection it is handed, which puts it in the same transaction
    // as the last slice. Position and rows can therefore not drift apart.
    options.alongside = [](SqliteConnection &c) {
        SyncStateStore::writeSyncCursor(c, true, QStringLiteral("1|"), kOrg, 85, kTable, kViewer, {});
    };
    runTask(service->entityCache().replaceEntityPage(kOrg, true, page, kTable, kViewer, options));
    EXPECT_EQ(cachedIds().size(), 285);
    const auto cursor = runTask(service->syncState().readSyncCursor(kOrg, kTable, kViewer));
    ASSERT_TRUE(cursor);
    // The count is the 85 passed to the cursor write, stored as given; it is not derived from the
    // 285 rows in the cache.
    EXPECT_EQ((*cursor)["row_count"], 85);
    EXPECT_TRUE(log.keys.isEmpty());
    service->entityCache().announceEntityTable(kOrg, kTable, kViewer, db());
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("entity:v:o:games")});
}

// The valid row "a" comes before the bad one in the same slice, so an empty cache afterwards shows
// that the whole slice was rolled back.
TEST_F(EntityCacheTest, ARevisionThatIsNotANumberFailsTheSlice) {
    EXPECT_THROW(runTask(service->entityCache().replaceEntityPage(
                     kOrg, false, {Json{{"id", "a"}}, Json{{"id", "b"}, {"revision", "x"}}}, kTable, kViewer)),
                 FormatException);
    EXPECT_TRUE(cachedIds().isEmpty());
}

TEST_F(EntityCacheTest, CursorsAndSyncMeta) {
    const Timestamp t = Timestamp::parse(u"2026-03-01T10:00:00Z");
    // Without a cursor row the table counts as incomplete rather than as an error.
    EXPECT_FALSE(runTask(service->syncState().isEntityTableComplete(kOrg, kTable, kViewer)));
    SyncCursorDetails details;
    details.lastFullSyncAt = t;
    details.schemaVersion = 2;
    runTask(service->syncState().writeSyncCursor(true, QStringLiteral("3:0"), kOrg, 12, kTable, kViewer, details));
    auto cursor = runTask(service->syncState().readSyncCursor(kOrg, kTable, kViewer));
    ASSERT_TRUE(cursor);
    EXPECT_EQ((*cursor)["cursor_value"], "3:0");
    EXPECT_EQ((*cursor)["last_full_sync_at"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ((*cursor)["schema_version"], 2);
    EXPECT_TRUE(runTask(service->syncState().isEntityTableComplete(kOrg, kTable, kViewer)));

    runTask(
        service->syncState().writeSyncCursor(false, QStringLiteral("0:0"), QStringLiteral("o2"), 0, kTable, kViewer));
    // A cursor write replaces the earlier one entirely instead of merging with it. Leaving out the
    // details resets the full sync time to null and the schema version from 2 to 1.
    runTask(service->syncState().writeSyncCursor(false, QStringLiteral("1:10"), kOrg, 10, kTable, kViewer));
    cursor = runTask(service->syncState().readSyncCursor(kOrg, kTable, kViewer));
    EXPECT_TRUE((*cursor)["last_full_sync_at"].is_null());
    EXPECT_EQ((*cursor)["schema_version"], 1);
    // At this point both organizations have a cursor, and both are marked incomplete.
    EXPECT_FALSE(runTask(service->syncState().hasCompletedEntityTableForViewer(kTable, kViewer)));
    // Completing "o2" alone is enough for the viewer-wide answer, although kOrg is still
    // incomplete. A table of 0 rows can be complete too.
    runTask(service->syncState().writeSyncCursor(true, QStringLiteral("0"), QStringLiteral("o2"), 0, kTable, kViewer));
    EXPECT_TRUE(runTask(service->syncState().hasCompletedEntityTableForViewer(kTable, kViewer)));

    EXPECT_FALSE(runTask(service->syncState().getLastSyncForOrg(kOrg)));
    // 12:00 at +02:00 is 10:00 UTC, the same moment as t, so the comparison below holds only if
    // the offset survives storage as a moment.
    runTask(service->syncState().setLastSyncForOrg(kOrg, Timestamp::parse(u"2026-03-01T12:00:00+02:00")));
    EXPECT_EQ(runTask(service->syncState().getLastSyncForOrg(kOrg)), t);
    // Stored text that is not a time reads back as no last sync instead of throwing.
    runTask(db().execute(QStringLiteral("INSERT INTO offline_sync_meta VALUES ('bad', 'yesterday')")));
    EXPECT_FALSE(runTask(service->syncState().getLastSyncForOrg(QStringLiteral("bad"))));
}

using GenerationTest = EntityCacheTest;

// Runs the lookup inside the context, because the generation functions need the raw connection
// that run hands to its callback.
qint64 generationOf(const DbContext &context, const QString &game) {
    std::function<qint64(SqliteConnection &)> read = [game](SqliteConnection &c) {
        return game_write_generations::generationOf(c, game);
    };
    return runTask(context.run<qint64>(read));
}

TEST_F(GenerationTest, EveryOutboxChangeThatNamesAGameMovesItsGeneration) {
    const DbContext context = db();
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json{{"gameId", "G"}}));
    EXPECT_EQ(generationOf(context, QStringLiteral("G")), 1);
    // Only the status changes here, yet the generation moves: any update of the row counts, not
    // just a new payload.
    runTask(context.execute(QStringLiteral("UPDATE offline_outbox SET status = 'sending' WHERE id = 'op1'")));
    EXPECT_EQ(generationOf(context, QStringLiteral("G")), 2);
    // Removing the operation moves the counter forward again, to 3. It never returns to an earlier
    // value, so a stamp taken before the operation cannot match once it is gone.
    runTask(context.execute(QStringLiteral("DELETE FROM offline_outbox WHERE id = 'op1'")));
    EXPECT_EQ(generationOf(context, QStringLiteral("G")), 3);

    // The payload is stored as the bare text "not json", so no game id can be read from it. The
    // game is found through the aggregate type and id instead.
    queue(outboxRow(QStringLiteral("op2"), QStringLiteral("deleteGame"), Json("not json"), QStringLiteral("game"),
                    QStringLiteral("H")));
    EXPECT_EQ(generationOf(context, QStringLiteral("H")), 1);
    // Names a unit and no game, so it must add no entry to the generations checked next.
    queue(outboxRow(QStringLiteral("op3"), QStringLiteral("updateUnit"), Json{{"unitId", "U"}}, QStringLiteral("unit"),
                    QStringLiteral("U")));
    const auto all = runTask(service->syncState().captureGameDownloadBatchStamp(context)).generations;
    EXPECT_EQ(all.keys(), (QList<QString>{QStringLiteral("G"), QStringLiteral("H")}));
}

// A game stamp depends on its own game, a batch stamp on the writes of every game, and both are
// tied to the database file they were taken from.
TEST_F(GenerationTest, StampsGoStaleOnAChangeOfTheirGamesOrOnAnotherAccountsFile) {
    signIn(QStringLiteral("alice"));
    const DbContext alice = db();
    const GameDownloadStamp gameStamp =
        runTask(service->syncState().captureGameDownloadStamp(QStringLiteral("G"), alice));
    const GameDownloadBatchStamp batchStamp = runTask(service->syncState().captureGameDownloadBatchStamp(alice));
    // Checks both stamps in one run against the given context, and returns the game result first
    // and the batch result second. The serial identifies the opened database and is read from the
    // context, not from the stamps.
    auto check = [](const DbContext &context, GameDownloadStamp game, GameDownloadBatchStamp batch) {
        const quint64 serial = context.database()->serial();
        std::function<std::pair<bool, bool>(SqliteConnection &)> read = [=](SqliteConnection &c) {
            return std::make_pair(game_write_generations::downloadStillCurrent(serial, c, game.gameId, game),
                                  game_write_generations::batchDownloadStillCurrent(serial, c, batch));
        };
        return runTask(context.run<std::pair<bool, bool>>(read));
    };
    EXPECT_EQ(check(alice, gameStamp, batchStamp), std::make_pair(true, true));

    signIn(QStringLiteral("bob"));
    // Neither file has a queued operation yet, so the generations alone could not tell them apart;
    // the database serial makes both stamps stale.
    EXPECT_EQ(check(db(), gameStamp, batchStamp), std::make_pair(false, false));

    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json{{"gameId", "H"}}));
    signIn(QStringLiteral("alice"));
    queue(outboxRow(QStringLiteral("op1"), QStringLiteral("updateGame"), Json{{"gameId", "H"}}));
    // The write to H leaves the stamp for G valid but ends the batch stamp. Alice's earlier
    // context still serves for the check after the switch to bob and back.
    EXPECT_EQ(check(alice, gameStamp, batchStamp), std::make_pair(true, false));
    queue(outboxRow(QStringLiteral("op2"), QStringLiteral("updateGame"), Json{{"gameId", "G"}}));
    EXPECT_EQ(check(alice, gameStamp, batchStamp), std::make_pair(false, false));
}

// The two rows name their game in different ways: G only through the aggregate columns, with an
// empty payload, and H only through gameId in the payload, with null aggregate columns.
TEST_F(GenerationTest, AnyQueuedOperationOfTheGivenTypesCountsAsUnacknowledgedWhateverItsStatus) {
    const DbContext context = db();
    queue(outboxRow(QStringLiteral("dead"), QStringLiteral("upsertGameTodo"), Json::object(), QStringLiteral("game"),
                    QStringLiteral("G"), QStringLiteral("dead")));
    queue(outboxRow(QStringLiteral("chat"), QStringLiteral("createGameChatMessage"), Json{{"gameId", "H"}}));
    auto has = [&](const QString &game, QStringList types) {
        std::function<bool(SqliteConnection &)> read = [=](SqliteConnection &c) {
            return game_write_generations::hasUnacknowledgedGameWrite(c, game, types);
        };
        return runTask(context.run<bool>(read));
    };
    // One matching type in the list is enough: only upsertGameTodo is queued for G, and its status
    // "dead" does not exclude it.
    EXPECT_TRUE(has(QStringLiteral("G"), {QStringLiteral("upsertGameTodo"), QStringLiteral("deleteGameTodo")}));
    EXPECT_FALSE(has(QStringLiteral("G"), {QStringLiteral("createGameChatMessage")}));
    EXPECT_TRUE(has(QStringLiteral("H"), {QStringLiteral("createGameChatMessage")}));
    EXPECT_FALSE(has(QStringLiteral("H"), {QStringLiteral("upsertGameTodo")}));
}

TEST_F(EntityCacheTest, PermissionSnapshotsReplaceReadNewestFirstAndDeleteForEveryone) {
    const Timestamp early = Timestamp::parse(u"2026-01-01T10:00:00Z");
    const Timestamp late = Timestamp::parse(u"2026-01-02T10:00:00Z");
    const QString member = QStringLiteral("m1");
    // 2592000 seconds are 30 days.
    runTask(service->permissionSnapshots().upsertPermissionSnapshot(early, early.addSeconds(2592000), member,
                                                                    QStringLiteral("o1"), QStringLiteral("{\"v\":1}"),
                                                                    QStringLiteral("a")));
    // Same member, organization and viewer as the snapshot before, so it takes that one's place
    // instead of adding a row.
    runTask(service->permissionSnapshots().upsertPermissionSnapshot(late, late.addSeconds(2592000), member,
                                                                    QStringLiteral("o1"), QStringLiteral("{\"v\":2}"),
                                                                    QStringLiteral("a")));
    // Its second time lies before its first, and the read below still returns it, so that time
    // does not filter the result.
    runTask(service->permissionSnapshots().upsertPermissionSnapshot(
        early.addSeconds(60), early, member, QStringLiteral("o2"), QStringLiteral("{}"), QStringLiteral("b")));
    runTask(service->permissionSnapshots().upsertPermissionSnapshot(
        late, late, QStringLiteral("m2"), QStringLiteral("o1"), QStringLiteral("{}"), QStringLiteral("a")));

    const auto all =
        runTask(service->permissionSnapshots().readPermissionSnapshots(member, std::nullopt, std::nullopt));
    // Three snapshots were written for m1, but the second replaced the first. The one for m2 must
    // not appear here.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["snapshot_json"], "{\"v\":2}");
    EXPECT_EQ(all[0]["captured_at"], "2026-01-02T10:00:00.000Z");
    EXPECT_TRUE(all[0]["revision"].is_null());
    EXPECT_EQ(all[1]["viewer_id"], "b");
    // Organization "o2" and viewer "a" each occur among the snapshots of m1, but not on the same
    // one. The filters must hold together, so nothing is found.
    EXPECT_EQ(runTask(service->permissionSnapshots().readPermissionSnapshots(member, QStringLiteral("o2"),
                                                                             QStringLiteral("a")))
                  .size(),
              0u);

    runTask(service->permissionSnapshots().deletePermissionSnapshots());
    EXPECT_TRUE(
        runTask(service->permissionSnapshots().readPermissionSnapshots(member, std::nullopt, std::nullopt)).empty());
    // The delete takes no member, so the snapshot of m2 has to be gone as well.
    EXPECT_TRUE(runTask(service->permissionSnapshots().readPermissionSnapshots(QStringLiteral("m2"), std::nullopt,
                                                                               std::nullopt))
                    .empty());
}

} // namespace
} // namespace quorvel::test
