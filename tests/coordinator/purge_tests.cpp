// Removal of an organisation's local data, of games that left the viewer's scope, and the games
// whose creation is still queued.
#include "local_db/local_db_fixture.h"
#include "services/local_db/purge_store.h"

#include <sqlite3.h>

#include <QRegularExpression>

namespace quorvel::test {
namespace {

// Shared by all rows, since none of these tests depends on a row's age.
const char *kStoredAt = "2026-01-01T12:00:00.000Z";

// The helpers write rows straight into the tables, past the stores. That allows states the tests
// need, such as game rows without a game or cached data that is not JSON. The purge runs on them
// and count() reads back what is left.
class PurgeTest : public LocalDbTest {
protected:
    void SetUp() override {
        LocalDbTest::SetUp();
        // The same id is the default viewer in entity() and outbox(), so rows written without a
        // viewer belong to the signed-in one.
        signIn(QStringLiteral("viewer"));
    }

    // The keys of the row are the column names.
    void put(const char *table, Json row) { runTask(db().insert(QString::fromLatin1(table), std::move(row))); }
    // The condition is pasted into the SQL text as it stands, so it must be a literal of the test;
    // values can be bound through args. The default "1" is true for each row and counts the whole
    // table.
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"), Json args = Json::array()) {
        const SqlRows rows = runTask(db().query(
            QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + QStringLiteral(" WHERE ") + where, std::move(args)));
        return rows.front()["n"].get<qint64>();
    }

    // Only the id and the organisation matter to the purge tests; the other columns are filler.
    void game(const std::string &id, const std::string &org) {
        put("offline_games", {{"id", id},
                              {"organization_id", org},
                              {"season_id", "s"},
                              {"home_team", "H"},
                              {"guest_team", "G"},
                              {"created_at", kStoredAt},
                              {"status", "scheduled"}});
    }
    // Writes one row into each of the four tables that hang on a game, and needs no row in
    // offline_games. The ids are built from the game id, for example "log-gone" and "chat-gone",
    // and the tests use them to link dependents to these rows.
    void gameRows(const std::string &gameId) {
        put("offline_game_logs", {{"id", "log-" + gameId},
                                  {"game_id", gameId},
                                  {"event_type", "unit_log"},
                                  {"message", "m"},
                                  {"created_at", kStoredAt},
                                  {"occurred_at", kStoredAt}});
        put("offline_game_todos",
            {{"id", "todo-" + gameId}, {"game_id", gameId}, {"text", "t"}, {"done", 0}, {"created_at", kStoredAt}});
        put("offline_game_chat_messages", {{"id", "chat-" + gameId},
                                           {"game_id", gameId},
                                           {"member_id", "m"},
                                           {"member_name", "M"},
                                           {"message", "hi"},
                                           {"created_at", kStoredAt},
                                           {"updated_at", kStoredAt}});
        put("offline_game_units",
            {{"id", "gu-" + gameId}, {"game_id", gameId}, {"unit_id", "u"}, {"created_at", kStoredAt}});
    }
    // Text is stored exactly as given, while other JSON is serialised first. So Json("{") puts a
    // lone brace into data_json, which cannot be parsed, and an object becomes ordinary JSON text.
    void entity(const std::string &org, const std::string &table, const std::string &id, const Json &data,
                const std::string &viewer = "viewer") {
        put("offline_entity_cache", {{"viewer_id", viewer},
                                     {"organization_id", org},
                                     {"table_name", table},
                                     {"entity_id", id},
                                     {"data_json", data.is_string() ? data.get<std::string>() : data.dump()},
                                     {"cached_at", kStoredAt}});
    }
    // The payload is always an empty object, so what a purge learns about an operation here has to
    // come from the columns.
    void outbox(const std::string &id, const std::string &org, const std::string &type, const std::string &aggregateId,
                const std::string &status = "pending", const std::string &viewer = "viewer") {
        put("offline_outbox", {{"id", id},
                               {"viewer_id", viewer},
                               {"organization_id", org},
                               {"aggregate_type", "game"},
                               {"aggregate_id", aggregateId},
                               {"operation_type", type},
                               {"payload_json", "{}"},
                               {"created_at", kStoredAt},
                               {"updated_at", kStoredAt},
                               {"status", status}});
    }
    // Everything an organisation can own, under its text id "club" and its UUID "uuid".
    void fillOrganization() {
        // The organisation's games can be found in three ways: g1 through its own game row,
        // "cached-only" through a cached games entity, and "log-only" merely through the game_id
        // inside a cached log. The last two have no row in offline_games, so a purge that looked
        // only there would leave their rows behind.
        game("g1", "club");
        gameRows("g1");
        gameRows("cached-only");
        gameRows("log-only");
        entity("club", "games", "cached-only", Json{{"id", "cached-only"}});
        entity("club", "game_logs", "l9", Json{{"id", "l9"}, {"game_id", "log-only"}});
        // Its text cannot be parsed, so no game id can be read from it. The purge must get past it
        // and still delete it along with the organisation.
        entity("club", "game_logs", "broken", Json("{not json"));
        put("offline_units",
            {{"id", "u"}, {"organization_id", "club"}, {"name", "U"}, {"icon", "i"}, {"created_at", kStoredAt}});
        // Filed under the UUID, while the unit above uses the text id. Both have to disappear, so
        // a purge that searched by one of the two ids would fail the test.
        put("offline_members", {{"id", "m"},
                                {"organization_id", "uuid"},
                                {"member_number", "1"},
                                {"first_name", "A"},
                                {"last_name", "B"}});
        put("offline_organizations", {{"id", "uuid"},
                                      {"organization_id", "club"},
                                      {"name", "C"},
                                      {"abbreviation", "C"},
                                      {"responsible_person", "P"},
                                      {"created_at", kStoredAt},
                                      {"updated_at", kStoredAt}});
        put("offline_sync_meta", {{"org_key", "club"}, {"last_sync_at", kStoredAt}});
        put("offline_sync_cursors", {{"viewer_id", "viewer"}, {"organization_id", "club"}, {"table_name", "games"}});
        put("offline_permission_snapshots", {{"viewer_id", "viewer"},
                                             {"organization_id", "club"},
                                             {"member_id", "m"},
                                             {"snapshot_json", "{}"},
                                             {"captured_at", kStoredAt},
                                             {"expires_at", kStoredAt}});
        outbox("op1", "club", "updateGame", "g1");
        // Conflicts and media uploads share the fate of the outbox: the preserve flag keeps or
        // removes all three together.
        put("offline_conflicts", {{"id", "c"},
                                  {"viewer_id", "viewer"},
                                  {"organization_id", "club"},
                                  {"entity_type", "game"},
                                  {"entity_id", "g1"},
                                  {"local_json", "{}"},
                                  {"server_json", "{}"},
                                  {"created_at", kStoredAt}});
        put("offline_media_uploads", {{"id", "mu"},
                                      {"viewer_id", "viewer"},
                                      {"organization_id", "club"},
                                      {"local_path", "/x"},
                                      {"storage_path", "x"},
                                      {"media_type", "image"},
                                      {"created_at", kStoredAt},
                                      {"updated_at", kStoredAt}});
        // Another organisation stays as it is.
        game("g2", "other");
        gameRows("g2");
        entity("other", "games", "g2", Json{{"id", "g2"}});
    }
};

// Runs the same purge twice, first keeping the queued work and then removing it. The mirrored data
// must go both times and the other organisation must stay; only the outbox, conflicts and uploads
// differ between the rounds.
TEST_F(PurgeTest, ClearingAnOrganisationRemovesItsRowsAndKeepsQueuedOperationsOnlyWhenAsked) {
    for (const bool preserve : {true, false}) {
        SCOPED_TRACE(preserve);
        // fillOrganization() uses the same ids in both rounds and the checks expect exact counts.
        // The first round leaves g2's rows and the preserved ones, so the tables are emptied
        // before they are filled again.
        runTask(db().execute(QStringLiteral("DELETE FROM offline_outbox")));
        for (const char *table :
             {"offline_games", "offline_game_logs", "offline_game_todos", "offline_game_chat_messages",
              "offline_game_units", "offline_units", "offline_members", "offline_organizations", "offline_sync_meta",
              "offline_sync_cursors", "offline_permission_snapshots", "offline_entity_cache", "offline_conflicts",
              "offline_media_uploads"}) {
            runTask(db().execute(QStringLiteral("DELETE FROM ") + QLatin1String(table)));
        }
        fillOrganization();
        // Created after the filling, so the keys checked below come from the purge.
        KeyLog log(*service);
        // Both ids of the organisation are passed, because some of its rows are filed under one
        // and some under the other.
        runTask(service->purge().clearOrganizationData(QStringLiteral("club"), QStringLiteral("uuid"), preserve));

        const QString clubGames = QStringLiteral("game_id IN ('g1','cached-only','log-only')");
        for (const char *table :
             {"offline_game_logs", "offline_game_todos", "offline_game_chat_messages", "offline_game_units"}) {
            EXPECT_EQ(count(QLatin1String(table), clubGames), 0) << table;
            EXPECT_EQ(count(QLatin1String(table), QStringLiteral("game_id = 'g2'")), 1) << table;
        }
        // The single game left is g2 of the other organisation.
        EXPECT_EQ(count(QStringLiteral("offline_games")), 1);
        for (const char *table : {"offline_units", "offline_members", "offline_organizations", "offline_sync_meta",
                                  "offline_sync_cursors", "offline_permission_snapshots"}) {
            EXPECT_EQ(count(QLatin1String(table)), 0) << table;
        }
        // Four entities were written. The three of the club go, including the unreadable one, and
        // g2's stays.
        EXPECT_EQ(count(QStringLiteral("offline_entity_cache")), 1);
        for (const char *table : {"offline_outbox", "offline_conflicts", "offline_media_uploads"}) {
            // One row was written to each of these tables and all belong to the club, so the count
            // is 1 when preserved and 0 when not.
            EXPECT_EQ(count(QLatin1String(table)), preserve ? 1 : 0) << table;
        }
        // The keys cover games known only from the cache, each id form of the organisation and the
        // cached entity tables, so a listener on one of these learns that its data is gone.
        for (const char *key : {"game:cached-only", "game_chat:log-only", "game_units:g1",
                                "entity:viewer:club:game_logs", "units:uuid", "organization:club"}) {
            EXPECT_TRUE(log.keys.contains(QLatin1String(key))) << key;
        }
        // Nothing of g2 was removed, so its key must not be reported.
        EXPECT_FALSE(log.keys.contains(QStringLiteral("game:g2")));
    }
}

// Counts the ids bound by each game-scoped delete statement.
struct StatementTrace {
    // SQLite calls this through a C function pointer, hence static with the object passed as
    // context. For a statement trace the third argument is the prepared statement.
    static int onStatement(unsigned, void *context, void *statement, void *) {
        auto *self = static_cast<StatementTrace *>(context);
        // sqlite3_sql returns the text with its placeholders still in it and not the bound values,
        // which is what makes the ids countable.
        const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        // The table name may be quoted or not and is captured without the quotes. Statements that
        // select by another column, such as a delete by id, do not match.
        static const QRegularExpression gameDelete(QStringLiteral("^DELETE FROM \"?(\\w+)\"? WHERE game_id IN"));
        const auto match = gameDelete.match(sql);
        if (match.hasMatch()) {
            // Counting question marks gives the number of ids only while the statement binds
            // nothing else. One further bound value would turn 400 into 401.
            self->idsPerStatement[match.captured(1)] << int(sql.count(QLatin1Char('?')));
        }
        return 0;
    }
    // One number per matching statement, in the order of execution, filed under the table name.
    QMap<QString, QList<int>> idsPerStatement;
};

// SQLite limits the bound parameters of a statement, to 999 in many builds, so a list of 1000 ids
// in one delete could be refused. The test checks the split by watching the statements the
// connection really runs.
TEST_F(PurgeTest, AThousandGamesAreDeletedFourHundredIdsAtATime) {
    std::function<void(SqliteConnection &)> fill = [](SqliteConnection &c) {
        for (int i = 0; i < 1000; ++i) {
            c.insert(QStringLiteral("offline_games"), Json{{"id", "g" + std::to_string(i)},
                                                           {"organization_id", "club"},
                                                           {"season_id", "s"},
                                                           {"home_team", "H"},
                                                           {"guest_team", "G"},
                                                           {"created_at", kStoredAt},
                                                           {"status", "scheduled"}});
        }
    };
    // One transaction for the thousand inserts, so they are committed once and not one by one.
    runTask(db().runInTransaction<void>(fill));
    StatementTrace trace;
    // The trace belongs to the connection, so it is set on the raw handle inside run(). It is
    // installed after the filling, which leaves the purge as the work it observes.
    std::function<void(SqliteConnection &)> install = [&trace](SqliteConnection &c) {
        sqlite3_trace_v2(c.raw(), SQLITE_TRACE_STMT, &StatementTrace::onStatement, &trace);
    };
    runTask(db().run<void>(install));
    runTask(service->purge().clearOrganizationData(QStringLiteral("club")));
    // The connection holds a bare pointer to the local trace object. It has to be taken off before
    // the test returns, or a later statement would write to an object that no longer exists.
    std::function<void(SqliteConnection &)> uninstall = [](SqliteConnection &c) {
        sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
    };
    runTask(db().run<void>(uninstall));

    // 1000 ids make two full groups of 400 and a rest of 200. The comparison covers their order
    // too.
    const QList<int> expected{400, 400, 200};
    for (const char *table :
         {"offline_game_chat_messages", "offline_game_todos", "offline_game_logs", "offline_game_units"}) {
        // No rows were written to these tables; the deletes are still issued because the ids come
        // from the games. For a table that was never seen, value() returns an empty list, which
        // fails the comparison.
        EXPECT_EQ(trace.idsPerStatement.value(QLatin1String(table)), expected) << table;
    }
    EXPECT_EQ(count(QStringLiteral("offline_games")), 0);
}

// A caller may have no second id or may pass the first one again. In both cases the organisation
// must be handled once, which shows in a single units key.
TEST_F(PurgeTest, ASecondIdThatIsEmptyOrEqualIsUsedOnce) {
    for (const char *second : {"", "club"}) {
        // Inserted anew in each round, since the purge of the round before deleted it.
        game("g1", "club");
        KeyLog log(*service);
        runTask(service->purge().clearOrganizationData(QStringLiteral("club"), QString::fromLatin1(second)));
        EXPECT_EQ(log.keys.count(QStringLiteral("units:club")), 1) << second;
        // Counting by prefix also catches a bare "units:" key, which an empty second id would
        // produce if it were used. The exact check above would miss it.
        EXPECT_EQ(std::count_if(log.keys.begin(), log.keys.end(),
                                [](const QString &k) { return k.startsWith(QStringLiteral("units:")); }),
                  1)
            << second;
        EXPECT_EQ(count(QStringLiteral("offline_games")), 0);
    }
}

// Two games with the same kinds of rows are set up and only "gone" is revoked. Whatever hangs on
// it has to disappear, directly or through another record, while "kept" and the other viewer's
// cache stay.
TEST_F(PurgeTest, RevokedGamesTakeTheirRowsEntitiesAndDependentsAndResetTheOrganisationsMirror) {
    game("gone", "club");
    gameRows("gone");
    game("kept", "club");
    gameRows("kept");
    entity("club", "games", "gone", Json{{"id", "gone"}});
    entity("club", "games", "kept", Json{{"id", "kept"}});
    // The game id is written as gameId here and as game_id in the log below. Both spellings have
    // to be recognised.
    entity("club", "game_files", "f1", Json{{"id", "f1"}, {"gameId", "gone"}});
    entity("club", "game_logs", "cached-log", Json{{"id", "cached-log"}, {"game_id", "gone"}});
    // Dependents that carry no game id: through the typed log, a cached log, the typed message and a map.
    entity("club", "game_log_audio", "a1", Json{{"id", "a1"}, {"game_log_id", "log-gone"}});
    // This entity names only cached-log, and the game id stands in that log's own data. The link
    // has to be read while the log is still cached; the same goes for p1 and its map.
    entity("club", "game_log_audio", "a2", Json{{"id", "a2"}, {"game_log_id", "cached-log"}});
    entity("club", "game_chat_read_status", "r1", Json{{"id", "r1"}, {"message_id", "chat-gone"}});
    entity("club", "game_stadium_maps", "map", Json{{"id", "map"}, {"game_id", "gone"}});
    entity("club", "game_stadium_map_positions", "p1", Json{{"id", "p1"}, {"game_stadium_map_id", "map"}});
    // The counterpart to a1: its log belongs to the kept game, so it must survive.
    entity("club", "game_log_audio", "a3", Json{{"id", "a3"}, {"game_log_id", "log-kept"}});
    // It cannot be parsed and so cannot be tied to a revoked game. Here it has to stay, unlike in
    // the clearing of a whole organisation.
    entity("club", "game_log_audio", "broken", Json("{"));
    // The manifest and the sync cursor below name no game, yet both must be gone afterwards. That
    // is the reset of the organisation's mirror.
    entity("club", "__sync_manifest", "current", Json{{"id", "current"}, {"manifest", {{"v", 1}}}});
    // The same entity cached for a second viewer. Revoking is done for one viewer, so this copy
    // stays.
    entity("club", "games", "gone", Json{{"id", "gone"}}, "someone-else");
    put("offline_sync_cursors", {{"viewer_id", "viewer"}, {"organization_id", "club"}, {"table_name", "games"}});

    KeyLog log(*service);
    runTask(service->purge().purgeRevokedGameScope({QStringLiteral("gone")}, QStringLiteral("club"),
                                                   QStringLiteral("viewer")));

    QStringList left;
    // The viewer is put in front because "gone" exists for two viewers and the bare id could not
    // tell them apart. Sorting gives the list a fixed order to compare with.
    for (const Json &row : runTask(db().query(
             QStringLiteral("SELECT viewer_id || '/' || entity_id AS k FROM offline_entity_cache ORDER BY k")))) {
        left << QString::fromStdString(row["k"].get<std::string>());
    }
    // The manifest is missing from this list as well, which shows that the reset took place.
    EXPECT_EQ(left, (QStringList{QStringLiteral("someone-else/gone"), QStringLiteral("viewer/a3"),
                                 QStringLiteral("viewer/broken"), QStringLiteral("viewer/kept")}));
    EXPECT_EQ(count(QStringLiteral("offline_games")), 1);
    EXPECT_EQ(count(QStringLiteral("offline_game_logs"), QStringLiteral("game_id = 'gone'")), 0);
    EXPECT_EQ(count(QStringLiteral("offline_game_logs"), QStringLiteral("game_id = 'kept'")), 1);
    EXPECT_EQ(count(QStringLiteral("offline_sync_cursors")), 0);
    // Tables that lost only indirect dependents must be reported too, not just the game itself.
    for (const char *key : {"game:gone", "game_chat:gone", "entity:viewer:club:game_log_audio",
                            "entity:viewer:club:game_stadium_map_positions", "entity:viewer:club:game_files"}) {
        EXPECT_TRUE(log.keys.contains(QLatin1String(key))) << key;
    }
    EXPECT_FALSE(log.keys.contains(QStringLiteral("game:kept")));

    // With no revoked game the purge must report nothing at all. A second log is used because the
    // first already holds the keys of the purge above.
    KeyLog none(*service);
    runTask(service->purge().purgeRevokedGameScope({}, QStringLiteral("club"), QStringLiteral("viewer")));
    EXPECT_TRUE(none.keys.isEmpty());
}

// Of the six operations only two count. The update, the other organisation, the other viewer and
// the creation without an id fall away, which leaves new1 and new2.
TEST_F(PurgeTest, PendingCreationsCountDeadLettersAndOnlyTheViewersOrganisation) {
    outbox("a", "club", "createGame", "new1");
    // A dead creation counts like a pending one.
    outbox("b", "club", "createGame", "new2", "dead");
    outbox("c", "club", "updateGame", "g1");
    outbox("d", "other", "createGame", "elsewhere");
    outbox("e", "club", "createGame", "foreign", "pending", "someone-else");
    // An empty aggregate id names no game, so it must be left out and not returned as an empty
    // entry in the set.
    outbox("f", "club", "createGame", "");
    EXPECT_EQ(runTask(service->purge().getPendingGameCreationIds(QStringLiteral("club"), QStringLiteral("viewer"))),
              (QSet<QString>{QStringLiteral("new1"), QStringLiteral("new2")}));
}

} // namespace
} // namespace quorvel::test
