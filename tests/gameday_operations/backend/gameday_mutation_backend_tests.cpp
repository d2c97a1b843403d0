/*
 * Checks the mutations that drive a match day, from phase changes, goals and penalties to time
 * setup, corrections and the full reset, against a backend. Each mutation carries an id that makes
 * a resend harmless, and several carry the state the device last saw, which the backend either
 * enforces or uses to work out a step. Tests send them through the lead's or the steward's
 * operations object, or through a second sign-in of the lead that plays another device. They then
 * compare the answer with the game row and its log entries, read by direct queries. Refusals are
 * told apart by code: 40001 for a stale guard, 42501 for a missing right and P0001 for a rule the
 * request breaks.
 */
#include "gameday_backend_fixture.h"

#include "services/supabase/gameday_mutation_operations.h"

#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Ops = GamedayMutationOperations;

// Fixed base for the times in these tests, mostly given as seconds after it. The literal 13:50 in
// the score corrections is 20 minutes later.
const Timestamp kKickoff = Timestamp::parse(u"2026-08-01T13:30:00Z");

// Holds the operations of both actors, builders for valid mutations and readers for the game row
// and its log. A test usually takes a builder's result and changes the one thing it is about.
class GamedayMutationBackendTest : public GamedayBackendTest {
protected:
    void SetUp() override {
        GamedayBackendTest::SetUp();
        leadOps = std::make_unique<Ops>(*lead.gateway);
        stewardOps = std::make_unique<Ops>(*steward.gateway);
    }
    // The expected status is the guard: it has to be the phase the game is in when the step
    // arrives. The default fits a freshly seeded game; "halftime" on such a game is refused with
    // 40001. The entry names the lead as its member.
    Ops::PhaseMutation kickoff(QString mutationId, QString expected = "scheduled") const {
        return {mutationId,           q(game),  expected, "first_half", kKickoff, 0, q(leadMember.memberId),
                "kickoff_first_half", "Anpfiff"};
    }
    // Home and guest are the score the device saw before the change, not the result. From 1:0,
    // goal(id, 1, 0, "home", -1) takes the home goal back and gives 0:0. No member is named, so
    // the backend enters the caller.
    Ops::GoalMutation goal(QString mutationId, int home, int guest, QString side = "home", int delta = 1) const {
        return {mutationId, q(game), home, guest, side, delta, kKickoff.addSeconds(600), 600, std::nullopt, "Tor"};
    }
    // The column is joined into the text because a query parameter can stand for a value but not
    // for a column name; pass only literals. The cast to text lets numbers and states be compared
    // alike.
    std::string gameField(const char *column) {
        return one(std::string("SELECT ") + column + "::text FROM public.games WHERE id = $1", {game});
    }
    // The game's live time markers in time order, "code:message" joined by commas.
    std::string liveMarkers() {
        // The creation time breaks ties between markers with the same event time, so the joined
        // text has a stable order. Deleted markers are left out.
        return one("SELECT string_agg(event_code || ':' || message, ',' ORDER BY occurred_at, created_at) "
                   "FROM public.game_logs WHERE game_id = $1 AND is_time_marker AND sync_deleted_at IS NULL",
                   {game});
    }
    // Counts the entries that are not tombstones, markers and goals alike.
    int liveLogs() {
        return count("SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND sync_deleted_at IS NULL", {game});
    }

    std::unique_ptr<Ops> leadOps;
    std::unique_ptr<Ops> stewardOps;
};

} // namespace

TEST_F(GamedayMutationBackendTest, PhaseChangeAppliesOnceAndAResendAnswersTheSame) {
    const QString id = newId();
    const auto first = runTask(leadOps->applyPhaseMutation(kickoff(id)));
    EXPECT_EQ(first.game.status, "first_half");
    // Checks for a value first, then compares the instants.
    EXPECT_TRUE(first.game.kickoffAt && first.game.kickoffAt->isAtSameMomentAs(kKickoff));
    EXPECT_EQ(first.log.eventCode, "kickoff_first_half");
    EXPECT_EQ(first.log.memberId, q(leadMember.memberId));
    EXPECT_TRUE(first.log.isTimeMarker);

    // Builds the mutation anew with the same id and values, as a device would after losing the
    // answer. It gets the same entry and game back, and the log still holds one entry.
    const auto again = runTask(leadOps->applyPhaseMutation(kickoff(id)));
    EXPECT_EQ(again.log.id, first.log.id);
    EXPECT_EQ(again.game, first.game);
    EXPECT_EQ(liveLogs(), 1);
    EXPECT_EQ(gameField("status"), "first_half");
}

TEST_F(GamedayMutationBackendTest, GuardMismatchesAreRefusedAndChangeNothing) {
    // Moves the score to 1:0, so that the correction below, which still expects 0:0, is stale.
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    ASSERT_EQ(gameField("home_score"), "1");
    const int logs = liveLogs();
    // Taken after the goal, as the baseline that the refused calls must not move.
    const std::string revision = gameField("sync_revision");

    // Wraps calls with different result types as tasks without a result, so one table can hold
    // them. The call is started inside the loop, under its own trace. The lambdas are coroutines
    // that use their captures while running, so the table has to outlive each run, as it does
    // here.
    struct Row {
        const char *what;
        std::function<QCoro::Task<void>()> call;
    };
    const std::vector<Row> rows = {
        {"phase from a status the game left",
         [&]() -> QCoro::Task<void> {
             auto t = leadOps->applyPhaseMutation(kickoff(newId(), "halftime"));
             co_await t;
         }},
        {"correction on a stale score",
         [&]() -> QCoro::Task<void> {
             // Apart from the expected 0:0 the request is sound: it asks for 0:1 and adds exactly
             // one guest goal. The stale score is therefore what gets it refused.
             auto t = leadOps->correctGameScoreRemote(
                 {{newId(), q(game), 0, 0, 0, 1},
                  {},
                  Json::array(
                      {{{"client_id", newId()}, {"occurred_at", "2026-08-01T13:50:00Z"}, {"team_side", "guest"}}}),
                  std::nullopt});
             co_await t;
         }},
        {"time setup on a stale revision",
         [&]() -> QCoro::Task<void> {
             // The revision guard is optional: the time setups further down that leave it out are
             // accepted although the game has changed since it was seeded.
             auto t = leadOps->applyGameTimeSetupMutation(
                 {.mutationId = newId(), .gameId = q(game), .expectedRevision = 1, .status = "halftime"});
             co_await t;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(codeOf(row.call()), "40001");
    }
    // The score, the status, the revision and the number of entries all match the state before the
    // loop, so a refusal leaves no partial change.
    EXPECT_EQ(gameField("home_score"), "1");
    EXPECT_EQ(gameField("status"), "scheduled");
    EXPECT_EQ(gameField("sync_revision"), revision);
    EXPECT_EQ(liveLogs(), logs);
}

TEST_F(GamedayMutationBackendTest, MembersWithoutTheRightOrWithAForeignMemberIdAreRefused) {
    EXPECT_EQ(codeOf(stewardOps->applyPhaseMutation(kickoff(newId()))), "42501");
    // This goal names no member, so the refusal comes from the missing right and not from a
    // foreign member id.
    EXPECT_EQ(codeOf(stewardOps->applyGoalMutation(goal(newId(), 0, 0))), "42501");
    EXPECT_EQ(codeOf(stewardOps->applyFullGameResetMutation(q(game), newId())), "42501");
    // Here the right is present but the entry would be booked to someone else; the lead may not do
    // that either.
    auto foreign = goal(newId(), 0, 0);
    foreign.memberId = q(stewardMember.memberId);
    EXPECT_EQ(codeOf(leadOps->applyGoalMutation(foreign)), "42501");
    EXPECT_EQ(gameField("home_score"), "0");
    EXPECT_EQ(gameField("status"), "scheduled");
    EXPECT_EQ(liveLogs(), 0);

    // A mutation id taken by one user cannot be replayed by another.
    const QString id = newId();
    runTask(leadOps->applyGoalMutation(goal(id, 0, 0)));
    EXPECT_EQ(codeOf(stewardOps->applyGoalMutation(goal(id, 0, 0))), "42501");
}

TEST_F(GamedayMutationBackendTest, GoalsPenaltiesAndScoreCorrection) {
    const auto scored = runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home")));
    EXPECT_EQ(scored.game.homeScore, 1);
    EXPECT_EQ(scored.log.eventCode, "goal");
    EXPECT_EQ(scored.log.scoreHome, 1);
    EXPECT_EQ(scored.log.memberId, q(leadMember.memberId)); // the caller, when no member is named
    // Taking a goal back writes an entry of its own, with the code goal_removed.
    const auto undone = runTask(leadOps->applyGoalMutation(goal(newId(), 1, 0, "home", -1)));
    EXPECT_EQ(undone.game.homeScore, 0);
    EXPECT_EQ(undone.log.eventCode, "goal_removed");
    // The score is 0:0 again, so another step down would give -1 and is refused.
    EXPECT_EQ(codeOf(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home", -1))), "P0001");

    // The first pair is the score seen, the second the score wanted: from 0:0 to 3:2 in one step.
    const auto penalties = runTask(leadOps->updatePenaltyScore({{newId(), q(game), 0, 0, 3, 2}, "home", kKickoff, {}}));
    EXPECT_EQ(penalties.homePenaltyScore, 3);
    EXPECT_EQ(penalties.guestPenaltyScore, 2);

    // 1:0 by a goal entry; the correction to 0:1 removes that entry and adds a guest goal.
    const auto home = runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home")));
    // The client id becomes the id of the new log entry, which is how the row is found again
    // below.
    const QString added = newId();
    const Json additions =
        Json::array({{{"client_id", added}, {"occurred_at", "2026-08-01T13:50:00Z"}, {"team_side", "guest"}}});
    EXPECT_EQ(codeOf(leadOps->correctGameScoreRemote({{newId(), q(game), 1, 0, 0, 2}, {home.log.id}, additions, {}})),
              "P0001"); // two guest goals claimed, one added
    // Expects 1:0 and names the same goal entry once more, which works only because the refused
    // attempt had changed nothing. One home goal goes and one guest goal comes: 1:0 becomes 0:1.
    const auto corrected =
        runTask(leadOps->correctGameScoreRemote({{newId(), q(game), 1, 0, 0, 1}, {home.log.id}, additions, {}}));
    EXPECT_EQ(corrected.homeScore, 0);
    EXPECT_EQ(corrected.guestScore, 1);
    // The removed goal stays in the table as a tombstone.
    EXPECT_EQ(
        one("SELECT sync_deleted_at IS NOT NULL FROM public.game_logs WHERE id = $1", {home.log.id.toStdString()}),
        "t");
    // The message text is not part of the additions sent above; it is filled in on the way to the
    // table.
    EXPECT_EQ(one("SELECT message || '|' || team_side || '|' || event_code FROM public.game_logs WHERE id = $1",
                  {added.toStdString()}),
              "Tor nachgetragen|guest|goal");
}

TEST_F(GamedayMutationBackendTest, TimeSetupReplacesPhaseTimesAndMarkers) {
    runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    // Has to be read after the kick-off and the goal, as both change the game and an earlier value
    // would be refused as stale.
    const qint64 revision = std::stoll(gameField("sync_revision"));
    // Only the half-time marker is listed in the setup; the kick-off's marker is already stored
    // and must survive without being sent again.
    GameLog marker;
    marker.id = newId();
    marker.gameId = q(game);
    marker.eventType = "game_event";
    marker.message = "Halbzeit";
    marker.createdAt = kKickoff.addSeconds(2700);
    marker.occurredAt = kKickoff.addSeconds(2700);
    marker.isTimeMarker = true;
    marker.eventCode = "halftime";
    // Kick-off keeps its time, the first half gets an end 2700 seconds later, and the score of 1:0
    // is set back to 0:0.
    const auto setup = runTask(leadOps->applyGameTimeSetupMutation({.mutationId = newId(),
                                                                    .gameId = q(game),
                                                                    .expectedRevision = revision,
                                                                    .status = "halftime",
                                                                    .kickoffAt = kKickoff,
                                                                    .firstHalfEndAt = kKickoff.addSeconds(2700),
                                                                    .resetScores = true,
                                                                    .markers = {marker}}));
    EXPECT_EQ(setup.status, "halftime");
    EXPECT_EQ(setup.homeScore, 0);
    EXPECT_TRUE(setup.firstHalfEndAt && setup.firstHalfEndAt->isAtSameMomentAs(kKickoff.addSeconds(2700)));
    // The kick-off kept its time and so its recorded marker; the half-time marker is new.
    EXPECT_EQ(liveMarkers(), "kickoff_first_half:Anpfiff,halftime:Halbzeit");

    // Moved again, the kick-off's marker goes with the boundary and the listed one stands alone.
    marker.id = newId();
    marker.eventCode = "kickoff_first_half";
    marker.message = "Anstoß";
    marker.occurredAt = kKickoff.addSeconds(60);
    // The kick-off moves by 60 seconds and no end of the first half is given. Both earlier markers
    // therefore go, the half-time one included, and only the listed marker remains.
    runTask(leadOps->applyGameTimeSetupMutation({.mutationId = newId(),
                                                 .gameId = q(game),
                                                 .status = "first_half",
                                                 .kickoffAt = kKickoff.addSeconds(60),
                                                 .markers = {marker}}));
    EXPECT_EQ(liveMarkers(), "kickoff_first_half:Anstoß");
}

TEST_F(GamedayMutationBackendTest, CorrectingTheSecondHalfClockKeepsTheRecordedFirstHalf) {
    // Three phase steps in a row; each one expects the status the step before has set, so they
    // cannot be reordered.
    const auto kicked = runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    const auto half = runTask(leadOps->applyPhaseMutation({newId(),
                                                           q(game),
                                                           "first_half",
                                                           "halftime",
                                                           kKickoff.addSeconds(2760),
                                                           {},
                                                           {},
                                                           "halftime",
                                                           "Halftime whistle"}));
    const auto second = runTask(leadOps->applyPhaseMutation({newId(),
                                                             q(game),
                                                             "halftime",
                                                             "second_half",
                                                             kKickoff.addSeconds(3700),
                                                             2700,
                                                             {},
                                                             "kickoff_second_half",
                                                             "Kickoff 2nd half"}));
    // A copy of the stored entry that keeps its id, so the setup updates that row and adds no new
    // one. The time moves from 3700 to 3400 seconds, still after the half-time whistle at 2760.
    GameLog moved = second.log;
    moved.occurredAt = kKickoff.addSeconds(3400);
    // Hands back the recorded kick-off and half-time times unchanged. Because those two boundaries
    // do not move, their markers stay although the list holds only the second-half one.
    const auto corrected = runTask(leadOps->applyGameTimeSetupMutation({.mutationId = newId(),
                                                                        .gameId = q(game),
                                                                        .status = "second_half",
                                                                        .kickoffAt = kicked.game.kickoffAt,
                                                                        .firstHalfEndAt = half.game.firstHalfEndAt,
                                                                        .secondHalfStartAt = moved.occurredAt,
                                                                        .markers = {moved}}));
    EXPECT_EQ(corrected.kickoffAt, kicked.game.kickoffAt);
    EXPECT_EQ(corrected.firstHalfEndAt, half.game.firstHalfEndAt);
    EXPECT_EQ(liveMarkers(),
              "kickoff_first_half:Anpfiff,halftime:Halftime whistle,kickoff_second_half:Kickoff 2nd half");
    // Looks the three entries up by id. The marker text above would read the same if an entry had
    // been deleted and written anew under another id.
    for (const auto &log : {kicked.log, half.log, second.log}) {
        EXPECT_EQ(
            one("SELECT (sync_deleted_at IS NULL)::text FROM public.game_logs WHERE id = $1", {log.id.toStdString()}),
            "true")
            << log.eventCode.value_or("").toStdString();
    }
    // Compares whole seconds since the epoch, which avoids depending on how the database prints
    // times and zones.
    EXPECT_EQ(one("SELECT extract(epoch FROM occurred_at)::bigint::text FROM public.game_logs WHERE id = $1",
                  {second.log.id.toStdString()}),
              std::to_string(kKickoff.addSeconds(3400).secondsSinceEpoch()));
}

// A time setup writes markers under ids the caller supplies, so a wrong id could overwrite an
// unrelated entry. Each case tries one such mix-up and must end in P0001 with nothing changed.
TEST_F(GamedayMutationBackendTest, AMarkerIdOfAnotherKindOfEntryIsRefusedAndLeavesItAsItWas) {
    const auto scored = runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    // The other game belongs to the same club and season, so the lead's rights cover it and the
    // refusal concerns the marker itself.
    const std::string other = seed.game(org, season);
    const std::string foreign =
        one("INSERT INTO public.game_logs (game_id, event_type, message, is_time_marker, event_code) "
            "VALUES ($1, 'game_event', 'Anstoß', true, 'kickoff_first_half') RETURNING id",
            {other});
    const std::string revision = gameField("sync_revision");
    // The text differs from the goal's "Tor", so an overwritten goal entry would show in the check
    // at the end.
    GameLog crafted;
    crafted.gameId = q(game);
    crafted.message = "Anstoß";
    crafted.occurredAt = kKickoff;
    crafted.isTimeMarker = true;
    crafted.eventCode = "kickoff_first_half";
    // The first two cases reuse an existing id with a valid marker code. The third has a fresh id,
    // and its fault is the code: a goal is no time marker.
    struct Row {
        const char *what;
        QString id;
        QString code;
    } rows[] = {
        {"an ordinary entry of this game", scored.log.id, "kickoff_first_half"},
        {"a marker of another game", q(foreign), "kickoff_first_half"},
        {"a goal dressed as a marker", newId(), "goal"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        crafted.id = row.id;
        crafted.eventCode = row.code;
        EXPECT_EQ(codeOf(leadOps->applyGameTimeSetupMutation({.mutationId = newId(),
                                                              .gameId = q(game),
                                                              .status = "first_half",
                                                              .kickoffAt = kKickoff,
                                                              .markers = {crafted}})),
                  "P0001");
    }
    EXPECT_EQ(one("SELECT message || '|' || event_code || '|' || is_time_marker::text FROM public.game_logs "
                  "WHERE id = $1",
                  {scored.log.id.toStdString()}),
              "Tor|goal|false");
    // Writing the marker by its id would have pulled the entry over into this game; it must still
    // belong to the other one.
    EXPECT_EQ(one("SELECT game_id::text FROM public.game_logs WHERE id = $1", {foreign}), other);
    EXPECT_EQ(gameField("sync_revision"), revision);
    EXPECT_EQ(gameField("status"), "scheduled");
}

TEST_F(GamedayMutationBackendTest, TwoDevicesScoringOnTheSameScoreBothCount) {
    // One lead on two devices: each saw 0:0 when it scored.
    Actor second = signIn(leadMember);
    // Uses the gateway of the second sign-in, which is declared before it and so lives longer.
    Ops deviceB(*second.gateway);
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home")));
    const QString lateId = newId();
    // The device still reports 0:0 while the game stands at 1:0. The goal counts as a step of +1
    // on the current score, giving 2:0, where a phase change from a status the game has left is
    // refused.
    const auto late = runTask(deviceB.applyGoalMutation(goal(lateId, 0, 0, "home")));
    EXPECT_EQ(late.log.id, lateId); // the entry the device wrote under the mutation's id
    EXPECT_EQ(late.game.homeScore, 2);
    EXPECT_EQ(late.log.scoreHome, 2);
    runTask(deviceB.applyGoalMutation(goal(newId(), 0, 0, "guest")));
    EXPECT_EQ(gameField("home_score") + ":" + gameField("guest_score"), "2:1");
    // Three live goal entries for a score of 2:1, so the log and the score agree.
    EXPECT_EQ(count("SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND event_code = 'goal' AND "
                    "sync_deleted_at IS NULL",
                    {game}),
              3);

    // Penalty goals count the same way: each device's step from 0:0 adds to what stands.
    runTask(leadOps->updatePenaltyScore({{newId(), q(game), 0, 0, 1, 0}, "home", kKickoff, {}}));
    // Both devices send 0:0 to 1:0. The difference of +1 is added to the current score each time,
    // so the second answer is 2:0.
    const auto penalties = runTask(deviceB.updatePenaltyScore({{newId(), q(game), 0, 0, 1, 0}, "home", kKickoff, {}}));
    EXPECT_EQ(penalties.homePenaltyScore, 2);
    EXPECT_EQ(penalties.guestPenaltyScore, 0);

    // A replay that leaves the plausible range stays refused and changes nothing.
    b.sql("UPDATE public.games SET guest_score = 99, guest_penalty_score = 99 WHERE id = $1", {game});
    // One more goal would make 100, which is out of range. The penalty call after it fails the
    // same way, with 99 + 1.
    EXPECT_EQ(codeOf(deviceB.applyGoalMutation(goal(newId(), 0, 0, "guest"))), "P0001");
    EXPECT_EQ(codeOf(deviceB.updatePenaltyScore({{newId(), q(game), 0, 0, 0, 1}, "guest", kKickoff, {}})), "P0001");
    // Here the step alone is 100, far above what the range allows.
    EXPECT_EQ(codeOf(deviceB.updatePenaltyScore({{newId(), q(game), 0, 0, 0, 100}, "guest", kKickoff, {}})), "P0001");
    b.sql("UPDATE public.games SET home_penalty_score = 0 WHERE id = $1", {game});
    // From 1:0 seen to 0:0 wanted is a step of -1, and on the stored 0 that would go below zero.
    EXPECT_EQ(codeOf(deviceB.updatePenaltyScore({{newId(), q(game), 1, 0, 0, 0}, "home", kKickoff, {}})), "P0001");
    EXPECT_EQ(gameField("guest_score") + ":" + gameField("guest_penalty_score") + ":" + gameField("home_penalty_score"),
              "99:99:0");
}

TEST_F(GamedayMutationBackendTest, APhaseStepAnotherDeviceMadeIsAnsweredAsDone) {
    Actor second = signIn(leadMember);
    Ops deviceB(*second.gateway);
    const auto first = runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    // A fresh mutation id makes this a second request and not a resend. It expects "scheduled",
    // which no longer holds, but the phase it asks for is already reached, so the answer is "done"
    // instead of 40001.
    auto same = kickoff(newId());
    // The 20 seconds make the two kick-offs differ, so the check below can tell whose time was
    // kept.
    same.occurredAt = kKickoff.addSeconds(20);
    const auto answer = runTask(deviceB.applyPhaseMutation(same));
    EXPECT_TRUE(answer.alreadyDone);
    EXPECT_FALSE(first.alreadyDone);
    EXPECT_EQ(answer.game.kickoffAt, first.game.kickoffAt); // the first device's kick-off stands
    // The second request wrote no entry of its own.
    EXPECT_EQ(liveLogs(), 1);
    // A resend gets the same answer.
    EXPECT_TRUE(runTask(deviceB.applyPhaseMutation(same)).alreadyDone);
}

TEST_F(GamedayMutationBackendTest, ArchivingAndRestoringAGoalEntryMovesTheScore) {
    const auto home = runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home")));
    // Follows the home goal, so the table of steps below starts at 1:1.
    const auto guest = runTask(leadOps->applyGoalMutation(goal(newId(), 1, 0, "guest")));
    // A plain radio entry without an event code or side; archiving it must not touch the score.
    const auto note =
        one("INSERT INTO public.game_logs (game_id, event_type, message) VALUES ($1, 'radio', 'Lage ruhig') "
            "RETURNING id",
            {game});
    auto score = [&] { return gameField("home_score") + ":" + gameField("guest_score"); };
    // Calls the procedure directly over the lead's REST client; a failed call would surface as an
    // exception from runTask.
    auto call = [&](const char *name, const std::string &id) {
        runTask(lead.gateway->rest().rpc(QString::fromLatin1(name), Json{{"p_log_id", id}}).execute());
    };
    // Each step starts from the score the one before has left, so the order is part of the test.
    // Starting at 1:1, archiving the home goal gives 0:1 and restoring it gives 1:1. Repeating
    // either changes nothing, because the entry already has the state asked for.
    const struct {
        const char *step;
        const char *procedure;
        std::string id;
        const char *score;
    } steps[] = {
        {"archive the home goal", "game_log_archive_delete", home.log.id.toStdString(), "0:1"},
        {"archive it again", "game_log_archive_delete", home.log.id.toStdString(), "0:1"},
        {"archive an ordinary entry", "game_log_archive_delete", note, "0:1"},
        {"restore the home goal", "game_log_archive_restore", home.log.id.toStdString(), "1:1"},
        {"restore it again", "game_log_archive_restore", home.log.id.toStdString(), "1:1"},
        {"archive the guest goal", "game_log_archive_delete", guest.log.id.toStdString(), "1:0"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        call(s.procedure, s.id);
        EXPECT_EQ(score(), s.score);
    }
    // A hand-corrected score that has no goal left for the side stays at 0.
    b.sql("UPDATE public.games SET home_score = 0 WHERE id = $1", {game});
    // The home goal was restored in the steps above, so this is a real archive that would take the
    // score from 0 to -1. The guest goal is already archived, hence 0:0.
    call("game_log_archive_delete", home.log.id.toStdString());
    EXPECT_EQ(score(), "0:0");
}

TEST_F(GamedayMutationBackendTest, StructuredEventTimeMovesThePhaseTimeInOrderOnly) {
    // The kick-off entry's id is what the time changes below refer to.
    const auto kicked = runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    runTask(leadOps->applyPhaseMutation(
        {newId(), q(game), "first_half", "halftime", kKickoff.addSeconds(2760), {}, {}, "halftime", "Halbzeit"}));
    // 60 seconds still lies before the half-time at 2760, so the move is accepted, and the
    // kick-off time in the game row follows the log entry.
    const auto moved = runTask(leadOps->updateStructuredEventTimeRemote(kicked.log.id, kKickoff.addSeconds(60)));
    EXPECT_TRUE(moved.occurredAt.isAtSameMomentAs(kKickoff.addSeconds(60)));
    EXPECT_EQ(one("SELECT extract(epoch FROM kickoff_at)::bigint::text FROM public.games WHERE id = $1", {game}),
              std::to_string(kKickoff.addSeconds(60).secondsSinceEpoch()));
    // 3600 seconds would put the kick-off after the half-time at 2760, so it is refused and the
    // stored time stays at 60.
    EXPECT_EQ(codeOf(leadOps->updateStructuredEventTimeRemote(kicked.log.id, kKickoff.addSeconds(3600))), "P0001");
    EXPECT_EQ(one("SELECT extract(epoch FROM kickoff_at)::bigint::text FROM public.games WHERE id = $1", {game}),
              std::to_string(kKickoff.addSeconds(60).secondsSinceEpoch()));
}

TEST_F(GamedayMutationBackendTest, FullResetClearsTheMatchDayButKeepsTheUnits) {
    // Fills the game with a phase, a score, log entries, a unit and a task, so that each check
    // after the reset has something that was there before.
    runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    const auto unit = one("INSERT INTO public.units (organization_id, name, icon) VALUES ($1, 'Nord', 'shield') "
                          "RETURNING id",
                          {org});
    b.sql("INSERT INTO public.game_units (game_id, unit_id) VALUES ($1, $2)", {game, unit});
    b.sql("INSERT INTO public.game_todos (game_id, text) VALUES ($1, 'Ordner')", {game});
    const QString id = newId();
    const auto reset = runTask(leadOps->applyFullGameResetMutation(q(game), id));
    EXPECT_EQ(reset.status, "scheduled");
    EXPECT_EQ(reset.homeScore, 0);
    // The kick-off time has to be empty again and not just the status set back.
    EXPECT_FALSE(reset.kickoffAt);
    EXPECT_EQ(liveLogs(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM public.game_todos WHERE game_id = $1 AND sync_deleted_at IS NULL", {game}),
              0);
    // The same filter that finds no live task still finds the unit: assignments outlive the reset.
    EXPECT_EQ(count("SELECT count(*) FROM public.game_units WHERE game_id = $1 AND sync_deleted_at IS NULL", {game}),
              1);
    // Sending the reset again under the same id answers with the same game.
    EXPECT_EQ(runTask(leadOps->applyFullGameResetMutation(q(game), id)), reset);
}
