#pragma once

#include "services/gameday/game_chat_environment.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/local_database_service.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quorvel::test {

// A game-day chat over the local copy's chat rows, paged as the application pages them: the
// newest page's place, the watch from a place on, older pages and the count. It only reads: a
// write throws, read marks and rights are empty and every author is Mia Kraus. A subclass gives
// the first reads, which the test and the benchmark answer differently.
class LocalChatPages : public GameChatEnvironment {
public:
    explicit LocalChatPages(LocalDatabaseService &db) : _db(db) {}

    std::unique_ptr<GameDayWatch> watchMessages(QString gameId, std::function<void(const Messages &)> onList) override {
        return watchMessagesFrom(std::move(gameId), std::nullopt, std::move(onList));
    }
    QCoro::Task<std::optional<ChatPlace>> newestPlace(QString gameId, int count) override {
        auto reading = _db.chat().newestChatPlace(gameId, count);
        co_return co_await reading;
    }
    std::unique_ptr<GameDayWatch> watchMessagesFrom(QString gameId, std::optional<ChatPlace> from,
                                                    std::function<void(const Messages &)> onList) override {
        struct Held final : GameDayWatch {
            explicit Held(WatchStream<Messages> s) : stream(std::move(s)) {}
            WatchStream<Messages> stream;
        };
        auto stream = _db.chat().watchGameChat(gameId, std::move(from));
        stream.listen(std::move(onList));
        return std::make_unique<Held>(std::move(stream));
    }
    QCoro::Task<ChatPageBefore> olderMessages(QString gameId, ChatPlace before, int count) override {
        auto reading = _db.chat().getChatMessagesBefore(gameId, before, count);
        co_return co_await reading;
    }
    QCoro::Task<std::optional<qint64>> countMessages(QString gameId) override {
        auto counting = _db.chat().countChatMessages(gameId);
        co_return co_await counting;
    }
    QCoro::Task<GameChatMessage> createMessage(QString, QString, QString, QString, QString) override {
        throw std::runtime_error("not used");
    }
    QCoro::Task<GameChatMessage> updateMessage(GameChatMessage, QString, QString) override {
        throw std::runtime_error("not used");
    }
    QCoro::Task<void> deleteMessage(GameChatMessage, QString) override { throw std::runtime_error("not used"); }
    QCoro::Task<void> clearMessages(QString, QString) override { throw std::runtime_error("not used"); }
    QCoro::Task<void> markMessageAsRead(QString, QString) override { co_return; }
    QCoro::Task<void> markAllMessagesAsRead(QString, QString) override { co_return; }
    QCoro::Task<QStringList> getReadStatusForMessages(QString, QStringList) override { co_return QStringList{}; }
    QCoro::Task<std::optional<QString>> localMemberName(QString) override { co_return QStringLiteral("Mia Kraus"); }
    QCoro::Task<std::optional<Json>> backendMember(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> mayDo(QString, QString) override { co_return false; }

protected:
    LocalDatabaseService &_db;
};

} // namespace quorvel::test
