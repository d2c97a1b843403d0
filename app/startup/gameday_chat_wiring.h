/*
 * Declares the chat side of the game-day screen as one object that holds two references and no
 * chat state of its own. A ChatPlace links the paged calls: newestPlace yields one, and the watch
 * and reads whose names end in From accept it as their start. Reads with an onFresh callback can
 * deliver a list twice, once as the task's result and once through the callback. Watches are
 * handed out as owning pointers.
 */
#pragma once

#include "services/gameday/game_chat_environment.h"

namespace quorvel {

class AppServices;
class BackendServices;

// The game-day chat over the composition root: the local chat rows and their watch, the
// local-first read, the offline chat repository, the backend's read marks and member rows, and
// the permission service.
class AppGameChatEnvironment final : public GameChatEnvironment {
public:
    // Keeps plain references, so both objects must outlive this environment and the work it has
    // started.
    AppGameChatEnvironment(AppServices &services, BackendServices &backend) : _services(services), _backend(backend) {}

    std::unique_ptr<GameDayWatch> watchMessages(QString gameId, std::function<void(const Messages &)> onList) override;
    QCoro::Task<Messages> getMessagesLocalFirst(QString gameId, std::function<void(const Messages &)> onFresh) override;
    QCoro::Task<Messages> getMessagesFresh(QString gameId, std::function<void(const Messages &)> onFresh) override;
    // The optional result has the type of the from parameter below, so it can be passed on without
    // unwrapping.
    QCoro::Task<std::optional<ChatPlace>> newestPlace(QString gameId, int count) override;
    std::unique_ptr<GameDayWatch> watchMessagesFrom(QString gameId, std::optional<ChatPlace> from,
                                                    std::function<void(const Messages &)> onList) override;
    QCoro::Task<Messages> getMessagesLocalFirstFrom(QString gameId, std::optional<ChatPlace> from,
                                                    std::function<void(const Messages &)> onFresh) override;
    QCoro::Task<Messages> getMessagesFreshFrom(QString gameId, std::optional<ChatPlace> from,
                                               std::function<void(const Messages &)> onFresh) override;
    QCoro::Task<ChatOpening> openChat(QString gameId, int count,
                                      std::function<void(const Messages &)> onFresh) override;
    QCoro::Task<ChatPageBefore> olderMessages(QString gameId, ChatPlace before, int count) override;
    // The optional keeps "no count available" apart from a real count of 0.
    QCoro::Task<std::optional<qint64>> countMessages(QString gameId) override;
    QCoro::Task<GameChatMessage> createMessage(QString gameId, QString memberId, QString memberName, QString text,
                                               QString organizationId) override;
    // The organization comes before the text here, but after it in createMessage. Both are
    // QString, so a swap would compile.
    QCoro::Task<GameChatMessage> updateMessage(GameChatMessage message, QString organizationId, QString text) override;
    QCoro::Task<void> deleteMessage(GameChatMessage message, QString organizationId) override;
    QCoro::Task<void> clearMessages(QString gameId, QString organizationId) override;
    // The member comes first here and second in markAllMessagesAsRead, again with equal types.
    QCoro::Task<void> markMessageAsRead(QString memberId, QString messageId) override;
    QCoro::Task<void> markAllMessagesAsRead(QString gameId, QString memberId) override;
    QCoro::Task<QStringList> getReadStatusForMessages(QString memberId, QStringList messageIds) override;
    QCoro::Task<std::optional<QString>> localMemberName(QString memberId) override;
    QCoro::Task<std::optional<Json>> backendMember(QString memberId) override;
    QCoro::Task<bool> mayDo(QString memberId, QString action) override;

private:
    AppServices &_services;
    BackendServices &_backend;
};

} // namespace quorvel
