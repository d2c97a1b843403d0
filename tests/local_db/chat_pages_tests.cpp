// A game's chat read a page at a time: the newest page's place, the messages from a place on and
// the pages before it give the whole chat in its order, each message once, however the times tie;
// the opening's one read gives the same newest page, place and count, and the count kept with the
// rows follows every write of the chat.
#include "local_db_fixture.h"
#include "services/local_db/game_chat_statements.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/local_database_schema_part.h"

#include <QSet>

namespace quorvel::test {
namespace {

const Timestamp kChatPagesStart = Timestamp::parse(u"2026-03-07T14:00:00Z");

// Message n of game G, sent n / sameTime minutes after the start: sameTime messages share a time.
GameChatMessage pagedMessage(int n, int sameTime, const QString &gameId = QStringLiteral("G")) {
    const Timestamp at = kChatPagesStart.addSeconds(qint64(n / sameTime) * 60);
    // Ids that sort against the sending order, so a tie is decided by the id, not by the row order.
    return GameChatMessage{QStringLiteral("m%1").arg(9999 - n, 4, 10, QLatin1Char('0')),
                           gameId,
                           QStringLiteral("M1"),
                           QStringLiteral("Ana"),
                           QStringLiteral("Nachricht %1").arg(n),
                           at,
                           at};
}

QStringList chatIds(const std::vector<GameChatMessage> &messages) {
    QStringList ids;
    for (const GameChatMessage &message : messages) {
        ids << message.id;
    }
    return ids;
}

class ChatPagesTest : public LocalDbTest {
protected:
    void store(int count, int sameTime) {
        std::vector<GameChatMessage> messages;
        for (int n = 0; n < count; ++n) {
            messages.push_back(pagedMessage(n, sameTime));
        }
        // A message of another game, at the same times, is never part of G's pages.
        messages.push_back(pagedMessage(count / 2, sameTime, QStringLiteral("other")));
        messages.back().id = QStringLiteral("other-game");
        runTask(service->chat().replaceChatMessages(QStringLiteral("G"), messages, std::nullopt));
    }
    GameChatStore &chat() { return service->chat(); }
};

TEST_F(ChatPagesTest, TheNewestPageAndThePagesBeforeItGiveTheWholeChatOnce) {
    constexpr int kPage = 10;
    struct Case {
        const char *name;
        int count;
        int sameTime;
    };
    const Case cases[] = {
        {"empty chat", 0, 1},
        {"one message", 1, 1},
        {"one short of a page", kPage - 1, 1},
        {"exactly a page", kPage, 1},
        {"a page and one", kPage + 1, 1},
        {"three pages and a bit", 3 * kPage + 5, 1},
        {"ties across pages", 3 * kPage + 5, 7},
        {"all at one time", 2 * kPage + 3, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store(c.count, c.sameTime);
        const QStringList whole = chatIds(runTask(chat().getChatMessages(QStringLiteral("G"))));
        ASSERT_EQ(whole.size(), c.count);
        EXPECT_EQ(runTask(chat().countChatMessages(QStringLiteral("G"))), c.count);

        const std::optional<ChatPlace> newest = runTask(chat().newestChatPlace(QStringLiteral("G"), kPage));
        // A place only where the chat holds at least a page; from it on come the newest page's messages.
        EXPECT_EQ(newest.has_value(), c.count >= kPage);
        QStringList walked = chatIds(runTask(chat().getChatMessagesFrom(QStringLiteral("G"), newest)));
        EXPECT_EQ(walked, whole.mid(std::max(0, c.count - kPage)));
        // The opening's one read agrees with the place, the page and the count read apart.
        const ChatOpening opening = runTask(chat().readChatOpening(QStringLiteral("G"), kPage));
        EXPECT_EQ(opening.from, newest);
        EXPECT_EQ(chatIds(opening.messages), walked);
        EXPECT_EQ(opening.total, std::optional<qint64>(c.count));
        std::optional<ChatPlace> from = newest;
        int pages = 0;
        while (from && pages++ <= c.count) {
            const ChatPageBefore page = runTask(chat().getChatMessagesBefore(QStringLiteral("G"), *from, kPage));
            EXPECT_LE(int(page.messages.size()), kPage);
            walked = chatIds(page.messages) + walked;
            from = page.from;
        }
        EXPECT_EQ(walked, whole);
        EXPECT_EQ(QSet<QString>(walked.begin(), walked.end()).size(), walked.size());
    }
}

TEST_F(ChatPagesTest, TiesOnTheTimeGoByIdInEveryRead) {
    store(5, 1000);
    EXPECT_EQ(chatIds(runTask(chat().getChatMessages(QStringLiteral("G")))),
              (QStringList{"m9995", "m9996", "m9997", "m9998", "m9999"}));
    const std::optional<ChatPlace> place = runTask(chat().newestChatPlace(QStringLiteral("G"), 2));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->id, QStringLiteral("m9998"));
    EXPECT_EQ(chatIds(runTask(chat().getChatMessagesFrom(QStringLiteral("G"), place))),
              (QStringList{"m9998", "m9999"}));
    EXPECT_EQ(chatIds(runTask(chat().getChatMessagesBefore(QStringLiteral("G"), *place, 2)).messages),
              (QStringList{"m9996", "m9997"}));
}

// The watch of the newest page: a message sent while it runs joins its end; one stored with an
// older time than the page's place joins the page before it instead, and a deleted place leaves
// the messages after it.
TEST_F(ChatPagesTest, TheWatchFromAPlaceKeepsItsPlaceWhileMessagesComeAndGo) {
    store(30, 1);
    const std::optional<ChatPlace> place = runTask(chat().newestChatPlace(QStringLiteral("G"), 10));
    ASSERT_TRUE(place);
    std::vector<std::vector<GameChatMessage>> delivered;
    auto watch = chat().watchGameChat(QStringLiteral("G"), place);
    watch.listen([&](const std::vector<GameChatMessage> &messages) { delivered.push_back(messages); });
    pollUntil([&] { return delivered.size() == 1; });
    EXPECT_EQ(delivered.back().size(), 10u);

    GameChatMessage newest = pagedMessage(40, 1);
    newest.id = QStringLiteral("new");
    runTask(chat().applyLocalChatUpsert(true, newest, QStringLiteral("op1"), QStringLiteral("o"), QStringLiteral("v")));
    pollUntil([&] { return delivered.size() == 2; });
    ASSERT_EQ(delivered.back().size(), 11u);
    EXPECT_EQ(delivered.back().back().id, QStringLiteral("new"));
    EXPECT_EQ(delivered.back().front().id, place->id);

    GameChatMessage late = pagedMessage(3, 1);
    late.id = QStringLiteral("late");
    runTask(chat().applyLocalChatUpsert(true, late, QStringLiteral("op2"), QStringLiteral("o"), QStringLiteral("v")));
    pollUntil([&] { return delivered.size() == 3; });
    EXPECT_EQ(delivered.back().size(), 11u);
    const ChatPageBefore before = runTask(chat().getChatMessagesBefore(QStringLiteral("G"), *place, 100));
    EXPECT_TRUE(chatIds(before.messages).contains(QStringLiteral("late")));
    EXPECT_FALSE(before.from);

    const GameChatMessage first = delivered.back().front();
    runTask(chat().applyLocalChatDelete(first, QStringLiteral("op3"), QStringLiteral("o"), QStringLiteral("v")));
    pollUntil([&] { return delivered.size() == 4; });
    EXPECT_EQ(delivered.back().size(), 10u);
    EXPECT_FALSE(chatIds(delivered.back()).contains(first.id));
}

// The header's count is read from the count the triggers keep: after every kind of write it is
// what a walk of the rows counts, for the game written and for the other one beside it, and a
// file that lacks the triggers is counted afresh when it opens.
TEST_F(ChatPagesTest, TheKeptCountFollowsEveryWriteOfTheChat) {
    const auto walked = [this](const char *game) {
        const SqlRows rows =
            runTask(db().query(QStringLiteral("SELECT count(*) AS n FROM offline_game_chat_messages WHERE game_id = ?"),
                               Json::array({game})));
        return rows.front().at("n").get<qint64>();
    };
    const auto expectCounts = [&](const char *step, qint64 g, qint64 other) {
        SCOPED_TRACE(step);
        EXPECT_EQ(walked("G"), g);
        EXPECT_EQ(runTask(chat().countChatMessages(QStringLiteral("G"))), g);
        EXPECT_EQ(runTask(chat().countChatMessages(QStringLiteral("other"))), other);
        EXPECT_EQ(runTask(chat().readChatOpening(QStringLiteral("G"), 10)).total, std::optional<qint64>(g));
    };
    expectCounts("nothing stored", 0, 0);
    store(30, 1);
    expectCounts("downloaded", 30, 1);
    store(20, 1);
    expectCounts("downloaded again, fewer", 20, 1);

    GameChatMessage sent = pagedMessage(50, 1);
    sent.id = QStringLiteral("sent");
    runTask(chat().applyLocalChatUpsert(true, sent, QStringLiteral("op1"), QStringLiteral("o"), QStringLiteral("v")));
    expectCounts("sent", 21, 1);
    sent.message = QStringLiteral("geändert");
    runTask(chat().applyLocalChatUpsert(false, sent, QStringLiteral("op2"), QStringLiteral("o"), QStringLiteral("v")));
    expectCounts("edited: replaced, not added", 21, 1);
    // The same id stored again under another game moves it there.
    GameChatMessage moved = sent;
    moved.gameId = QStringLiteral("other");
    runTask(chat().applyLocalChatUpsert(false, moved, QStringLiteral("op3"), QStringLiteral("o"), QStringLiteral("v")));
    expectCounts("replaced into the other game", 20, 2);
    runTask(chat().applyLocalChatDelete(moved, QStringLiteral("op4"), QStringLiteral("o"), QStringLiteral("v")));
    expectCounts("deleted", 20, 1);
    // A file whose count lost a trigger (a version that did not keep it, a damaged schema).
    runTask(db().execute(QStringLiteral("DROP TRIGGER offline_chat_count_deleted")));
    runTask(db().execute(QStringLiteral("DELETE FROM offline_game_chat_messages WHERE id = 'm9999'")));
    runTask(db().run<bool>(std::function<bool(SqliteConnection &)>([](SqliteConnection &c) {
        local_db_schema::createSchemaV19(c);
        return true;
    })));
    expectCounts("counted afresh", 19, 1);
    runTask(db().execute(QStringLiteral("DELETE FROM offline_game_chat_messages WHERE id = 'm9998'")));
    expectCounts("kept again", 18, 1);
    runTask(chat().applyLocalChatClear(QStringLiteral("G"), QStringLiteral("op5"), QStringLiteral("o"),
                                       QStringLiteral("v")));
    expectCounts("cleared", 0, 1);
}

// Each read of the chat walks the index on (game, time, id) in its order: none sorts the game's
// messages, however many there are.
TEST_F(ChatPagesTest, EveryReadOfTheChatWalksItsIndexWithoutSorting) {
    store(30, 3);
    const Json place{"G", "2026-03-07T14:05:00.000Z", "m9980"};
    const std::pair<QString, Json> reads[] = {
        {chatWholeStatement(), Json::array({"G"})},
        {chatFromPlaceStatement(), place},
        {chatNewestPlaceStatement(), Json::array({"G", 9})},
        {chatBeforePlaceStatement(), Json{"G", "2026-03-07T14:05:00.000Z", "m9980", 10}},
    };
    for (const auto &[sql, args] : reads) {
        SCOPED_TRACE(sql.toStdString());
        QStringList plan;
        for (const Json &step : runTask(db().query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))) {
            plan << QString::fromStdString(step["detail"].get<std::string>());
        }
        const QString steps = plan.join(QStringLiteral(" | "));
        EXPECT_TRUE(steps.contains(QStringLiteral("INDEX idx_offline_chat_game_time "))) << steps.toStdString();
        EXPECT_FALSE(steps.contains(QStringLiteral("TEMP B-TREE"))) << steps.toStdString();
    }
}

} // namespace
} // namespace quorvel::test
