/*
 * Adds one log entry per call together with the pending outbox operation that would create it on
 * the server. The entry is built twice from the same values, once as the table's row and once as a
 * GameLog, from which the outbox payload is made.
 */
#pragma once

// Rows the benchmarks of local writes fill their files with, written straight into SQLite.

#include "services/local_db/sqlite_connection.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "utils/json_utils.h"

#include <QString>

#include <string>

namespace quorvel::bench {

// A stored log entry of a game with its queued create, as a busy file holds thousands.
inline void insertQueuedLog(SqliteConnection &c, const std::string &id, const std::string &game, const char *message) {
    // These values and those of the GameLog below describe the same entry, so a change to one has
    // to be made in the other, or the queued create would no longer match the stored row.
    const Json row{{"id", id},
                   {"game_id", game},
                   {"event_type", "unit_log"},
                   {"message", message},
                   {"created_at", "2026-05-01T18:30:00.000Z"},
                   {"occurred_at", "2026-05-01T18:31:00.000Z"},
                   {"game_time_source", "automatic"},
                   {"is_time_marker", 0}};
    c.insert(QStringLiteral("offline_game_logs"), row);
    // The create as the local write queues it.
    GameLog entry;
    entry.id = QString::fromStdString(id);
    entry.gameId = QString::fromStdString(game);
    entry.eventType = QStringLiteral("unit_log");
    entry.message = QString::fromUtf8(message);
    entry.createdAt = Timestamp::parse(u"2026-05-01T18:30:00.000Z");
    entry.occurredAt = Timestamp::parse(u"2026-05-01T18:31:00.000Z");
    entry.gameTimeSource = GameTimeSource::automatic;
    const Json payload = outbox::payloads::CreateGameLog::of(entry, QStringLiteral("org")).toPayload();
    // The operation's id derives from the entry's, so entry "log-7" gets "op-log-7" and distinct
    // entries get distinct operations. The payload and the dependencies are stored as JSON text,
    // hence dump(); the dependency list names the game, as in ["game-1"].
    c.insert(QStringLiteral("offline_outbox"), Json{{"id", "op-" + id},
                                                    {"viewer_id", "bench-user"},
                                                    {"organization_id", "org"},
                                                    {"aggregate_type", "game_log"},
                                                    {"aggregate_id", id},
                                                    {"operation_type", "createGameLog"},
                                                    {"payload_json", payload.dump()},
                                                    {"dependency_ids_json", Json::array({game}).dump()},
                                                    {"created_at", "2026-05-01T18:30:00.000Z"},
                                                    {"updated_at", "2026-05-01T18:30:00.000Z"},
                                                    {"status", "pending"}});
}

} // namespace quorvel::bench
