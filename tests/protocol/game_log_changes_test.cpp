// The realtime feed's game_logs rows as changes of one game's protocol.
#include "services/protocol/game_log_changes.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Feeds lists of realtime changes to GameLogChanges::fromFeed and compares what comes out with a
// table. row() and change() build the input, messages() flattens the upserts for comparison, and
// one loop checks upserts, removals, the newest change time and the incomplete flag of each case.
// The cases share no state, since each pass starts from its own feed.
const char *kGame = "9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b";

// Both deletion columns start as null, which makes the row a live entry; a case that needs an
// archived or deleted one sets a column afterwards. changedAt lands in sync_updated_at, the time
// newestChange is expected to report.
Json row(const char *id, const char *message, const char *changedAt, const char *game = kGame) {
    return Json{{"id", id},
                {"game_id", game},
                {"event_type", "unit_log"},
                {"message", message},
                {"created_at", "2026-05-01T18:00:00Z"},
                {"occurred_at", "2026-05-01T18:00:00Z"},
                {"deleted_at", nullptr},
                {"sync_deleted_at", nullptr},
                {"sync_updated_at", changedAt}};
}

RealtimeChannelSource::RowChange change(const char *type, Json record, Json old = Json()) {
    return {QStringLiteral("game_logs"), QString::fromLatin1(type), std::move(record), std::move(old)};
}

// Keeps the order of the upserts, so the comparison also checks order: feed a, b, a gives
// "b=other", "a=edited", the repeated entry standing at its later place.
QStringList messages(const GameLogChanges &changes) {
    QStringList out;
    for (const GameLog &entry : changes.upserts) {
        out << entry.id + QLatin1Char('=') + entry.message;
    }
    return out;
}

TEST(GameLogChangesTest, FeedRowsBecomeTheGamesUpsertsAndRemovals) {
    // Either deletion column alone is enough for a removal: this row sets deleted_at, the
    // tombstone sets sync_deleted_at.
    Json archived = row("g", "goal", "2026-05-01T18:00:06Z");
    archived["deleted_at"] = "2026-05-01T18:00:06Z";
    Json tombstone = row("t", "gone", "2026-05-01T18:00:07Z");
    tombstone["sync_deleted_at"] = "2026-05-01T18:00:07Z";
    const struct {
        const char *name;
        std::vector<RealtimeChannelSource::RowChange> feed;
        QStringList upserts;
        QStringList removed;
        // Null stands for no change time at all, as with a delete that carries only a key or a row
        // of another game.
        const char *newest;
        bool incomplete;
    } cases[] = {
        {"an insert",
         {change("INSERT", row("a", "new", "2026-05-01T18:00:01Z"))},
         {"a=new"},
         {},
         "2026-05-01T18:00:01Z",
         false},
        {"a later update of the same entry replaces the earlier",
         {change("INSERT", row("a", "new", "2026-05-01T18:00:01Z")),
          change("UPDATE", row("b", "other", "2026-05-01T18:00:02Z")),
          change("UPDATE", row("a", "edited", "2026-05-01T18:00:03Z"))},
         {"b=other", "a=edited"},
         {},
         "2026-05-01T18:00:03Z",
         false},
        {"an archived entry and a tombstone go",
         {change("UPDATE", archived), change("UPDATE", tombstone)},
         {},
         {"g", "t"},
         "2026-05-01T18:00:07Z",
         false},
        {"a delete whose old row holds only its key",
         {change("DELETE", Json(), Json{{"id", "d"}})},
         {},
         {"d"},
         nullptr,
         false},
        {"an update after a removal brings the entry back",
         {change("UPDATE", tombstone), change("UPDATE", row("t", "back", "2026-05-01T18:00:08Z"))},
         {"t=back"},
         {},
         "2026-05-01T18:00:08Z",
         false},
        {"a row of another game changes nothing",
         {change("INSERT", row("x", "elsewhere", "2026-05-01T18:00:09Z", "other-game"))},
         {},
         {},
         nullptr,
         false},
        {"a change without its row asks for a read", {change("INSERT", Json())}, {}, {}, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const GameLogChanges changes = GameLogChanges::fromFeed(c.feed, QString::fromLatin1(kGame));
        EXPECT_EQ(messages(changes), c.upserts);
        EXPECT_EQ(changes.removedIds, c.removed);
        EXPECT_EQ(changes.newestChange,
                  c.newest ? std::optional<Timestamp>(Timestamp::parse(QString::fromLatin1(c.newest))) : std::nullopt);
        EXPECT_EQ(changes.incomplete, c.incomplete);
    }
}

} // namespace
} // namespace quorvel::test
