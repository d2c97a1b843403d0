#pragma once

#include "models/game_chat_message.h"
#include "services/gameday/gameday_environment.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What the game-day chat works with: the local message watch, the local-first read, the offline
// chat writes (local first, sent by the outbox later), the read marks of the backend, the member
// lookups and the clear right. The composition root implements it; tests give a fake. Every read
// and write that fails raises.
class GameChatEnvironment {
public:
    using Messages = std::vector<GameChatMessage>;

    virtual ~GameChatEnvironment() = default;

    // The game's stored messages, oldest first, now and after every local change.
    virtual std::unique_ptr<GameDayWatch> watchMessages(QString gameId,
                                                        std::function<void(const Messages &)> onList) = 0;
    // The local list at once; onFresh gets the backend's list after a background refresh.
    virtual QCoro::Task<Messages> getMessagesLocalFirst(QString gameId,
                                                        std::function<void(const Messages &)> onFresh) = 0;
    // As getMessagesLocalFirst, but the backend is asked at once, whenever it was asked last.
    virtual QCoro::Task<Messages> getMessagesFresh(QString gameId, std::function<void(const Messages &)> onFresh) {
        return getMessagesLocalFirst(std::move(gameId), std::move(onFresh));
    }

    // An opening of the chat reads from the place of its newest page on (older pages join on
    // scrolling up), never the whole chat. An environment that gives places overrides all of the
    // following; without one (the defaults) every read is of the whole chat.
    // Where the newest count messages begin; none while the chat holds no more.
    virtual QCoro::Task<std::optional<ChatPlace>> newestPlace(QString gameId, int count) {
        Q_UNUSED(gameId);
        Q_UNUSED(count);
        co_return std::nullopt;
    }
    // As watchMessages, getMessagesLocalFirst and getMessagesFresh, for the messages from a place on.
    virtual std::unique_ptr<GameDayWatch> watchMessagesFrom(QString gameId, std::optional<ChatPlace> from,
                                                            std::function<void(const Messages &)> onList) {
        Q_UNUSED(from);
        return watchMessages(std::move(gameId), std::move(onList));
    }
    virtual QCoro::Task<Messages> getMessagesLocalFirstFrom(QString gameId, std::optional<ChatPlace> from,
                                                            std::function<void(const Messages &)> onFresh) {
        Q_UNUSED(from);
        return getMessagesLocalFirst(std::move(gameId), std::move(onFresh));
    }
    virtual QCoro::Task<Messages> getMessagesFreshFrom(QString gameId, std::optional<ChatPlace> from,
                                                       std::function<void(const Messages &)> onFresh) {
        Q_UNUSED(from);
        return getMessagesFresh(std::move(gameId), std::move(onFresh));
    }
    // What the chat opens with: the newest count messages, their place and the chat's count.
    // onFresh gets the same part of the chat after a background refresh. The default asks
    // newestPlace, getMessagesLocalFirstFrom and countMessages in turn; the local copy answers
    // all three in one read.
    virtual QCoro::Task<ChatOpening> openChat(QString gameId, int count,
                                              std::function<void(const Messages &)> onFresh) {
        ChatOpening opening;
        try {
            auto placing = newestPlace(gameId, count);
            opening.from = co_await placing;
        } catch (...) {
            appLog(QStringLiteral("[GamedayChat] newest page unknown, reading the whole chat: ") +
                   errorText(std::current_exception()));
            opening.from.reset();
        }
        auto reading = getMessagesLocalFirstFrom(gameId, opening.from, std::move(onFresh));
        opening.messages = co_await reading;
        try {
            auto counting = countMessages(gameId);
            opening.total = co_await counting;
        } catch (...) {
            appLog(QStringLiteral("[GamedayChat] message count failed: ") + errorText(std::current_exception()));
        }
        co_return opening;
    }
    // Up to count messages just before a place.
    virtual QCoro::Task<ChatPageBefore> olderMessages(QString gameId, ChatPlace before, int count) {
        Q_UNUSED(gameId);
        Q_UNUSED(before);
        Q_UNUSED(count);
        co_return ChatPageBefore{};
    }
    // The number of messages in the whole chat; none where every read is of the whole chat.
    virtual QCoro::Task<std::optional<qint64>> countMessages(QString gameId) {
        Q_UNUSED(gameId);
        co_return std::nullopt;
    }

    virtual QCoro::Task<GameChatMessage> createMessage(QString gameId, QString memberId, QString memberName,
                                                       QString text, QString organizationId) = 0;
    virtual QCoro::Task<GameChatMessage> updateMessage(GameChatMessage message, QString organizationId,
                                                       QString text) = 0;
    virtual QCoro::Task<void> deleteMessage(GameChatMessage message, QString organizationId) = 0;
    virtual QCoro::Task<void> clearMessages(QString gameId, QString organizationId) = 0;

    virtual QCoro::Task<void> markMessageAsRead(QString memberId, QString messageId) = 0;
    virtual QCoro::Task<void> markAllMessagesAsRead(QString gameId, QString memberId) = 0;
    virtual QCoro::Task<QStringList> getReadStatusForMessages(QString memberId, QStringList messageIds) = 0;

    // The member's full name as stored on the device, or none.
    virtual QCoro::Task<std::optional<QString>> localMemberName(QString memberId) = 0;
    // The member's "first_name" and "last_name" row from the backend, or none.
    virtual QCoro::Task<std::optional<Json>> backendMember(QString memberId) = 0;
    // Whether the rulebook allows the member the action (services/permissions/rulebook.h).
    virtual QCoro::Task<bool> mayDo(QString memberId, QString action) = 0;
};

} // namespace quorvel
