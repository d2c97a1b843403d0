/*
 * Answers the chat's calls from one list in memory, local, which sends, deletions and clearing
 * change before passing it to the callback stored by watchMessages. An update returns the changed
 * message and leaves that list alone. Reads can also hand over a second list, fresh, before they
 * return the local one. A test fills the public fields first, may hold a send with writeGate or
 * fail a write with writeError, and then reads calls and the counters.
 */
#pragma once

// The chat's environment with a local message list the test changes: every write changes it and
// delivers it to the watch, as the local database does; read marks and writes are recorded.

#include "services/gameday/game_chat_environment.h"
#include "utils/completion.h"

#include <QStringList>

#include <exception>

namespace quorvel::test {

inline GameChatMessage chatMessage(const QString &id, const QString &member, const QString &text,
                                   const QString &created = QStringLiteral("2026-01-01T11:00:00Z")) {
    // The creation time is used for the update time too, so the message looks unedited. The member
    // id alone decides which of the two names it gets.
    GameChatMessage message;
    message.id = id;
    message.gameId = QStringLiteral("11111111-1111-4111-8111-111111111111");
    message.memberId = member;
    message.memberName = member == QStringLiteral("33333333-3333-4333-8333-333333333333") ? QStringLiteral("Mia Kraus")
                                                                                          : QStringLiteral("Jan Roth");
    message.message = text;
    message.createdAt = Timestamp::parse(created);
    message.updatedAt = message.createdAt;
    return message;
}

class FakeGameChatEnvironment final : public GameChatEnvironment {
public:
    std::unique_ptr<GameDayWatch> watchMessages(QString, std::function<void(const Messages &)> onList) override {
        // There is room for one listener, so a later watch replaces the earlier one. It is called
        // with the current list before the watch is returned, so the callback must not rely on the
        // caller holding the watch yet.
        listener = std::move(onList);
        listener(local);
        return std::make_unique<GameDayWatch>();
    }
    QCoro::Task<Messages> getMessagesLocalFirst(QString, std::function<void(const Messages &)> onFresh) override {
        ++reads;
        // The newer list arrives before the answer, within the same call, and is not copied into
        // local. An empty list still counts as fresh; nullopt skips the callback.
        if (fresh && onFresh) {
            onFresh(*fresh);
        }
        Messages answer = local; // a member would be moved out by co_return
        co_return answer;
    }
    QCoro::Task<Messages> getMessagesFresh(QString, std::function<void(const Messages &)> onFresh) override {
        ++freshReads;
        if (fresh && onFresh) {
            onFresh(*fresh);
        }
        Messages answer = local;
        co_return answer;
    }
    QCoro::Task<GameChatMessage> createMessage(QString gameId, QString memberId, QString memberName, QString text,
                                               QString) override {
        // Noted before the gate, so a test can see that a send has begun while it is still
        // waiting.
        calls << QStringLiteral("create:") + text;
        if (writeGate) {
            // A share of its own keeps the gate alive during the wait, even if the test clears
            // writeGate meanwhile.
            std::shared_ptr<Completion<void>> gate = writeGate;
            co_await Completion<void>::wait(gate);
        }
        // Looked at after the wait, so a test can decide while the send is held that it will fail.
        // The error stays set and fails later writes too until the test clears it.
        if (writeError) {
            std::rethrow_exception(writeError);
        }
        GameChatMessage message = chatMessage(QStringLiteral("sent-%1").arg(local.size()), memberId, text);
        message.gameId = gameId;
        message.memberName = memberName;
        local.push_back(message);
        deliver();
        co_return message;
    }
    QCoro::Task<GameChatMessage> updateMessage(GameChatMessage message, QString, QString text) override {
        calls << QStringLiteral("update:") + message.id;
        if (writeError) {
            std::rethrow_exception(writeError);
        }
        message.message = text;
        co_return message;
    }
    QCoro::Task<void> deleteMessage(GameChatMessage message, QString) override {
        calls << QStringLiteral("delete:") + message.id;
        if (writeError) {
            std::rethrow_exception(writeError);
        }
        // An unknown id removes nothing, yet the watch is still told.
        std::erase_if(local, [&](const GameChatMessage &m) { return m.id == message.id; });
        deliver();
        co_return;
    }
    QCoro::Task<void> clearMessages(QString, QString) override {
        calls << QStringLiteral("clear");
        local.clear();
        deliver();
        co_return;
    }
    QCoro::Task<void> markMessageAsRead(QString, QString messageId) override {
        calls << QStringLiteral("read:") + messageId;
        co_return;
    }
    QCoro::Task<void> markAllMessagesAsRead(QString, QString) override {
        calls << QStringLiteral("readAll");
        co_return;
    }
    QCoro::Task<QStringList> getReadStatusForMessages(QString, QStringList) override {
        calls << QStringLiteral("readStatus");
        // The answer is the list the test set, whichever message ids were asked for.
        QStringList answer = readIds;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> localMemberName(QString) override {
        std::optional<QString> answer = localName;
        co_return answer;
    }
    QCoro::Task<std::optional<Json>> backendMember(QString) override { co_return std::nullopt; }
    QCoro::Task<bool> mayDo(QString, QString) override { co_return mayClear; }

    void deliver() {
        if (listener) {
            listener(local);
        }
    }
    // Choose the prefix with care: "read:" counts single read marks, while "read" also counts
    // readAll and readStatus.
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &call : calls) {
            n += call.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    Messages local;
    std::optional<Messages> fresh;
    QStringList readIds;
    std::optional<QString> localName = QStringLiteral("Mia Kraus");
    bool mayClear = false;
    std::exception_ptr writeError;
    // While set, a send waits for it.
    std::shared_ptr<Completion<void>> writeGate;
    std::function<void(const Messages &)> listener;
    QStringList calls;
    int reads = 0;
    int freshReads = 0; // reads that asked the backend at once
};

} // namespace quorvel::test
