/*
 * Decides whether a download of game data may still be stored, by comparing the write generations
 * in the database with those its stamp noted at the start. A single game is checked through
 * generationOf, a batch through the map that all builds; both also compare the database serial.
 * hasUnacknowledgedGameWrite answers a separate question, whether the outbox still holds a change
 * of the game, and looks at the queued rows themselves, not at generations.
 */
#include "services/local_db/game_download_stamp.h"

#include "services/outbox/outbox_operation.h"

namespace quorvel::game_write_generations {

qint64 generationOf(SqliteConnection &db, const QString &gameId) {
    const Json value =
        db.queryValue(QStringLiteral("SELECT generation FROM offline_game_write_generations WHERE game_id = ? LIMIT 1"),
                      Json::array({gameId.toStdString()}));
    return value.is_number_integer() ? value.get<qint64>() : 0;
}

QMap<QString, qint64> all(SqliteConnection &db) {
    QMap<QString, qint64> generations;
    for (const Json &row : db.query(QStringLiteral("SELECT game_id, generation FROM offline_game_write_generations"))) {
        const Json &id = row["game_id"];
        const Json &generation = row["generation"];
        if (id.is_string()) {
            generations.insert(QString::fromStdString(id.get<std::string>()),
                               generation.is_number_integer() ? generation.get<qint64>() : 0);
        }
    }
    return generations;
}

bool downloadStillCurrent(quint64 databaseSerial, SqliteConnection &db, const QString &gameId,
                          const std::optional<GameDownloadStamp> &stamp) {
    if (!stamp) {
        return true;
    }
    return stamp->databaseSerial == databaseSerial && stamp->gameId == gameId &&
           generationOf(db, gameId) == stamp->generation;
}

bool batchDownloadStillCurrent(quint64 databaseSerial, SqliteConnection &db, const GameDownloadBatchStamp &stamp) {
    // The maps must match in full, also for games the download does not touch: noted {A: 3}
    // against stored {A: 3, B: 1} is already stale.
    return stamp.databaseSerial == databaseSerial && all(db) == stamp.generations;
}

bool hasUnacknowledgedGameWrite(SqliteConnection &db, const QString &gameId, const QStringList &operationTypes) {
    if (operationTypes.isEmpty()) {
        return false;
    }
    Json args = Json::array();
    for (const QString &type : operationTypes) {
        args.push_back(type.toStdString());
    }
    const SqlRows rows = db.query(QStringLiteral("SELECT aggregate_id, payload_json FROM offline_outbox WHERE "
                                                 "operation_type IN (") +
                                      SqliteConnection::placeholders(operationTypes.size()) + QLatin1Char(')'),
                                  args);
    const std::string wanted = gameId.toStdString();
    for (const Json &row : rows) {
        const Json &aggregate = row["aggregate_id"];
        // The cheap check first: the payload is parsed just when the aggregate is not the game.
        if (aggregate.is_string() && aggregate.get<std::string>() == wanted) {
            return true;
        }
        const Json &payloadText = row["payload_json"];
        if (!payloadText.is_string()) {
            continue;
        }
        // With exceptions off, malformed text gives a discarded value instead of throwing inside
        // the transaction.
        const Json payload = Json::parse(payloadText.get<std::string>(), nullptr, false);
        if (const Json *game = outbox::firstPresent(payload, {"gameId", "game_id"});
            game && game->is_string() && game->get<std::string>() == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace quorvel::game_write_generations
