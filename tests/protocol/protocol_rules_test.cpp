// The protocol's pure rules: search and its normalising, the change detection, the first photos,
// the waiting marks and queued media of the outbox, and the draft commit guard.

#include "services/core/service_errors.h"
#include "services/protocol/game_log_draft_commit.h"
#include "services/protocol/game_log_list_rules.h"
#include "services/protocol/protocol_log_search.h"

#include "../support/coro_test.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// The time is built in the machine's own zone and then converted to UTC, so a search for the local
// clock "12:05" finds localAt(12, 5) wherever the tests run. The date is fixed, and only the hour
// and minute differ between entries.
Timestamp localAt(int hour, int minute) {
    return Timestamp::fromQDateTime(QDateTime(QDate(2026, 5, 2), QTime(hour, minute), Qt::LocalTime)).toUtc();
}

// The id is derived from the message, so two entries with the same message also share an id. Tests
// that tell entries apart need different messages.
GameLog entry(const QString &message, Timestamp at = localAt(12, 5)) {
    GameLog log;
    log.id = QStringLiteral("e-") + message;
    log.gameId = QStringLiteral("g");
    log.eventType = QStringLiteral("unit_log");
    log.message = message;
    log.occurredAt = at;
    return log;
}

// Builds one outbox row in the shape QueuedOperation::fromRows reads: id and type beside a nested
// payload.
Json op(const QString &id, const QString &type, Json payload) {
    return Json{{"id", id.toStdString()}, {"type", type.toStdString()}, {"payload", std::move(payload)}};
}

// An umlaut and its spelling with e both fold to the bare vowel, ß becomes ss, and outer spaces
// go, while é keeps its accent. "Ääe" pins the order: umlauts fold first, giving "aae", and the
// pair "ae" then shrinks to "a", giving "aa". Folding pairs first would leave "aae".
TEST(ProtocolSearch, NormalisesUmlautsCaseAndPairs) {
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"Müller", u"muller"}, {u"Mueller", u"muller"}, {u"MÜLLER", u"muller"}, {u"Straße", u"strasse"},
        {u"  Öl  ", u"ol"},     {u"Tür", u"tur"},        {u"Café", u"café"},     {u"Ääe", u"aa"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(normalizeProtocolSearchText(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
    }
}

TEST(ProtocolSearch, MatchesMessageNamesClockAndMatchTime) {
    Game game;
    game.kickoffAt = localAt(12, 0);
    // Five minutes after the 12:00 kick-off, so the match time derived from the clock is "05:00".
    GameLog automatic = entry(QStringLiteral("Tor"), localAt(12, 5));
    automatic.gameTimeSource = GameTimeSource::automatic;
    GameLog legacy = entry(QStringLiteral("Pyro"), localAt(13, 30));
    // A stored match time of 2712 seconds, shown as 45:12. The query "45:" can only hit this
    // value, because the entry's clock reads 13:30.
    legacy.gameTimeSeconds = 45 * 60 + 12;
    // An hour before kick-off there is no match time to search. The query "-" must therefore find
    // neither a negative time nor a placeholder dash.
    GameLog beforeKickoff = entry(QStringLiteral("Einlass"), localAt(11, 0));
    beforeKickoff.gameTimeSource = GameTimeSource::automatic;
    const std::optional<QString> none;
    // Spaces inside a query count as typed. With no reporter and no unit, the message and the
    // clock stand three spaces apart in the searched text, so "einlass   11:00" matches and
    // "einlass 11:00" does not. A query of spaces alone matches.
    const struct {
        const GameLog *log;
        std::optional<QString> reporter;
        std::optional<QString> unit;
        const char16_t *query;
        bool matches;
    } cases[] = {
        {&automatic, none, none, u"   ", true},
        {&automatic, QStringLiteral("Anna Mueller"), none, u"Müller", true},
        {&automatic, QStringLiteral("ANNA MULLER"), none, u"müller", true},
        {&automatic, none, QStringLiteral("Nord"), u"tor nord", true},
        {&automatic, none, none, u"12:05", true},
        {&automatic, none, none, u"05:00", true},
        {&automatic, none, none, u"tor   12:05", true},
        {&legacy, none, none, u"45:", true},
        {&legacy, none, QStringLiteral("Straße 3"), u"strasse", true},
        {&legacy, none, none, u"13:31", false},
        {&beforeKickoff, none, none, u"-", false},
        {&beforeKickoff, none, none, u"einlass   11:00", true},
        {&beforeKickoff, none, none, u"einlass 11:00", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(protocolLogMatchesSearch(game, *c.log, c.reporter, QString::fromUtf16(c.query), c.unit), c.matches)
            << c.log->message.toStdString() << " / " << QString::fromUtf16(c.query).toStdString();
    }
}

TEST(ProtocolChangeDetection, ListsCompareInOrderAndByUtcFlag) {
    const std::vector<GameLog> a{entry(QStringLiteral("a")), entry(QStringLiteral("b"))};
    std::vector<GameLog> swapped{a[1], a[0]};
    std::vector<GameLog> local = a;
    // The instant stays the same and only the UTC flag changes, yet the lists must count as
    // different.
    local[0].occurredAt = local[0].occurredAt.toLocal();
    std::vector<GameLog> equalCopy = a;
    EXPECT_TRUE(GameLogSnapshotEquality::logs(a, a));
    EXPECT_TRUE(GameLogSnapshotEquality::logs(a, equalCopy));
    EXPECT_FALSE(GameLogSnapshotEquality::logs(a, swapped));
    EXPECT_FALSE(GameLogSnapshotEquality::logs(a, local));
    EXPECT_FALSE(GameLogSnapshotEquality::logs(a, {a[0]}));

    // Each pair holds photos first, then audios. The order of the keys does not matter, but an
    // entry with {0, 0} is not the same as a missing one, so adding "z" counts as a change.
    const ProtocolMediaCounts counts{{QStringLiteral("x"), {1, 0}}, {QStringLiteral("y"), {0, 2}}};
    ProtocolMediaCounts reordered{{QStringLiteral("y"), {0, 2}}, {QStringLiteral("x"), {1, 0}}};
    ProtocolMediaCounts withEmpty = counts;
    withEmpty.insert(QStringLiteral("z"), {0, 0});
    ProtocolMediaCounts oneMore = counts;
    oneMore[QStringLiteral("x")].audios = 1;
    EXPECT_TRUE(GameLogSnapshotEquality::mediaCounts(counts, reordered));
    EXPECT_FALSE(GameLogSnapshotEquality::mediaCounts(counts, withEmpty));
    EXPECT_FALSE(GameLogSnapshotEquality::mediaCounts(counts, oneMore));
}

TEST(ProtocolPhotos, FirstPhotoPerEntryByTimeThenId) {
    // A null log leaves the key out of the row, which makes a file that belongs to no entry.
    auto row = [](const char *id, const char *log, const char *path, const char *created, const char *type = "photo") {
        Json r{{"id", id}, {"file_path", path}, {"file_type", type}, {"created_at", created}};
        if (log) {
            r["game_log_id"] = log;
        }
        return r;
    };
    // For L1, f9 and f2 tie at 10:00 and the smaller id f2 wins, although f9 comes first in the
    // list; f1 has the smallest id but is an hour later. L2 has only a video, and f3 has no entry.
    // In L3 the earlier f4 has an empty path, so f5 is taken. Two entries remain.
    const std::vector<GameFile> rows = GameFile::fromRowsLenient({
        row("f9", "L1", "p9", "2026-01-01T10:00:00Z"),
        row("f2", "L1", "p2", "2026-01-01T10:00:00Z"),
        row("f1", "L1", "p1", "2026-01-01T11:00:00Z"),
        row("v1", "L2", "pv", "2026-01-01T09:00:00Z", "video"),
        row("f3", nullptr, "p3", "2026-01-01T08:00:00Z"),
        row("f4", "L3", "", "2026-01-01T08:00:00Z"),
        row("f5", "L3", "p5", "2026-01-01T12:00:00Z"),
    });
    const ProtocolFirstPhotos first = firstProtocolPhotosByLog(rows);
    EXPECT_EQ(first.size(), 2);
    EXPECT_EQ(first.value(QStringLiteral("L1")), (ProtocolLogPhoto{QStringLiteral("f2"), QStringLiteral("p2")}));
    EXPECT_EQ(first.value(QStringLiteral("L3")), (ProtocolLogPhoto{QStringLiteral("f5"), QStringLiteral("p5")}));
}

TEST(ProtocolOutbox, PendingMarksAliasesAndRelatedOperations) {
    // O1 creates X, so X is also known by the alias "local_O1", made from the operation's id. O5
    // belongs to another game, O6 names its entry by a local id, and O7 has a payload that is no
    // map and must neither throw nor add a mark.
    const std::vector<QueuedOperation> ops = QueuedOperation::fromRows({
        op("O1", "createGameLog", Json{{"id", "X"}, {"gameId", "g"}}),
        op("O2", "uploadGameFile", Json{{"gameId", "g"}, {"gameLogId", "X"}, {"path", "/tmp/a.jpg"}}),
        op("O3", "uploadGameFile", Json{{"gameId", "g"}, {"gameLogId", "Y"}, {"path", "/tmp/gone.jpg"}}),
        op("O4", "uploadAudio", Json{{"gameId", "g"}, {"gameLogId", "X"}}),
        op("O5", "updateGameLog", Json{{"id", "Z"}, {"gameId", "other"}}),
        op("O6", "retranscribeAudio", Json{{"gameId", "g"}, {"gameLogId", "local_Z"}}),
        Json{{"id", "O7"}, {"type", "uploadAudio"}, {"payload", "not a map"}},
    });
    EXPECT_EQ(pendingGameLogIds(ops, QStringLiteral("g")),
              (QSet<QString>{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("local_Z")}));
    // O4 and O6 both stand for a transcription in game g. The other game has only a text update
    // waiting, which does not count as one.
    EXPECT_TRUE(hasPendingGameLogTranscription(ops, QStringLiteral("g")));
    EXPECT_FALSE(hasPendingGameLogTranscription(ops, QStringLiteral("other")));

    const ProtocolMediaCounts repository{{QStringLiteral("X"), {2, 0}}};
    // The predicate replaces the look at the disk: only a.jpg exists. X goes from {2, 0} to {3, 1}
    // through O2 and O4, while its alias gets just the queued {1, 1}. Y's photo still counts with
    // its file gone, but has no local path to draw from.
    const ProtocolQueuedMedia queued =
        addQueuedMedia(repository, ops, [](const QString &path) { return path == QLatin1String("/tmp/a.jpg"); });
    EXPECT_EQ(queued.counts.value(QStringLiteral("X")), (GameLogMediaCount{3, 1}));
    EXPECT_EQ(queued.counts.value(QStringLiteral("local_O1")), (GameLogMediaCount{1, 1}));
    EXPECT_EQ(queued.counts.value(QStringLiteral("Y")), (GameLogMediaCount{1, 0}));
    EXPECT_EQ(queued.localPhotoPaths.value(QStringLiteral("local_O1")), QStringLiteral("/tmp/a.jpg"));
    EXPECT_FALSE(queued.localPhotoPaths.contains(QStringLiteral("Y")));
    EXPECT_EQ(repository.value(QStringLiteral("X")), (GameLogMediaCount{2, 0})) << "the repository counts stay";

    // Neither the creation O1 nor the photo upload O2 is listed for X, only the audio O4. For Z,
    // O6 is found through "local_Z", and the game plays no part, since O5 and O6 belong to
    // different games.
    EXPECT_EQ(relatedQueueOperationIds(ops, QStringLiteral("X")), QStringList{QStringLiteral("O4")});
    EXPECT_EQ(relatedQueueOperationIds(ops, QStringLiteral("Z")),
              (QStringList{QStringLiteral("O5"), QStringLiteral("O6")}));
}

TEST(ProtocolRules, ModifyRightsWaitingMarksAndReporters) {
    GameLog plain = entry(QStringLiteral("p"));
    GameLog goal = entry(QStringLiteral("g"));
    goal.eventType = QStringLiteral("game_event");
    goal.eventCode = QStringLiteral("goal");
    GameLog marker = entry(QStringLiteral("m"));
    marker.isTimeMarker = true;
    // Read-only wins over the control right. A plain entry needs no such right, while a game event
    // and a time marker do.
    const struct {
        const GameLog *log;
        bool readOnly;
        bool control;
        bool may;
    } cases[] = {
        {&plain, false, false, true}, {&plain, true, true, false},    {&goal, false, false, false},
        {&goal, false, true, true},   {&marker, false, false, false}, {&marker, false, true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(canModifyGameLog(*c.log, c.readOnly, c.control), c.may) << c.log->message.toStdString();
    }
    // A local prefix, with underscore or hyphen, is enough to wait; any other id waits only while
    // it is in the pending set.
    EXPECT_TRUE(gameLogWaitsForSync(QStringLiteral("local_O1"), {}));
    EXPECT_TRUE(gameLogWaitsForSync(QStringLiteral("local-O1"), {}));
    EXPECT_TRUE(gameLogWaitsForSync(QStringLiteral("X"), {QStringLiteral("X")}));
    EXPECT_FALSE(gameLogWaitsForSync(QStringLiteral("X"), {}));
    // The whole string has to be a UUID, so a local prefix or even one leading space rules it out.
    EXPECT_TRUE(isProtocolUuid(QStringLiteral("9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b")));
    EXPECT_FALSE(isProtocolUuid(QStringLiteral("local_9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b")));
    EXPECT_FALSE(isProtocolUuid(QStringLiteral(" 9b2f3a1e-4c5d-4e6f-8a7b-0c1d2e3f4a5b")));

    const QHash<QString, QString> names{{QStringLiteral("m1"), QStringLiteral("Anna Berg")}};
    // The member id is trimmed before it becomes a key. An unknown member gets the given label, or
    // the id itself when there is none, and a known member keeps the listed name whatever label
    // comes in.
    EXPECT_EQ(gameLogReporterOptions(QStringLiteral(" m2 "), QStringLiteral("anna@club"), names).value("m2"),
              QStringLiteral("anna@club"));
    EXPECT_EQ(gameLogReporterOptions(QStringLiteral("m2"), std::nullopt, names).value("m2"), QStringLiteral("m2"));
    EXPECT_EQ(gameLogReporterOptions(QStringLiteral("m1"), QStringLiteral("x"), names), names);
}

// Counts the run before any pause, so a test sees a started run while the gate still holds it. The
// gate and the fail flag are copied at the call; changing the test's variables later does not
// touch a run already under way. A null gate means no pause.
QCoro::Task<int> counted(int *runs, std::shared_ptr<Completion<void>> gate, bool fail) {
    ++*runs;
    if (gate) {
        auto wait = Completion<void>::wait(gate);
        co_await wait;
    }
    if (fail) {
        throw StateError(QStringLiteral("attach failed"));
    }
    co_return 42;
}

// Turns the outcome of a task into a value or a flag, so a test can start it and carry on without
// awaiting it. The two targets must outlive the task.
QCoro::Task<void> join(QCoro::Task<int> task, std::optional<int> *value, bool *failed) {
    try {
        *value = co_await task;
    } catch (const StateError &) {
        *failed = true;
    }
}

TEST(GameLogDraftCommit, OverlappingCallsShareOneRunAndAFailureAllowsARetry) {
    GameLogDraftCommit<int> guard;
    int runs = 0;
    auto gate = std::make_shared<Completion<void>>();
    bool fail = true;
    // Captures by reference, so each new run reads the gate and the flag as they are then. The
    // retry below relies on this.
    auto operation = [&] { return counted(&runs, gate, fail); };
    std::optional<int> first;
    std::optional<int> second;
    bool firstFailed = false;
    bool secondFailed = false;
    // The first call stops at the closed gate, which is what makes the second one overlap it. Both
    // then wait for the same run, and both must see its failure.
    join(guard.run(operation), &first, &firstFailed);
    join(guard.run(operation), &second, &secondFailed);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(guard.committing());
    gate->setValue();
    drainEvents();
    EXPECT_TRUE(firstFailed);
    EXPECT_TRUE(secondFailed);
    EXPECT_FALSE(guard.committing());

    // A failure is not kept: the next call runs the operation again, now without a gate. Its 42 is
    // kept, so the call after that answers without a third run.
    fail = false;
    gate.reset();
    EXPECT_EQ(runTask(guard.run(operation)), 42);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(runTask(guard.run(operation)), 42);
    EXPECT_EQ(runs, 2) << "a committed draft is never created again";
    EXPECT_TRUE(guard.committed());
}

TEST(GameLogDraftCommit, AnOperationThatThrowsAtOnceFailsThroughTheTask) {
    GameLogDraftCommit<int> guard;
    int calls = 0;
    // Without co_await or co_return this is an ordinary function, so the exception leaves the call
    // itself instead of resting in a returned task. The guard has to turn it into a failed task
    // and end the committing state, or the second attempt would not run.
    auto throwing = [&]() -> QCoro::Task<int> {
        ++calls;
        throw StateError(QStringLiteral("before any pause"));
    };
    EXPECT_THROW(runTask(guard.run(throwing)), StateError);
    EXPECT_FALSE(guard.committing());
    EXPECT_THROW(runTask(guard.run(throwing)), StateError);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace quorvel::test
