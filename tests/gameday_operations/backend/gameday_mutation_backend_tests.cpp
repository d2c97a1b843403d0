#include "gameday_backend_fixture.h"

#include "services/supabase/gameday_mutation_operations.h"

#include <QUuid>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Ops = GamedayMutationOperations;

const Timestamp kKickoff = Timestamp::parse(u"2026-08-01T13:30:00Z");

class GamedayMutationBackendTest : public GamedayBackendTest {
protected:
    void SetUp() override {
        GamedayBackendTest::SetUp();
        lead = signIn(leadMember);
        steward = signIn(stewardMember);
        leadOps = std::make_unique<Ops>(*lead.gateway);
        stewardOps = std::make_unique<Ops>(*steward.gateway);
    }
    Ops::PhaseMutation kickoff(QString mutationId, QString expected = "scheduled") const {
        return {mutationId,           q(game),  expected, "first_half", kKickoff, 0, q(leadMember.memberId),
                "kickoff_first_half", "Anpfiff"};
    }
    Ops::GoalMutation goal(QString mutationId, int home, int guest, QString side = "home", int delta = 1) const {
        return {mutationId, q(game), home, guest, side, delta, kKickoff.addSeconds(600), 600, std::nullopt, "Tor"};
    }
    std::string gameField(const char *column) {
        return one(std::string("SELECT ") + column + "::text FROM public.games WHERE id = $1", {game});
    }
    int liveLogs() {
        return count("SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND sync_deleted_at IS NULL", {game});
    }

    Actor lead;
    Actor steward;
    std::unique_ptr<Ops> leadOps;
    std::unique_ptr<Ops> stewardOps;
};

} // namespace

TEST_F(GamedayMutationBackendTest, PhaseChangeAppliesOnceAndAResendAnswersTheSame) {
    const QString id = newId();
    const auto first = runTask(leadOps->applyPhaseMutation(kickoff(id)));
    EXPECT_EQ(first.game.status, "first_half");
    EXPECT_TRUE(first.game.kickoffAt && first.game.kickoffAt->isAtSameMomentAs(kKickoff));
    EXPECT_EQ(first.log.eventCode, "kickoff_first_half");
    EXPECT_EQ(first.log.memberId, q(leadMember.memberId));
    EXPECT_TRUE(first.log.isTimeMarker);

    const auto again = runTask(leadOps->applyPhaseMutation(kickoff(id)));
    EXPECT_EQ(again.log.id, first.log.id);
    EXPECT_EQ(again.game, first.game);
    EXPECT_EQ(liveLogs(), 1);
    EXPECT_EQ(gameField("status"), "first_half");
}

TEST_F(GamedayMutationBackendTest, GuardMismatchesAreRefusedAndChangeNothing) {
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    ASSERT_EQ(gameField("home_score"), "1");
    const int logs = liveLogs();
    const std::string revision = gameField("sync_revision");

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
        {"goal on a stale score",
         [&]() -> QCoro::Task<void> {
             auto t = leadOps->applyGoalMutation(goal(newId(), 0, 0));
             co_await t;
         }},
        {"penalties on a stale penalty score",
         [&]() -> QCoro::Task<void> {
             auto t = leadOps->updatePenaltyScore({newId(), q(game), 2, 0, 3, 0, "home", kKickoff, std::nullopt});
             co_await t;
         }},
        {"correction on a stale score",
         [&]() -> QCoro::Task<void> {
             auto t = leadOps->correctGameScoreRemote(
                 {newId(),
                  q(game),
                  0,
                  0,
                  0,
                  1,
                  {},
                  Json::array(
                      {{{"client_id", newId()}, {"occurred_at", "2026-08-01T13:50:00Z"}, {"team_side", "guest"}}}),
                  std::nullopt});
             co_await t;
         }},
        {"time setup on a stale revision",
         [&]() -> QCoro::Task<void> {
             auto t = leadOps->applyGameTimeSetupMutation(
                 {.mutationId = newId(), .gameId = q(game), .expectedRevision = 1, .status = "halftime"});
             co_await t;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(codeOf(row.call()), "40001");
    }
    EXPECT_EQ(gameField("home_score"), "1");
    EXPECT_EQ(gameField("status"), "scheduled");
    EXPECT_EQ(gameField("sync_revision"), revision);
    EXPECT_EQ(liveLogs(), logs);
}

TEST_F(GamedayMutationBackendTest, MembersWithoutTheRightOrWithAForeignMemberIdAreRefused) {
    EXPECT_EQ(codeOf(stewardOps->applyPhaseMutation(kickoff(newId()))), "42501");
    EXPECT_EQ(codeOf(stewardOps->applyGoalMutation(goal(newId(), 0, 0))), "42501");
    EXPECT_EQ(codeOf(stewardOps->applyFullGameResetMutation(q(game), newId())), "42501");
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
    const auto undone = runTask(leadOps->applyGoalMutation(goal(newId(), 1, 0, "home", -1)));
    EXPECT_EQ(undone.game.homeScore, 0);
    EXPECT_EQ(undone.log.eventCode, "goal_removed");
    EXPECT_EQ(codeOf(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home", -1))), "P0001");

    const auto penalties = runTask(leadOps->updatePenaltyScore({newId(), q(game), 0, 0, 3, 2, "home", kKickoff, {}}));
    EXPECT_EQ(penalties.homePenaltyScore, 3);
    EXPECT_EQ(penalties.guestPenaltyScore, 2);

    // 1:0 by a goal entry; the correction to 0:1 removes that entry and adds a guest goal.
    const auto home = runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0, "home")));
    const QString added = newId();
    const Json additions =
        Json::array({{{"client_id", added}, {"occurred_at", "2026-08-01T13:50:00Z"}, {"team_side", "guest"}}});
    EXPECT_EQ(codeOf(leadOps->correctGameScoreRemote({newId(), q(game), 1, 0, 0, 2, {home.log.id}, additions, {}})),
              "P0001"); // two guest goals claimed, one added
    const auto corrected =
        runTask(leadOps->correctGameScoreRemote({newId(), q(game), 1, 0, 0, 1, {home.log.id}, additions, {}}));
    EXPECT_EQ(corrected.homeScore, 0);
    EXPECT_EQ(corrected.guestScore, 1);
    EXPECT_EQ(
        one("SELECT sync_deleted_at IS NOT NULL FROM public.game_logs WHERE id = $1", {home.log.id.toStdString()}),
        "t");
    EXPECT_EQ(one("SELECT message || '|' || team_side || '|' || event_code FROM public.game_logs WHERE id = $1",
                  {added.toStdString()}),
              "Tor nachgetragen|guest|goal");
}

TEST_F(GamedayMutationBackendTest, TimeSetupReplacesPhaseTimesAndMarkers) {
    runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    runTask(leadOps->applyGoalMutation(goal(newId(), 0, 0)));
    const qint64 revision = std::stoll(gameField("sync_revision"));
    GameLog marker;
    marker.id = newId();
    marker.gameId = q(game);
    marker.eventType = "game_event";
    marker.message = "Halbzeit";
    marker.createdAt = kKickoff.addSeconds(2700);
    marker.occurredAt = kKickoff.addSeconds(2700);
    marker.isTimeMarker = true;
    marker.eventCode = "halftime";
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
    EXPECT_EQ(count("SELECT count(*) FROM public.game_logs WHERE game_id = $1 AND is_time_marker AND "
                    "sync_deleted_at IS NULL",
                    {game}),
              1);
    EXPECT_EQ(one("SELECT event_code FROM public.game_logs WHERE game_id = $1 AND is_time_marker AND "
                  "sync_deleted_at IS NULL",
                  {game}),
              "halftime");
}

TEST_F(GamedayMutationBackendTest, StructuredEventTimeMovesThePhaseTimeInOrderOnly) {
    const auto kicked = runTask(leadOps->applyPhaseMutation(kickoff(newId())));
    runTask(leadOps->applyPhaseMutation(
        {newId(), q(game), "first_half", "halftime", kKickoff.addSeconds(2760), {}, {}, "halftime", "Halbzeit"}));
    const auto moved = runTask(leadOps->updateStructuredEventTimeRemote(kicked.log.id, kKickoff.addSeconds(60)));
    EXPECT_TRUE(moved.occurredAt.isAtSameMomentAs(kKickoff.addSeconds(60)));
    EXPECT_EQ(one("SELECT extract(epoch FROM kickoff_at)::bigint::text FROM public.games WHERE id = $1", {game}),
              std::to_string(kKickoff.addSeconds(60).secondsSinceEpoch()));
    EXPECT_EQ(codeOf(leadOps->updateStructuredEventTimeRemote(kicked.log.id, kKickoff.addSeconds(3600))), "P0001");
    EXPECT_EQ(one("SELECT extract(epoch FROM kickoff_at)::bigint::text FROM public.games WHERE id = $1", {game}),
              std::to_string(kKickoff.addSeconds(60).secondsSinceEpoch()));
}

TEST_F(GamedayMutationBackendTest, FullResetClearsTheMatchDayButKeepsTheUnits) {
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
    EXPECT_FALSE(reset.kickoffAt);
    EXPECT_EQ(liveLogs(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM public.game_todos WHERE game_id = $1 AND sync_deleted_at IS NULL", {game}),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM public.game_units WHERE game_id = $1 AND sync_deleted_at IS NULL", {game}),
              1);
    EXPECT_EQ(runTask(leadOps->applyFullGameResetMutation(q(game), id)), reset);
}
