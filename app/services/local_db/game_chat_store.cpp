// A game's chat messages: reads, the watch, the downloaded list and the local writes.
#include "services/local_db/game_chat_store.h"

#include "services/local_db/game_chat_statements.h"
#include "services/local_db/local_database_detail.h"
#include "services/local_db/local_database_writes.h"
#include "services/local_db/local_db_mapper.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/todo_chat_payloads.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

using namespace local_writes;

namespace {

using local_db_detail::kGameChatTable;
using local_db_detail::text;

const QStringList kChatClearTypes =
    outbox::typeTexts({OperationType::createGameChatMessage, OperationType::updateGameChatMessage,
                       OperationType::deleteGameChatMessage, OperationType::clearGameChatMessages});

// Create and update carry the same fields and differ in the operation type alone.
// applyLocalChatUpsert relies on that: it builds the payload once to queue and once with create
// set, to fold into a create still waiting.
outbox::payloads::ChatMessage chatPayload(bool create, const GameChatMessage &message, const QString &organizationId) {
    return outbox::payloads::ChatMessage{{},
                                         message.id,
                                         message.gameId,
                                         organizationId,
                                         message.memberId,
                                         message.memberName,
                                         message.message,
                                         message.createdAt.toUtc().toIso8601(),
                                         message.updatedAt.toUtc().toIso8601(),
                                         create ? OperationType::createGameChatMessage
                                                : OperationType::updateGameChatMessage};
}

// The chat's order, the same for every read and page: the time as stored, ties by id.
const QString kChatStoreOrder = QStringLiteral(" ORDER BY created_at, id");
// Both columns are reversed, not just the time, so this is the exact mirror of kChatStoreOrder: a
// page read backwards and turned round fits the forward reads, also among messages of the same
// time.
const QString kChatStoreOrderBackwards = QStringLiteral(" ORDER BY created_at DESC, id DESC");

// The place keeps the stored text of the time, not a parsed one, so that in the statements'
// comparisons a message is equal to its own place. Both columns must be there as text, or at() or
// get() throws.
ChatPlace chatStorePlaceOf(const Json &row) {
    return ChatPlace{QString::fromStdString(row.at("created_at").get<std::string>()),
                     QString::fromStdString(row.at("id").get<std::string>())};
}

// The kept count of each game whose messages rows went to: counted again from the rows, in the
// writing transaction. A download walks the game's index once, against a trigger's step per row.
void recountChats(SqliteConnection &c, const QSet<QString> &gameIds) {
    // count(*) without a GROUP BY gives one row even when nothing matches, so a game whose
    // messages are gone gets a count of 0 rather than keeping its old one.
    for (const QString &gameId : gameIds) {
        c.execute(QStringLiteral("INSERT OR REPLACE INTO offline_game_chat_counts (game_id, messages) SELECT ?, "
                                 "count(*) FROM offline_game_chat_messages WHERE game_id = ?"),
                  Json::array({text(gameId), text(gameId)}));
    }
}

// Shifts a game's kept count by change, or starts it there when the game has no row yet. With 12
// kept and a change of -1, excluded.messages is -1 and the row becomes 11.
void addToChatCount(SqliteConnection &c, const Json &gameId, int change) {
    c.execute(QStringLiteral("INSERT INTO offline_game_chat_counts (game_id, messages) VALUES (?, ?) ON CONFLICT "
                             "(game_id) DO UPDATE SET messages = messages + excluded.messages"),
              Json::array({gameId, change}));
}

// Stores one message: a new one adds to its game's count, one replaced in place does not. The
// row it replaces goes without the delete trigger (recursive triggers are off), so it is counted
// here when it belonged to another game.
void storeChatRow(SqliteConnection &c, const Json &row) {
    const SqlRows before = c.query(QStringLiteral("SELECT game_id FROM offline_game_chat_messages WHERE id = ?"),
                                   Json::array({row.at("id")}));
    c.insert(kGameChatTable, row, ConflictRule::replace);
    const Json &gameId = row.at("game_id");
    if (!before.empty() && before.front().at("game_id") == gameId) {
        return;
    }
    // The message was stored under another game, so that one loses what this one gains: counts of
    // 5 and 2 become 4 and 3. Without an earlier row just the second step applies.
    if (!before.empty()) {
        addToChatCount(c, before.front().at("game_id"), -1);
    }
    addToChatCount(c, gameId, 1);
}

} // namespace

QString chatWholeStatement() {
    return QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ?") + kChatStoreOrder;
}

// Row values compare the time first and the id on a tie. From the place (10:00, b), message
// (10:00, a) is left out while (10:00, b) and (10:01, a) are read: the message at the place is
// included.
QString chatFromPlaceStatement() {
    return QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ? AND (created_at, id) >= (?, ?)") +
           kChatStoreOrder;
}

QString chatNewestPlaceStatement() {
    return QStringLiteral("SELECT created_at, id FROM offline_game_chat_messages WHERE game_id = ?") +
           kChatStoreOrderBackwards + QStringLiteral(" LIMIT 1 OFFSET ?");
}

// The count the triggers keep with the rows: one row to read however long the chat.
QString chatCountStatement() {
    // A game without a row here gives no rows, not a zero; countChatMessages and readChatOpening
    // turn that into 0.
    return QStringLiteral("SELECT messages AS n FROM offline_game_chat_counts WHERE game_id = ?");
}

// Strictly before the place, since the message at it already belongs to what
// chatFromPlaceStatement reads. Newest first, so the limit keeps the messages nearest to the
// place; getChatMessagesBefore turns them round.
QString chatBeforePlaceStatement() {
    return QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ? AND (created_at, id) < (?, ?)") +
           kChatStoreOrderBackwards + QStringLiteral(" LIMIT ?");
}

QCoro::Task<std::vector<GameChatMessage>> GameChatStore::getChatMessages(QString gameId, DbContext context) {
    auto reading = getChatMessagesFrom(std::move(gameId), std::nullopt, std::move(context));
    co_return co_await reading;
}

QCoro::Task<std::vector<GameChatMessage>>
GameChatStore::getChatMessagesFrom(QString gameId, std::optional<ChatPlace> from, DbContext context) {
    Json args = Json::array({text(gameId)});
    if (from) {
        args.push_back(text(from->createdAt));
        args.push_back(text(from->id));
    }
    auto reading = readRecords(context, from ? chatFromPlaceStatement() : chatWholeStatement(), std::move(args),
                               &LocalDbMapper::chatMessageFromRow);
    co_return co_await reading;
}

// For a count of 50 the offset is 49: the row found is the 50th newest message. A chat of 30 has
// no row there and gives none; in one of exactly 50 it is the first message.
QCoro::Task<std::optional<ChatPlace>> GameChatStore::newestChatPlace(QString gameId, int count, DbContext context) {
    // SQLite takes a negative offset as 0, so a count of 0 would otherwise answer with the newest
    // message's place.
    if (count <= 0) {
        co_return std::nullopt;
    }
    auto reading = queryRows(context, chatNewestPlaceStatement(), Json::array({text(gameId), count - 1}));
    const SqlRows rows = co_await reading;
    if (rows.empty()) {
        co_return std::nullopt;
    }
    co_return chatStorePlaceOf(rows.front());
}

QCoro::Task<ChatPageBefore> GameChatStore::getChatMessagesBefore(QString gameId, ChatPlace before, int count,
                                                                 DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const QString sql = chatBeforePlaceStatement();
    // Clamped because SQLite reads a negative LIMIT as no limit, which would return the whole chat
    // before the place.
    const Json args = Json::array({text(gameId), text(before.createdAt), text(before.id), std::max(count, 0)});
    std::function<ChatPageBefore(SqliteConnection &)> fn = [sql, args, count](SqliteConnection &connection) {
        const SqlRows rows = connection.query(sql, args);
        ChatPageBefore page;
        page.messages.reserve(rows.size());
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            page.messages.push_back(LocalDbMapper::chatMessageFromRow(*row));
        }
        // A short page reached the first message; a full one may have older ones before it.
        if (!rows.empty() && static_cast<qsizetype>(rows.size()) >= count) {
            // The last row is the oldest of the page. Passed as before to the next call, it
            // continues without a gap or a repeat. When the page happened to end at the first
            // message, that call gives an empty page without a place.
            page.from = chatStorePlaceOf(rows.back());
        }
        return page;
    };
    auto reading = db.run<ChatPageBefore>(std::move(fn));
    co_return co_await reading;
}

QCoro::Task<qint64> GameChatStore::countChatMessages(QString gameId, DbContext context) {
    auto reading = queryRows(context, chatCountStatement(), Json::array({text(gameId)}));
    const SqlRows rows = co_await reading;
    co_return rows.empty() ? 0 : rows.front().at("n").get<qint64>();
}

QCoro::Task<ChatOpening> GameChatStore::readChatOpening(QString gameId, int count, DbContext context) {
    auto resolving = resolve(context);
    const DbContext db = co_await resolving;
    const QString newest = QStringLiteral("SELECT * FROM offline_game_chat_messages WHERE game_id = ?") +
                           kChatStoreOrderBackwards + QStringLiteral(" LIMIT ?");
    const QString counting = chatCountStatement();
    // With a limit of 0 the query gives no rows but still counts as a full page below, so the
    // total is read and no place is set.
    const qsizetype limit = std::max(count, 0);
    std::function<ChatOpening(SqliteConnection &)> fn = [newest, counting, gameId, limit](SqliteConnection &c) {
        const SqlRows rows = c.query(newest, Json::array({text(gameId), limit}));
        ChatOpening opening;
        opening.messages.reserve(rows.size());
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            opening.messages.push_back(LocalDbMapper::chatMessageFromRow(*row));
        }
        // A full page may have older messages before it; a short one is the whole chat.
        if (static_cast<qsizetype>(rows.size()) >= limit) {
            if (!rows.empty()) {
                opening.from = chatStorePlaceOf(rows.back());
            }
            const SqlRows total = c.query(counting, Json::array({text(gameId)}));
            opening.total = total.empty() ? 0 : total.front().at("n").get<qint64>();
        } else {
            // Fewer rows than the limit: 12 of 50 means a chat of 12, which saves the second
            // query. No place is set, as nothing older exists.
            opening.total = static_cast<qint64>(rows.size());
        }
        return opening;
    };
    auto reading = db.run<ChatOpening>(std::move(fn));
    co_return co_await reading;
}

// The key must stay the same text that the writes of this store announce. The place is fixed for
// the stream while the read has no upper end, so new messages appear in it. The reader captures
// this, so the store has to outlive the stream.
WatchStream<std::vector<GameChatMessage>> GameChatStore::watchGameChat(QString gameId, std::optional<ChatPlace> from) {
    return WatchStream<std::vector<GameChatMessage>>(
        changes(), QStringLiteral("game_chat:") + gameId,
        [this, gameId, from] { return getChatMessagesFrom(gameId, from); });
}

QCoro::Task<void> GameChatStore::replaceChatMessages(QString gameId, std::vector<GameChatMessage> messages,
                                                     std::optional<GameDownloadStamp> downloadStamp,
                                                     DbContext context) {
    std::vector<Json> rows = local_db_detail::toRows(messages, &LocalDbMapper::chatMessageToRow);
    // The games the rows belong to. A message kept here under one game and downloaded under
    // another would leave the first one's count a message high; the backend never moves a
    // message to another game.
    QSet<QString> games{gameId};
    for (const GameChatMessage &message : messages) {
        games.insert(message.gameId);
    }
    // The asked game is in the set even when the download is empty, so its count is taken anew
    // then too. The set is captured by value, as the recount runs later, inside the writing
    // transaction.
    std::function<void(SqliteConnection &)> recount = [games](SqliteConnection &c) { recountChats(c, games); };
    auto replacing =
        replaceGameRows(kGameChatTable, gameId, std::move(rows), outbox::typesChanging(outbox::gameChatRows),
                        std::move(downloadStamp), QStringLiteral("game_chat:"), context, std::move(recount));
    co_await replacing;
}

QCoro::Task<void> GameChatStore::applyLocalChatUpsert(bool create, GameChatMessage message, QString mutationId,
                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload = chatPayload(create, message, organizationId);
    const Json row = LocalDbMapper::chatMessageToRow(message);
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        storeChatRow(c, row);
        // An update first tries to fold into a create of the message still in the queue, with
        // create set so that the folded operation stays a create with the new text. If that works
        // nothing more is queued; a create skips the attempt.
        if (create || !foldIntoQueuedCreate(c, message.id, chatPayload(true, message, organizationId), now)) {
            insertOutboxRow(
                c, recordOperation(payload, mutationId, viewerId, organizationId, std::nullopt, message.gameId), now);
        }
        return QStringList{QStringLiteral("game_chat:") + message.gameId};
    });
    co_await writing;
}

QCoro::Task<void> GameChatStore::applyLocalChatDelete(GameChatMessage message, QString mutationId,
                                                      QString organizationId, QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload =
        outbox::payloads::DeleteGameChatMessage{{}, message.id, message.gameId, organizationId};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // The kept count is left to the table's delete trigger, unlike in storeChatRow, where the
        // replaced row goes without it.
        c.remove(kGameChatTable, QStringLiteral("id = ?"), Json::array({text(message.id)}));
        deleteCacheRow(c, viewerId, organizationId, QStringLiteral("game_chat_messages"), message.id);
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId, std::nullopt, message.gameId),
                        now);
        return QStringList{QStringLiteral("game_chat:") + message.gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

QCoro::Task<void> GameChatStore::applyLocalChatClear(QString gameId, QString mutationId, QString organizationId,
                                                     QString viewerId) {
    const QString now = nowText();
    const outbox::QueuedPayload payload =
        outbox::payloads::GameScope{{}, gameId, organizationId, OperationType::clearGameChatMessages};
    auto writing = runLocalWrite([=](SqliteConnection &c) {
        // Has to come before insertOutboxRow below: kChatClearTypes holds the clear's own type.
        // The queue, both copies of the messages and the new clear change in one transaction, so
        // the chat is not left empty without the clear that is to be sent.
        removeSupersededOperations(c, gameId, kChatClearTypes, {});
        c.remove(kGameChatTable, QStringLiteral("game_id = ?"), Json::array({text(gameId)}));
        deleteCachedGameRows(c, gameId, organizationId, QStringLiteral("game_chat_messages"), viewerId);
        insertOutboxRow(c, recordOperation(payload, mutationId, viewerId, organizationId), now);
        return QStringList{QStringLiteral("game_chat:") + gameId,
                           entityTableKey(viewerId, organizationId, QStringLiteral("game_chat_messages"))};
    });
    co_await writing;
}

} // namespace quorvel
