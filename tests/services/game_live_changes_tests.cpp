/*
 * Tests how the changes of one game's tables reach a screen that watches them. A test opens a
 * watch, fires the callbacks that the fake realtime source recorded, and moves the fake clock by
 * the settle time to see when the watcher is called. Plain watches count calls, while row watches
 * collect batches that also need the event loop to turn. The clock and the event loop are separate
 * here, so a test must drive the one that the step under test waits for.
 */
#include "fake_realtime.h"
#include "gateway_fixture.h"

#include "services/core/service_errors.h"
#include "services/gameday/game_live_changes.h"

using namespace quorvel;
using namespace quorvel::test;
using std::chrono::milliseconds;

namespace {

const QString kGame = QStringLiteral("d0000000-0000-4000-8000-000000000701");

// Holds one service over a fake source and a fake clock. The watches made through it add to a
// single call counter, so a count includes the calls of all watches in the test.
class GameLiveChangesTest : public ::testing::Test {
protected:
    std::unique_ptr<GameDayWatch> watch(const QStringList &tables) {
        return live.watch(kGame, tables, [this] { ++calls; });
    }

    FakeClock clock;
    FakeRealtime realtime;
    // Declared after the clock and the source it refers to, so it is destroyed before them.
    GameLiveChanges live{[this] { return &realtime; }, clock};
    int calls = 0;
};

} // namespace

TEST_F(GameLiveChangesTest, EachTableIsFilteredToTheGame) {
    auto w = watch(GameLiveChanges::followableTables());
    ASSERT_EQ(realtime.opened.size(), 1u);
    const auto &listeners = realtime.opened[0].listeners;
    ASSERT_EQ(listeners.size(), GameLiveChanges::followableTables().size());
    // Compared by index, so the order of followableTables() counts too. The games table is matched
    // by its own id, the others by the game they belong to.
    const std::pair<const char *, const char *> expected[] = {{"games", "id"},
                                                              {"game_logs", "game_id"},
                                                              {"game_chat_messages", "game_id"},
                                                              {"game_todos", "game_id"},
                                                              {"game_units", "game_id"}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(listeners[qsizetype(i)].table, QString::fromLatin1(expected[i].first));
        EXPECT_EQ(listeners[qsizetype(i)].filterColumn, QString::fromLatin1(expected[i].second));
        EXPECT_EQ(listeners[qsizetype(i)].filterValue, kGame);
    }
    // Two screens of one game leave independently: each watch has its own channel.
    auto second = watch({QStringLiteral("game_logs")});
    ASSERT_EQ(realtime.opened.size(), 2u);
    EXPECT_NE(realtime.opened[0].name, realtime.opened[1].name);
}

TEST_F(GameLiveChangesTest, ABurstIsOneCallAndAJoinCallsToo) {
    auto w = watch({QStringLiteral("game_logs"), QStringLiteral("games")});
    auto &channel = realtime.opened[0];
    struct Step {
        const char *what;
        std::function<void()> act;
        int advanceMs;
        int callsAfter;
    };
    // The steps share one clock and one counter, so their order matters and callsAfter is a
    // running total. One change followed by settle minus 1 ms leaves the count at 1; the next step
    // adds the last millisecond and the count becomes 2.
    const Step steps[] = {
        {"three changes at once",
         [&] {
             channel.onChange("game_logs");
             channel.onChange("game_logs");
             channel.onChange("games");
         },
         int(GameLiveChanges::settle.count()), 1},
        {"nothing before the settle time", [&] { channel.onChange("game_logs"); },
         int(GameLiveChanges::settle.count()) - 1, 1},
        {"then the call", [] {}, 1, 2},
        {"a join (changes may have been missed)", [&] { channel.onStatus(RealtimeChannelSource::Status::subscribed); },
         int(GameLiveChanges::settle.count()), 3},
        {"a failed join or a close calls nothing",
         [&] {
             channel.onStatus(RealtimeChannelSource::Status::channelError);
             channel.onStatus(RealtimeChannelSource::Status::timedOut);
             channel.onStatus(RealtimeChannelSource::Status::closed);
         },
         1000, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        clock.advance(milliseconds(step.advanceMs));
        EXPECT_EQ(calls, step.callsAfter);
    }
}

// A listener that applies rows gets them on the next turn of the event loop, those of one turn
// together; a join still comes after the settle, with the rows that arrived meanwhile.
TEST_F(GameLiveChangesTest, RowsComeAtOnceAndAJoinAfterTheSettle) {
    std::vector<GameLiveChanges::Batch> batches;
    // The watch must stay in a variable: dropping it ends the deliveries.
    auto w = live.watchRows(kGame, {QStringLiteral("game_logs")},
                            [&](GameLiveChanges::Batch batch) { batches.push_back(std::move(batch)); });
    auto &channel = realtime.opened[0];
    // A set onRow shows that the service used openRows(), since a channel opened through open()
    // has none.
    ASSERT_TRUE(channel.onRow);
    const auto row = [](const char *id) {
        return RealtimeChannelSource::RowChange{QStringLiteral("game_logs"), QStringLiteral("INSERT"),
                                                Json{{"id", id}, {"game_id", kGame.toStdString()}}, Json()};
    };
    channel.onRow(row("a"));
    channel.onRow(row("b"));
    EXPECT_TRUE(batches.empty()) << "not inside the socket's own read";
    drainEvents(milliseconds(5));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].rows.size(), 2u);
    EXPECT_FALSE(batches[0].resync);

    // The join sets a resync waiting. Row "c" alone would come on the next loop turn, but now it
    // is held, and the second batch carries both the resync mark and that one row.
    channel.onStatus(RealtimeChannelSource::Status::subscribed);
    channel.onRow(row("c"));
    drainEvents(milliseconds(5));
    EXPECT_EQ(batches.size(), 1u) << "the row waits with the join";
    clock.advance(GameLiveChanges::settle);
    drainEvents(milliseconds(5));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[1].resync);
    EXPECT_EQ(batches[1].rows.size(), 1u);

    // A change without its row asks for a read, as a join does.
    channel.onRow(
        RealtimeChannelSource::RowChange{QStringLiteral("game_logs"), QStringLiteral("INSERT"), Json(), Json()});
    // Turning the loop delivers nothing, as there is no row to hand over. The third batch comes
    // with the settle time, marked as a resync and without rows.
    drainEvents(milliseconds(5));
    EXPECT_EQ(batches.size(), 2u);
    clock.advance(GameLiveChanges::settle);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_TRUE(batches[2].resync);
    EXPECT_TRUE(batches[2].rows.empty());
}

TEST_F(GameLiveChangesTest, ADroppedWatchLeavesAndNeverCalls) {
    auto w = watch({QStringLiteral("game_chat_messages")});
    // A copy, so the callbacks stay callable after the watch is gone. Its removed flag is still
    // the one the channel sets, because the pointer is shared.
    auto channel = realtime.opened[0];
    channel.onChange("game_chat_messages");
    // Dropped while a change is still waiting for its settle time. The count of zero timers below
    // shows that the wait is cancelled too, not just ignored when it ends.
    w.reset();
    drainEvents(milliseconds(5));
    EXPECT_TRUE(*channel.removed);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // A late event of the channel's leave finds nobody to call.
    channel.onChange("game_chat_messages");
    clock.advance(milliseconds(1000));
    EXPECT_EQ(calls, 0);
}

TEST_F(GameLiveChangesTest, OnlyTheGamesTablesAndNoRealtimeMeansSilence) {
    // The table names are checked before a channel is opened, so a refused watch leaves nothing
    // behind in the source.
    EXPECT_THROW(watch({QStringLiteral("members")}), ArgumentError);
    EXPECT_THROW(watch({QStringLiteral("game_logs;drop")}), ArgumentError);
    EXPECT_TRUE(realtime.opened.empty());

    // With a null source the caller still gets a watch object to hold, and needs no special case.
    // An empty table list does the same without opening a channel.
    GameLiveChanges none{[] { return nullptr; }, clock};
    auto w = none.watch(kGame, {QStringLiteral("game_logs")}, [this] { ++calls; });
    EXPECT_TRUE(w);
    auto empty = watch({});
    EXPECT_TRUE(empty);
    EXPECT_TRUE(realtime.opened.empty());
}
