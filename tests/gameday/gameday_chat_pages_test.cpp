// A long game-day chat over the real local copy: it opens with its newest page and the whole
// chat's count, older pages join a page at a time up to the first message, and messages that
// arrive while it opens or while an older page is read show once, in order; the count follows
// changes before the newest page too.

#include "screens/gameday/gameday_chat_screen.h"
#include "services/gameday/gameday_chat_state.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/local_database_service.h"

#include "club_game.h"
#include "fake_gameday_environment.h"

#include "../support/coro_test.h"
#include "../support/local_chat_pages.h"
#include "support/screen_in_window.h"

#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {
namespace {

const Timestamp kPagedChatStart = Timestamp::parse(u"2026-03-07T14:00:00Z");

GameChatMessage pagedChatMessage(int n, const QString &id = {}) {
    const Timestamp at = kPagedChatStart.addSeconds(qint64(n) * 10);
    return GameChatMessage{id.isEmpty() ? QStringLiteral("c%1").arg(n, 5, 10, QLatin1Char('0')) : id,
                           kGame,
                           QStringLiteral("44444444-4444-4444-8444-444444444444"),
                           QStringLiteral("Jan Roth"),
                           QStringLiteral("Meldung %1").arg(n),
                           at,
                           at};
}

// The chat's environment over the local copy's chat rows, as the application reads them; each
// step can run a hook first (a message arriving right then).
class LocalCopyChat final : public LocalChatPages {
public:
    using LocalChatPages::LocalChatPages;

    std::function<void()> afterOpening;
    std::function<void()> beforeOlderPage;

    QCoro::Task<Messages> getMessagesLocalFirst(QString gameId, std::function<void(const Messages &)>) override {
        auto reading = _db.chat().getChatMessages(gameId);
        co_return co_await reading;
    }
    // The opening as the application reads it; the hook runs right after it, before the watch.
    QCoro::Task<ChatOpening> openChat(QString gameId, int count, std::function<void(const Messages &)>) override {
        auto reading = _db.chat().readChatOpening(gameId, count);
        ChatOpening opening = co_await reading;
        if (auto hook = std::exchange(afterOpening, {})) {
            hook();
        }
        co_return opening;
    }
    QCoro::Task<Messages> getMessagesLocalFirstFrom(QString gameId, std::optional<ChatPlace> from,
                                                    std::function<void(const Messages &)>) override {
        auto reading = _db.chat().getChatMessagesFrom(gameId, from);
        co_return co_await reading;
    }
    QCoro::Task<Messages> getMessagesFreshFrom(QString gameId, std::optional<ChatPlace> from,
                                               std::function<void(const Messages &)> onFresh) override {
        return getMessagesLocalFirstFrom(std::move(gameId), std::move(from), std::move(onFresh));
    }
    QCoro::Task<ChatPageBefore> olderMessages(QString gameId, ChatPlace before, int count) override {
        if (auto hook = std::exchange(beforeOlderPage, {})) {
            hook();
        }
        return LocalChatPages::olderMessages(std::move(gameId), before, count);
    }
};

class GameDayChatPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("db-prefs.json")));
        LocalDatabaseService::Options options;
        options.folder = dir.path();
        db = std::make_unique<LocalDatabaseService>(*prefs, options);
        chat = std::make_unique<LocalCopyChat>(*db);
        device = std::make_unique<FakeGameDayEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        device->prefs.setString(QStringLiteral("member_id"), kMember);
        // Offline: no read marks, no backend reads.
        device->online = false;
    }
    // A count or a read still on the worker ends before the local copy goes.
    void TearDown() override { drainEvents(std::chrono::milliseconds(100)); }
    void storeChat(int count) {
        std::vector<GameChatMessage> messages;
        for (int n = 0; n < count; ++n) {
            messages.push_back(pagedChatMessage(n));
        }
        runTask(db->chat().replaceChatMessages(kGame, messages, std::nullopt));
    }
    void send(const GameChatMessage &message) {
        runTask(db->chat().applyLocalChatUpsert(true, message, QStringLiteral("op-") + message.id, kOrg,
                                                QStringLiteral("viewer")));
    }
    std::unique_ptr<GameDayChatState> opened() {
        auto state = std::make_unique<GameDayChatState>(*device, *chat, clubGame(kGame, kOrg));
        runTask(state->start());
        return state;
    }
    QStringList shownIds(const GameDayChatState &state) {
        QStringList ids;
        for (const GameChatMessage &message : state.messages()) {
            ids << message.id;
        }
        return ids;
    }
    QStringList storedIds() {
        QStringList ids;
        for (const GameChatMessage &message : runTask(db->chat().getChatMessages(kGame))) {
            ids << message.id;
        }
        return ids;
    }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<LocalDatabaseService> db;
    std::unique_ptr<LocalCopyChat> chat;
    std::unique_ptr<FakeGameDayEnvironment> device;
};

TEST_F(GameDayChatPagesTest, ALongChatOpensWithItsNewestPageAndOlderPagesJoinUpToTheFirstMessage) {
    constexpr int kPage = GameDayChatState::kMessagePage;
    storeChat(2 * kPage + 7);
    auto state = opened();
    ASSERT_TRUE(pollUntil([&] { return state->messageCount() == 2 * kPage + 7; }));
    const QStringList whole = storedIds();
    EXPECT_EQ(shownIds(*state), whole.mid(kPage + 7));
    EXPECT_FALSE(state->reachedStart());

    for (int page = 2; page <= 3; ++page) {
        runTask(state->loadOlder());
        EXPECT_EQ(shownIds(*state), whole.mid(std::max<qsizetype>(0, whole.size() - page * kPage)));
    }
    EXPECT_TRUE(state->reachedStart());
    // At the first message nothing more is read, and the watch of the whole list keeps it.
    runTask(state->loadOlder());
    drainEvents(20ms);
    EXPECT_EQ(shownIds(*state), whole);
}

// On screen: the chat opens at its newest message; scrolled to the top, the older page joins above
// and the message that was at the top keeps its place; a new message adds its row alone.
TEST_F(GameDayChatPagesTest, TheListOpensAtTheNewestMessageAndOlderPagesJoinAboveInPlace) {
    constexpr int kPage = GameDayChatState::kMessagePage;
    storeChat(kPage + 20);
    std::unique_ptr<QWidget> window;
    auto *screen = placeInWindow<GameDayChatScreen>(window, QSize(1280, 720), *device, *chat, clubGame(kGame, kOrg),
                                                    [](QWidget *) {});
    window->show();
    const ChatMessagesModel &rows = screen->rows();
    ChatMessageList *list = screen->list();
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(pollUntil([&] { return rows.rowCount() == kPage && screen->state().messageCount() == kPage + 20; }));
    const QStringList whole = storedIds();
    EXPECT_EQ(rows.row(kPage - 1)->message.id, whole.constLast());
    ASSERT_TRUE(pollUntil([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << "the chat opens at its newest message: " << bar->value() << " of " << bar->maximum();
    // The opening's own scrolls to the bottom are over.
    drainEvents(200ms);

    const QString oldTop = rows.row(0)->message.id;
    bar->setValue(0);
    const int topBefore = list->bubbleRect(0).top();
    ASSERT_TRUE(pollUntil([&] { return rows.rowCount() == kPage + 20 && bar->value() > 0; }));
    drainEvents(20ms);
    EXPECT_EQ(rows.row(0)->message.id, whole.constFirst());
    EXPECT_EQ(list->bubbleRect(rows.rowOf(oldTop)).top(), topBefore) << "the old top stays where it was";

    ASSERT_TRUE(pollUntil([&] { return screen->revealingIds().isEmpty(); }));
    send(pagedChatMessage(kPage + 20, QStringLiteral("new")));
    ASSERT_TRUE(pollUntil([&] { return rows.rowCount() == kPage + 21; }));
    EXPECT_EQ(screen->revealingIds(), QStringList{"new"});
    window.reset();
    drainEvents(20ms);
}

TEST_F(GameDayChatPagesTest, AShortChatIsReadWholeAtOnce) {
    storeChat(5);
    auto state = opened();
    ASSERT_TRUE(pollUntil([&] { return state->messages().size() == 5u && state->messageCount() == 5; }));
    EXPECT_TRUE(state->reachedStart());
}

TEST_F(GameDayChatPagesTest, MessagesArrivingWhileTheChatOpensOrAnOlderPageIsReadShowOnceInOrder) {
    constexpr int kPage = GameDayChatState::kMessagePage;
    storeChat(3 * kPage);
    // Sent after the newest page was read, before the watch began: it joins the page's end.
    chat->afterOpening = [&] { send(pagedChatMessage(10000, QStringLiteral("during-open"))); };
    auto state = opened();
    ASSERT_TRUE(pollUntil([&] { return state->messageCount() == 3 * kPage + 1; }));
    ASSERT_TRUE(pollUntil([&] { return state->messages().size() == size_t(kPage) + 1; }));
    EXPECT_EQ(shownIds(*state).last(), QStringLiteral("during-open"));

    // One sent while an older page is read, one stored with a time among the older pages: both
    // show once, where the chat's order puts them.
    chat->beforeOlderPage = [&] {
        send(pagedChatMessage(10001, QStringLiteral("during-older")));
        send(pagedChatMessage(5, QStringLiteral("late-old")));
    };
    runTask(state->loadOlder());
    ASSERT_TRUE(pollUntil([&] { return shownIds(*state).contains(QStringLiteral("during-older")); }));
    while (!state->reachedStart()) {
        runTask(state->loadOlder());
    }
    ASSERT_TRUE(pollUntil([&] { return shownIds(*state) == storedIds(); }));
    const QStringList shown = shownIds(*state);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size());
    EXPECT_EQ(shown.size(), 3 * kPage + 3);
    EXPECT_EQ(state->messageCount(), 3 * kPage + 3);
}

// A change before the first message read leaves the list from there on as it was; the whole
// chat's count follows it all the same, also when it was counted just before.
struct ChangeBeforeTheReadPage {
    const char *name;
    std::function<void(GameChatStore &)> change;
    int countChange;
};

void PrintTo(const ChangeBeforeTheReadPage &change, std::ostream *out) {
    *out << change.name;
}

const ChangeBeforeTheReadPage kChangesBeforeTheReadPage[] = {
    {"AMessageStoredLateWithAnOlderTime",
     [](GameChatStore &chat) {
         runTask(chat.applyLocalChatUpsert(true, pagedChatMessage(5, QStringLiteral("late-old")),
                                           QStringLiteral("op-late-old"), kOrg, QStringLiteral("viewer")));
     },
     +1},
    {"AnOlderMessageDeleted",
     [](GameChatStore &chat) {
         runTask(chat.applyLocalChatDelete(pagedChatMessage(5), QStringLiteral("op-delete"), kOrg,
                                           QStringLiteral("viewer")));
     },
     -1},
    {"ADownloadWithoutTwoOlderMessages",
     [](GameChatStore &chat) {
         std::vector<GameChatMessage> downloaded;
         for (int n = 0; n < 3 * GameDayChatState::kMessagePage; ++n) {
             if (n != 3 && n != 4) {
                 downloaded.push_back(pagedChatMessage(n));
             }
         }
         runTask(chat.replaceChatMessages(kGame, downloaded, std::nullopt));
     },
     -2},
};

class GameDayChatCountTest : public GameDayChatPagesTest,
                             public ::testing::WithParamInterface<ChangeBeforeTheReadPage> {};

TEST_P(GameDayChatCountTest, FollowsAChangeBeforeTheFirstMessageRead) {
    constexpr int kPage = GameDayChatState::kMessagePage;
    storeChat(3 * kPage);
    auto state = opened();
    ASSERT_TRUE(
        pollUntil([&] { return state->messages().size() == size_t(kPage) && state->messageCount() == 3 * kPage; }));
    const QStringList shown = shownIds(*state);

    GetParam().change(db->chat());
    ASSERT_TRUE(pollUntil([&] { return state->messageCount() == 3 * kPage + GetParam().countChange; }))
        << "counted " << state->messageCount();
    EXPECT_EQ(shownIds(*state), shown);
    EXPECT_EQ(state->messageCount(), qsizetype(storedIds().size()));
}

INSTANTIATE_TEST_SUITE_P(EachChange, GameDayChatCountTest, ::testing::ValuesIn(kChangesBeforeTheReadPage),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel::test
