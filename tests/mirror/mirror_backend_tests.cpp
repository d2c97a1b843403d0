// The organisation mirror against the local backend with the demo club: what it copies, how a
// second run asks only for changes, how a cut-off run resumes, the watermark of the deltas, the
// bridge into the typed tables, the game visibility and the readable organisations.
#include "mirror_backend_fixture.h"

#include "domain_seed.h"
#include "first_value.h"
#include "local_db/local_db_fixture.h"

#include "models/game.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString kGame3 = QStringLiteral("d0000000-0000-4000-8000-000000000703");

std::string first(const quorvel::test::SqlRows &rows) {
    return rows.empty() || rows[0].empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
}

QString idOf(const Json &row) {
    return QString::fromStdString(row.value("id", std::string()));
}

std::map<QString, std::string> byId(const std::vector<Json> &rows) {
    std::map<QString, std::string> map;
    for (const Json &row : rows) {
        map[idOf(row)] = row.dump();
    }
    return map;
}

class MirrorBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        // Another club whose rows the demo members must never receive.
        DomainSeed seed(b);
        const auto other = seed.organization("SV Fremd", "99");
        const auto season = seed.season(other, "2026/27");
        otherGame = seed.game(other, season);
        b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'Fremde Einheit')", {other});
        b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'fremd')", {otherGame});
        // The lead's own notification, of a goal the steward announces: never the steward's.
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(seed.tokenFor(firstValue(b, "SELECT auth_user_id::text FROM public.members "
                                                   "WHERE member_number = '4711-2'"),
                                     "steward@demo.quorvel.test"));
        const auto pushed = http.sendJson("POST", "/functions/v1/push-notifications",
                                          BackendJson{{"type", "gameday_goal"},
                                                      {"organizationId", kDemoOrg.toStdString()},
                                                      {"gameId", kDemoGame1.toStdString()},
                                                      {"team", "Home"},
                                                      {"homeScore", 1},
                                                      {"guestScore", 0},
                                                      {"eventId", "mirror-goal"}});
        ASSERT_EQ(pushed.status, 200) << pushed.body.toStdString();
        steward = std::make_unique<MirrorDevice>("steward@demo.quorvel.test", "demo-steward-2024");
    }

    // Every row of table the signed-in member may read on the server (tombstones left out).
    std::vector<Json> serverRows(MirrorDevice &device, const OrganizationMirrorTable &table) {
        auto query = device.gateway->rest().from(table.name()).select(table.selectColumns()).range(0, 9999);
        const auto response = runTask(query.execute());
        std::vector<Json> rows;
        for (const Json &row : response.data) {
            if (!row.contains("sync_deleted_at") || row["sync_deleted_at"].is_null()) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    void expectLocalEqualsServer(MirrorDevice &device) {
        for (const auto &table : mirroredTables) {
            SCOPED_TRACE(table.table);
            EXPECT_EQ(byId(device.cached(kDemoOrg, table.name())), byId(serverRows(device, table)));
        }
    }

    BackendHarness &b = BackendHarness::instance();
    std::string otherGame;
    std::unique_ptr<MirrorDevice> steward;
};

TEST_F(MirrorBackendTest, LocalRowsEqualWhatTheMemberMayReadForEveryTable) {
    std::vector<OrganizationMirrorProgress> done;
    runTask(steward->mirror->mirrorOrganization(kDemoOrg, steward->viewerId, false,
                                                [&](const OrganizationMirrorProgress &p) {
                                                    if (p.done) {
                                                        done.push_back(p);
                                                    }
                                                }));
    expectLocalEqualsServer(*steward);
    EXPECT_EQ(done.size(), 43u);

    // The demo club fills every table; the other club's rows and the lead's notification stay out.
    for (const auto &table : mirroredTables) {
        // Invite codes are secrets of the staff who hand them out, and who joined as a guest is the
        // guest managers' to see: a steward's copy holds none of either.
        const bool staffOnly =
            table.name() == QLatin1String("game_invite_codes") || table.name() == QLatin1String("game_guest_access");
        EXPECT_EQ(steward->cached(kDemoOrg, table.name()).empty(), staffOnly) << table.table;
        const auto cursor = steward->cursor(kDemoOrg, table.name());
        ASSERT_TRUE(cursor) << table.table;
        EXPECT_EQ((*cursor)["completed"], 1) << table.table;
        EXPECT_EQ((*cursor)["schema_version"], 2) << table.table;
    }
    // The steward's own: the seed's notice and the one its assigned task sent.
    EXPECT_EQ(steward->cached(kDemoOrg, "member_notifications").size(), 2u);
    for (const Json &log : steward->cached(kDemoOrg, "game_logs")) {
        EXPECT_NE(log["game_id"].get<std::string>(), otherGame);
    }
    // The password hash of the club never leaves the server.
    EXPECT_FALSE(steward->cached(kDemoOrg, "organizations").front().contains("password_hash"));

    // The typed tables follow.
    EXPECT_EQ(runTask(steward->localDb->games().getGamesByOrganization(kDemoOrg)).size(), 3u);
    EXPECT_EQ(runTask(steward->localDb->organizations().getMembersByOrganization(kDemoOrg)).size(), 2u);
    EXPECT_EQ(runTask(steward->localDb->units().getUnitsByOrganization(kDemoOrg)).size(), 3u);
    EXPECT_EQ(runTask(steward->localDb->logs().getGameLogs(kDemoGame1)).size(), 2u);
    // Tasks are read with a task right or by the member they are given to or made by: the demo
    // steward has no task right, so its copy holds the one task given to it, as its list shows online.
    EXPECT_EQ(runTask(steward->localDb->tasks().getGameTodos(kDemoGame1)).size(), 1u);
    EXPECT_EQ(runTask(steward->localDb->chat().getChatMessages(kDemoGame1)).size(), 1u);
    EXPECT_EQ(runTask(steward->localDb->units().getGameUnits(kDemoGame1)).size(), 2u);
    EXPECT_TRUE(runTask(steward->localDb->organizations().getOrganizationByUuid(kDemoOrg)));
    EXPECT_TRUE(runTask(steward->localDb->syncState().getLastSyncForOrg(kDemoOrg)));
}

TEST_F(MirrorBackendTest, SecondRunSendsOnlyDeltaRequestsAndPicksUpChangesAndTombstones) {
    // The catalogue of rights is as old as the database, which a test cluster made moments before
    // is not: it would be younger than the deltas' overlap and asked again. Backdated past the
    // triggers that stamp every write.
    b.sql("SET session_replication_role = replica");
    b.sql("UPDATE public.permissions SET sync_updated_at = sync_updated_at - interval '1 day'");
    b.sql("RESET session_replication_role");
    steward->mirrorOrganization(kDemoOrg);
    QSet<QString> fullTables;
    for (const auto &request : steward->http->rest) {
        if (!request.isProcedure()) {
            fullTables.insert(request.table);
        }
    }
    steward->http->rest.clear();

    steward->mirrorOrganization(kDemoOrg);
    QSet<QString> deltaTables;
    size_t procedures = 0;
    for (const auto &request : steward->http->rest) {
        if (request.isProcedure()) {
            ++procedures;
            continue;
        }
        EXPECT_TRUE(request.isDelta()) << request.table.toStdString() << " " << request.query.toString().toStdString();
        deltaTables.insert(request.table);
    }
    EXPECT_EQ(procedures, 2u); // the server time and the watermarks, once per run
    EXPECT_EQ(steward->http->rest.size(), static_cast<size_t>(deltaTables.size()) + procedures); // one page each
    // The club's rows are younger than the deltas' overlap: every club table with rows is asked; a
    // table the watermarks show without any, or with older rows only (the catalogue of rights), is not.
    EXPECT_TRUE(fullTables.contains(deltaTables));
    EXPECT_FALSE(deltaTables.contains(QStringLiteral("permissions")));
    for (const auto &table : mirroredTables) {
        if (table.scope != OrganizationMirrorScope::global && fullTables.contains(table.name()) &&
            !serverRows(*steward, table).empty()) {
            EXPECT_TRUE(deltaTables.contains(table.name())) << table.table;
        }
    }

    // Changes and soft deletes on the server arrive with the next delta.
    b.sql("UPDATE public.units SET name = 'Ordnungsdienst Nord' WHERE id = 'd0000000-0000-4000-8000-000000000501'");
    b.sql("UPDATE public.game_logs SET sync_deleted_at = now() WHERE id = 'd0000000-0000-4000-8000-000000000832'");
    // Deletes of role assignments, role rights, coordinates and live locations leave tombstones too.
    b.sql("DELETE FROM public.member_roles WHERE member_id = 'd0000000-0000-4000-8000-000000000101'");
    b.sql("DELETE FROM public.role_permissions WHERE role_id = 'd0000000-0000-4000-8000-000000000202' AND "
          "permission_id = (SELECT id FROM public.permissions WHERE key = 'gameday_location_share')");
    b.sql("DELETE FROM public.position_coordinates WHERE id = 'd0000000-0000-4000-8000-000000000911'");
    b.sql("DELETE FROM public.member_live_locations WHERE id = 'd0000000-0000-4000-8000-000000000941'");
    steward->http->rest.clear();
    steward->mirrorOrganization(kDemoOrg);
    for (const auto &request : steward->http->rest) {
        EXPECT_TRUE(request.isDelta() || request.isProcedure()) << request.table.toStdString();
    }
    expectLocalEqualsServer(*steward);
    EXPECT_EQ(runTask(steward->localDb->logs().getGameLogs(kDemoGame1)).size(), 1u);
    EXPECT_TRUE(steward->cached(kDemoOrg, "position_coordinates").empty());
    EXPECT_TRUE(steward->cached(kDemoOrg, "member_live_locations").empty());
}

// A delta asks the watermarks once and reads only the tables whose newest row is within its window:
// with every row older than that, a run without changes reads no table, and a change brings one.
TEST_F(MirrorBackendTest, EmptyDeltaAsksOnlyTheTablesWhoseRowsMoved) {
    // Every row an hour old, as on a club whose data was last changed before the copy.
    b.sql(R"(DO $$
        DECLARE t regclass;
        BEGIN
          FOR t IN SELECT tgrelid::regclass FROM pg_trigger WHERE tgname = 'sync_touch' LOOP
            EXECUTE format('ALTER TABLE %s DISABLE TRIGGER sync_touch', t);
            EXECUTE format('UPDATE %s SET sync_updated_at = sync_updated_at - interval ''1 hour''', t);
            EXECUTE format('ALTER TABLE %s ENABLE TRIGGER sync_touch', t);
          END LOOP;
        END $$)");
    steward->mirrorOrganization(kDemoOrg);
    steward->http->rest.clear();

    steward->mirrorOrganization(kDemoOrg);
    std::vector<QString> asked;
    for (const auto &request : steward->http->rest) {
        asked.push_back(request.table);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<QString>{"rpc/app_healthcheck", "rpc/get_offline_sync_watermarks"}));

    b.sql("UPDATE public.units SET name = 'Ordnungsdienst Nord' WHERE id = 'd0000000-0000-4000-8000-000000000501'");
    steward->http->rest.clear();
    steward->mirrorOrganization(kDemoOrg);
    QSet<QString> tables;
    for (const auto &request : steward->http->rest) {
        if (!request.isProcedure()) {
            tables.insert(request.table);
        }
    }
    EXPECT_EQ(tables, QSet<QString>{"units"});
    expectLocalEqualsServer(*steward);
}

// The delta's watermarks are the manifest's newest times without its counts, table by table, as
// the caller may read them: a later row of another club, or one the caller may not see, moves none.
TEST_F(MirrorBackendTest, WatermarksAreTheNewestTimesOfTheManifest) {
    b.sql("UPDATE public.units SET name = 'Fremde Einheit 2' WHERE organization_id <> $1", {kDemoOrg.toStdString()});
    b.sql("UPDATE public.member_notifications SET title = 'privat 2' WHERE title = 'privat'");
    auto ask = [&](const char *procedure) {
        Json params = Json::object();
        params["p_organization_id"] = kDemoOrg.toStdString();
        const auto response = runTask(steward->gateway->rest().rpc(QString::fromLatin1(procedure), params).execute());
        return response.data.at("tables");
    };
    const Json watermarks = ask("get_offline_sync_watermarks");
    const Json manifest = ask("get_offline_sync_manifest");
    ASSERT_EQ(watermarks.size(), manifest.size());
    for (const auto &[table, entry] : manifest.items()) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(watermarks.contains(table));
        EXPECT_EQ(watermarks[table].at("at"), entry.at("at"));
    }
    EXPECT_EQ(first(b.sql("SELECT $1::timestamptz = max(sync_updated_at) FROM public.units WHERE organization_id = $2",
                          {watermarks["units"]["at"].get<std::string>(), kDemoOrg.toStdString()})),
              "t");
}

// A table read a hundred parent ids at a time sends none of its requests while the club has no row
// of it at all, and the next delta brings its first one.
TEST_F(MirrorBackendTest, AnEmptyTableOfManyParentIdsIsNotReadChunkByChunk) {
    b.sql("INSERT INTO public.game_logs (game_id, message) SELECT $1, 'Eintrag ' || n FROM generate_series(1, 250) n",
          {kDemoGame1.toStdString()});
    // Gone for real, not as a tombstone, which would count as a row.
    b.sql("ALTER TABLE public.game_log_audio DISABLE TRIGGER USER");
    b.sql("DELETE FROM public.game_log_audio");
    b.sql("ALTER TABLE public.game_log_audio ENABLE TRIGGER USER");
    steward->mirrorOrganization(kDemoOrg);
    for (const auto &request : steward->http->rest) {
        EXPECT_NE(request.table, QStringLiteral("game_log_audio"));
    }
    const auto cursor = steward->cursor(kDemoOrg, "game_log_audio");
    ASSERT_TRUE(cursor);
    EXPECT_EQ((*cursor)["completed"], 1);

    b.sql("INSERT INTO public.game_log_audio (game_log_id, storage_path, duration_seconds, file_size_bytes) VALUES "
          "('d0000000-0000-4000-8000-000000000831', 'game_logs/d0000000-0000-4000-8000-000000000701/neu.m4a', 2, 900)");
    steward->mirrorOrganization(kDemoOrg);
    EXPECT_EQ(steward->cached(kDemoOrg, "game_log_audio").size(), 1u);
    expectLocalEqualsServer(*steward);
}

TEST_F(MirrorBackendTest, RunCutOffInTheMiddleResumesFromItsCursors) {
    // The pages are stored a batch at a time: the cut comes while the page after the first batch
    // waits for its batch, and is read again.
    constexpr int batchRows = OrganizationMirrorService::kCopyBatchPages * OrganizationMirrorService::kPageSize;
    b.sql(
        "INSERT INTO public.game_logs (game_id, message) SELECT $1, 'Eintrag ' || n FROM generate_series(1, $2::int) n",
        {kDemoGame1.toStdString(), std::to_string(batchRows + 600)});
    int logPages = 0;
    steward->http->before = [&](const RecordedRequest &r) {
        if (r.table == QLatin1String("game_logs") && ++logPages == OrganizationMirrorService::kCopyBatchPages + 2) {
            throw supabase::TransportException(supabase::TransportException::Kind::ConnectionRefused, "test");
        }
    };
    EXPECT_THROW(steward->mirrorOrganization(kDemoOrg), supabase::TransportException);

    const auto cut = steward->cursor(kDemoOrg, "game_logs");
    ASSERT_TRUE(cut);
    // The chunk and the key of the last row stored.
    const std::string cutValue = (*cut)["cursor_value"].get<std::string>();
    EXPECT_EQ(cutValue.rfind("0|", 0), 0u) << cutValue;
    EXPECT_EQ(std::count(cutValue.begin(), cutValue.end(), '|'), 2) << cutValue;
    EXPECT_EQ((*cut)["completed"], 0);
    EXPECT_EQ((*cut)["row_count"], batchRows);
    EXPECT_FALSE((*cut)["last_error"].get<std::string>().empty());
    EXPECT_FALSE(steward->cursor(kDemoOrg, "game_chat_messages")); // the tables after it were not reached
    EXPECT_FALSE(runTask(steward->localDb->syncState().getLastSyncForOrg(kDemoOrg)));

    steward->http->before = {};
    steward->http->rest.clear();
    steward->mirrorOrganization(kDemoOrg);
    bool reachedLogs = false;
    for (const auto &request : steward->http->rest) {
        if (request.isProcedure()) {
            continue;
        }
        if (request.table == QLatin1String("game_logs")) {
            if (!reachedLogs) {
                EXPECT_TRUE(request.continuesAfterKey()); // the page after the batch, not the first again
            }
            reachedLogs = true;
            EXPECT_FALSE(request.isDelta());
        } else if (!reachedLogs) {
            EXPECT_TRUE(request.isDelta()) << request.table.toStdString();
        } else {
            EXPECT_FALSE(request.isDelta()) << request.table.toStdString();
        }
    }
    EXPECT_TRUE(reachedLogs);
    const auto resumed = steward->cursor(kDemoOrg, "game_logs");
    EXPECT_EQ((*resumed)["completed"], 1);
    EXPECT_EQ((*resumed)["row_count"], batchRows + 602);
    expectLocalEqualsServer(*steward);

    // Cut cursors of the former "chunk:offset" form name no row: the chunk starts again (rows were
    // inserted and deleted since, so no offset is trusted); one past the chunks there are now
    // (fewer games than at the cut) starts the table afresh.
    SyncCursorDetails details;
    details.schemaVersion = 2;
    for (const char *stored : {"0:500", "5:0"}) {
        SCOPED_TRACE(stored);
        runTask(steward->localDb->syncState().writeSyncCursor(false, stored, kDemoOrg, 7, "game_logs",
                                                              steward->viewerId, details));
        steward->http->rest.clear();
        steward->mirrorOrganization(kDemoOrg);
        for (const auto &request : steward->http->rest) {
            if (request.table == QLatin1String("game_logs")) {
                EXPECT_FALSE(request.continuesAfterKey()); // the first page of the table
                EXPECT_FALSE(request.isDelta());
                break;
            }
        }
        const auto restarted = steward->cursor(kDemoOrg, "game_logs");
        EXPECT_EQ((*restarted)["completed"], 1);
        expectLocalEqualsServer(*steward);
    }
}

// The pages of a full copy follow (sync_updated_at, id): whatever happens to the table between two
// pages, the copy ends with every row as the server has it, without a delta.
TEST_F(MirrorBackendTest, FullCopyPagesByKeyMissNoRowChangedBetweenPages) {
    b.sql("INSERT INTO public.units (organization_id, name, icon) SELECT $1, 'Einheit ' || n, 'security' FROM "
          "generate_series(1, 300) n",
          {kDemoOrg.toStdString()});
    const std::string org = kDemoOrg.toStdString();
    // A unit of the first page (oldest key), one of the second.
    auto unitAt = [&](int offset) {
        return first(b.sql("SELECT id::text FROM public.units WHERE organization_id = $1 AND sync_deleted_at IS NULL "
                           "ORDER BY sync_updated_at, id OFFSET $2 LIMIT 1",
                           {org, std::to_string(offset)}));
    };
    struct Interleaving {
        const char *what;
        std::function<void()> between;
    };
    const Interleaving cases[] = {
        {"insert", [&] { b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'neu')", {org}); }},
        {"change on the first page",
         [&] { b.sql("UPDATE public.units SET name = 'geändert' WHERE id = $1", {unitAt(3)}); }},
        {"change on the second page",
         [&] { b.sql("UPDATE public.units SET name = 'später' WHERE id = $1", {unitAt(260)}); }},
        {"delete on the first page", [&] { b.sql("DELETE FROM public.units WHERE id = $1", {unitAt(5)}); }},
        {"delete on the second page", [&] { b.sql("DELETE FROM public.units WHERE id = $1", {unitAt(270)}); }},
        {"all at once",
         [&] {
             b.sql("UPDATE public.units SET name = name || ' *' WHERE id IN ($1, $2)", {unitAt(1), unitAt(280)});
             b.sql("DELETE FROM public.units WHERE id = $1", {unitAt(2)});
             b.sql("INSERT INTO public.units (organization_id, name) VALUES ($1, 'dazu')", {org});
         }},
    };
    const auto &unitsTable = *std::find_if(mirroredTables.begin(), mirroredTables.end(),
                                           [](const auto &t) { return t.name() == QLatin1String("units"); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto device = std::make_unique<MirrorDevice>("steward@demo.quorvel.test", "demo-steward-2024");
        bool done = false;
        device->http->after = [&](const RecordedRequest &r) {
            if (!done && r.table == QLatin1String("units") && !r.isDelta()) {
                done = true;
                c.between();
            }
        };
        device->mirrorOrganization(kDemoOrg);
        device->http->after = {};
        EXPECT_TRUE(done);
        SCOPED_TRACE("units");
        EXPECT_EQ(byId(device->cached(kDemoOrg, "units")), byId(serverRows(*device, unitsTable)));
    }
}

// A row that changes after its page was read moves behind the copy's position and comes again in
// a later page, and the next delta finds nothing missing: the watermark is the server's time at
// the start of the copy, not the largest time the copy saw nor the device's clock, and delta pages
// follow (sync_updated_at, id) as well, so a row that moves during paging is not skipped.
TEST_F(MirrorBackendTest, RowChangedBetweenTwoPagesIsFoundByTheDelta) {
    b.sql("INSERT INTO public.units (organization_id, name, icon) SELECT $1, 'Einheit ' || n, 'security' FROM "
          "generate_series(1, 300) n",
          {kDemoOrg.toStdString()});
    const std::string firstPageUnit =
        first(b.sql("SELECT id::text FROM public.units WHERE organization_id = $1 ORDER BY sync_updated_at, id LIMIT 1",
                    {kDemoOrg.toStdString()}));
    const std::string secondPageUnit = first(b.sql("SELECT id::text FROM public.units WHERE organization_id = $1 "
                                                   "ORDER BY sync_updated_at, id OFFSET 260 LIMIT 1",
                                                   {kDemoOrg.toStdString()}));
    bool changed = false;
    steward->http->after = [&](const RecordedRequest &r) {
        if (!changed && r.table == QLatin1String("units") && r.offset() == 0 && !r.isDelta()) {
            changed = true;
            b.sql("UPDATE public.units SET name = 'während der Kopie' WHERE id = $1", {firstPageUnit});
            b.sql("UPDATE public.units SET name = 'danach geändert' WHERE id = $1", {secondPageUnit});
        }
    };
    steward->mirrorOrganization(kDemoOrg);
    ASSERT_TRUE(changed);
    auto unitName = [&](const std::string &id) {
        for (const Json &row : steward->cached(kDemoOrg, "units")) {
            if (row["id"] == id) {
                return row["name"].get<std::string>();
            }
        }
        return std::string("<missing>");
    };
    // The changed row of the first page moved behind the copy's position and came again.
    EXPECT_EQ(unitName(firstPageUnit), "während der Kopie");
    EXPECT_EQ(unitName(secondPageUnit), "danach geändert");

    steward->http->after = {};
    steward->mirrorOrganization(kDemoOrg);
    EXPECT_EQ(unitName(firstPageUnit), "während der Kopie");

    // A delta of two pages: a row of its first page changes before the second is read.
    b.sql("UPDATE public.units SET name = name || ' *' WHERE organization_id = $1", {kDemoOrg.toStdString()});
    std::string deltaFirstRow;
    steward->http->after = [&](const RecordedRequest &r) {
        if (deltaFirstRow.empty() && r.table == QLatin1String("units") && r.isDelta()) {
            deltaFirstRow = first(b.sql("SELECT id::text FROM public.units WHERE organization_id = $1 "
                                        "ORDER BY sync_updated_at, id LIMIT 1",
                                        {kDemoOrg.toStdString()}));
            b.sql("UPDATE public.units SET name = 'zwischen den Seiten' WHERE id = $1", {deltaFirstRow});
        }
    };
    steward->mirrorOrganization(kDemoOrg);
    steward->http->after = {};
    ASSERT_FALSE(deltaFirstRow.empty());
    EXPECT_EQ(unitName(deltaFirstRow), "zwischen den Seiten");
    expectLocalEqualsServer(*steward);
}

// A row's server time is taken when it is written, so a long transaction can commit a row whose
// time lies before the watermark a delta beside it already stored: the next delta reads a little
// below its watermark and still finds it, while the rows it read again unchanged are not written.
TEST_F(MirrorBackendTest, RowCommittedLateWithAnEarlierTimeIsFoundByTheNextDelta) {
    steward->mirrorOrganization(kDemoOrg);
    steward->mirrorOrganization(kDemoOrg);
    const auto cursor = steward->cursor(kDemoOrg, "units");
    ASSERT_TRUE(cursor);
    const std::string watermark = (*cursor)["last_delta_sync_at"].get<std::string>();
    const std::string unit = "d0000000-0000-4000-8000-000000000501";
    // As the late commit leaves it: changed, with a time below the stored watermark (the trigger
    // that would stamp the row now is held off for this one statement).
    b.sql("DO $do$ BEGIN SET LOCAL session_replication_role = replica; UPDATE public.units SET name = "
          "'spät bestätigt', sync_updated_at = '" +
          watermark + "'::timestamptz - interval '2 seconds' WHERE id = '" + unit + "'; END $do$");

    const QString fingerprint =
        runTask(steward->localDb->entityCache().entityCacheFingerprint(kDemoOrg, {"units"}, steward->viewerId));
    steward->mirrorOrganization(kDemoOrg);
    std::string name;
    for (const Json &row : steward->cached(kDemoOrg, "units")) {
        if (row["id"] == unit) {
            name = row["name"].get<std::string>();
        }
    }
    EXPECT_EQ(name, "spät bestätigt");

    // A delta that reads its overlap again but finds no change writes nothing.
    const QString changed =
        runTask(steward->localDb->entityCache().entityCacheFingerprint(kDemoOrg, {"units"}, steward->viewerId));
    EXPECT_NE(changed, fingerprint);
    steward->mirrorOrganization(kDemoOrg);
    EXPECT_EQ(runTask(steward->localDb->entityCache().entityCacheFingerprint(kDemoOrg, {"units"}, steward->viewerId)),
              changed);
    expectLocalEqualsServer(*steward);
}

// What the procedures remove reaches the devices: the full game reset clears the check-in log and
// the coordinate mutation takes a position off the game's map, both as tombstones the next delta
// reads; a position placed again comes back under its old id.
TEST_F(MirrorBackendTest, RowsRemovedByProceduresLeaveTheDeviceWithTheNextDelta) {
    const std::string logEntry = "d0000000-0000-4000-8000-000000000925";
    const std::string mapPosition = "d0000000-0000-4000-8000-000000000935";
    steward->mirrorOrganization(kDemoOrg);
    const auto cachedIds = [&](const QString &table) {
        QSet<QString> ids;
        for (const Json &row : steward->cached(kDemoOrg, table)) {
            ids.insert(idOf(row));
        }
        return ids;
    };
    ASSERT_TRUE(cachedIds("position_checkin_logs").contains(QString::fromStdString(logEntry)));
    ASSERT_TRUE(cachedIds("game_stadium_map_positions").contains(QString::fromStdString(mapPosition)));

    MirrorDevice lead("lead@demo.quorvel.test", "demo-lead-2024");
    const auto call = [&](const QString &procedure, const Json &params) {
        auto query = lead.gateway->rest().rpc(procedure, params);
        runTask(query.execute());
    };
    call("apply_full_game_reset_mutation", Json{{"p_mutation_id", "reset-1"}, {"p_game_id", kDemoGame1.toStdString()}});
    const Json coordinate = {{"p_organization_id", kDemoOrg.toStdString()},
                             {"p_game_id", kDemoGame1.toStdString()},
                             {"p_away", true},
                             {"p_entity_id", mapPosition},
                             {"p_map_id", "d0000000-0000-4000-8000-000000000931"},
                             {"p_position_id", "d0000000-0000-4000-8000-000000000601"}};
    Json removal = coordinate;
    removal["p_mutation_id"] = "coordinate-1";
    removal["p_delete"] = true;
    call("apply_stadium_coordinate_mutation", removal);
    EXPECT_EQ(first(b.sql("SELECT count(*)::text FROM public.position_checkin_logs WHERE id = $1 AND "
                          "sync_deleted_at IS NOT NULL",
                          {logEntry})),
              "1");

    steward->http->rest.clear();
    steward->mirrorOrganization(kDemoOrg);
    for (const auto &request : steward->http->rest) {
        EXPECT_TRUE(request.isDelta() || request.isProcedure()) << request.table.toStdString();
    }
    EXPECT_FALSE(cachedIds("position_checkin_logs").contains(QString::fromStdString(logEntry)));
    EXPECT_FALSE(cachedIds("game_stadium_map_positions").contains(QString::fromStdString(mapPosition)));

    Json placed = coordinate;
    placed["p_mutation_id"] = "coordinate-2";
    placed["p_entity_id"] = "";
    placed["p_x"] = 0.5;
    placed["p_y"] = 0.25;
    call("apply_stadium_coordinate_mutation", placed);
    steward->mirrorOrganization(kDemoOrg);
    EXPECT_TRUE(cachedIds("game_stadium_map_positions").contains(QString::fromStdString(mapPosition)));
    expectLocalEqualsServer(*steward);
}

// Reads the outbox as the mirror does; its call number `at` first makes a local change of a game
// (queued and at once acknowledged), as the sync worker might while the run waits.
class InterferingOutbox final : public MirrorOutboxReader {
public:
    int calls = 0;
    int at = -1;
    QCoro::Task<std::vector<Json>> unresolvedOperations(DbContext db) override {
        if (++calls == at) {
            auto queueing = db.insert(QStringLiteral("offline_outbox"),
                                      outboxRow("op-x", "updateGame", Json{{"gameId", kGame3.toStdString()}}));
            co_await queueing;
            auto acknowledging =
                db.remove(QStringLiteral("offline_outbox"), QStringLiteral("id = ?"), Json::array({"op-x"}));
            co_await acknowledging;
        }
        LocalOutboxReader reader;
        auto reading = reader.unresolvedOperations(db);
        co_return co_await reading;
    }
};

// A local change during the bridge makes its stamped writes store nothing; the typed tables then
// follow at the next run even when the server has nothing new.
TEST_F(MirrorBackendTest, BridgeRebuildsAfterItsStampedWritesStoredNothing) {
    auto outbox = std::make_shared<InterferingOutbox>();
    OrganizationMirrorService mirror(*steward->gateway, *steward->localDb, Clock::system(), outbox);
    const auto run = [&] { runTask(mirror.mirrorOrganization(kDemoOrg, steward->viewerId), std::chrono::minutes(5)); };
    const auto homeTeam = [&] { return runTask(steward->localDb->games().getGameById(kDemoGame1))->homeTeam; };
    run();
    const QString before = homeTeam();

    b.sql("UPDATE public.games SET home_team = 'Neu vom Server' WHERE id = $1", {kDemoGame1.toStdString()});
    outbox->calls = 0;
    outbox->at = kMirroredTableCount + 1; // the bridge's read, after every table's
    run();
    ASSERT_EQ(outbox->calls, kMirroredTableCount + 1);
    EXPECT_EQ(homeTeam(), before); // the stamped write was refused

    outbox->at = -1;
    run();
    EXPECT_EQ(homeTeam(), QStringLiteral("Neu vom Server"));
}

// The bridge keeps what the outbox still has to deliver: a game changed offline keeps its local
// row, a game created offline stays with its rows, queued to-dos keep the local to-dos.
TEST_F(MirrorBackendTest, BridgeKeepsLocalVersionsOfQueuedChanges) {
    steward->mirrorOrganization(kDemoOrg);
    Game local = *runTask(steward->localDb->games().getGameById(kDemoGame1));
    local.homeTeam = QStringLiteral("Offline geändert");
    Game created = local;
    created.id = QStringLiteral("local-created-game");
    runTask(steward->localDb->games().upsertGames({local, created}));
    const DbContext db = runTask(steward->localDb->database());
    auto queue = [&](const Json &row) { runTask(db.insert(QStringLiteral("offline_outbox"), row)); };
    queue(outboxRow("op1", "updateGame", Json{{"gameId", kDemoGame1.toStdString()}}, "game", kDemoGame1));
    queue(outboxRow("op2", "createGame", Json{{"organizationId", kDemoOrg.toStdString()}}, "game", created.id, "dead"));
    queue(outboxRow("op3", "upsertGameTodo", Json{{"gameId", kDemoGame1.toStdString()}, {"id", "todo-local"}}));
    b.sql("UPDATE public.game_todos SET text = 'Server-Text' WHERE game_id = $1", {kDemoGame1.toStdString()});

    steward->mirrorOrganization(kDemoOrg, true);
    EXPECT_EQ(runTask(steward->localDb->games().getGameById(kDemoGame1))->homeTeam, QStringLiteral("Offline geändert"));
    EXPECT_TRUE(runTask(steward->localDb->games().getGameById(created.id)));
    EXPECT_EQ(runTask(steward->localDb->games().getGamesByOrganization(kDemoOrg)).size(), 4u);
    for (const auto &todo : runTask(steward->localDb->tasks().getGameTodos(kDemoGame1))) {
        EXPECT_NE(todo.text, QStringLiteral("Server-Text"));
    }
    // The queued to-do holds the whole table back from the copy, so nothing overwrites it later.
    for (const Json &todo : steward->cached(kDemoOrg, "game_todos")) {
        EXPECT_NE(todo["text"], "Server-Text");
    }
}

TEST_F(MirrorBackendTest, AnEmptyDeltaStillBringsCachedRowsAnotherWriterChangedIntoTheTypedTables) {
    // The entries were written a while ago, so the deltas' overlap does not read them again.
    b.sql("DO $do$ BEGIN SET LOCAL session_replication_role = replica; "
          "UPDATE public.game_logs SET sync_updated_at = sync_updated_at - interval '10 minutes'; END $do$");
    steward->mirrorOrganization(kDemoOrg);
    steward->mirrorOrganization(kDemoOrg);
    Json entry;
    for (const Json &row : steward->cached(kDemoOrg, "game_logs")) {
        if (row["game_id"] == kDemoGame1.toStdString()) {
            entry = row;
        }
    }
    ASSERT_TRUE(entry.is_object());
    const QString entryId = QString::fromStdString(entry["id"].get<std::string>());
    const auto typedMessage = [&] {
        for (const GameLog &log : runTask(steward->localDb->logs().getGameLogs(kDemoGame1))) {
            if (log.id == entryId) {
                return log.message;
            }
        }
        return QString();
    };

    // Written by another writer than the mirror (a game download), between two runs that bring
    // nothing new from the server.
    entry["message"] = "Vom Spieltags-Download";
    runTask(steward->localDb->entityCache().cacheEntity(entry, entryId, kDemoOrg, QStringLiteral("game_logs"),
                                                        steward->viewerId));
    steward->mirrorOrganization(kDemoOrg);
    EXPECT_EQ(typedMessage(), QStringLiteral("Vom Spieltags-Download"));
}

// Calls write at the given call of the outbox (one per table, then the bridge's), then reads the
// outbox as the mirror does.
class WritingOutbox final : public MirrorOutboxReader {
public:
    int calls = 0;
    int at = -1;
    std::function<QCoro::Task<void>(DbContext)> write;
    QCoro::Task<std::vector<Json>> unresolvedOperations(DbContext db) override {
        if (++calls == at) {
            auto writing = write(db);
            co_await writing;
        }
        LocalOutboxReader reader;
        auto reading = reader.unresolvedOperations(db);
        co_return co_await reading;
    }
};

// The typed log entries of a game by id, and the cached ones as the typed tables would take them.
std::map<std::string, std::string> typedMessages(MirrorDevice &device, const QString &gameId) {
    std::map<std::string, std::string> messages;
    for (const GameLog &log : runTask(device.localDb->logs().getGameLogs(gameId))) {
        messages[log.id.toStdString()] = log.message.toStdString();
    }
    return messages;
}

std::map<std::string, std::string> cachedMessages(MirrorDevice &device, const QString &gameId) {
    std::map<std::string, std::string> messages;
    for (const Json &row : device.cached(kDemoOrg, "game_logs")) {
        if (row["game_id"] == gameId.toStdString()) {
            messages[row["id"].get<std::string>()] = row["message"].get<std::string>();
        }
    }
    return messages;
}

// A fresh copy builds the typed tables from the rows its pages stored: a row read again after it
// changed or was removed between two pages counts in its last version, and a row another writer
// (a game's download) stored after the table was copied counts as the cache holds it.
TEST_F(MirrorBackendTest, TypedTablesOfAFreshCopyHoldWhatItsCacheHolds) {
    b.sql("INSERT INTO public.game_logs (game_id, message) SELECT $1, 'Eintrag ' || n FROM generate_series(1, 300) n",
          {kDemoGame1.toStdString()});
    const std::string game = kDemoGame1.toStdString();
    auto logAt = [&](int offset) {
        return first(b.sql("SELECT id::text FROM public.game_logs WHERE game_id = $1 AND sync_deleted_at IS NULL "
                           "ORDER BY sync_updated_at, id OFFSET $2 LIMIT 1",
                           {game, std::to_string(offset)}));
    };
    bool between = false;
    steward->http->after = [&](const RecordedRequest &r) {
        if (!between && r.table == QLatin1String("game_logs") && !r.isDelta()) {
            between = true;
            b.sql("UPDATE public.game_logs SET message = 'geändert' WHERE id = $1", {logAt(3)});
            b.sql("DELETE FROM public.game_logs WHERE id = $1", {logAt(5)});
            b.sql("INSERT INTO public.game_logs (game_id, message) VALUES ($1, 'dazu')", {game});
        }
    };
    steward->mirrorOrganization(kDemoOrg);
    steward->http->after = {};
    ASSERT_TRUE(between);
    const std::map<std::string, std::string> copied = typedMessages(*steward, kDemoGame1);
    EXPECT_EQ(copied.size(), 302u);
    EXPECT_EQ(copied, cachedMessages(*steward, kDemoGame1));

    // Another writer's entry, stored while later tables are copied.
    const QString entryId = QString::fromStdString(copied.begin()->first);
    auto outbox = std::make_shared<WritingOutbox>();
    const auto logs = std::find_if(mirroredTables.begin(), mirroredTables.end(),
                                   [](const auto &t) { return t.name() == QLatin1String("game_logs"); });
    outbox->at = static_cast<int>(logs - mirroredTables.begin()) + 2;
    outbox->write = [&](DbContext db) -> QCoro::Task<void> {
        auto reading = steward->localDb->entityCache().readCachedEntities(kDemoOrg, QStringLiteral("game_logs"),
                                                                          steward->viewerId, db);
        const std::vector<Json> rows = co_await reading;
        for (Json entry : rows) {
            if (idOf(entry) == entryId) {
                entry["message"] = "Vom Spieltags-Download";
                auto caching = steward->localDb->entityCache().cacheEntity(
                    entry, entryId, kDemoOrg, QStringLiteral("game_logs"), steward->viewerId, db);
                co_await caching;
            }
        }
    };
    OrganizationMirrorService mirror(*steward->gateway, *steward->localDb, Clock::system(), outbox);
    runTask(mirror.mirrorOrganization(kDemoOrg, steward->viewerId, true), std::chrono::minutes(5));
    ASSERT_GE(outbox->calls, outbox->at);
    EXPECT_EQ(typedMessages(*steward, kDemoGame1)[entryId.toStdString()], "Vom Spieltags-Download");
    EXPECT_EQ(typedMessages(*steward, kDemoGame1), cachedMessages(*steward, kDemoGame1));
}

TEST_F(MirrorBackendTest, GameVisibilityAndReadableOrganizations) {
    steward->mirrorOrganization(kDemoOrg);
    auto visibility = runTask(steward->mirror->inspectGameVisibility(kDemoOrg, steward->viewerId));
    EXPECT_FALSE(visibility.changed);
    EXPECT_EQ(visibility.visibleIds.size(), 3u);
    EXPECT_TRUE(visibility.revokedIds.isEmpty());

    // A game the server no longer shows is revoked; one still being created offline is not.
    b.sql("DELETE FROM public.games WHERE id = $1", {kGame3.toStdString()});
    runTask(steward->localDb->entityCache().cacheEntity(Json{{"id", "offline-game"}}, "offline-game", kDemoOrg, "games",
                                                        steward->viewerId, DbContext()));
    const DbContext db = runTask(steward->localDb->database());
    Json creation = outboxRow("op1", "createGame", Json::object(), "game", "offline-game");
    creation["viewer_id"] = steward->viewerId.toStdString();
    creation["organization_id"] = kDemoOrg.toStdString();
    runTask(db.insert(QStringLiteral("offline_outbox"), creation));
    visibility = runTask(steward->mirror->inspectGameVisibility(kDemoOrg, steward->viewerId));
    EXPECT_TRUE(visibility.changed);
    EXPECT_EQ(visibility.revokedIds, QSet<QString>{kGame3});
    EXPECT_EQ(visibility.visibleIds.size(), 2u);

    EXPECT_EQ(runTask(steward->mirror->readableOrganizationIds()), QStringList{kDemoOrg});
}

TEST_F(MirrorBackendTest, VisibilityPagesPastExactly250Games) {
    b.sql("INSERT INTO public.games (organization_id, season_id, home_team, guest_team) "
          "SELECT $1, 'd0000000-0000-4000-8000-000000000301', 'H' || n, 'G' || n FROM generate_series(1, 247) n",
          {kDemoOrg.toStdString()});
    steward->http->rest.clear();
    const auto visibility = runTask(steward->mirror->inspectGameVisibility(kDemoOrg, steward->viewerId));
    EXPECT_EQ(visibility.visibleIds.size(), 250u);
    ASSERT_EQ(steward->http->rest.size(), 2u);
    EXPECT_EQ(steward->http->rest[1].offset(), 250);
}

} // namespace
