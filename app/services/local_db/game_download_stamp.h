#pragma once

#include "services/local_db/sqlite_connection.h"
#include "utils/errors.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// A download of game data was overtaken by a local change of a game it depends on.
class GameDownloadInvalidated : public AppException {
public:
    GameDownloadInvalidated() : AppException(QStringLiteral("Download superseded by a local game change")) {}
};

// One game's write generation when a download of it began, and the handle it was read on: a
// stamp from another account's file (or from before a reopen) never matches.
struct GameDownloadStamp {
    quint64 databaseSerial = 0;
    QString gameId;
    qint64 generation = 0;
};

// Every game's write generation when a download began.
struct GameDownloadBatchStamp {
    quint64 databaseSerial = 0;
    QMap<QString, qint64> generations;
};

// The checks a download's writing transaction makes; they run on the worker thread with the
// transaction's connection.
namespace game_write_generations {

// 0 when the game has no row.
qint64 generationOf(SqliteConnection &db, const QString &gameId);
QMap<QString, qint64> all(SqliteConnection &db);
// True without a stamp.
bool downloadStillCurrent(quint64 databaseSerial, SqliteConnection &db, const QString &gameId,
                          const std::optional<GameDownloadStamp> &stamp);
bool batchDownloadStillCurrent(quint64 databaseSerial, SqliteConnection &db, const GameDownloadBatchStamp &stamp);
// Whether an outbox row of one of the types, in any status, names the game as its aggregate or
// as the "gameId" of its payload.
bool hasUnacknowledgedGameWrite(SqliteConnection &db, const QString &gameId, const QStringList &operationTypes);

} // namespace game_write_generations

} // namespace quorvel
