#pragma once

#include "models/game.h"
#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/unit.h"
#include "services/local_db/game_download_stamp.h"
#include "services/mirror/local_first_core.h"
#include "services/supabase/two_leg_tie_operations.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel::local_first {

// The reads of one game: the game, its entries, to-dos, chat, unit assignments and cup tie.
class GameReads {
public:
    static inline const QString kSnapshotUnavailable =
        QStringLiteral("Game unit snapshot unavailable; not a confirmed empty list");
    static constexpr Millis kGameUnitsRemoteLimit{12000};

    explicit GameReads(Core &core) : _core(core) {}

    QCoro::Task<std::optional<Game>> getGameLocalFirst(QString gameId, Millis minSyncInterval);
    QCoro::Task<std::vector<GameLog>> getGameLogsLocalFirst(QString gameId, Millis minSyncInterval,
                                                            OnFresh<std::vector<GameLog>> onFresh);
    QCoro::Task<std::vector<GameTodo>> getGameTodosLocalFirst(QString gameId, OnFresh<std::vector<GameTodo>> onFresh);
    // from: the messages from that place on; the whole chat without one.
    QCoro::Task<std::vector<GameChatMessage>>
    getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh, Millis minSyncInterval,
                                  std::optional<ChatPlace> from = std::nullopt);
    // The chat's newest count messages with their place and the chat's count, read locally in one
    // go; the refresh of the same messages runs behind it.
    QCoro::Task<ChatOpening> getGameChatOpeningLocalFirst(QString gameId, int count,
                                                          OnFresh<std::vector<GameChatMessage>> onFresh,
                                                          Millis minSyncInterval);
    QCoro::Task<std::vector<GameUnit>> getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                              Millis minSyncInterval,
                                                              OnFresh<std::vector<GameUnit>> onFresh,
                                                              bool requireConfirmedSnapshot);
    QCoro::Task<std::optional<TwoLegGameTieResult>> getTwoLegGameTieLocalFirst(QString organizationId, QString tieId);

    // What a game-scoped list read (entries, to-dos, chat) reads, writes and fetches.
    template <typename T> struct RowsSource {
        QString keyPrefix;
        QString mirrorTable;
        const QSet<QString> *pendingSet = nullptr;
        bool seedsTypedTable = false;       // mirrored rows fill an empty typed table
        bool checksPendingInRefresh = true; // else the typed table's replacement protects local work
        std::function<QCoro::Task<std::vector<T>>(LocalDatabaseService &, QString)> readTyped;
        std::function<QCoro::Task<void>(LocalDatabaseService &, QString, std::vector<T>,
                                        std::optional<GameDownloadStamp>)>
            replaceTyped;
        // The part of the typed rows a reader is answered with, when not all of them; the mirror
        // is then left alone, since it cannot tell the part from the whole.
        std::function<QCoro::Task<std::vector<T>>(LocalDatabaseService &, QString)> readShown;
        QCoro::Task<std::vector<T>> readAnswer(LocalDatabaseService &db, QString gameId) const {
            return readShown ? readShown(db, std::move(gameId)) : readTyped(db, std::move(gameId));
        }
        std::function<QCoro::Task<std::vector<T>>(LocalFirstRemote &, QString)> fetch;
    };

private:
    // A game read's stamp key, of the signed-in account.
    QString gameKey(const QString &prefix, const QString &gameId) const;
    QCoro::Task<bool> hasPendingGameMutation(QString gameId, const QSet<QString> *types);
    QCoro::Task<bool> isGameScopedTableComplete(QString viewerId, QString gameId, QString tableName);
    QCoro::Task<void> replaceGameScopedRowsForCurrentViewer(QString gameId, std::vector<Json> rows, QString tableName);
    QCoro::Task<void> replaceGameScopedEntityRows(QString gameId, QString organizationId, std::vector<Json> rows,
                                                  QString tableName, QString viewerId);

    QCoro::Task<std::optional<Game>> syncGame(QString gameId, Millis interval, bool force);
    template <typename T>
    QCoro::Task<std::vector<T>> readGameRows(std::shared_ptr<const RowsSource<T>> source, QString gameId,
                                             Millis interval, OnFresh<std::vector<T>> onFresh);
    template <typename T>
    QCoro::Task<std::optional<std::vector<T>>> syncGameRows(std::shared_ptr<const RowsSource<T>> source, QString gameId,
                                                            Millis interval, OnFresh<std::vector<T>> onFresh,
                                                            bool force);
    template <typename T>
    QCoro::Task<Stored<std::vector<T>>> storeGameRows(std::shared_ptr<const RowsSource<T>> source, QString gameId,
                                                      GameDownloadStamp stamp, std::vector<T> fetched);
    QCoro::Task<std::vector<GameUnit>> readMirroredGameUnits(QString gameId, QString organizationId, QString viewerId);
    QCoro::Task<std::optional<std::vector<GameUnit>>> syncGameUnits(QString gameId, Millis interval,
                                                                    OnFresh<std::vector<GameUnit>> onFresh,
                                                                    QString organizationId, bool force);
    QCoro::Task<Stored<std::vector<GameUnit>>> storeGameUnits(QString gameId, QString organizationId,
                                                              GameDownloadStamp stamp, std::vector<GameUnit> fetched,
                                                              std::optional<QString> user);

    Core &_core;
};

} // namespace quorvel::local_first
