/*
 * Supplies the game write tests with fixed sample data and short access to the local database.
 * Sample games and logs share one time, one game id and one organization, so rows staged by
 * different helpers belong together unless a test passes other values. The class on top of them
 * reads tables through plain SQL, stages rows either directly or through the stores, and turns the
 * outbox into values that are easy to compare.
 */
#pragma once

#include "local_db/local_db_fixture.h"

#include "models/game.h"
#include "models/game_log.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_store.h"
#include "services/outbox/payloads/game_payloads.h"

namespace quorvel::test {

// Tests derive expected game times from this moment, so moving it changes results such as the 600
// seconds of a goal at 15:10.
inline const Timestamp kT0 = Timestamp::parse(u"2026-03-01T15:00:00Z");

// The defaults match kOrg and the game id written into queueMedia and homeScoreCorrection. A test
// needs another id only for a second game.
inline Game makeGame(const QString &id = QStringLiteral("G"), const QString &org = QStringLiteral("o")) {
    return sampleGame(id, org, kT0);
}

inline GameLog makeLog(const QString &id, const QString &gameId = QStringLiteral("G"),
                       const QString &message = QStringLiteral("entry")) {
    return sampleLog(id, gameId, message, kT0);
}

// A queued create of the game, as the local-first repository queues it.
inline outbox::payloads::CreateGame gameCreate(const QString &gameId) {
    // Only the game id is filled in; the other fields of the payload keep their defaults.
    outbox::payloads::CreateGame created;
    created.gameId.emplace(gameId);
    return created;
}

// The local database with helpers to look at its tables and to stage queued operations.
class LocalWritesTest : public LocalDbTest {
protected:
    static inline const QString kViewer = QStringLiteral("v");
    static inline const QString kOrg = QStringLiteral("o");

    // The viewer's correction of game G's home score; the guest score, the goals and the member
    // are the case's.
    static ScoreCorrectionRequest homeScoreCorrection(const QString &mutationId, qint64 expectedHome,
                                                      qint64 targetHome) {
        // Expected is the score the caller believes is stored and target is the one it wants.
        // Fields not set here keep their defaults.
        ScoreCorrectionRequest r;
        r.gameId = QStringLiteral("G");
        r.mutationId = mutationId;
        r.viewerId = kViewer;
        r.expectedHome = expectedHome;
        r.targetHome = targetHome;
        return r;
    }

    // Values in args fill the question marks of the statement in order.
    SqlRows rows(const QString &sql, const Json &args = Json::array()) { return runTask(db().query(sql, args)); }
    void exec(const QString &sql, const Json &args = Json::array()) { runTask(db().execute(sql, args)); }
    // Sorted by rowid, so rows come in the order they were inserted. Tests rely on this when they
    // take the first or last row or compare the list of types.
    SqlRows outbox() { return rows(QStringLiteral("SELECT * FROM offline_outbox ORDER BY rowid")); }
    QStringList outboxTypes() {
        QStringList types;
        for (const Json &row : outbox()) {
            types << QString::fromStdString(row["operation_type"].get<std::string>());
        }
        return types;
    }
    static Json payloadOf(const Json &row) { return Json::parse(row["payload_json"].get<std::string>()); }
    // Table and condition are pasted into the SQL text, and only args are bound. The default
    // condition 1 holds for every row, so it counts the whole table.
    qint64 count(const QString &table, const QString &where = QStringLiteral("1"), const Json &args = Json::array()) {
        return rows(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table + QStringLiteral(" WHERE ") + where, args)
            .front()["n"]
            .get<qint64>();
    }
    // Moves a queued operation into another state without sending anything. An unknown id changes
    // no row and raises no error here.
    void setStatus(const QString &id, const QString &status, int attempts) {
        exec(QStringLiteral("UPDATE offline_outbox SET status = ?, attempt_count = ? WHERE id = ?"),
             Json::array({status.toStdString(), attempts, id.toStdString()}));
    }
    void queue(const Json &row) { runTask(db().insert(QStringLiteral("offline_outbox"), row)); }
    // Writes the upload row and the matching outbox operation under the same id. The local path is
    // fixed, so a test can compare the paths it gets back.
    void queueMedia(const QString &id, const QString &logId) {
        runTask(db().insert(QStringLiteral("offline_media_uploads"), Json{{"id", id.toStdString()},
                                                                          {"viewer_id", "v"},
                                                                          {"organization_id", "o"},
                                                                          {"game_id", "G"},
                                                                          {"log_id", logId.toStdString()},
                                                                          {"local_path", "/tmp/a.m4a"},
                                                                          {"storage_path", "s"},
                                                                          {"media_type", "audio"},
                                                                          {"created_at", "2026-01-01T00:00:00Z"},
                                                                          {"updated_at", "2026-01-01T00:00:00Z"}}));
        queue(outboxRow(id, QStringLiteral("uploadAudio"),
                        Json{{"logId", logId.toStdString()}, {"gameId", "G"}, {"path", "/tmp/a.m4a"}},
                        QStringLiteral("game_log_audio"), logId));
    }
    // Goes through the cache store under the fixture's viewer and organization, so the row looks
    // like one cached by the services.
    void cache(const QString &table, const QString &id, const Json &data) {
        runTask(service->entityCache().cacheEntity(data, id, kOrg, table, kViewer));
    }
    // Stores the game without queuing an operation, so the outbox stays empty for the checks that
    // follow.
    void storeGame(const Game &game) { runTask(service->games().upsertGames({game})); }
};

} // namespace quorvel::test
