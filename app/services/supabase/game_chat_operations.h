#pragma once

#include "models/game_chat_message.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace quorvel {

// What the chat needs of the realtime client: a stream read of one table's rows filtered by one
// column's value, delivered whole at subscription and after every change, ordered as asked. The
// realtime client provides the implementation.
class TableStreamSource {
public:
    class Subscription {
    public:
        virtual ~Subscription() = default;
        // Ends the stream; nothing is delivered afterwards. Cancelling twice does nothing.
        virtual void cancel() = 0;
    };
    struct Request {
        QString table;
        QString primaryKey = QStringLiteral("id");
        QString filterColumn;
        QString filterValue;
        QString orderColumn;
        bool ascending = true;
    };

    virtual ~TableStreamSource() = default;
    virtual std::unique_ptr<Subscription> stream(Request request, std::function<void(const Json &rows)> onRows,
                                                 std::function<void(std::exception_ptr)> onError) = 0;
};

// What a sent chat message needs of the push notifications, sent under the scope of the write it
// announces. The notification subsystem provides the implementation.
class ChatNotificationPush {
public:
    virtual ~ChatNotificationPush() = default;
    virtual QCoro::Task<void> notifyChatMessage(QString eventId, QString gameId, QString gameName,
                                                QString messagePreview, QString organizationId, QString senderMemberId,
                                                QString senderName, SessionScopePtr scope) = 0;
};

// The match-day chat of a game: messages, per-member read marks and unread counts. A send is
// idempotent per message id, so a replayed send of a stored message returns the stored row.
class GameChatOperations {
public:
    using Subscription = TableStreamSource::Subscription;

    struct Dependencies {
        Clock *clock = nullptr;               // default: Clock::system()
        ChatNotificationPush *push = nullptr; // none: no notification
        TableStreamSource *streams = nullptr; // none: the backend client's realtime streams
    };

    GameChatOperations(SupabaseService &gateway, Dependencies deps);

    // Oldest first.
    QCoro::Task<QList<GameChatMessage>> getChatMessages(QString gameId);
    // The game's messages, oldest first, at subscription and after every change.
    std::unique_ptr<Subscription> streamChatMessages(QString gameId,
                                                     std::function<void(QList<GameChatMessage>)> onMessages,
                                                     std::function<void(std::exception_ptr)> onError);
    // A send and whether it stored the message now (false: an earlier attempt had stored it).
    struct SentChatMessage {
        GameChatMessage message;
        bool storedNow = false;
    };
    QCoro::Task<SentChatMessage> storeChatMessage(QString gameId, QString messageId, QString memberId,
                                                  QString memberName, QString message, SessionScopePtr scope = nullptr);
    // storeChatMessage's message. Announces nothing: the sender of the write sends its push.
    QCoro::Task<GameChatMessage> sendChatMessage(QString gameId, QString messageId, QString memberId,
                                                 QString memberName, QString message, SessionScopePtr scope = nullptr);
    // The club's push of a new message, its game read and the push sent under scope, so that it
    // goes as the writer or not at all. Failures are logged; only SessionMutationInterrupted passes.
    QCoro::Task<void> notifyChatMessageCreated(GameChatMessage sent, SessionScopePtr scope);
    QCoro::Task<GameChatMessage> updateChatMessage(QString messageId, QString message, SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteChatMessage(QString messageId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> clearChatMessages(QString gameId, SessionScopePtr scope = nullptr);
    QCoro::Task<bool> gameChatMessageExists(QString messageId);
    QCoro::Task<void> markMessageAsRead(QString memberId, QString messageId, SessionScopePtr scope = nullptr);
    // Marks one message after the other; a failing one is skipped.
    QCoro::Task<void> markAllMessagesAsRead(QString gameId, QString memberId, SessionScopePtr scope = nullptr);
    // The ids among messageIds that the member has read; empty on any failure.
    QCoro::Task<QStringList> getReadStatusForMessages(QString memberId, QStringList messageIds);
    QCoro::Task<int> getUnreadMessageCount(QString gameId, QString memberId);
    // Recomputed on every change of the game's messages; 0 when the read of the marks fails.
    std::unique_ptr<Subscription> streamUnreadMessageCount(QString gameId, QString memberId,
                                                           std::function<void(int)> onCount,
                                                           std::function<void(std::exception_ptr)> onError);

    // Rows of the message stream as records: tombstones left out, oldest first.
    static QList<GameChatMessage> messagesFromRows(const Json &rows);

private:
    // How many of the messages carry no read mark of the member.
    QCoro::Task<int> countUnread(QStringList messageIds, QString memberId);
    Timestamp nowUtc() const { return _clock->now().toUtc(); }

    SupabaseService &_gateway;
    Clock *_clock;
    ChatNotificationPush *_push;
    TableStreamSource *_streams;
    std::unique_ptr<TableStreamSource> _ownedStreams;
};

} // namespace quorvel
