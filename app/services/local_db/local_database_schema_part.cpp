#include "services/local_db/local_database_schema_part.h"

#include "services/outbox/outbox_operation_types.h"
#include "utils/errors.h"

#include <QSet>

#include <iterator>

namespace quorvel::local_db_schema {

namespace {

void run(SqliteConnection &db, std::initializer_list<const char *> statements) {
    for (const char *sql : statements) {
        db.execute(QString::fromLatin1(sql));
    }
}

// The outbox's columns as version 12 made them, in their order; the rebuild of version 16 keeps
// them and adds the stored payload columns.
constexpr auto kOutboxV12ColumnDefinitions = R"(
  id TEXT PRIMARY KEY,
  viewer_id TEXT NOT NULL DEFAULT '',
  organization_id TEXT,
  aggregate_type TEXT,
  aggregate_id TEXT,
  operation_type TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  base_revision INTEGER,
  dependency_ids_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  next_attempt_at TEXT,
  last_error TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  dead_letter_at TEXT)";

} // namespace

void createSchema(SqliteConnection &db) {
    run(db, {
                R"(CREATE TABLE offline_games (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  season_id TEXT NOT NULL,
  game_date TEXT,
  game_time TEXT,
  location TEXT,
  total_spectators INTEGER,
  guest_spectators INTEGER,
  home_team TEXT NOT NULL,
  home_abbreviation TEXT,
  guest_team TEXT NOT NULL,
  guest_abbreviation TEXT,
  referee TEXT,
  assistant1 TEXT,
  assistant2 TEXT,
  fourth_official TEXT,
  competition_id TEXT,
  created_at TEXT NOT NULL,
  kickoff_at TEXT,
  first_half_end_at TEXT,
  second_half_start_at TEXT,
  full_time_at TEXT,
  status TEXT,
  home_score INTEGER,
  guest_score INTEGER,
  checkin_code TEXT,
  own_team_side TEXT NOT NULL DEFAULT 'home',
  security_category INTEGER,
  radio_partner_layout_id TEXT,
  game_tie_id TEXT,
  leg_number INTEGER,
  tie_break_mode TEXT,
  away_goals_rule INTEGER NOT NULL DEFAULT 0,
  regular_time_end_at TEXT,
  extra_time_first_half_start_at TEXT,
  extra_time_first_half_end_at TEXT,
  extra_time_second_half_start_at TEXT,
  extra_time_end_at TEXT,
  penalty_shootout_start_at TEXT,
  penalty_shootout_end_at TEXT,
  home_penalty_score INTEGER NOT NULL DEFAULT 0,
  guest_penalty_score INTEGER NOT NULL DEFAULT 0
))",
                R"(CREATE TABLE offline_game_logs (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL,
  unit_id TEXT,
  member_id TEXT,
  event_type TEXT NOT NULL,
  message TEXT NOT NULL,
  created_at TEXT NOT NULL,
  occurred_at TEXT NOT NULL,
  game_time_seconds INTEGER,
  game_time_source TEXT NOT NULL DEFAULT 'automatic',
  audio_path TEXT,
  is_time_marker INTEGER NOT NULL DEFAULT 0,
  event_code TEXT,
  team_side TEXT,
  score_home INTEGER,
  score_guest INTEGER,
  penalty_score_home INTEGER,
  penalty_score_guest INTEGER
))",
                R"(CREATE TABLE offline_game_todos (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL,
  text TEXT NOT NULL,
  done INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT,
  assigned_member_id TEXT,
  created_by_member_id TEXT,
  is_private INTEGER NOT NULL DEFAULT 0,
  assignment_revision INTEGER NOT NULL DEFAULT 0
))",
                R"(CREATE TABLE offline_game_chat_messages (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL,
  member_id TEXT NOT NULL,
  member_name TEXT NOT NULL,
  message TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
                "CREATE INDEX idx_offline_games_season ON offline_games(season_id)",
                "CREATE INDEX idx_offline_games_org ON offline_games(organization_id)",
                "CREATE INDEX idx_offline_logs_game ON offline_game_logs(game_id)",
                "CREATE INDEX idx_offline_todos_game ON offline_game_todos(game_id)",
                "CREATE INDEX idx_offline_chat_game ON offline_game_chat_messages(game_id)",
            });
    createSchemaV2(db);
}

void createSchemaV2(SqliteConnection &db) {
    run(db, {
                R"(CREATE TABLE IF NOT EXISTS offline_organizations (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  name TEXT NOT NULL,
  abbreviation TEXT NOT NULL,
  responsible_person TEXT NOT NULL,
  email TEXT,
  password_hash TEXT,
  primary_color TEXT,
  secondary_color TEXT,
  logo_url TEXT,
  stadium_name TEXT,
  org_number INTEGER,
  dashboard_code TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
                R"(CREATE TABLE IF NOT EXISTS offline_members (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  member_number TEXT NOT NULL,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  email TEXT,
  phone_e164 TEXT,
  phone_verified_at TEXT,
  avatar_path TEXT,
  description TEXT,
  created_at TEXT,
  updated_at TEXT,
  account_type TEXT NOT NULL DEFAULT 'club'
))",
                R"(CREATE TABLE IF NOT EXISTS offline_units (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT NOT NULL,
  icon_url TEXT,
  description TEXT,
  abbreviation TEXT,
  default_responsible TEXT,
  phone_number TEXT,
  created_at TEXT NOT NULL
))",
                R"(CREATE TABLE IF NOT EXISTS offline_game_units (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL,
  unit_id TEXT NOT NULL,
  responsible TEXT,
  phone_number TEXT,
  created_at TEXT NOT NULL,
  position INTEGER,
  unit_name TEXT,
  unit_icon TEXT,
  unit_icon_url TEXT,
  unit_abbreviation TEXT,
  unit_description TEXT,
  unit_default_responsible TEXT,
  unit_phone_number TEXT,
  unit_created_at TEXT,
  unit_organization_id TEXT
))",
                "CREATE INDEX IF NOT EXISTS idx_offline_orgs_org_id ON offline_organizations(organization_id)",
                "CREATE INDEX IF NOT EXISTS idx_offline_members_org ON offline_members(organization_id)",
                "CREATE INDEX IF NOT EXISTS idx_offline_units_org ON offline_units(organization_id)",
                "CREATE INDEX IF NOT EXISTS idx_offline_game_units_game ON offline_game_units(game_id)",
                "CREATE INDEX IF NOT EXISTS idx_offline_game_units_unit ON offline_game_units(unit_id)",
            });
    createSchemaV3(db);
}

void createSchemaV3(SqliteConnection &db) {
    run(db, {"CREATE TABLE IF NOT EXISTS offline_sync_meta (org_key TEXT PRIMARY KEY, last_sync_at TEXT)"});
}

void createSchemaV5(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_game_logs"),
                        {{QStringLiteral("is_time_marker"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")}});
}

void createSchemaV6(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_game_logs"),
                        {{QStringLiteral("game_time_source"), QStringLiteral("TEXT NOT NULL DEFAULT 'legacy'")}});
}

void createSchemaV7(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_games"),
                        {{QStringLiteral("own_team_side"), QStringLiteral("TEXT NOT NULL DEFAULT 'home'")}});
}

void createSchemaV8(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_members"),
                        {{QStringLiteral("account_type"), QStringLiteral("TEXT NOT NULL DEFAULT 'club'")}});
}

void createSchemaV9(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_games"),
                        {{QStringLiteral("security_category"), QStringLiteral("INTEGER")},
                         {QStringLiteral("radio_partner_layout_id"), QStringLiteral("TEXT")}});
}

void createSchemaV10(SqliteConnection &db) {
    const QString text = QStringLiteral("TEXT");
    const QString integer = QStringLiteral("INTEGER");
    const QString zero = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    addColumnsIfMissing(db, QStringLiteral("offline_games"),
                        {{QStringLiteral("game_tie_id"), text},
                         {QStringLiteral("leg_number"), integer},
                         {QStringLiteral("tie_break_mode"), text},
                         {QStringLiteral("away_goals_rule"), zero},
                         {QStringLiteral("regular_time_end_at"), text},
                         {QStringLiteral("extra_time_first_half_start_at"), text},
                         {QStringLiteral("extra_time_first_half_end_at"), text},
                         {QStringLiteral("extra_time_second_half_start_at"), text},
                         {QStringLiteral("extra_time_end_at"), text},
                         {QStringLiteral("penalty_shootout_start_at"), text},
                         {QStringLiteral("penalty_shootout_end_at"), text},
                         {QStringLiteral("home_penalty_score"), zero},
                         {QStringLiteral("guest_penalty_score"), zero}});
    addColumnsIfMissing(db, QStringLiteral("offline_game_logs"),
                        {{QStringLiteral("event_code"), text},
                         {QStringLiteral("team_side"), text},
                         {QStringLiteral("score_home"), integer},
                         {QStringLiteral("score_guest"), integer},
                         {QStringLiteral("penalty_score_home"), integer},
                         {QStringLiteral("penalty_score_guest"), integer}});
}

void createSchemaV11(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_game_todos"),
                        {{QStringLiteral("assigned_member_id"), QStringLiteral("TEXT")},
                         {QStringLiteral("created_by_member_id"), QStringLiteral("TEXT")},
                         {QStringLiteral("is_private"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
                         {QStringLiteral("assignment_revision"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")}});
    run(db, {"CREATE INDEX IF NOT EXISTS idx_offline_todos_assignee ON offline_game_todos(assigned_member_id)"});
}

void createSchemaV12(SqliteConnection &db) {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS offline_outbox (%1\n)")
                   .arg(QLatin1String(kOutboxV12ColumnDefinitions)));
    run(db, {
                R"(CREATE TABLE IF NOT EXISTS offline_conflicts (
  id TEXT PRIMARY KEY,
  viewer_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  mutation_id TEXT,
  local_json TEXT NOT NULL,
  server_json TEXT NOT NULL,
  field_keys_json TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL,
  resolved_at TEXT
))",
                "CREATE INDEX IF NOT EXISTS idx_offline_conflicts_entity ON offline_conflicts(viewer_id, "
                "organization_id, entity_type, entity_id, status)",
                R"(CREATE TABLE IF NOT EXISTS offline_entity_cache (
  viewer_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  data_json TEXT NOT NULL,
  revision INTEGER,
  server_updated_at TEXT,
  deleted INTEGER NOT NULL DEFAULT 0,
  cached_at TEXT NOT NULL,
  PRIMARY KEY (viewer_id, organization_id, table_name, entity_id)
))",
                "CREATE INDEX IF NOT EXISTS idx_offline_entities_scope ON offline_entity_cache(viewer_id, "
                "organization_id, table_name, deleted)",
                R"(CREATE TABLE IF NOT EXISTS offline_sync_cursors (
  viewer_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  cursor_value TEXT,
  completed INTEGER NOT NULL DEFAULT 0,
  row_count INTEGER NOT NULL DEFAULT 0,
  last_full_sync_at TEXT,
  last_delta_sync_at TEXT,
  last_error TEXT,
  schema_version INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (viewer_id, organization_id, table_name)
))",
                R"(CREATE TABLE IF NOT EXISTS offline_media_uploads (
  id TEXT PRIMARY KEY,
  viewer_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  game_id TEXT,
  log_id TEXT,
  local_path TEXT NOT NULL,
  storage_path TEXT NOT NULL,
  media_type TEXT NOT NULL,
  checksum TEXT,
  metadata_json TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT 'pending',
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
                "CREATE INDEX IF NOT EXISTS idx_offline_media_status ON offline_media_uploads(status, created_at)",
                R"(CREATE TABLE IF NOT EXISTS offline_permission_snapshots (
  viewer_id TEXT NOT NULL,
  organization_id TEXT NOT NULL,
  member_id TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  revision TEXT,
  captured_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  PRIMARY KEY (viewer_id, organization_id, member_id)
))",
            });
    // The outbox's indexes are built on its stored columns, which version 16 added.
}

QString outboxPayloadKeyColumn(const char *key) {
    return QStringLiteral("payload_text_") + QString::fromLatin1(key).toLower();
}

QStringList outboxDerivedColumns() {
    QStringList columns{QLatin1String(kOutboxGameColumn), QLatin1String(kOutboxAffectedCountColumn)};
    for (const char *key : kOutboxPayloadKeys) {
        columns << outboxPayloadKeyColumn(key);
    }
    return columns;
}

void createSchemaV13(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_sync_cursors"),
                        {{QStringLiteral("schema_version"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")}});
}

void createSchemaV14(SqliteConnection &db) {
    addColumnsIfMissing(db, QStringLiteral("offline_members"),
                        {{QStringLiteral("phone_e164"), QStringLiteral("TEXT")},
                         {QStringLiteral("phone_verified_at"), QStringLiteral("TEXT")},
                         {QStringLiteral("avatar_path"), QStringLiteral("TEXT")}});
}

namespace {

// The triggers that count a write of a game on every change of the outbox; gameOf gives the game
// of the changed row ("NEW" or "OLD") as SQL.
QStringList outboxWriteGenerationTriggers(QString (*gameOf)(const QString &row)) {
    const auto trigger = [gameOf](const char *name, const char *event, const QString &row) {
        const QString game = gameOf(row);
        return QStringLiteral("CREATE TRIGGER IF NOT EXISTS game_write_generation_%1 AFTER %2 ON offline_outbox BEGIN "
                              "INSERT INTO offline_game_write_generations (game_id, generation) SELECT %3, 1 WHERE %3 "
                              "IS NOT NULL ON CONFLICT(game_id) DO UPDATE SET generation = generation + 1; END")
            .arg(QLatin1String(name), QLatin1String(event), game);
    };
    return {trigger("insert", "INSERT", QStringLiteral("NEW")), trigger("update", "UPDATE", QStringLiteral("NEW")),
            trigger("delete", "DELETE", QStringLiteral("OLD"))};
}

// The game of an outbox row as version 15 read it: "$.gameId" of a valid JSON payload, else the
// aggregate of a game.
QString outboxRowGameFromPayload(const QString &row) {
    return QStringLiteral("COALESCE(CASE WHEN json_valid(%1.payload_json) THEN json_extract(%1.payload_json, "
                          "'$.gameId') END, CASE WHEN %1.aggregate_type = 'game' THEN %1.aggregate_id END)")
        .arg(row);
}

// The game of an outbox row for its write generation: the payload's game, else the aggregate of a
// game. Read from the stored column, so that a trigger never decodes a payload.
QString outboxRowGameFromStoredColumn(const QString &row) {
    return QStringLiteral("COALESCE(%1.payload_game, CASE WHEN %1.aggregate_type = 'game' THEN %1.aggregate_id END)")
        .arg(row);
}

} // namespace

void createSchemaV15(SqliteConnection &db) {
    run(db, {"CREATE TABLE IF NOT EXISTS offline_game_write_generations (game_id TEXT PRIMARY KEY, generation "
             "INTEGER NOT NULL DEFAULT 0)"});
    for (const QString &sql : outboxWriteGenerationTriggers(outboxRowGameFromPayload)) {
        db.execute(sql);
    }
}

namespace {

// The outbox's columns as version 12 made them, in their order.
constexpr auto kOutboxStoredColumns =
    "id, viewer_id, organization_id, aggregate_type, aggregate_id, operation_type, payload_json, base_revision, "
    "dependency_ids_json, created_at, updated_at, attempt_count, next_attempt_at, last_error, status, dead_letter_at";

// A payload key's value as SQL. A log entry's create and edit hold the entry's row, which names its
// game "game_id": the game columns read either key, so that the queue finds every game's
// operations through one column.
QString payloadKeyValue(const char *key) {
    const QString value = QStringLiteral("json_extract(payload_json, '$.%1')").arg(QLatin1String(key));
    if (QLatin1String(key) == QLatin1String("gameId")) {
        return QStringLiteral("COALESCE(%1, json_extract(payload_json, '$.game_id'))").arg(value);
    }
    return value;
}

bool outboxHasStoredPayloadColumns(SqliteConnection &db) {
    return db.queryValue(QStringLiteral("SELECT count(*) FROM pragma_table_xinfo('offline_outbox') WHERE name = ?"),
                         Json::array({kOutboxGameColumn})) == Json(1);
}

// Rebuilds the outbox with the stored payload columns (SQLite adds stored columns only to a new
// table). Rows keep their rowids, which give the queue's order.
void rebuildOutboxWithPayloadColumns(SqliteConnection &db) {
    // A path into anything but a JSON object gives NULL, so a payload key needs valid JSON only.
    QString payloadKeys;
    for (const char *key : kOutboxPayloadKeys) {
        payloadKeys += QStringLiteral(",\n  %1 TEXT GENERATED ALWAYS AS (CASE WHEN json_valid(payload_json) THEN "
                                      "CAST(%2 AS TEXT) END) STORED")
                           .arg(outboxPayloadKeyColumn(key), payloadKeyValue(key));
    }
    db.execute(QStringLiteral(R"(CREATE TABLE offline_outbox_rebuilt (%1,
  payload_game GENERATED ALWAYS AS (CASE WHEN json_valid(payload_json) THEN %3 END) STORED,
  payload_affected_count GENERATED ALWAYS AS (CASE WHEN json_valid(payload_json) THEN CASE WHEN json_type(payload_json, '$.affectedCount') IN ('integer', 'real') THEN json_extract(payload_json, '$.affectedCount') END END) STORED%2
))")
                   .arg(QLatin1String(kOutboxV12ColumnDefinitions), payloadKeys, payloadKeyValue("gameId")));
    db.execute(QStringLiteral("INSERT INTO offline_outbox_rebuilt (rowid, %1) SELECT rowid, %1 FROM offline_outbox")
                   .arg(QLatin1String(kOutboxStoredColumns)));
    // Its indexes and triggers go with it.
    db.execute(QStringLiteral("DROP TABLE offline_outbox"));
    db.execute(QStringLiteral("ALTER TABLE offline_outbox_rebuilt RENAME TO offline_outbox"));
}

} // namespace

void createSchemaV16(SqliteConnection &db) {
    if (!outboxHasStoredPayloadColumns(db)) {
        rebuildOutboxWithPayloadColumns(db);
    }
    run(db, {
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_aggregate ON offline_outbox(organization_id, "
                "aggregate_type, aggregate_id)",
                // The due walk reads these columns of every queued operation from the index, and the
                // pending count reads the few operations that count more than once.
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_order ON offline_outbox(status, payload_game, "
                "aggregate_type, aggregate_id, operation_type, created_at, next_attempt_at)",
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_affected ON offline_outbox(status, "
                "payload_affected_count) WHERE payload_affected_count > 1",
                // A claim's causal test looks only at the operations of the same record (and of the
                // same game, through the payload's game below).
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_record ON offline_outbox(aggregate_type, aggregate_id)",
                // An edit looks for its record's queued create, and a delete, clear or reset for the
                // operations it supersedes, without reading the whole outbox.
                "CREATE INDEX IF NOT EXISTS idx_offline_outbox_aggregate_id ON offline_outbox(aggregate_id, "
                "operation_type)",
            });
    // Only the operations whose payload has the key are listed, so most writes touch few of these.
    for (const char *key : kOutboxPayloadKeys) {
        db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_offline_outbox_payload_%1 ON offline_outbox(%2) "
                                  "WHERE %2 IS NOT NULL")
                       .arg(QString::fromLatin1(key).toLower(), outboxPayloadKeyColumn(key)));
    }
    for (const QString &sql : outboxWriteGenerationTriggers(outboxRowGameFromStoredColumn)) {
        db.execute(sql);
    }
}

namespace {

bool entityCacheHasGameColumn(SqliteConnection &db) {
    return db.queryValue(
               QStringLiteral("SELECT count(*) FROM pragma_table_xinfo('offline_entity_cache') WHERE name = ?"),
               Json::array({kEntityCacheGameColumn})) == Json(1);
}

} // namespace

void createSchemaV17(SqliteConnection &db) {
    run(db, {
                // A page of a game's chat is read in its order from here, without sorting all of the
                // game's messages; the index on the game alone is this one's first column.
                "CREATE INDEX IF NOT EXISTS idx_offline_chat_game_time ON offline_game_chat_messages(game_id, "
                "created_at, id)",
                "DROP INDEX IF EXISTS idx_offline_chat_game",
            });
    if (!entityCacheHasGameColumn(db)) {
        // Computed, not stored: SQLite adds only such a column to a table in place, and its index
        // below holds the value, decoded once when a row is written.
        db.execute(QStringLiteral("ALTER TABLE offline_entity_cache ADD COLUMN %1 TEXT GENERATED ALWAYS AS (CASE WHEN "
                                  "json_valid(data_json) THEN CAST(json_extract(data_json, '$.game_id') AS TEXT) END) "
                                  "VIRTUAL")
                       .arg(QLatin1String(kEntityCacheGameColumn)));
    }
    // A clear of one game's cached rows finds them here and decodes only those it removes.
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_offline_entities_game ON offline_entity_cache(viewer_id, "
                              "organization_id, table_name, %1) WHERE %1 IS NOT NULL")
                   .arg(QLatin1String(kEntityCacheGameColumn)));
}

namespace {

bool outboxGameReadsRowKey(SqliteConnection &db) {
    return db.queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                        "'offline_outbox' AND instr(sql, '$.game_id') > 0")) == Json(1);
}

// A key of the camel-case form ("penaltyScoreHome") in the row's form ("penalty_score_home").
std::string rowKeyOf(const std::string &key) {
    std::string out;
    for (const char ch : key) {
        if (ch >= 'A' && ch <= 'Z') {
            out += '_';
            out += static_cast<char>(ch - 'A' + 'a');
        } else {
            out += ch;
        }
    }
    return out;
}

// A queued log entry stored by earlier versions, which named each field in camel case and left
// out what the row holds beside the change, in the row's form. A key the edit left out (its
// unit, its member) takes the local entry's value, which the edit left as it was; a create
// without an id stays one the backend gives an id.
Json logPayloadInRowForm(const Json &stored, const Json &localEntry) {
    Json row = Json::object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        row[rowKeyOf(it.key())] = it.value();
    }
    const auto fill = [&row](const char *key, Json value) {
        if (!row.contains(key)) {
            row[key] = std::move(value);
        }
    };
    if (!row.value("id", Json(nullptr)).is_string()) {
        row["id"] = "";
    }
    for (const char *key : {"unit_id", "member_id"}) {
        fill(key, localEntry.is_object() ? localEntry.value(key, Json(nullptr)) : Json(nullptr));
    }
    fill("created_at", row.value("occurred_at", Json(nullptr)));
    fill("game_time_seconds", nullptr);
    fill("game_time_source", "automatic");
    fill("audio_path", nullptr);
    fill("is_time_marker", false);
    try {
        // In the order the writers store the keys; a payload that does not read as an entry
        // keeps its keys, and its send is refused as before.
        return outbox::describe(OperationType::createGameLog).payload.rewrite(row);
    } catch (const AppException &) {
        return row;
    }
}

void rewriteQueuedLogPayloads(SqliteConnection &db) {
    const SqlRows queued = db.query(
        QStringLiteral("SELECT id, payload_json FROM offline_outbox WHERE operation_type IN ('createGameLog', "
                       "'updateGameLog') AND json_valid(payload_json) AND json_type(payload_json, '$.gameId') IS "
                       "NOT NULL AND json_type(payload_json, '$.game_id') IS NULL"));
    for (const Json &operation : queued) {
        const Json stored = Json::parse(operation["payload_json"].get<std::string>(), nullptr, false);
        if (!stored.is_object()) {
            continue;
        }
        const QString id = QString::fromStdString(operation["id"].get<std::string>());
        const Json logId = stored.value("id", Json(nullptr));
        const SqlRows local =
            logId.is_string() ? db.query(QStringLiteral("SELECT unit_id, member_id FROM offline_game_logs WHERE id = "
                                                        "? LIMIT 1"),
                                         Json::array({logId}))
                              : SqlRows{};
        const Json row = logPayloadInRowForm(stored, local.empty() ? Json(nullptr) : local.front());
        db.execute(QStringLiteral("UPDATE offline_outbox SET payload_json = ? WHERE id = ?"),
                   Json::array({row.dump(), id.toStdString()}));
    }
}

} // namespace

void createSchemaV18(SqliteConnection &db) {
    if (!outboxGameReadsRowKey(db)) {
        rebuildOutboxWithPayloadColumns(db);
        createSchemaV16(db); // the rebuilt table's indexes and triggers
    }
    rewriteQueuedLogPayloads(db);
}

namespace {

constexpr const char *kChatCountTriggers[] = {"offline_chat_count_deleted", "offline_chat_count_moved"};

} // namespace

void createSchemaV19(SqliteConnection &db) {
    int present = 0;
    for (const char *name : kChatCountTriggers) {
        present += db.queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND "
                                                "name = ?"),
                                 Json::array({name})) == Json(1);
    }
    const bool table = db.queryValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                    "name = 'offline_game_chat_counts'")) == Json(1);
    if (table && present == int(std::size(kChatCountTriggers))) {
        return;
    }
    // Counted afresh whenever a part is missing: a count that missed a write stays wrong.
    for (const char *name : kChatCountTriggers) {
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name)));
    }
    run(db, {
                "DROP TABLE IF EXISTS offline_game_chat_counts",
                // The chat's header shows the count of a game's messages; counting them on every
                // opening walked the game's whole index.
                "CREATE TABLE offline_game_chat_counts (game_id TEXT PRIMARY KEY, messages INTEGER NOT NULL) "
                "WITHOUT ROWID",
                "INSERT INTO offline_game_chat_counts (game_id, messages) SELECT game_id, count(*) FROM "
                "offline_game_chat_messages GROUP BY game_id",
                // Rows leave the table in many places (a clear, a reset, a removed game, a purge),
                // each counted here. Rows come in only through the chat's store, which counts them
                // itself: a trigger on each inserted row made a download of the chat four times
                // slower.
                "CREATE TRIGGER offline_chat_count_deleted AFTER DELETE ON offline_game_chat_messages BEGIN "
                "UPDATE offline_game_chat_counts SET messages = messages - 1 WHERE game_id = OLD.game_id; END",
                "CREATE TRIGGER offline_chat_count_moved AFTER UPDATE OF game_id ON offline_game_chat_messages "
                "WHEN OLD.game_id IS NOT NEW.game_id BEGIN UPDATE offline_game_chat_counts SET messages = "
                "messages - 1 WHERE game_id = OLD.game_id; INSERT INTO offline_game_chat_counts (game_id, "
                "messages) VALUES (NEW.game_id, 1) ON CONFLICT (game_id) DO UPDATE SET messages = messages + 1; "
                "END",
            });
}

void addColumnsIfMissing(SqliteConnection &db, const QString &table, const ColumnDefinitions &columns) {
    const QString quotedTable = SqliteConnection::quoteIdentifier(table);
    QSet<QString> existing;
    for (const Json &row : db.query(QStringLiteral("PRAGMA table_info(") + quotedTable + QLatin1Char(')'))) {
        existing.insert(QString::fromStdString(row.value("name", std::string())));
    }
    for (const auto &[name, definition] : columns) {
        if (!existing.contains(name)) {
            db.execute(QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" ADD COLUMN ") + name +
                       QLatin1Char(' ') + definition);
            existing.insert(name);
        }
    }
}

namespace {
using Step = void (*)(SqliteConnection &);
struct VersionStep {
    int version;
    Step step;
};
// Version 4 never had a statement.
constexpr VersionStep kSteps[] = {
    {2, createSchemaV2},   {3, createSchemaV3},   {5, createSchemaV5},   {6, createSchemaV6},   {7, createSchemaV7},
    {8, createSchemaV8},   {9, createSchemaV9},   {10, createSchemaV10}, {11, createSchemaV11}, {12, createSchemaV12},
    {13, createSchemaV13}, {14, createSchemaV14}, {15, createSchemaV15}, {16, createSchemaV16}, {17, createSchemaV17},
    {18, createSchemaV18}, {19, createSchemaV19},
};
} // namespace

void upgradeSchema(SqliteConnection &db, int oldVersion) {
    for (const VersionStep &step : kSteps) {
        if (oldVersion < step.version) {
            step.step(db);
        }
    }
}

void runCompatibilitySchema(SqliteConnection &db) {
    for (const VersionStep &step : kSteps) {
        if (step.version >= 3) {
            step.step(db);
        }
    }
}

int scrubPasswordHashes(SqliteConnection &db) {
    const bool hashedRow =
        db.queryValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM offline_organizations WHERE password_hash IS NOT "
                                     "NULL)")) == Json(1);
    const QString cachedHash = QStringLiteral(
        "table_name = 'organizations' AND json_valid(data_json) AND json_type(data_json, '$.password_hash') IS NOT "
        "NULL");
    const bool hashedCopy = db.queryValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM offline_entity_cache WHERE ") +
                                          cachedHash + QLatin1Char(')')) == Json(1);
    if (!hashedRow && !hashedCopy) {
        return 0;
    }
    // Without secure_delete the old cell stays readable in the page's free space.
    struct SecureDelete {
        SqliteConnection &db;
        bool wasOn = db.queryValue(QStringLiteral("PRAGMA secure_delete")) == Json(1);
        ~SecureDelete() {
            try {
                db.queryValue(QStringLiteral("PRAGMA secure_delete = ") + QString::number(wasOn ? 1 : 0));
            } catch (...) {
                // The connection keeps zeroing freed bytes, which costs only time.
            }
        }
    } secureDelete{db};
    db.queryValue(QStringLiteral("PRAGMA secure_delete = 1"));
    db.execute(QStringLiteral("UPDATE offline_organizations SET password_hash = NULL WHERE password_hash IS NOT NULL"));
    int cleared = db.changes();
    db.execute(QStringLiteral("UPDATE offline_entity_cache SET data_json = json_remove(data_json, '$.password_hash') "
                              "WHERE ") +
               cachedHash);
    cleared += db.changes();
    // The write-ahead log holds the clean pages; copying them over the file's old ones and emptying
    // the log leaves no page image with the hash.
    db.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return cleared;
}

} // namespace quorvel::local_db_schema
