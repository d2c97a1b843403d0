#pragma once

#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_task_store.h"
#include "services/repositories/offline_write_context.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The named arguments of the repositories below.
struct GameLogCreateOptions {
    std::optional<QString> id{}; // a draft's own id; blank means a new one
    std::optional<QString> unitId{};
    std::optional<qint64> gameTimeSeconds{}; // used when the match clock gives none
    std::optional<QString> eventCode{};
    bool isTimeMarker = false;
    std::optional<QString> teamSide{};
    std::optional<qint64> scoreHome{};
    std::optional<qint64> scoreGuest{};
    std::optional<qint64> penaltyScoreHome{};
    std::optional<qint64> penaltyScoreGuest{};
};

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
    using CreateOptions = GameLogCreateOptions;
    using UpdateOptions = GameLogUpdateOptions;

    explicit OfflineGameLogRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<GameLog> create(QString eventType, Game game, QString memberId, QString message, Timestamp occurredAt,
                                CreateOptions options = {});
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
