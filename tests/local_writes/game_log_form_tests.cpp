// One entry from its draft to the backend and back: the local row, the queued payload and the
// backend's insert are the texts stored files and the backend already hold, and each reads back
// to the entry it came from.
#include "local_writes_fixture.h"

#include "services/local_db/local_db_mapper.h"
#include "services/outbox/payloads/game_log_payloads.h"
#include "services/repositories/offline_game_day_repositories.h"
#include "services/supabase/game_log_operations.h"
#include "support/fake_clock.h"

namespace quorvel::test {
namespace {

using outbox::payloads::CreateGameLog;
using outbox::payloads::UpdateGameLog;

// The six decimals show that no step cuts the time down to milliseconds. Times without a fraction
// are written with ".000Z" in the expected texts.
const Timestamp kLogFormAt = Timestamp::parse(u"2026-03-01T15:12:30.123456Z");

// Gives the fields values that differ from each other where it can, so that two swapped columns,
// such as the scores 1 and 0 and the penalty scores 3 and 2, would show.
GameLog fullLogFormDraft() {
    GameLog draft = makeLog(QStringLiteral("L1"));
    draft.unitId = QStringLiteral("U1");
    draft.memberId = QStringLiteral("M1");
    draft.message = QStringLiteral("Pyro im Block C");
    draft.createdAt = kLogFormAt;
    draft.occurredAt = kLogFormAt;
    // 750 seconds are 12 minutes and 30 seconds, the time of the entry in a match that began at
    // 15:00:00.
    draft.gameTimeSeconds = 750;
    draft.isTimeMarker = true;
    draft.eventCode = QStringLiteral("goal");
    draft.teamSide = QStringLiteral("home");
    draft.scoreHome = 1;
    draft.scoreGuest = 0;
    draft.penaltyScoreHome = 3;
    draft.penaltyScoreGuest = 2;
    return draft;
}

// Holds what goes into `create` and the three texts that must come out. `payload` is `stored` with
// the organisation added, and `rest` is `stored` without the creation time and the audio path.
// They are compared as text, so the order of the keys counts as well.
struct LogFormCase {
    const char *name;
    GameLog draft;
    Game game;
    const char *payload;
    const char *rest;
    const char *stored;
};

// The cases cover an entry with its fields set, one with them unset, one whose match time is
// worked out, and one with empty texts.
std::vector<LogFormCase> logFormCases() {
    GameLog bare = makeLog(QStringLiteral("L2"));
    // A member made of spaces is stored as null, unlike the empty texts of the last case, which
    // are kept as they are.
    bare.memberId = QStringLiteral("  ");
    bare.eventType = QStringLiteral("game_event");
    bare.message = QStringLiteral("Anpfiff");
    // Given with an offset of one hour, it must be written as 15:12:30.000Z: the same moment in
    // UTC.
    bare.occurredAt = Timestamp::parse(u"2026-03-01T16:12:30+01:00");
    // The phases give the match time; the draft's own only stands in when they give none.
    GameLog timed = bare;
    timed.id = QStringLiteral("L3");
    timed.unitId = QStringLiteral("U2");
    timed.memberId = QStringLiteral("M2");
    timed.eventType = QStringLiteral("unit_log");
    // A value that is clearly wrong for this game. If 99 turned up in one of the texts, the
    // draft's own time would have won over the phases.
    timed.gameTimeSeconds = 99;
    Game running = makeGame();
    // From this kickoff to the entry at 15:12:30 are 750 seconds, the number in all three expected
    // texts.
    running.kickoffAt = Timestamp::parse(u"2026-03-01T15:00:00Z");
    // Blank texts stay in the local row and the payload; the backend gets none.
    GameLog blank = fullLogFormDraft();
    blank.id = QStringLiteral("L4");
    // The optional holds an empty string here and is not unset. That is the difference the case is
    // about: "" in the row and the payload, null in the backend's insert.
    blank.unitId = QString();
    blank.eventCode = QString();
    blank.teamSide = QString();
    return {
        {"every field set", fullLogFormDraft(), makeGame(),
         R"({"id":"L1","game_id":"G","unit_id":"U1","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","created_at":"2026-03-01T15:12:30.123456Z","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":true,"event_code":"goal","team_side":"home","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2,"organization_id":"o"})",
         R"({"id":"L1","game_id":"G","unit_id":"U1","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","is_time_marker":true,"event_code":"goal","team_side":"home","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2})",
         R"({"id":"L1","game_id":"G","unit_id":"U1","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","created_at":"2026-03-01T15:12:30.123456Z","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":true,"event_code":"goal","team_side":"home","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2})"},
        {"every field unset", bare, makeGame(),
         R"({"id":"L2","game_id":"G","unit_id":null,"member_id":null,"event_type":"game_event","message":"Anpfiff","created_at":"2026-03-01T15:12:30.000Z","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":null,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o"})",
         R"({"id":"L2","game_id":"G","unit_id":null,"member_id":null,"event_type":"game_event","message":"Anpfiff","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":null,"game_time_source":"automatic","is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null})", R"({"id":"L2","game_id":"G","unit_id":null,"member_id":null,"event_type":"game_event","message":"Anpfiff","created_at":"2026-03-01T15:12:30.000Z","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":null,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null})"},
        {"match time from the phases", timed, running,
         R"({"id":"L3","game_id":"G","unit_id":"U2","member_id":"M2","event_type":"unit_log","message":"Anpfiff","created_at":"2026-03-01T15:12:30.000Z","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null,"organization_id":"o"})",
         R"({"id":"L3","game_id":"G","unit_id":"U2","member_id":"M2","event_type":"unit_log","message":"Anpfiff","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":750,"game_time_source":"automatic","is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null})",
         R"({"id":"L3","game_id":"G","unit_id":"U2","member_id":"M2","event_type":"unit_log","message":"Anpfiff","created_at":"2026-03-01T15:12:30.000Z","occurred_at":"2026-03-01T15:12:30.000Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":false,"event_code":null,"team_side":null,"score_home":null,"score_guest":null,"penalty_score_home":null,"penalty_score_guest":null})"},
        {"blank texts", blank, makeGame(),
         R"({"id":"L4","game_id":"G","unit_id":"","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","created_at":"2026-03-01T15:12:30.123456Z","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":true,"event_code":"","team_side":"","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2,"organization_id":"o"})",
         R"({"id":"L4","game_id":"G","unit_id":null,"member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","is_time_marker":true,"event_code":null,"team_side":null,"score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2})", R"({"id":"L4","game_id":"G","unit_id":"","member_id":"M1","event_type":"unit_log","message":"Pyro im Block C","created_at":"2026-03-01T15:12:30.123456Z","occurred_at":"2026-03-01T15:12:30.123456Z","game_time_seconds":750,"game_time_source":"automatic","audio_path":null,"is_time_marker":true,"event_code":"","team_side":"","score_home":1,"score_guest":0,"penalty_score_home":3,"penalty_score_guest":2})"},
    };
}

// Goes one level above the other tests: entries are created through the repository, and the
// helpers read back what it left in the tables.
class GameLogFormTest : public LocalWritesTest {
protected:
    // Each call builds a new repository over the fixture's service, signed in as "v". Nothing is
    // carried from one call to the next except what the database holds.
    OfflineGameLogRepository repository() {
        OfflineWriteContext context;
        context.localDb = service.get();
        context.currentUserId = [] { return std::optional<QString>(QStringLiteral("v")); };
        context.clock = &clock;
        return OfflineGameLogRepository(context);
    }
    // The row must exist, as `front` of an empty result is undefined. The tests ask only for an id
    // that `create` has just returned.
    Json storedRow(const QString &id) {
        return rows(QStringLiteral("SELECT * FROM offline_game_logs WHERE id = ?"), Json::array({id.toStdString()}))
            .front();
    }
    // The cases share one database and each queues a create, so the newest row is the one of the
    // current case. With nothing queued the result is null and the comparison fails.
    Json queuedPayload(const QString &type) {
        const SqlRows queued = rows(QStringLiteral("SELECT payload_json FROM offline_outbox WHERE operation_type = ? "
                                                   "ORDER BY rowid DESC LIMIT 1"),
                                    Json::array({type.toStdString()}));
        return queued.empty() ? Json() : payloadOf(queued.front());
    }

    FakeClock clock;
};

// Follows each entry the whole way: draft, local row, queued payload, backend insert, and the
// backend's answer read back. Each step starts from the result of the one before, so a field lost
// on the way shows at the step that lost it.
TEST_F(GameLogFormTest, ADraftIsStoredQueuedAndSentAsBeforeAndReadsBackAsItself) {
    for (const LogFormCase &c : logFormCases()) {
        SCOPED_TRACE(c.name);
        const GameLog stored = runTask(repository().create(c.draft, c.game));
        EXPECT_EQ(stored.toJson().dump(), c.stored);

        // The local row and the list read from it.
        const Json row = storedRow(stored.id);
        // The row is read with all its columns, so one that the mapper does not write, or writes
        // differently, breaks the equality.
        EXPECT_EQ(row, LocalDbMapper::gameLogToRow(stored));
        EXPECT_EQ(LocalDbMapper::gameLogFromRow(row), stored);

        // The queued create, as the outbox keeps it.
        const Json payload = queuedPayload(QStringLiteral("createGameLog"));
        EXPECT_EQ(payload.dump(), c.payload);
        // Building the payload again from the stored entry must give what was queued. This ties
        // the queue to the local row and not to the draft, whose match time may have been
        // replaced.
        EXPECT_EQ(CreateGameLog::of(stored, QStringLiteral("o")).toPayload(), payload);

        // The backend's insert, and the entry its answer (with the backend's creation time) reads as.
        const GameLog sent = CreateGameLog::fromPayload(payload).toArgs();
        // The insert is built from the payload read back, not from the entry in memory, so only
        // what survived the queue can reach the backend.
        const Json rest = GameLogOperations::createGameLogRow(sent, sent.gameTimeSeconds);
        EXPECT_EQ(rest.dump(), c.rest);
        Json answer = rest;
        // The insert leaves the creation time out, so the answer has to bring one; the stored time
        // is used to make the two entries comparable.
        answer["created_at"] = stored.createdAt.toIso8601();
        GameLog expected = stored;
        // An empty text was sent as null and comes back unset, so the expected entry drops it too.
        // The member needs no such step, since no case stores an empty one.
        for (std::optional<QString> *text : {&expected.unitId, &expected.eventCode, &expected.teamSide}) {
            if (*text && text->value().isEmpty()) {
                text->reset();
            }
        }
        EXPECT_EQ(GameLog::fromJson(answer), expected);
    }
}

// Guards against a second id being made up on the way: the row, the queued payload and the
// arguments read from it must all carry the one that `create` returned.
TEST_F(GameLogFormTest, ADraftWithoutIdGetsOneIdEverywhere) {
    GameLog draft = fullLogFormDraft();
    // An id of spaces only counts as missing, so a new one has to be made.
    draft.id = QStringLiteral("  ");
    const GameLog stored = runTask(repository().create(draft, makeGame()));
    // 36 characters are the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(stored.id.trimmed().size(), 36);
    EXPECT_EQ(storedRow(stored.id)["id"], stored.id.toStdString());
    EXPECT_EQ(queuedPayload(QStringLiteral("createGameLog"))["id"], stored.id.toStdString());
    EXPECT_EQ(CreateGameLog::fromPayload(queuedPayload(QStringLiteral("createGameLog"))).toArgs().id, stored.id);
}

// Needs no repository: each edit is turned into its payload, read back, and turned into the
// arguments of the backend's update, which are then compared field by field.
TEST_F(GameLogFormTest, AnEditIsSentAsTheEntryItsRowHolds) {
    // The optional fields are the expected arguments, and an unset one means that the backend is
    // given no value.
    struct EditCase {
        const char *name;
        GameLog edited;
        std::optional<QString> unitId;
        std::optional<QString> memberId;
        std::optional<QString> message;
        std::optional<qint64> gameTimeSeconds;
    };
    GameLog text = fullLogFormDraft();
    text.message = QStringLiteral("neu");
    // Blank texts clear, as the backend's update reads them.
    GameLog cleared = fullLogFormDraft();
    // An unset unit, an empty member and an empty message take different ways in but must all come
    // out unset.
    cleared.unitId.reset();
    cleared.memberId = QString();
    cleared.message = QString();
    // A create the editor moved in time stores no game time: the backend computes it anew.
    GameLog moved = fullLogFormDraft();
    // The new moment is 15:20:00. The 750 seconds of the draft no longer fit it, so they are
    // dropped and not sent along.
    moved.occurredAt = Timestamp::parse(u"2026-03-01T15:20:00Z");
    moved.gameTimeSeconds.reset();
    const std::vector<EditCase> cases{
        {"text", text, QStringLiteral("U1"), QStringLiteral("M1"), QStringLiteral("neu"), 750},
        {"unit, member and text cleared", cleared, std::nullopt, std::nullopt, std::nullopt, 750},
        {"moved in time", moved, QStringLiteral("U1"), QStringLiteral("M1"), QStringLiteral("Pyro im Block C"),
         std::nullopt},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Json stored = UpdateGameLog::of(c.edited, QStringLiteral("o")).toPayload();
        const auto edit = UpdateGameLog::fromPayload(stored);
        // Reading a payload and writing it again must not change it, so an operation can pass
        // through the queue without losing a field.
        EXPECT_EQ(edit.toPayload(), stored);
        EXPECT_EQ(edit.logId(), "L1");
        const UpdateGameLogArgs args = edit.toArgs();
        // Both flags are set even where the id is unset. That is how the arguments tell a cleared
        // unit or member from one that the edit does not mention.
        EXPECT_TRUE(args.updateUnit);
        EXPECT_TRUE(args.updateMember);
        EXPECT_EQ(args.unitId, c.unitId);
        EXPECT_EQ(args.memberId, c.memberId);
        EXPECT_EQ(args.message, c.message);
        // Stops the test here if the time is missing, because the next line reads the optional's
        // value.
        ASSERT_TRUE(args.occurredAt.has_value());
        // Compares the moment and not its written form, so another offset or precision would not
        // matter.
        EXPECT_TRUE(args.occurredAt->isAtSameMomentAs(c.edited.occurredAt));
        EXPECT_EQ(args.gameTimeSeconds, c.gameTimeSeconds);
    }
    // A payload that does not name its entry cannot be applied to one, so asking for its id has to
    // fail with a type error and not give an empty id.
    EXPECT_THROW(UpdateGameLog::fromPayload(Json{{"message", "ohne Eintrag"}}).logId(), JsonTypeError);
    // An id and a game alone do not make an entry: the fields that are missing must raise an error
    // and not be filled with defaults.
    EXPECT_THROW(CreateGameLog::fromPayload(Json{{"id", "L1"}, {"game_id", "G"}}).toArgs(), JsonTypeError);
}

} // namespace
} // namespace quorvel::test
