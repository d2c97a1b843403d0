// The offline repositories of the game day: the lease check before anything is written, the
// records they build, and the worker woken once after each write.
#include "repository_fixture.h"

#include "services/core/service_errors.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/repositories/offline_game_day_repositories.h"

namespace quorvel::test {
namespace {

const Timestamp kKickoff = Timestamp::parse(u"2026-03-01T15:00:00Z");

class GameDayRepositoriesTest : public RepositoryTest {
protected:
    // The clock is set after the base class has done its own setup, so this time stands. It is
    // 15:10, and an entry made "now" lies 600 s into the match.
    void SetUp() override {
        RepositoryTest::SetUp();
        clock.setNow(kKickoff.addSeconds(600));
    }
    Game game() {
        Game g;
        g.id = "G";
        g.organizationId = "o";
        g.createdAt = kKickoff;
        g.kickoffAt = kKickoff;
        return g;
    }

    // An entry as the overlay hands it over.
    static GameLog entryDraft(const char *eventType, const char *memberId, const char *message, Timestamp at,
                              QString id = {}, std::optional<qint64> gameTimeSeconds = {},
                              std::optional<QString> unitId = {}) {
        GameLog d;
        d.id = std::move(id);
        d.eventType = QString::fromUtf8(eventType);
        d.memberId = QString::fromUtf8(memberId);
        d.message = QString::fromUtf8(message);
        d.occurredAt = at;
        d.gameTimeSeconds = gameTimeSeconds;
        d.unitId = std::move(unitId);
        return d;
    }
};

// The limit itself is still valid: a lease confirmed exactly kLeaseSeconds ago lets the write
// through, and one second more refuses it. The write at the limit leaves one queued entry and one
// wake-up, and both numbers have to stay at 1 after the four refusals.
TEST_F(GameDayRepositoriesTest, AnExpiredLeaseRefusesEveryWriteBeforeAnythingIsStored) {
    lease.setLastConfirmedAt(clock.now().addSeconds(-OfflineWriteLease::kLeaseSeconds));
    OfflineGameLogRepository logs(context);
    runTask(logs.create(entryDraft("unit_log", "M", "ok", clock.now()), game())); // exactly 30 days still pass
    lease.setLastConfirmedAt(clock.now().addSeconds(-OfflineWriteLease::kLeaseSeconds - 1));
    OfflineTodoRepository todos(context);
    OfflineChatRepository chat(context);
    // The calls that return a value are wrapped in coroutines to give the void task that the list
    // takes. Those coroutines use the captures of their lambdas, so the list has to live until the
    // tasks are done.
    const NamedWrites writes{
        {"log",
         [&]() -> QCoro::Task<void> { co_await logs.create(entryDraft("unit_log", "M", "x", clock.now()), game()); }},
        {"clear", [&] { return logs.clear("G", "o"); }},
        {"todo", [&]() -> QCoro::Task<void> { co_await todos.create(std::nullopt, "G", false, "M", "o", "x"); }},
        {"chat", [&]() -> QCoro::Task<void> { co_await chat.create("G", "M", "Ana", "x", "o"); }},
    };
    expectEachRefusedByTheLease(writes);
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_EQ(wake.count, 1);
}

TEST_F(GameDayRepositoriesTest, ANewEntryKeepsADraftIdAndTakesTheMatchClockOrElseTheGivenTime) {
    OfflineGameLogRepository logs(context);
    const GameLog blank =
        runTask(logs.create(entryDraft("unit_log", "M", "a", clock.now(), QStringLiteral("  ")), game()));
    // An id of blanks counts as none, and a new one of 36 characters, the length of a UUID without
    // braces, takes its place.
    EXPECT_EQ(blank.id.size(), 36);
    EXPECT_EQ(blank.gameTimeSeconds, 600);
    EXPECT_EQ(outbox()[0]["viewer_id"], "user");

    Game before = game();
    // Kick-off is now 50 minutes ahead, so the match clock has no time to give and the 42 of the
    // draft is used.
    before.kickoffAt = kKickoff.addSeconds(3600);
    const GameLog draft =
        runTask(logs.create(entryDraft("unit_log", "M", "b", clock.now(), QStringLiteral("D1"), 42), before));
    runTask(logs.create(entryDraft("unit_log", "M", "b", clock.now(), QStringLiteral("D1")), before));
    EXPECT_EQ(draft.id, "D1");
    EXPECT_EQ(draft.gameTimeSeconds, 42);
    const SqlRows queued = outbox();
    ASSERT_EQ(queued.size(), 3u);
    // Creating D1 twice queues two operations with ids of their own, but the store keeps a single
    // entry under D1. With the first entry that makes two logs for three writes.
    EXPECT_NE(queued[1]["id"], queued[2]["id"]);
    EXPECT_EQ(runTask(service->logs().getGameLogs("G")).size(), 2u);
    EXPECT_EQ(wake.count, 3);
}

TEST_F(GameDayRepositoriesTest, EditingAnEntryRecomputesItsMatchTimeOnlyWhenItsTimeMoves) {
    // The update gets an organization but no game, so the kick-off it reckons from has to be in
    // the store already.
    runTask(service->games().upsertGames({game()}));
    OfflineGameLogRepository logs(context);
    GameLog entry = runTask(
        logs.create(entryDraft("unit_log", "M", "a", clock.now(), {}, std::nullopt, QStringLiteral("U")), game()));
    // These values are set only on the copy passed to update, as a mark: 5 is not what the clock
    // would give, so a recalculation would show.
    entry.gameTimeSource = GameTimeSource::legacy;
    entry.gameTimeSeconds = 5;

    const GameLog text = runTask(logs.update(entry, std::nullopt, "o", {.message = QStringLiteral("b")}));
    EXPECT_EQ(text.gameTimeSeconds, 5);
    EXPECT_EQ(text.gameTimeSource, GameTimeSource::legacy);

    // The new time is 750 s after kick-off, so 5 becomes 750 and the source changes to automatic.
    // With updateUnit set and no unit given, the unit is removed, and the entry created as
    // "unit_log" comes back as "game_event".
    const GameLog moved = runTask(logs.update(entry, kKickoff.addSeconds(750), "o", {.updateUnit = true}));
    EXPECT_EQ(moved.gameTimeSeconds, 750);
    EXPECT_EQ(moved.gameTimeSource, GameTimeSource::automatic);
    EXPECT_EQ(moved.unitId, std::nullopt);
    EXPECT_EQ(moved.eventType, "game_event");
    EXPECT_EQ(outbox().size(), 1u); // both edits folded into the queued create
}

TEST_F(GameDayRepositoriesTest, TodosStartWithTheirAssignmentRevisionAndClearTheAssigneeOnlyWhenAsked) {
    OfflineTodoRepository todos(context);
    EXPECT_EQ(runTask(todos.create(std::nullopt, "G", false, "M", "o", "a")).assignmentRevision, 0);
    const GameTodo assigned = runTask(todos.create(QStringLiteral("A"), "G", true, "M", "o", "b"));
    EXPECT_EQ(assigned.assignmentRevision, 1);
    EXPECT_EQ(assigned.createdByMemberId, "M");

    // An update without updateAssignment leaves the assignee alone; with the flag set, the missing
    // assignee means that it is to be cleared.
    EXPECT_EQ(runTask(todos.update("o", assigned, {.done = true})).assignedMemberId, "A");
    const GameTodo cleared = runTask(todos.update("o", assigned, {.updateAssignment = true}));
    EXPECT_EQ(cleared.assignedMemberId, std::nullopt);
    EXPECT_EQ(cleared.assignmentRevision, 1);
    EXPECT_EQ(wake.count, 4);
}

TEST_F(GameDayRepositoriesTest, ChatWritesKeepTheMessageIdentityAndWakeTheWorker) {
    OfflineChatRepository chat(context);
    const GameChatMessage created = runTask(chat.create("G", "M", "Ana", "hi", "o"));
    clock.advance(std::chrono::seconds(5));
    const GameChatMessage edited = runTask(chat.update(created, "o", "hello"));
    EXPECT_EQ(edited.id, created.id);
    EXPECT_EQ(edited.createdAt, created.createdAt);
    EXPECT_EQ(edited.updatedAt, created.updatedAt.addSeconds(5));
    runTask(chat.clear("G", "o"));
    // Creation, edit and clearing leave a single queued entry, yet the worker is woken for each of
    // the three.
    EXPECT_EQ(outbox().size(), 1u);
    EXPECT_EQ(wake.count, 3);
}

} // namespace
} // namespace quorvel::test
