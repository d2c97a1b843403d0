#pragma once

#include "services/local_db/sqlite_connection.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quorvel::local_db_schema {

// The schema version this application writes, kept in the file's user_version.
inline constexpr int kSchemaVersion = 19;

// The payload values the outbox reads on every due walk and count, and the keys a delete, clear
// or reset looks its superseded operations up by, kept as stored columns of the outbox: a payload
// is decoded once when it is written, never again when its row is read, indexed or removed.
// The game of a valid JSON payload ("$.gameId" as JSON gives it), NULL for none.
inline constexpr auto kOutboxGameColumn = "payload_game";
// "$.affectedCount" of a valid JSON payload when it is a number, else NULL.
inline constexpr auto kOutboxAffectedCountColumn = "payload_affected_count";

// The game a cached row's data names in "game_id", as text (NULL unless the data is a JSON object
// holding it), so that a clear of one game's rows finds them without decoding every cached row.
inline constexpr auto kEntityCacheGameColumn = "data_game_id";

// The column that holds one key of an outbox row's payload as text, NULL unless the payload is a
// JSON object holding it.
QString outboxPayloadKeyColumn(const char *key);
// The payload keys that name a game or one of its entries, each with its column and index.
inline constexpr const char *kOutboxPayloadKeys[] = {"gameId", "id", "logId", "gameLogId"};
// The outbox's stored columns, which a copied row must leave out (SQLite computes them).
QStringList outboxDerivedColumns();

// The steps that build the schema. Each runs on the worker thread with the open connection;
// during an open they run inside its version transaction.
void createSchema(SqliteConnection &db); // a new file: the version-1 tables in full, then V2
void createSchemaV2(SqliteConnection &db);
void createSchemaV3(SqliteConnection &db);
void createSchemaV5(SqliteConnection &db);
void createSchemaV6(SqliteConnection &db);
void createSchemaV7(SqliteConnection &db);
void createSchemaV8(SqliteConnection &db);
void createSchemaV9(SqliteConnection &db);
void createSchemaV10(SqliteConnection &db);
void createSchemaV11(SqliteConnection &db);
void createSchemaV12(SqliteConnection &db);
void createSchemaV13(SqliteConnection &db);
void createSchemaV14(SqliteConnection &db);
void createSchemaV15(SqliteConnection &db);
void createSchemaV16(SqliteConnection &db);
void createSchemaV17(SqliteConnection &db);
// Queued log entries in their row's form, and the outbox's game read from either form's key.
void createSchemaV18(SqliteConnection &db);
// Each game's count of chat messages, kept by triggers with the rows.
void createSchemaV19(SqliteConnection &db);

using ColumnDefinitions = std::vector<std::pair<QString, QString>>;
// Adds each (name, definition) whose name the table lacks, in the given order.
void addColumnsIfMissing(SqliteConnection &db, const QString &table, const ColumnDefinitions &columns);

// Runs step Vn for every n from 2 to 19 above oldVersion.
void upgradeSchema(SqliteConnection &db, int oldVersion);
// V3 and V5 to V19, safe to repeat; run after every open.
void runCompatibilitySchema(SqliteConnection &db);

// Older versions kept the organisation's password hash in its row and in its mirrored copy. Clears
// both and overwrites the freed bytes, so that the hash is gone from the file itself, not only from
// what a query shows. Safe to repeat; answers how many rows it cleared.
int scrubPasswordHashes(SqliteConnection &db);

} // namespace quorvel::local_db_schema
