#pragma once

#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_task_store.h"
#include "services/repositories/offline_write_context.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The named arguments of the repositories below.
struct GameLogUpdateOptions {
    std::optional<QString> message{};
    std::optional<QString> unitId{};
    std::optional<QString> memberId{};
    bool updateUnit = false;   // unitId replaces the unit, none removes it
    bool updateMember = false; // memberId replaces the member
};

struct TodoUpdateOptions {
    std::optional<QString> text{};
    std::optional<bool> done{};
    std::optional<QString> assignedMemberId{};
    std::optional<bool> isPrivate{};
    bool updateAssignment = false; // with no assignedMemberId, removes the assignee
};

// A game's protocol written offline: every write checks the lease, stores the entry and its
// queued operation in one local transaction, then wakes the worker.
class OfflineGameLogRepository {
public:
    using UpdateOptions = GameLogUpdateOptions;

    explicit OfflineGameLogRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    // Stores the draft as it stands, but for what the write decides: a new id when it has none,
    // the game's id, the time in UTC as its creation too, no member for a blank one, and the
    // match time from the game's phases (the draft's own only when they give none).
    QCoro::Task<GameLog> create(GameLog draft, Game game);
    QCoro::Task<GameLog> update(GameLog entry, std::optional<Timestamp> occurredAt, QString organizationId,
                                UpdateOptions options = {});
    QCoro::Task<void> remove(GameLog entry, QString organizationId);
    QCoro::Task<void> clear(QString gameId, QString organizationId);
    QCoro::Task<Game> correctScore(std::vector<Json> additions, qint64 expectedGuest, qint64 expectedHome,
                                   QString gameId, QString memberId, QStringList removeLogIds, qint64 targetGuest,
                                   qint64 targetHome);
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt);

private:
    QCoro::Task<void> commit(GameLog entry, bool create, QString organizationId);
    OfflineWriteContext _context;
};

class OfflineTodoRepository {
public:
    using UpdateOptions = TodoUpdateOptions;

    explicit OfflineTodoRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<GameTodo> create(std::optional<QString> assignedMemberId, QString gameId, bool isPrivate,
                                 QString memberId, QString organizationId, QString text);
    QCoro::Task<GameTodo> update(QString organizationId, GameTodo todo, UpdateOptions options = {});
    QCoro::Task<void> remove(QString organizationId, GameTodo todo);
    WatchStream<std::vector<GameTodo>> watch(QString gameId) {
        return _context.localDb->tasks().watchGameTodos(gameId);
    }

private:
    QCoro::Task<void> commit(GameTodo todo, bool create, QString organizationId);
    OfflineWriteContext _context;
};

class OfflineChatRepository {
public:
    explicit OfflineChatRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<GameChatMessage> create(QString gameId, QString memberId, QString memberName, QString message,
                                        QString organizationId);
    QCoro::Task<GameChatMessage> update(GameChatMessage message, QString organizationId, QString text);
    QCoro::Task<void> remove(GameChatMessage message, QString organizationId);
    QCoro::Task<void> clear(QString gameId, QString organizationId);
    // The messages from a place on; the whole chat without one.
    WatchStream<std::vector<GameChatMessage>> watch(QString gameId, std::optional<ChatPlace> from = std::nullopt) {
        return _context.localDb->chat().watchGameChat(gameId, std::move(from));
    }

private:
    OfflineWriteContext _context;
};

} // namespace quorvel
