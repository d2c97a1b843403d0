#include "services/supabase/game_chat_operations.h"

#include "services/supabase/postgrest_answer.h"
#include "services/supabase/realtime_adapters.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <QSet>

#include <algorithm>
#include <deque>

namespace quorvel {

namespace {

const QString kMessages = QStringLiteral("game_chat_messages");
const QString kReadStatus = QStringLiteral("game_chat_read_status");
// Deleted rows stay as tombstones for the mirror; reads skip them.
const QString kChatTombstone = QStringLiteral("sync_deleted_at");

Json chatRowsOf(const Json &data) {
    return requireRowList(data, QStringLiteral("game chat rows"));
}

QStringList textsOf(const Json &rows, const char *key) {
    QStringList values;
    for (const auto &row : chatRowsOf(rows)) {
        if (!row.is_object() || !row.contains(key) || row[key].is_null()) {
            continue;
        }
        const QString value = row[key].is_string() ? QString::fromStdString(row[key].get<std::string>())
                                                   : QString::fromStdString(row[key].dump());
        if (!value.isEmpty()) {
            values.push_back(value);
        }
    }
    return values;
}

// The ids among messageIds that the member has marked as read.
QCoro::Task<QStringList> messagesReadBy(supabase::PostgrestClient rest, QString memberId, QStringList messageIds) {
    auto query = rest.from(kReadStatus)
                     .select(QStringLiteral("message_id"))
                     .eq(QStringLiteral("member_id"), memberId)
                     .in(QStringLiteral("message_id"), messageIds);
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    co_return textsOf(rows, "message_id");
}

bool isTombstone(const Json &row) {
    return row.is_object() && row.contains("sync_deleted_at") && !row["sync_deleted_at"].is_null();
}

class ChatStreamFailure final : public AppException {
public:
    using AppException::AppException;
};

// The unread count over the message stream: lists are counted one after the other, in the order
// the stream delivered them.
struct UnreadCountState {
    std::unique_ptr<TableStreamSource::Subscription> messages;
    std::deque<QStringList> pending;
    std::function<QCoro::Task<int>(QStringList)> count;
    std::function<void(int)> onCount;
    bool running = false;
    bool closed = false;
};

QCoro::Task<void> drainUnreadCounts(std::shared_ptr<UnreadCountState> state) {
    state->running = true;
    while (!state->closed && !state->pending.empty()) {
        const QStringList ids = state->pending.front();
        state->pending.pop_front();
        int unread = 0;
        if (!ids.isEmpty()) {
            try {
                auto counting = state->count(ids);
                unread = co_await counting;
            } catch (...) {
                unread = 0;
            }
        }
        if (state->closed) {
            break;
        }
        state->onCount(unread);
    }
    state->running = false;
}

class UnreadCountSubscription final : public TableStreamSource::Subscription {
public:
    explicit UnreadCountSubscription(std::shared_ptr<UnreadCountState> state) : _state(std::move(state)) {}
    ~UnreadCountSubscription() override { cancel(); }
    void cancel() override {
        if (_state->closed) {
            return;
        }
        _state->closed = true;
        if (_state->messages) {
            _state->messages->cancel();
        }
    }

private:
    std::shared_ptr<UnreadCountState> _state;
};

class FailedChatSubscription final : public TableStreamSource::Subscription {
public:
    void cancel() override {}
};

} // namespace

GameChatOperations::GameChatOperations(SupabaseService &gateway, Dependencies deps)
    : _gateway(gateway), _clock(deps.clock ? deps.clock : &Clock::system()), _push(deps.push), _streams(deps.streams) {
    if (!_streams) {
        _ownedStreams = std::make_unique<SupabaseTableStreamSource>(gateway.client().realtime(),
                                                                    [&gateway] { return gateway.rest(); });
        _streams = _ownedStreams.get();
    }
}

QList<GameChatMessage> GameChatOperations::messagesFromRows(const Json &rows) {
    QList<GameChatMessage> messages;
    for (const auto &row : chatRowsOf(rows)) {
        if (!isTombstone(row)) {
            messages.push_back(GameChatMessage::fromJson(row));
        }
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const GameChatMessage &a, const GameChatMessage &b) { return a.createdAt < b.createdAt; });
    return messages;
}

QCoro::Task<QList<GameChatMessage>> GameChatOperations::getChatMessages(QString gameId) {
    auto query = liveRowsWhere(_gateway.rest(), kMessages, QStringLiteral("*"), QStringLiteral("game_id"), gameId)
                     .order(QStringLiteral("created_at"));
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    co_return messagesFromRows(rows);
}

std::unique_ptr<GameChatOperations::Subscription>
GameChatOperations::streamChatMessages(QString gameId, std::function<void(QList<GameChatMessage>)> onMessages,
                                       std::function<void(std::exception_ptr)> onError) {
    if (!_streams) {
        if (onError) {
            onError(std::make_exception_ptr(ChatStreamFailure(QStringLiteral("Realtime streams are not available."))));
        }
        return std::make_unique<FailedChatSubscription>();
    }
    TableStreamSource::Request request;
    request.table = kMessages;
    request.filterColumn = QStringLiteral("game_id");
    request.filterValue = gameId;
    request.orderColumn = QStringLiteral("created_at");
    request.ascending = true;
    return _streams->stream(
        request,
        [onMessages, onError](const Json &rows) {
            QList<GameChatMessage> messages;
            try {
                messages = messagesFromRows(rows);
            } catch (...) {
                if (onError) {
                    onError(std::current_exception());
                }
                return;
            }
            onMessages(messages);
        },
        onError);
}

QCoro::Task<GameChatMessage> GameChatOperations::sendChatMessage(QString gameId, QString messageId, QString memberId,
                                                                 QString memberName, QString message,
                                                                 SessionScopePtr scope) {
    auto storing = storeChatMessage(gameId, messageId, memberId, memberName, message, scope);
    SentChatMessage sent = co_await storing;
    co_return sent.message;
}

QCoro::Task<GameChatOperations::SentChatMessage>
GameChatOperations::storeChatMessage(QString gameId, QString messageId, QString memberId, QString memberName,
                                     QString message, SessionScopePtr scope) {
    const QString now = nowUtc().toIso8601();
    Json row = Json::object();
    row["id"] = messageId;
    row["game_id"] = gameId;
    row["member_id"] = memberId;
    row["member_name"] = memberName;
    row["message"] = message;
    row["created_at"] = now;
    row["updated_at"] = now;

    auto rest = _gateway.rest(scope);
    std::exception_ptr failure;
    bool duplicate = false;
    Json stored;
    try {
        auto insert = rest.from(kMessages).insert(row).select().single();
        auto inserting = answerOf(insert);
        stored = co_await inserting;
    } catch (const supabase::BackendException &e) {
        failure = std::current_exception();
        duplicate = e.code() == QLatin1String("23505");
    }
    if (failure) {
        if (!duplicate) {
            std::rethrow_exception(failure);
        }
        // Stored by an earlier attempt whose answer was lost: the same message of the same sender
        // counts as sent; anything else keeps the duplicate-key error.
        auto existing =
            liveRowsWhere(rest, kMessages, QStringLiteral("*"), QStringLiteral("id"), messageId).maybeSingle();
        auto reading = answerOf(existing);
        const Json found = co_await reading;
        if (found.is_object()) {
            GameChatMessage earlier = GameChatMessage::fromJson(found);
            if (earlier.gameId == gameId && earlier.memberId == memberId) {
                co_return SentChatMessage{earlier, false};
            }
        }
        std::rethrow_exception(failure);
    }

    GameChatMessage sent = GameChatMessage::fromJson(stored);
    Json context = Json::object();
    context["game_id"] = gameId;
    _gateway.logAuditAsync(QStringLiteral("chat_message_created"), QStringLiteral("chat"), messageId,
                           QStringLiteral("chat_message"), std::nullopt, memberId, context);
    co_return SentChatMessage{sent, true};
}

QCoro::Task<void> GameChatOperations::notifyChatMessageCreated(GameChatMessage sent, SessionScopePtr scope) {
    if (!_push) {
        co_return;
    }
    try {
        auto query =
            liveRow(_gateway.rest(scope), QStringLiteral("games"),
                    QStringLiteral("organization_id, home_team, guest_team"), QStringLiteral("id"), sent.gameId);
        auto reading = answerOf(query);
        const Json game = co_await reading;
        if (!game.is_object()) {
            co_return;
        }
        const auto text = [&game](const char *key) {
            return game.contains(key) && game[key].is_string() ? QString::fromStdString(game[key].get<std::string>())
                                                               : QString();
        };
        const QString gameName = (text("home_team") + QStringLiteral(" vs ") + text("guest_team")).trimmed();
        auto notifying = _push->notifyChatMessage(sent.id, sent.gameId, gameName, sent.message, text("organization_id"),
                                                  sent.memberId, sent.memberName, scope);
        co_await notifying;
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[SupabaseService] Chat notification failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<GameChatMessage> GameChatOperations::updateChatMessage(QString messageId, QString message,
                                                                   SessionScopePtr scope) {
    Json change = Json::object();
    change["message"] = message;
    change["updated_at"] = nowUtc().toIso8601();
    auto query =
        _gateway.rest(scope).from(kMessages).update(change).eq(QStringLiteral("id"), messageId).select().single();
    auto updating = answerOf(query);
    const Json row = co_await updating;
    GameChatMessage updated = GameChatMessage::fromJson(row);
    _gateway.logAuditAsync(QStringLiteral("chat_message_updated"), QStringLiteral("chat"), messageId,
                           QStringLiteral("chat_message"));
    co_return updated;
}

QCoro::Task<void> GameChatOperations::deleteChatMessage(QString messageId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    // Its read marks go before the message itself.
    auto deleting =
        rowSurvivesDelete(rest, kMessages, QStringLiteral("id"), messageId, QStringLiteral("game chat rows"),
                          {rest.from(kReadStatus).delete_().eq(QStringLiteral("message_id"), messageId),
                           rest.from(kMessages).delete_().eq(QStringLiteral("id"), messageId)});
    if (co_await deleting) {
        throwMutationVerificationFailure(QStringLiteral("Delete chat message"), messageId);
    }
    _gateway.logAuditAsync(QStringLiteral("chat_message_deleted"), QStringLiteral("chat"), messageId,
                           QStringLiteral("chat_message"));
}

QCoro::Task<void> GameChatOperations::clearChatMessages(QString gameId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    auto probe = liveRowIds(rest, kMessages, QStringLiteral("game_id"), gameId);
    auto readingBefore = answerOf(probe);
    const Json before = co_await readingBefore;
    const QStringList ids = textsOf(before, "id");

    if (!chatRowsOf(before).empty() && !ids.isEmpty()) {
        auto marks = rest.from(kReadStatus).delete_().in(QStringLiteral("message_id"), ids);
        auto removingMarks = answerOf(marks);
        co_await removingMarks;
    }
    auto removal = rest.from(kMessages).delete_().eq(QStringLiteral("game_id"), gameId);
    auto removing = answerOf(removal);
    co_await removing;

    if (!ids.isEmpty()) {
        auto remaining =
            rest.from(kMessages).select(QStringLiteral("id")).in(QStringLiteral("id"), ids).is(kChatTombstone, nullptr);
        auto readingAfter = answerOf(remaining);
        const Json after = co_await readingAfter;
        if (!chatRowsOf(after).empty()) {
            throwMutationVerificationFailure(QStringLiteral("Clear game chat"), gameId);
        }
    }
}

QCoro::Task<bool> GameChatOperations::gameChatMessageExists(QString messageId) {
    auto query = liveRowIds(_gateway.rest(), kMessages, QStringLiteral("id"), messageId).limit(1);
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    co_return !chatRowsOf(rows).empty();
}

QCoro::Task<void> GameChatOperations::markMessageAsRead(QString memberId, QString messageId, SessionScopePtr scope) {
    Json mark = Json::object();
    mark["message_id"] = messageId;
    mark["member_id"] = memberId;
    mark["read_at"] = nowUtc().toIso8601();
    auto query = _gateway.rest(scope).from(kReadStatus).upsert(mark, QStringLiteral("message_id,member_id"));
    auto writing = answerOf(query);
    co_await writing;
}

QCoro::Task<void> GameChatOperations::markAllMessagesAsRead(QString gameId, QString memberId, SessionScopePtr scope) {
    auto rest = _gateway.rest(scope);
    auto query = liveRowIds(rest, kMessages, QStringLiteral("game_id"), gameId);
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    for (const QString &messageId : textsOf(rows, "id")) {
        try {
            auto existing = rest.from(kReadStatus)
                                .select(QStringLiteral("id"))
                                .eq(QStringLiteral("message_id"), messageId)
                                .eq(QStringLiteral("member_id"), memberId)
                                .limit(1);
            auto probing = answerOf(existing);
            const Json marks = co_await probing;
            if (!chatRowsOf(marks).empty()) {
                continue; // the first read_at stays
            }
            Json mark = Json::object();
            mark["message_id"] = messageId;
            mark["member_id"] = memberId;
            mark["read_at"] = nowUtc().toIso8601();
            auto insert = rest.from(kReadStatus).insert(mark);
            auto inserting = answerOf(insert);
            co_await inserting;
        } catch (...) {
            // One message that cannot be marked does not stop the others.
        }
    }
}

QCoro::Task<QStringList> GameChatOperations::getReadStatusForMessages(QString memberId, QStringList messageIds) {
    if (messageIds.isEmpty()) {
        co_return QStringList{};
    }
    QStringList read;
    try {
        auto reading = messagesReadBy(_gateway.rest(), memberId, messageIds);
        read = co_await reading;
    } catch (...) {
        read.clear();
    }
    co_return read;
}

QCoro::Task<int> GameChatOperations::countUnread(QStringList messageIds, QString memberId) {
    auto reading = messagesReadBy(_gateway.rest(), memberId, messageIds);
    const QStringList marked = co_await reading;
    const QSet<QString> markedSet(marked.begin(), marked.end());
    int unread = 0;
    for (const auto &id : messageIds) {
        if (!markedSet.contains(id)) {
            ++unread;
        }
    }
    co_return unread;
}

QCoro::Task<int> GameChatOperations::getUnreadMessageCount(QString gameId, QString memberId) {
    auto query = liveRowIds(_gateway.rest(), kMessages, QStringLiteral("game_id"), gameId);
    auto reading = answerOf(query);
    const Json rows = co_await reading;
    const QStringList ids = textsOf(rows, "id");
    if (ids.isEmpty()) {
        co_return 0;
    }
    auto counting = countUnread(ids, memberId);
    const int unread = co_await counting;
    co_return unread;
}

std::unique_ptr<GameChatOperations::Subscription>
GameChatOperations::streamUnreadMessageCount(QString gameId, QString memberId, std::function<void(int)> onCount,
                                             std::function<void(std::exception_ptr)> onError) {
    auto state = std::make_shared<UnreadCountState>();
    state->onCount = std::move(onCount);
    state->count = [this, memberId](QStringList ids) { return countUnread(ids, memberId); };
    auto subscription = std::make_unique<UnreadCountSubscription>(state);
    std::weak_ptr<UnreadCountState> weak = state;
    state->messages = streamChatMessages(
        gameId,
        [weak](QList<GameChatMessage> messages) {
            auto s = weak.lock();
            if (!s || s->closed) {
                return;
            }
            QStringList ids;
            for (const auto &message : messages) {
                ids.push_back(message.id);
            }
            s->pending.push_back(ids);
            if (!s->running) {
                fireAndForget(drainUnreadCounts(s), QStringLiteral("SupabaseService"), QStringLiteral("unread count"));
            }
        },
        [weak, onError](std::exception_ptr error) {
            auto s = weak.lock();
            if (!s || s->closed) {
                return;
            }
            s->closed = true;
            if (s->messages) {
                s->messages->cancel();
            }
            if (onError) {
                onError(error);
            }
        });
    return subscription;
}

} // namespace quorvel
