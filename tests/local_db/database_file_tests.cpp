// The per-account file: scope, opening, schema versions, legacy adoption, damaged and newer files,
// and account switches during a run.
#include "local_db_fixture.h"

#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/local_database_errors.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/sync_state_store.h"
#include "services/outbox/payloads/game_log_payloads.h"

#include <QFile>
#include <QFileInfo>

namespace quorvel::test {
namespace {

namespace schema = local_db_schema;

// The tables of the first version, before any later step added a column.
void createVersion1(SqliteConnection &db) {
    // The statements are written out here instead of calling the schema functions, so a change to
    // those functions does not alter what a version 1 file looks like in these tests.
    // offline_game_logs has no game_time_source column yet, which is why its rows must gain a
    // value on upgrade.
    db.executeScript(QStringLiteral(R"(
CREATE TABLE offline_games (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, season_id TEXT NOT NULL,
  game_date TEXT, game_time TEXT, location TEXT, total_spectators INTEGER, guest_spectators INTEGER,
  home_team TEXT NOT NULL, home_abbreviation TEXT, guest_team TEXT NOT NULL, guest_abbreviation TEXT, referee TEXT,
  assistant1 TEXT, assistant2 TEXT, fourth_official TEXT, competition_id TEXT, created_at TEXT NOT NULL,
  kickoff_at TEXT, first_half_end_at TEXT, second_half_start_at TEXT, full_time_at TEXT, status TEXT,
  home_score INTEGER, guest_score INTEGER, checkin_code TEXT);
CREATE TABLE offline_game_logs (id TEXT PRIMARY KEY, game_id TEXT NOT NULL, unit_id TEXT, member_id TEXT,
  event_type TEXT NOT NULL, message TEXT NOT NULL, created_at TEXT NOT NULL, occurred_at TEXT NOT NULL,
  game_time_seconds INTEGER, audio_path TEXT);
CREATE TABLE offline_game_todos (id TEXT PRIMARY KEY, game_id TEXT NOT NULL, text TEXT NOT NULL,
  done INTEGER NOT NULL, created_at TEXT NOT NULL, updated_at TEXT);
CREATE TABLE offline_game_chat_messages (id TEXT PRIMARY KEY, game_id TEXT NOT NULL, member_id TEXT NOT NULL,
  member_name TEXT NOT NULL, message TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE INDEX idx_offline_games_season ON offline_games(season_id);
CREATE INDEX idx_offline_games_org ON offline_games(organization_id);
CREATE INDEX idx_offline_logs_game ON offline_game_logs(game_id);
CREATE INDEX idx_offline_todos_game ON offline_game_todos(game_id);
CREATE INDEX idx_offline_chat_game ON offline_game_chat_messages(game_id);
)"));
}

// A file as version n of the application left it.
void createVersion(SqliteConnection &db, int version) {
    // The versions are cumulative: a file of version n is version 1 plus each step up to n,
    // applied in ascending order to one connection.
    createVersion1(db);
    // These tables are also literal. offline_organizations still has the password_hash column
    // here, which the scrubbing test below fills.
    if (version >= 2) {
        db.executeScript(QStringLiteral(R"(
CREATE TABLE offline_organizations (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, name TEXT NOT NULL,
  abbreviation TEXT NOT NULL, responsible_person TEXT NOT NULL, email TEXT, password_hash TEXT, primary_color TEXT,
  secondary_color TEXT, logo_url TEXT, stadium_name TEXT, org_number INTEGER, dashboard_code TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE offline_members (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, member_number TEXT NOT NULL,
  first_name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT, description TEXT, created_at TEXT, updated_at TEXT);
CREATE TABLE offline_units (id TEXT PRIMARY KEY, organization_id TEXT NOT NULL, name TEXT NOT NULL,
  icon TEXT NOT NULL, icon_url TEXT, description TEXT, abbreviation TEXT, default_responsible TEXT,
  phone_number TEXT, created_at TEXT NOT NULL);
CREATE TABLE offline_game_units (id TEXT PRIMARY KEY, game_id TEXT NOT NULL, unit_id TEXT NOT NULL,
  responsible TEXT, phone_number TEXT, created_at TEXT NOT NULL, position INTEGER, unit_name TEXT, unit_icon TEXT,
  unit_icon_url TEXT, unit_abbreviation TEXT, unit_description TEXT, unit_default_responsible TEXT,
  unit_phone_number TEXT, unit_created_at TEXT, unit_organization_id TEXT);
CREATE INDEX idx_offline_orgs_org_id ON offline_organizations(organization_id);
CREATE INDEX idx_offline_members_org ON offline_members(organization_id);
CREATE INDEX idx_offline_units_org ON offline_units(organization_id);
CREATE INDEX idx_offline_game_units_game ON offline_game_units(game_id);
CREATE INDEX idx_offline_game_units_unit ON offline_game_units(unit_id);
)"));
    }
    using Step = void (*)(SqliteConnection &);
    // Version 4 has no entry, so a file of version 4 has the tables of version 3 and differs only
    // in its stamp. Steps 12 to 14 stand apart below, because a table has to exist before step 12
    // runs.
    const std::pair<int, Step> additive[] = {{3, schema::createSchemaV3},   {5, schema::createSchemaV5},
                                             {6, schema::createSchemaV6},   {7, schema::createSchemaV7},
                                             {8, schema::createSchemaV8},   {9, schema::createSchemaV9},
                                             {10, schema::createSchemaV10}, {11, schema::createSchemaV11}};
    // Ascending order matters, since a step may alter what an earlier one made. For version 6 the
    // steps 3, 5 and 6 run and the rest are skipped.
    for (const auto &[since, step] : additive) {
        if (version >= since) {
            step(db);
        }
    }
    // The cursor table is made by hand before the step and without a schema_version column. The
    // upgrade test below writes a row into such a file and reads 1 from that column afterwards.
    if (version >= 12) {
        db.executeScript(QStringLiteral(
            "CREATE TABLE offline_sync_cursors (viewer_id TEXT NOT NULL, organization_id TEXT NOT NULL, "
            "table_name TEXT NOT NULL, cursor_value TEXT, completed INTEGER NOT NULL DEFAULT 0, row_count INTEGER NOT "
            "NULL DEFAULT 0, last_full_sync_at TEXT, last_delta_sync_at TEXT, last_error TEXT, "
            "PRIMARY KEY (viewer_id, organization_id, table_name));"));
        schema::createSchemaV12(db);
    }
    if (version >= 13) {
        schema::createSchemaV13(db);
    }
    if (version >= 14) {
        schema::createSchemaV14(db);
    }
    db.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Every table, index and trigger with its columns; the default of game_time_source is left out
// because it rightly differs between a new file and an upgraded one.
QStringList schemaOf(SqliteConnection &db) {
    // The result is a flat list of text lines, so two schemas compare with == and a mismatch
    // prints readable lines. Objects and columns are described by their properties rather than by
    // their CREATE statement, because a table changed by ALTER TABLE keeps a different text from
    // one created whole. Only triggers are compared by their SQL.
    QStringList lines;
    // Unlike namesOf, this query does not filter by name, so the indexes SQLite makes itself for
    // primary keys are part of the comparison too.
    for (const Json &object :
         db.query(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"))) {
        const QString type = QString::fromStdString(object["type"].get<std::string>());
        const QString name = QString::fromStdString(object["name"].get<std::string>());
        const QString table = QString::fromStdString(object["tbl_name"].get<std::string>());
        lines << type + QLatin1Char(' ') + name + QStringLiteral(" on ") + table;
        if (type == QStringLiteral("table")) {
            for (const Json &c : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(name))) {
                const std::string column = c["name"].get<std::string>();
                // Only the default of this one column is masked; its type, NOT NULL flag and key
                // position are still compared.
                const bool skipDefault = name == QStringLiteral("offline_game_logs") && column == "game_time_source";
                // dump() turns a missing default into the word null, where get<std::string>()
                // would throw. The id of a version 1 game gives "  offline_games.id TEXT notnull=0
                // pk=1 default=null". The first three values go into one arg() call, so a percent
                // sign inside one of them is not taken for a later placeholder.
                lines << QStringLiteral("  %1.%2 %3 notnull=%4 pk=%5 default=%6")
                             .arg(name, QString::fromStdString(column),
                                  QString::fromStdString(c["type"].get<std::string>()))
                             .arg(c["notnull"].get<qint64>())
                             .arg(c["pk"].get<qint64>())
                             .arg(skipDefault ? QStringLiteral("-") : QString::fromStdString(c["dflt_value"].dump()));
            }
        } else if (type == QStringLiteral("index")) {
            // The sql of an automatic index is NULL in sqlite_master, so indexes are described
            // through index_info. The order of the columns stays in the line: an index on (game,
            // time) differs from one on (time, game).
            QStringList columns;
            for (const Json &c : db.query(QStringLiteral("PRAGMA index_info(%1)").arg(name))) {
                // An indexed expression has no column name.
                columns << (c["name"].is_string() ? QString::fromStdString(c["name"].get<std::string>())
                                                  : QStringLiteral("<expression>"));
            }
            lines << QStringLiteral("  (") + columns.join(QLatin1Char(',')) + QLatin1Char(')');
        } else {
            // Triggers have no structured description to read, so their text must match to the
            // letter, spacing included.
            lines << QStringLiteral("  ") + QString::fromStdString(object["sql"].get<std::string>());
        }
    }
    // ALTER TABLE adds a column at the end, while a new file may have it in the middle. Sorting
    // removes that difference, so the position of a column in its table does not count.
    lines.sort();
    return lines;
}

// Names of one kind of object in alphabetical order. Names beginning with sqlite_ are left out, so
// the counts and lists in the tests cover only what the schema creates by name, not the automatic
// primary key indexes.
QStringList namesOf(SqliteConnection &db, const char *type) {
    QStringList names;
    for (const Json &row : db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                                                   "'sqlite_%' ORDER BY name"),
                                    Json::array({type}))) {
        names << QString::fromStdString(row["name"].get<std::string>());
    }
    return names;
}

using DatabaseFileTest = LocalDbTest;

// No user and a blank id both give "anonymous". Trimming comes before replacing, so the outer
// spaces of " ab/c:d.e " vanish while an inner space becomes an underscore. In "ä b" the umlaut
// counts as one character and not as its two UTF-8 bytes, which gives two underscores in total and
// not three. Letter case is kept.
TEST(AccountScope, IsTheTrimmedUserIdWithOtherCharactersReplaced) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, QStringLiteral("anonymous")},
        {QStringLiteral("   "), QStringLiteral("anonymous")},
        {QStringLiteral(" ab/c:d.e "), QStringLiteral("ab_c_d_e")},
        {QStringLiteral("Abc-123_x"), QStringLiteral("Abc-123_x")},
        {QStringLiteral("ä b"), QStringLiteral("__b")},
    };
    // The input is added to the failure message, since the expected scope alone would not tell the
    // two "anonymous" cases apart.
    for (const auto &[input, scope] : cases) {
        EXPECT_EQ(LocalDatabaseService::deriveScope(input), scope)
            << input.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// Opens a file for an account that has none and checks three things: the name built from the
// scope, the settings of the service's own connection, and the objects in the file. A change to
// the schema has to update the counts and the trigger list here.
TEST_F(DatabaseFileTest, NewFileHasTheWholeSchemaInWriteAheadModeWithFullSync) {
    signIn(QStringLiteral(" ab/c:d.e "));
    const DbContext context = db();
    EXPECT_EQ(context.scope(), QStringLiteral("ab_c_d_e"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("quorvel_local_v1_ab_c_d_e.db"))));

    // synchronous belongs to a connection and is not stored in the file, so it must be asked on
    // the service's own connection. The one from inspect would report its own setting.
    std::function<Json(SqliteConnection &)> pragmas = [](SqliteConnection &c) {
        return Json{{"journal", c.queryValue(QStringLiteral("PRAGMA journal_mode"))},
                    {"sync", c.queryValue(QStringLiteral("PRAGMA synchronous"))}};
    };
    const Json settings = runTask(context.run<Json>(pragmas));
    EXPECT_EQ(settings["journal"], "wal");
    EXPECT_EQ(settings["sync"], 2); // FULL

    // From here on a second connection reads the file, which shows what was really committed and
    // not just what the service's connection sees.
    auto file = inspect(context.database()->path());
    EXPECT_EQ(file->userVersion(), schema::kSchemaVersion);
    // The 16 of the records and the outbox, and each game's count of chat messages.
    EXPECT_EQ(namesOf(*file, "table").size(), 17);
    // The schema's 16, the two the outbox's due walk and pending count read from, the record's of
    // a claim's causal test, the organisation's, and the five that find a record's queued create
    // and the operations a delete or clear supersedes (the payload's game also serves the causal
    // test), and the cache's by game.
    EXPECT_EQ(namesOf(*file, "index").size(), 24);
    // namesOf sorts by name, so this list has to stay in alphabetical order.
    EXPECT_EQ(
        namesOf(*file, "trigger"),
        (QStringList{QStringLiteral("game_write_generation_delete"), QStringLiteral("game_write_generation_insert"),
                     QStringLiteral("game_write_generation_update"), QStringLiteral("offline_chat_count_deleted"),
                     QStringLiteral("offline_chat_count_moved")}));
    // SQLite reports a default as the SQL text of the expression, so the single quotes are part of
    // the expected value.
    const Json logDefault = file->queryValue(QStringLiteral(
        "SELECT dflt_value FROM pragma_table_info('offline_game_logs') WHERE name = 'game_time_source'"));
    EXPECT_EQ(logDefault, "'automatic'");
}

// The schema of a new file is the reference, so a step that is changed in only one of the two
// paths, creating or upgrading, fails here. The loop ends at 14 because createVersion builds no
// later version; files of versions 15, 16 and 17 have tests of their own below.
TEST_F(DatabaseFileTest, EveryOlderVersionUpgradesToTheSchemaOfANewFile) {
    signIn(QStringLiteral("fresh"));
    const QStringList fresh = schemaOf(*inspect(db().database()->path()));
    for (int version = 1; version <= 14; ++version) {
        const QString scope = QStringLiteral("v%1").arg(version);
        {
            // The file is prepared under the path the service will use for this scope, before the
            // sign-in, so that opening finds it and upgrades it. The block ends the test's
            // connection before the service opens the file.
            auto old = inspect(pathOf(scope));
            createVersion(*old, version);
            // The row names no game_time_source. In versions that lack the column the upgrade has
            // to supply "legacy", and in those that have it the column's default has to.
            old->execute(QStringLiteral("INSERT INTO offline_game_logs (id, game_id, event_type, message, created_at, "
                                        "occurred_at) VALUES ('l1', 'g1', 'unit_log', 'm', 'c', 'o')"));
            // offline_sync_cursors exists from version 12 on; earlier the insert would fail for
            // want of the table.
            if (version >= 12) {
                old->execute(QStringLiteral("INSERT INTO offline_sync_cursors (viewer_id, organization_id, "
                                            "table_name) VALUES ('v', 'o', 'games')"));
            }
        }
        // Each version has its own scope, so the sign-in switches to a file the service has not
        // opened yet and the upgrade runs once per round.
        signIn(scope);
        auto upgraded = inspect(db().database()->path());
        EXPECT_EQ(upgraded->userVersion(), schema::kSchemaVersion) << version;
        EXPECT_EQ(schemaOf(*upgraded), fresh) << "from version " << version;
        // Entries written before the source column existed read as "legacy".
        EXPECT_EQ(upgraded->queryValue(QStringLiteral("SELECT game_time_source FROM offline_game_logs")), "legacy")
            << version;
        // This row was written when createVersion had made the cursor table without the column's
        // value being named, so 1 has to come from the schema or the upgrade.
        if (version == 12) {
            EXPECT_EQ(upgraded->queryValue(QStringLiteral("SELECT schema_version FROM offline_sync_cursors")), 1);
        }
    }
}

// The outbox of version 15 held its payload keys in indexes over expressions, which decoded every
// payload again whenever a row was written or removed. Its file keeps every queued operation, in
// its order and under its rowid, each with the game and keys those expressions gave, and the
// indexes over expressions go.
TEST_F(DatabaseFileTest, AnOutboxOfVersion15KeepsItsOperationsWithThePayloadKeysItsIndexesHeld) {
    // Each payload is an edge of the extraction: a number for a text key, an escaped character
    // (the third holds "L3"), a count given as text, keys nested too deep, an array, malformed
    // text, null, boolean and fractional values, and an object as the game with a key given twice.
    // The expected values are not written out, because SQLite computes them from the old
    // expressions before the upgrade.
    const char *const payloads[] = {
        R"({"gameId":"G","id":"L1"})",
        R"({"gameId":5,"logId":"L2","affectedCount":3})",
        R"({"gameLogId":"L\u0033","affectedCount":"2"})",
        R"({"meta":{"gameId":"G","id":"L1"}})",
        R"(["G","L1"])",
        R"(not json {"gameId":"G"})",
        R"({"gameId":null,"id":7,"logId":true,"affectedCount":1.5})",
        R"({"gameId":{"a":1},"gameLogId":"x","gameLogId":"y"})",
    };
    // As version 15 computed them, over the payload's text.
    const auto key = [](const char *name) {
        // The validity test comes first because json_extract raises an error on malformed text.
        // Arrays and other non-objects give NULL, and CAST makes a number a text, so an id of 7
        // becomes "7".
        return QStringLiteral("(CASE WHEN json_valid(payload_json) AND json_type(payload_json) = 'object' THEN "
                              "CAST(json_extract(payload_json, '$.%1') AS TEXT) END)")
            .arg(QLatin1String(name));
    };
    // The game is read without the object test and without CAST, so the payload with "gameId":5
    // gives the integer 5 as game but the text "5" as k1. The count is taken only when it is a
    // JSON number: 1.5 stays, while "2" gives NULL.
    const QString before =
        QStringLiteral("SELECT rowid, id, (CASE WHEN json_valid(payload_json) THEN json_extract(payload_json, "
                       "'$.gameId') END) AS game, (CASE WHEN json_valid(payload_json) THEN CASE WHEN "
                       "json_type(payload_json, '$.affectedCount') IN ('integer', 'real') THEN "
                       "json_extract(payload_json, '$.affectedCount') END END) AS affected, %1 AS k1, %2 AS k2, %3 AS "
                       "k3, %4 AS k4 FROM offline_outbox ORDER BY rowid")
            .arg(key("gameId"), key("id"), key("logId"), key("gameLogId"));
    // The aliases must equal those of the query above, because rows are compared with their column
    // names. This text must also end in the ordering, since the check of the late row appends to
    // it.
    const QString after = QStringLiteral(
        "SELECT rowid, id, payload_game AS game, payload_affected_count AS affected, payload_text_gameid AS k1, "
        "payload_text_id AS k2, payload_text_logid AS k3, payload_text_gamelogid AS k4 FROM offline_outbox ORDER BY "
        "rowid");
    const QString scope = QStringLiteral("v15");
    // Declared outside the block because it is filled through the old connection and compared
    // after that connection is gone.
    SqlRows expected;
    {
        auto old = inspect(pathOf(scope));
        createVersion(*old, 14);
        schema::createSchemaV15(*old);
        // This index is to be gone after the upgrade. The next one keeps its name but no longer
        // covers an expression, which the schema comparison at the end shows.
        old->execute(QStringLiteral("CREATE INDEX idx_offline_outbox_due ON offline_outbox(status, next_attempt_at, "
                                    "created_at)"));
        // The single arg() fills both places of %1, so the indexed expression and the one in the
        // WHERE clause are the same text.
        old->execute(QStringLiteral("CREATE INDEX idx_offline_outbox_payload_id ON offline_outbox(%1) WHERE %1 IS NOT "
                                    "NULL")
                         .arg(key("id")));
        int n = 0;
        for (const char *payload : payloads) {
            // Json(payload) makes a JSON string out of the text and does not parse it, so
            // malformed payloads reach the table as they are. The ids run from op0 to op7 in the
            // order of the list.
            old->insert(QStringLiteral("offline_outbox"),
                        outboxRow(QStringLiteral("op%1").arg(n++), QStringLiteral("uploadAudio"), Json(payload)));
        }
        // In a new table the rowids are 1 to 8, and without op1 they read 1, 3, 4 and so on. An
        // upgrade that copied the rows and numbered them anew would give 1, 2, 3 and fail the
        // comparison.
        old->execute(QStringLiteral("DELETE FROM offline_outbox WHERE id = 'op1'")); // a gap in the rowids
        old->execute(QStringLiteral("PRAGMA user_version = 15"));
        // Taken as the last act on the old file, after the delete, so it holds exactly the rows
        // the upgrade has to carry over.
        expected = old->query(before);
    }
    // Eight payloads less the deleted one. The check keeps the comparison below from passing on an
    // empty result.
    ASSERT_EQ(expected.size(), std::size(payloads) - 1);
    signIn(scope);
    const DbContext context = db();
    auto upgraded = inspect(context.database()->path());
    EXPECT_EQ(upgraded->userVersion(), schema::kSchemaVersion);
    EXPECT_EQ(upgraded->query(after), expected);
    // Written after the upgrade, a payload gets the same values as it would have then.
    upgraded->insert(QStringLiteral("offline_outbox"),
                     outboxRow(QStringLiteral("late"), QStringLiteral("uploadAudio"), Json(payloads[1])));
    // The query ends in "ORDER BY rowid", so the appended words reverse it and return the newest
    // row, which is the one just written.
    const SqlRows late = upgraded->query(after + QStringLiteral(" DESC LIMIT 1"));
    ASSERT_EQ(late.size(), 1u);
    // The payload is the one deleted as op1. It shows both readings of one key: the game stays the
    // number 5, the text key is "5", and "logId" lands in k3.
    EXPECT_EQ(late.front()["game"], 5);
    EXPECT_EQ(late.front()["affected"], 3);
    EXPECT_EQ(late.front()["k1"], "5");
    EXPECT_EQ(late.front()["k3"], "L2");
    const QStringList indexes = namesOf(*upgraded, "index");
    EXPECT_FALSE(indexes.contains(QStringLiteral("idx_offline_outbox_due")));
    EXPECT_TRUE(indexes.contains(QStringLiteral("idx_offline_outbox_payload_id")));
    // The lambda signs in to another account to get a new file for comparison. upgraded is a
    // connection of its own, so the switch does not affect it, but the service no longer uses the
    // upgraded file afterwards. That is why this check ends the test.
    EXPECT_EQ(schemaOf(*upgraded), [&] {
        signIn(QStringLiteral("fresh"));
        return schemaOf(*inspect(db().database()->path()));
    }());
}

// A file of version 16 keeps its chat and its mirrored rows: the chat reads in its order through
// the index on (game, time, id), and every cached row carries the game its data names, as the
// clears compared it before (text of "game_id" in a JSON object), also for rows written later.
TEST_F(DatabaseFileTest, AFileOfVersion16KeepsItsChatAndKnowsTheGameOfEachCachedRow) {
    // The rows become e0 to e8 in this order. Two name the game "G", one of them through an
    // escape; 7 has to become text, and an object keeps its JSON text. Null, a missing key, a
    // nested key, an array and malformed text name no game.
    const char *const cachedData[] = {
        R"({"id":"a","game_id":"G"})",
        R"({"game_id":"\u0047"})",
        R"({"game_id":7})",
        R"({"game_id":{"a":1}})",
        R"({"game_id":null})",
        R"({"id":"b"})",
        R"({"meta":{"game_id":"G"}})",
        R"(["G"])",
        R"(not json {"game_id":"G"})",
    };
    // This is the old comparison computed by SQLite itself, with validity tested first because
    // json_extract fails on malformed text such as that of e8.
    const QString before = QStringLiteral(
        "SELECT entity_id, CASE WHEN json_valid(data_json) AND json_type(data_json) = 'object' THEN "
        "CAST(json_extract(data_json, '$.game_id') AS TEXT) END AS game FROM offline_entity_cache ORDER BY rowid");
    const QString after =
        QStringLiteral("SELECT entity_id, data_game_id AS game FROM offline_entity_cache ORDER BY rowid");
    const QString scope = QStringLiteral("v16");
    SqlRows expected;
    {
        // Version 16 is version 14 plus the two later steps. The stamp written at the end of the
        // block replaces the 14 that createVersion left.
        auto old = inspect(pathOf(scope));
        createVersion(*old, 14);
        schema::createSchemaV15(*old);
        schema::createSchemaV16(*old);
        // Three messages at one time, one later, and one of another game in between.
        const std::pair<const char *, const char *> messages[] = {
            {"c", "2026-03-07T14:00:00.000Z"}, {"x-other", "2026-03-07T14:00:30.000Z"},
            {"a", "2026-03-07T14:00:00.000Z"}, {"d", "2026-03-07T13:59:00.000Z"},
            {"b", "2026-03-07T14:00:00.000Z"},
        };
        // The rows go in as c, x-other, a, d, b, so neither the order of insertion nor that of the
        // ids alone gives the expected result. An id starting with x belongs to game H.
        for (const auto &[id, at] : messages) {
            old->insert(QStringLiteral("offline_game_chat_messages"), Json{{"id", id},
                                                                           {"game_id", id[0] == 'x' ? "H" : "G"},
                                                                           {"member_id", "M1"},
                                                                           {"member_name", "Ana"},
                                                                           {"message", "Hallo"},
                                                                           {"created_at", at},
                                                                           {"updated_at", at}});
        }
        int n = 0;
        for (const char *data : cachedData) {
            // The data is stored as plain text without being parsed, so the malformed row can be
            // written.
            old->insert(QStringLiteral("offline_entity_cache"), Json{{"viewer_id", "v"},
                                                                     {"organization_id", "o"},
                                                                     {"table_name", "game_chat_messages"},
                                                                     {"entity_id", "e" + std::to_string(n++)},
                                                                     {"data_json", data},
                                                                     {"cached_at", "c"}});
        }
        old->execute(QStringLiteral("PRAGMA user_version = 16"));
        expected = old->query(before);
    }
    signIn(scope);
    const DbContext context = db();
    auto upgraded = inspect(context.database()->path());
    EXPECT_EQ(upgraded->userVersion(), schema::kSchemaVersion);
    EXPECT_EQ(upgraded->query(after), expected);
    // These fixed values anchor the comparison above, which would also hold if both queries were
    // wrong in the same way, for example if they returned NULL throughout.
    EXPECT_EQ(expected[1]["game"], "G");
    EXPECT_EQ(expected[2]["game"], "7");
    EXPECT_TRUE(expected[8]["game"].is_null());

    // Read through the service and not through the second connection, so the store's own query and
    // its ordering are tested on the upgraded file.
    QStringList chat;
    for (const GameChatMessage &message : runTask(service->chat().getChatMessages(QStringLiteral("G")))) {
        chat << message.id;
    }
    // Time decides first, so d at 13:59 leads although it was written fourth. The three messages
    // of 14:00 follow by id.
    EXPECT_EQ(chat, (QStringList{"d", "a", "b", "c"}));
    // With a count of 2 the place is that of the second newest message: c is the newest and b
    // comes before it.
    const std::optional<ChatPlace> newest = runTask(service->chat().newestChatPlace(QStringLiteral("G"), 2));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->id, QStringLiteral("b"));
    // Before b come d and a. Since a has the same time as b, the id has to take part in the
    // comparison; by time alone only d would be found. The limit of 5 cuts nothing off.
    EXPECT_EQ(runTask(service->chat().getChatMessagesBefore(QStringLiteral("G"), *newest, 5)).messages.size(), 2u);
    // The messages stored before the upgrade are counted with it.
    EXPECT_EQ(runTask(service->chat().countChatMessages(QStringLiteral("G"))), 4);
    // The message of the other game is counted apart, so the count taken over at the upgrade is
    // per game.
    EXPECT_EQ(runTask(service->chat().countChatMessages(QStringLiteral("H"))), 1);

    // Written after the upgrade, a row gets its game as well.
    runTask(service->entityCache().cacheEntity(Json{{"id", "late"}, {"game_id", 12}}, QStringLiteral("late"),
                                               QStringLiteral("o"), QStringLiteral("game_logs"), QStringLiteral("v")));
    // The JSON holds the number 12, and the column has the text "12", the same form the upgraded
    // rows have.
    EXPECT_EQ(upgraded->queryValue(QStringLiteral("SELECT data_game_id FROM offline_entity_cache WHERE entity_id = "
                                                  "'late'")),
              "12");
    EXPECT_EQ(schemaOf(*upgraded), [&] {
        signIn(QStringLiteral("fresh"));
        return schemaOf(*inspect(db().database()->path()));
    }());
}

// Until version 17 a queued log entry named its fields in camel case and left out what the row
// holds beside the change, and the outbox read a game from "gameId" alone. A file of that version
// holds each such entry in the row's form the writers store now, as the backend gets it, and finds
// its game; an edit that named no unit or member keeps the entry's own.
TEST_F(DatabaseFileTest, QueuedLogEntriesOfVersion17TakeTheRowsFormAndKeepTheirGame) {
    // stored is the payload as version 17 queued it, now the exact text expected after the
    // upgrade. The texts are compared letter by letter, so the order of the keys counts: the
    // organisation stands near the end and not where the old payload had it. created_at is filled
    // from occurredAt, and fields the payload lacks become null.
    const struct {
        const char *id;
        const char *type;
        const char *stored;
        const char *now;
    } queued[] = {
        {"op-create", "createGameLog",
         R"({"id":"L1","gameId":"G","organizationId":"o","unitId":"U1","memberId":"M1","eventType":"unit_log","message":"Pyro im Block C","occurredAt":"2026-03-01T15:12:30.123456Z","gameTimeSeconds":750,"eventCode":"goal","teamSide":"home","scoreHome":1,"scoreGuest":0,"penaltyScoreHome":3,"penaltyScoreGuest":2,"isTimeMarker":true})",
         R"({"id":"L1","game_id":"G","unit_id":"U1","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","created_at":"2026-03-01T15:12:30.123456Z","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":true,"event_code":"goal","team_side":"home","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2,"organization_id":"o"})"},
        // Moved in time by the editor: no game time, the fields it changed; and a blank id, which
        // the backend's insert replaces.
        {"op-moved", "createGameLog",
         R"({"id":" ","gameId":"G","organizationId":"o","unitId":null,"memberId":"M1","eventType":"game_event","message":"Anpfiff","occurredAt":"2026-03-01T15:00:00.000Z","eventCode":null,"teamSide":null,"scoreHome":null,"scoreGuest":null,"penaltyScoreHome":null,"penaltyScoreGuest":null,"isTimeMarker":false,"changedFields":["occurredAt"]})",
         R"({"id":" ","game_id":"G","unit_id":null,"member_id":"M1","event_type":"game_event","message":"Anpfiff","created_at":"2026-03-01T15:00:00.000Z","occurred_at":"2026-03-01T15:00:00.000Z","game_time_seconds":null,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o","changed_fields":["occurredAt"]})"},
        {"op-edit", "updateGameLog",
         R"({"id":"L2","gameId":"G","organizationId":"o","eventType":"unit_log","message":"neu","occurredAt":"2026-03-01T15:20:00.000Z","gameTimeSeconds":1200,"isTimeMarker":false})",
         R"({"id":"L2","game_id":"G","unit_id":"U9","member_id":null,"event_type":"unit_log","message":"neu","created_at":"2026-03-01T15:20:00.000Z","occurred_at":"2026-03-01T15:20:00.000Z","game_time_seconds":1200,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o"})"},
        // What does not read as an entry keeps its keys, renamed, and is refused when sent.
        {
            "op-broken", "createGameLog", R"({"id":"L3","gameId":"G","message":7})", R"({"id":"L3","game_id":"G","message":7,"unit_id":null,"member_id":null,"created_at":null,"game_time_seconds":null,"game_time_source":"automatic","audio_path":null,"is_time_marker":false})"},
        {"op-audio", "uploadAudio", R"({"gameId":"G","gameLogId":"L1"})", R"({"gameId":"G","gameLogId":"L1"})"},
    };
    const QString scope = QStringLiteral("v17");
    {
        auto old = inspect(pathOf(scope));
        createVersion(*old, 14);
        schema::createSchemaV15(*old);
        schema::createSchemaV16(*old);
        schema::createSchemaV17(*old);
        // The outbox as version 17 made it, its game read from "gameId" only.
        const QString current = QString::fromStdString(
            old->queryValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'offline_outbox'"))
                .get<std::string>());
        // The steps used here create the table in its present form, which also reads "game_id".
        // Taking the real statement and replacing one expression gives the earlier table without a
        // second copy of its definition in the test.
        QString before = current;
        before.replace(QStringLiteral("COALESCE(json_extract(payload_json, '$.gameId'), json_extract(payload_json, "
                                      "'$.game_id'))"),
                       QStringLiteral("json_extract(payload_json, '$.gameId')"));
        // replace() changes nothing when the text is not found. Without this check a reworded
        // expression in the schema would let the test go on with the present table, and it would
        // prove nothing about the old one.
        ASSERT_NE(before, current);
        // The old table must go first because the statement run next creates one of the same name.
        // No operation has been queued yet, so no rows are lost.
        old->execute(QStringLiteral("DROP TABLE offline_outbox"));
        old->execute(before);
        // DROP TABLE also removed the indexes and triggers of the table, so the step runs a second
        // time after the table is back. It therefore has to cope with what its first run left in
        // place.
        schema::createSchemaV16(*old);
        // This is the entry op-edit changes. Its payload names neither unit nor member, so the
        // upgrade has to take U9 and NULL from this row; without the row there would be no unit to
        // keep.
        old->execute(QStringLiteral("INSERT INTO offline_game_logs (id, game_id, unit_id, member_id, event_type, "
                                    "message, created_at, occurred_at) VALUES ('L2', 'G', 'U9', NULL, 'unit_log', "
                                    "'neu', 'c', 'o')"));
        for (const auto &operation : queued) {
            old->insert(QStringLiteral("offline_outbox"),
                        outboxRow(QString::fromLatin1(operation.id), QString::fromLatin1(operation.type),
                                  Json(operation.stored), QStringLiteral("game_log"), QStringLiteral("L")));
        }
        old->execute(QStringLiteral("PRAGMA user_version = 17"));
    }
    signIn(scope);
    auto upgraded = inspect(db().database()->path());
    EXPECT_EQ(upgraded->userVersion(), schema::kSchemaVersion);
    // The game is read in both its forms. op-audio still names it "gameId", the log entries now
    // "game_id", and both spellings have to lead to G.
    const SqlRows rows = upgraded->query(QStringLiteral(
        "SELECT id, payload_json, payload_game, payload_text_gameid FROM offline_outbox ORDER BY rowid"));
    // An assertion and not an expectation, because the loop uses the same index for the rows and
    // for the list.
    ASSERT_EQ(rows.size(), std::size(queued));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(queued[i].id);
        EXPECT_EQ(rows[i]["id"], queued[i].id);
        // Compared as text and not as parsed JSON, so the order of the keys and the way numbers
        // are written are tested too.
        EXPECT_EQ(rows[i]["payload_json"], queued[i].now);
        EXPECT_EQ(rows[i]["payload_game"], "G");
        EXPECT_EQ(rows[i]["payload_text_gameid"], "G");
    }
    // The entries as the backend gets them.
    const GameLog created = outbox::payloads::CreateGameLog::fromPayload(Json::parse(queued[0].now)).toArgs();
    EXPECT_EQ(created.id, QStringLiteral("L1"));
    EXPECT_EQ(created.gameTimeSeconds, 750);
    EXPECT_EQ(created.penaltyScoreGuest, 2);
    EXPECT_TRUE(created.isTimeMarker);
    // The renamed payload goes through the same decoding a queued edit needs. The unit taken over
    // from the entry arrives as a value, and the null member arrives as no value at all.
    const UpdateGameLogArgs edit = outbox::payloads::UpdateGameLog::fromPayload(Json::parse(queued[2].now)).toArgs();
    EXPECT_EQ(edit.unitId, QStringLiteral("U9"));
    EXPECT_EQ(edit.memberId, std::nullopt);
    EXPECT_EQ(edit.message, QStringLiteral("neu"));
    // The number as message survived the upgrade unchanged, so the error appears only when the
    // payload is decoded. The upgrade neither fails on such an operation nor drops it.
    EXPECT_THROW(outbox::payloads::CreateGameLog::fromPayload(Json::parse(queued[3].now)), JsonTypeError);
    EXPECT_EQ(schemaOf(*upgraded), [&] {
        signIn(QStringLiteral("fresh"));
        return schemaOf(*inspect(db().database()->path()));
    }());
}

// Older versions stored the organisation's password hash in its row and in the mirrored copy; an
// opened file keeps neither, not even in the bytes of the file.
TEST_F(DatabaseFileTest, PasswordHashesOfOlderFilesAreScrubbedFromTheFileItself) {
    // Version 2 has the organisation's row but no mirrored copy, version 12 has both, and version
    // 15 shows that a file with the later step applied is scrubbed as well.
    for (const int version : {2, 12, 15}) {
        const QString scope = QStringLiteral("hash%1").arg(version);
        // The version is part of the value, so a hit in the search of the file below belongs to
        // the file of this round.
        const std::string hash = "$2b$10$SECRET-HASH-" + std::to_string(version);
        {
            auto old = inspect(pathOf(scope));
            // createVersion goes no further than 14, so for version 15 the last step and the stamp
            // are added by hand.
            createVersion(*old, std::min(version, 14));
            if (version == 15) {
                schema::createSchemaV15(*old);
                old->execute(QStringLiteral("PRAGMA user_version = 15"));
            }
            old->execute(QStringLiteral("INSERT INTO offline_organizations (id, organization_id, name, abbreviation, "
                                        "responsible_person, password_hash, created_at, updated_at) VALUES ('u', "
                                        "'o', 'FC', 'FC', 'P', ?, 'c', 'u')"),
                         Json::array({hash}));
            // The mirrored copies are written only from version 12 on, and the check after the
            // upgrade uses the same condition.
            if (version >= 12) {
                old->execute(QStringLiteral("INSERT INTO offline_entity_cache (viewer_id, organization_id, table_name, "
                                            "entity_id, data_json, cached_at) VALUES ('v', 'o', 'organizations', "
                                            "'u', ?, 'c')"),
                             Json::array({Json{{"id", "u"}, {"name", "FC"}, {"password_hash", hash}}.dump()}));
            }
        }
        signIn(scope);
        const DbContext context = db();
        const SqlRows rows =
            runTask(context.query(QStringLiteral("SELECT name, password_hash FROM offline_organizations")));
        ASSERT_EQ(rows.size(), 1u) << version;
        EXPECT_EQ(rows.front()["name"], "FC");
        // The organisation itself stays; only the one column is emptied.
        EXPECT_TRUE(rows.front()["password_hash"].is_null()) << version;
        if (version >= 12) {
            const Json data = runTask(context.query(QStringLiteral("SELECT data_json FROM offline_entity_cache")))
                                  .front()["data_json"];
            // In the mirrored copy the key is gone altogether and not set to null. Both sides are
            // compared as parsed JSON, so the order of the remaining keys does not matter.
            EXPECT_EQ(Json::parse(data.get<std::string>()), (Json{{"id", "u"}, {"name", "FC"}})) << version;
        }
        // An UPDATE alone can leave the old bytes in free space of a page or in the write-ahead
        // log, where no query shows them. So the raw bytes of both files are searched. The log may
        // not exist, and a file that cannot be opened is passed over.
        for (const char *suffix : {"", "-wal"}) {
            QFile file(context.database()->path() + QLatin1String(suffix));
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(hash))) << version << suffix;
            }
        }
    }
}

// The file already has the current version here, so whatever runs on a second opening must find
// its work done and leave the schema the same.
TEST_F(DatabaseFileTest, ReopeningAFileRunsTheCompatibilityStepsWithoutChangingIt) {
    signIn(QStringLiteral("u1"));
    const QString path = db().database()->path();
    const QStringList before = schemaOf(*inspect(path));
    // A new service has no open database yet. With the old one db() would return the database it
    // already holds, and nothing would be opened again.
    service = makeService();
    db();
    EXPECT_EQ(schemaOf(*inspect(path)), before);
}

TEST_F(DatabaseFileTest, AFileOfANewerVersionIsRefusedAndLeftAsItIs) {
    signIn(QStringLiteral("u1"));
    // inspect creates the file, so it holds nothing but a version number one above the current
    // one. This has to happen before the first db(), which would otherwise create a regular file.
    inspect(pathOf(QStringLiteral("u1")))
        ->execute(QStringLiteral("PRAGMA user_version = %1").arg(schema::kSchemaVersion + 1));
    // Written as try and catch because the code of the exception is checked as well as its type.
    try {
        db();
        FAIL() << "a newer file was opened";
    } catch (const LocalDatabaseException &error) {
        EXPECT_EQ(error.code(), LocalDatabaseException::Code::newerSchema);
    }
    auto file = inspect(pathOf(QStringLiteral("u1")));
    EXPECT_EQ(file->userVersion(), schema::kSchemaVersion + 1);
    // The file had no tables before. None may be there now, which shows that the refusal comes
    // before any schema step is run.
    EXPECT_TRUE(namesOf(*file, "table").isEmpty());
}

TEST_F(DatabaseFileTest, ADamagedFileIsMovedAsideAndReportedThenANewFileStarts) {
    signIn(QStringLiteral("u1"));
    const QString path = pathOf(QStringLiteral("u1"));
    {
        // 4096 bytes of x do not begin with the SQLite header, so the file cannot be read as a
        // database. The block closes it before the service tries to open it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString aside = movedAsideOnOpen();
    ASSERT_FALSE(aside.isEmpty());
    QFile moved(aside);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The content has to be unchanged: the damaged file is moved and not repaired or emptied, so
    // its data can still be looked at.
    EXPECT_EQ(moved.readAll(), QByteArray(4096, 'x'));
    // After the move an ordinary database of the current version is in use for the same account.
    EXPECT_EQ(inspect(db().database()->path())->userVersion(), schema::kSchemaVersion);
}

// Both requests are started before either is waited for, so the second arrives while the first may
// still be opening. Both contexts must hold the same database object and not two connections to
// one file. Nobody is signed in, hence the scope "anonymous".
TEST_F(DatabaseFileTest, ConcurrentFirstAccessesShareOneOpen) {
    auto first = service->database();
    auto second = service->database();
    const DbContext a = runTask(std::move(first));
    const DbContext b = runTask(std::move(second));
    EXPECT_EQ(a.database(), b.database());
    EXPECT_EQ(a.scope(), QStringLiteral("anonymous"));
}

// Tests how the single file from before the per-account files is taken over. writeLegacy prepares
// that file, hasLegacyGame opens the database of the current account and looks for its row, and
// owner tells which account the preferences name as its taker. The takeover happens on opening, so
// owner has to be read after hasLegacyGame to show its effect.
class LegacyAdoptionTest : public LocalDbTest {
protected:
    // A single-file database with one game row; viewer names its outbox's account, if any.
    void writeLegacy(const QString &viewer = {}) {
        auto legacy = inspect(dir.filePath(QStringLiteral("quorvel_local_v1.db")));
        // Without a viewer the file stops at version 11 and gets no outbox row. With one it is
        // stamped 12, and the step for version 15 follows without a new stamp, so the row that
        // names the account can be written.
        createVersion(*legacy, viewer.isEmpty() ? 11 : 12);
        legacy->execute(QStringLiteral("INSERT INTO offline_games (id, organization_id, season_id, home_team, "
                                       "guest_team, created_at) VALUES ('legacy-game', 'o', 's', 'h', 'g', 'c')"));
        if (!viewer.isEmpty()) {
            schema::createSchemaV15(*legacy);
            legacy->insert(QStringLiteral("offline_outbox"),
                           outboxRow(QStringLiteral("op"), QStringLiteral("createGameLog"), Json::object()));
            // outboxRow fills in an account of its own, so the row is pointed at the wanted viewer
            // afterwards.
            legacy->execute(QStringLiteral("UPDATE offline_outbox SET viewer_id = ?"),
                            Json::array({viewer.toStdString()}));
        }
    }
    // Opens the database of whoever is signed in at the moment, so a call both triggers a possible
    // takeover and tests its result.
    bool hasLegacyGame() {
        std::function<bool(SqliteConnection &)> read = [](SqliteConnection &c) {
            return !c.query(QStringLiteral("SELECT id FROM offline_games WHERE id = 'legacy-game'")).empty();
        };
        return runTask(db().run<bool>(read));
    }
    // An empty string stands for no recorded owner.
    QString owner() const { return prefs->getString(QStringLiteral("offline_legacy_database_owner_v1")).value_or(""); }
};

// The order of the three accounts is the test. The anonymous access comes first and must leave the
// file and the record untouched, or alice would find nothing. Once alice is recorded, bob gets an
// empty database and the record stays with her.
TEST_F(LegacyAdoptionTest, GoesToTheFirstSignedInAccountOnlyAndNeverToAnonymous) {
    writeLegacy();
    EXPECT_FALSE(hasLegacyGame());
    EXPECT_EQ(owner(), QString());
    signIn(QStringLiteral("alice"));
    EXPECT_TRUE(hasLegacyGame());
    EXPECT_EQ(owner(), QStringLiteral("alice"));
    signIn(QStringLiteral("bob"));
    EXPECT_FALSE(hasLegacyGame());
    EXPECT_EQ(owner(), QStringLiteral("alice"));
}

// Here bob comes first, although a file without a name would go to him. His refusal must not be
// recorded as an owner, because alice could not take the file over afterwards.
TEST_F(LegacyAdoptionTest, AFileThatNamesItsAccountWaitsForThatAccount) {
    writeLegacy(QStringLiteral("alice"));
    signIn(QStringLiteral("bob"));
    EXPECT_FALSE(hasLegacyGame());
    EXPECT_EQ(owner(), QString());
    signIn(QStringLiteral("alice"));
    EXPECT_TRUE(hasLegacyGame());
    EXPECT_EQ(owner(), QStringLiteral("alice"));
}

TEST_F(LegacyAdoptionTest, AnExistingAccountFileIsNotOverwritten) {
    signIn(QStringLiteral("alice"));
    db();
    // The service is replaced so that the next access opens alice's file again and decides about
    // the old file anew.
    service = makeService();
    // With the record gone, alice's existing file is what stands against the takeover. The opening
    // must keep that file and still record her as owner, as the last check shows.
    prefs->remove(QStringLiteral("offline_legacy_database_owner_v1"));
    writeLegacy();
    EXPECT_FALSE(hasLegacyGame());
    EXPECT_EQ(owner(), QStringLiteral("alice"));
}

// The key and the context are taken by value, so the coroutine holds its own copies while it is
// suspended. The service is only referred to and has to outlive the task.
QCoro::Task<void> writeMeta(LocalDatabaseService &service, QString key, DbContext context) {
    auto writing = service.syncState().setLastSyncForOrg(key, Timestamp::parse(u"2026-01-01T12:00:00Z"), context);
    co_await writing;
}

// The keys come sorted, so a test can tell which writes reached a file without depending on their
// order.
QStringList metaKeys(SqliteConnection &file) {
    QStringList keys;
    for (const Json &row : file.query(QStringLiteral("SELECT org_key FROM offline_sync_meta ORDER BY org_key"))) {
        keys << QString::fromStdString(row["org_key"].get<std::string>());
    }
    return keys;
}

// A context is bound to the file of the account it was taken for, not to whoever is signed in
// later. Each write uses its own key, so the keys found in the two files at the end show where it
// went.
TEST_F(DatabaseFileTest, ARunKeepsItsAccountsFileThroughAnAccountSwitch) {
    signIn(QStringLiteral("alice"));
    const DbContext run = db();
    DbContext bobDuringRun;
    // The lambda captures local variables by reference. That holds because runTask returns only
    // when the transaction is finished, while they still exist.
    std::function<QCoro::Task<void>(DbContext)> body = [&](DbContext tx) -> QCoro::Task<void> {
        auto first = writeMeta(*service, QStringLiteral("a1"), tx);
        co_await first;
        // The switch happens between two writes of one transaction, so a2 would land in bob's file
        // if the store asked for the current account instead of using tx.
        signIn(QStringLiteral("bob"));
        // Bob's file opens while Alice's transaction is still open on hers.
        auto opening = service->database();
        bobDuringRun = co_await opening;
        auto second = writeMeta(*service, QStringLiteral("a2"), tx);
        co_await second;
    };
    runTask(run.transaction(body));
    // Written with the outer context after the transaction has ended and while bob is signed in.
    // It still has to go to alice's file.
    runTask(writeMeta(*service, QStringLiteral("a3"), run));
    // An empty context names no file, so the write follows the account signed in now, which is
    // bob.
    runTask(writeMeta(*service, QStringLiteral("b1"), DbContext()));

    EXPECT_EQ(bobDuringRun.scope(), QStringLiteral("bob"));
    EXPECT_EQ(metaKeys(*inspect(pathOf(QStringLiteral("alice")))),
              (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3")}));
    EXPECT_EQ(metaKeys(*inspect(pathOf(QStringLiteral("bob")))), QStringList{QStringLiteral("b1")});

    // Back with alice, the service returns the very database object the run has held all along,
    // and not a second connection to her file.
    signIn(QStringLiteral("alice"));
    EXPECT_EQ(db().database(), run.database());
}

} // namespace
} // namespace quorvel::test
