/*
 * Runs gameday changes against a recording test server and checks what each call sends and what
 * comes back. A test queues a canned answer or sets a handler, runs an operation to its end and
 * reads the recorded requests. Signing in and earlier calls share that record, so tests count from
 * base and move it before they look at a new call. Bad arguments must fail with nothing sent,
 * while malformed answers, lost connections and backend refusals must each surface as their own
 * exception type.
 */
#include "gateway_fixture.h"
#include "rows.h"

#include "services/core/service_errors.h"
#include "services/supabase/gameday_mutation_operations.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Ops = GamedayMutationOperations;

// The +02:00 offset makes the conversion to UTC visible: 17:30 here has to go out as 15:30 with a
// Z.
const Timestamp kAt = Timestamp::parse(u"2026-05-01T17:30:00+02:00");

class GamedayMutationTest : public GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        signIn("user-a", "tok-a");
        ops = std::make_unique<Ops>(*gateway);
        base = static_cast<int>(server.requests().size());
    }

    // The index counts from base and is not checked, so assert sentCount() first where the request
    // might be missing.
    const RecordedRequest &sent(int index = 0) const { return server.requests()[base + index]; }
    int sentCount() const { return static_cast<int>(server.requests().size()) - base; }
    // Returns the keys in the order the body holds them. The expected lists are not alphabetical,
    // so comparing them relies on Json keeping insertion order.
    static std::vector<std::string> keysOf(const Json &body) {
        std::vector<std::string> keys;
        for (const auto &item : body.items()) {
            keys.push_back(item.key());
        }
        return keys;
    }

    std::unique_ptr<Ops> ops;
    int base = 0;
};

} // namespace

// A row's call as the table runs it: only what it sent counts, not what it answered.
template <typename Call> std::function<QCoro::Task<void>()> sending(Call call) {
    // Dropping the call's result lets operations with different result types share one
    // std::function type. The lambda is a coroutine and its capture lives in the closure, not in
    // the coroutine frame, so the row must outlive the running task.
    return [call]() -> QCoro::Task<void> {
        auto task = call();
        co_await task;
    };
}

TEST_F(GamedayMutationTest, EachOperationSendsItsParametersInOrderToItsProcedure) {
    // Declared ahead of the table because its row captures it by reference. The later times, the
    // reset flag and the markers keep their defaults, yet all ten keys are expected.
    Ops::TimeSetup setup{.mutationId = "m6",
                         .gameId = "g1",
                         .expectedRevision = 0,
                         .status = "first_half",
                         .kickoffAt = std::nullopt,
                         .firstHalfEndAt = kAt};
    struct Row {
        const char *procedure;
        std::function<QCoro::Task<void>()> call;
        std::vector<std::string> keys;
        Json answer;
    };
    const Json gameOnly{{"game", gameRow()}};
    const Json gameAndLog{{"game", gameRow()}, {"log", logRow()}};
    const std::vector<Row> rows = {
        {"apply_gameday_phase_mutation",
         sending([&] {
             return ops->applyPhaseMutation({"m1", "g1", "halftime", "second_half", kAt, 2700, std::nullopt,
                                             "kickoff_second_half", "Anpfiff 2. Halbzeit"});
         }),
         {"p_mutation_id", "p_game_id", "p_expected_status", "p_target_status", "p_occurred_at", "p_game_time_seconds",
          "p_member_id", "p_event_code", "p_message"},
         gameAndLog},
        {"apply_gameday_goal_mutation",
         sending([&] {
             // The guest side stands at 0 and the delta is -1, which would come to -1. One request
             // is still expected, so the sum is not checked before sending.
             return ops->applyGoalMutation({"m2", "g1", 1, 0, "guest", -1, kAt, std::nullopt, "mem-1", "Tor"});
         }),
         {"p_mutation_id", "p_game_id", "p_expected_home", "p_expected_guest", "p_team_side", "p_delta",
          "p_occurred_at", "p_game_time_seconds", "p_member_id", "p_message"},
         gameAndLog},
        {"apply_gameday_penalty_score_mutation",
         sending([&] {
             return ops->updatePenaltyScore({{"m3", "g1", -2, 0, 1, 0}, "home", kAt, std::nullopt});
         }),
         {"p_mutation_id", "p_game_id", "p_expected_home", "p_expected_guest", "p_target_home", "p_target_guest",
          "p_team_side", "p_occurred_at", "p_member_id"},
         gameOnly},
        {"apply_gameday_score_correction",
         sending([&] {
             // The numbers fit together: from 2:1, taking away one home goal gives 1:1, and the
             // added guest goal gives the target 1:2. The inner braces fill the aggregate's base
             // part.
             return ops->correctGameScoreRemote(
                 {{"m4", "g1", 2, 1, 1, 2},
                  {"l1"},
                  Json::array({{{"client_id", "c1"}, {"occurred_at", "2026-05-01T15:40:00Z"}, {"team_side", "guest"}}}),
                  std::nullopt});
         }),
         {"p_mutation_id", "p_game_id", "p_expected_home", "p_expected_guest", "p_target_home", "p_target_guest",
          "p_remove_log_ids", "p_additions", "p_member_id"},
         gameOnly},
        {"apply_game_time_setup_mutation",
         sending([&] { return ops->applyGameTimeSetupMutation(setup); }),
         {"p_mutation_id", "p_game_id", "p_expected_revision", "p_status", "p_kickoff_at", "p_first_half_end_at",
          "p_second_half_start_at", "p_full_time_at", "p_reset_scores", "p_markers"},
         gameOnly},
        {"apply_game_todo_upsert_mutation",
         sending([&] {
             // The aggregate's order is not the order sent: the game id stands fourth and the
             // mutation id sixth here, while the request has to begin with the mutation id and the
             // game id.
             return ops->applyGameTodoUpsertMutation(
                 {std::nullopt, true, 3, "g1", false, "m7", "Ordner briefen", "t1"});
         }),
         {"p_mutation_id", "p_game_id", "p_text", "p_assigned_member_id", "p_is_private", "p_done", "p_todo_id",
          "p_expected_assignment_revision"},
         Json{{"todo", todoRow("t1", "Ordner briefen", true)}}},
        {"apply_full_game_reset_mutation",
         sending([&] { return ops->applyFullGameResetMutation("g1", "m8"); }),
         {"p_mutation_id", "p_game_id"},
         gameOnly},
        {"update_structured_event_time",
         sending([&] { return ops->updateStructuredEventTimeRemote("l1", kAt); }),
         {"p_log_id", "p_occurred_at"},
         logRow()},
        {"apply_game_unit_assignment_mutation",
         sending([&] { return ops->applyGameUnitAssignmentMutation(Json::array(), "g1", "m9"); }),
         {"p_mutation_id", "p_game_id", "p_assignments"},
         Json(nullptr)},
        {"apply_game_unit_layout_mutation",
         sending([&] { return ops->saveGameUnitLayout("g1", Json::array(), "m10"); }),
         {"p_mutation_id", "p_game_id", "p_layout_rows"},
         Json("whatever")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.procedure);
        // Skips the requests of the rows already run, so sent() is this row's own: the third row
        // starts two requests after the first.
        base = static_cast<int>(server.requests().size());
        server.enqueue(CannedResponse::json(200, row.answer));
        runTask(row.call());
        // Fatal, because the checks below would read a request that does not exist if the count
        // were 0.
        ASSERT_EQ(sentCount(), 1);
        EXPECT_EQ(sent().path().toStdString(), std::string("/rest/v1/rpc/") + row.procedure);
        EXPECT_EQ(keysOf(sent().json()), row.keys);
    }
}

// Empty optionals have to arrive as JSON null and an unset marker list as [], while 0 and false
// arrive as themselves and not as missing values.
TEST_F(GamedayMutationTest, ValuesAreSentAsUtcTextsListsAndNulls) {
    server.enqueue(CannedResponse::json(200, {{"game", gameRow()}}));
    runTask(ops->applyGameTimeSetupMutation({.mutationId = "m6",
                                             .gameId = "g1",
                                             .expectedRevision = 0,
                                             .status = "first_half",
                                             .kickoffAt = std::nullopt}));
    const Json setup = sent().json();
    EXPECT_TRUE(setup["p_kickoff_at"].is_null());
    EXPECT_EQ(setup["p_markers"], Json::array());
    EXPECT_EQ(setup["p_expected_revision"], 0);
    EXPECT_EQ(setup["p_reset_scores"], false);

    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::json(200, {{"game", gameRow()}, {"log", logRow()}}));
    runTask(ops->applyPhaseMutation(
        {"m1", "g1", "scheduled", "first_half", kAt, std::nullopt, std::nullopt, "kickoff_first_half", "Anpfiff"}));
    const Json phase = sent().json();
    EXPECT_EQ(phase["p_occurred_at"], "2026-05-01T15:30:00.000Z");
    EXPECT_TRUE(phase["p_game_time_seconds"].is_null());
    EXPECT_TRUE(phase["p_member_id"].is_null());

    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::json(200, {{"game", gameRow()}}));
    // Both new scores are 0, the lowest that may pass, so the check must refuse values below zero
    // and not zero itself.
    runTask(ops->updatePenaltyScore({{"m3", "g1", -1, -3, 0, 0}, "guest", kAt, "mem-1"}));
    EXPECT_EQ(sent().json()["p_expected_home"], -1); // expected values are the backend's to judge
    EXPECT_EQ(sent().json()["p_expected_guest"], -3);
}

TEST_F(GamedayMutationTest, NegativeNewPenaltyScoreFailsBeforeAnyCall) {
    // One side is negative at a time, so a check of the home or the guest score alone would not
    // pass.
    for (auto [home, guest] : {std::pair{0, -1}, std::pair{-1, 0}}) {
        try {
            runTask(ops->updatePenaltyScore({{"m3", "g1", 0, 0, home, guest}, "guest", kAt, std::nullopt}));
            FAIL();
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.message(), "Penalty scores cannot be negative");
        }
    }
    EXPECT_EQ(sentCount(), 0);
}

TEST_F(GamedayMutationTest, MalformedListsAreRefusedBeforeAnyCall) {
    // Sent as an empty list, any of these would read as "remove everything" on the backend.
    const Json malformed[] = {Json(nullptr), Json::object(), Json("[]"), Json::array({1, 2}),
                              Json::array({Json::object(), "unit-1"})};
    // The string spells a list without being one, and the last list starts with a valid object but
    // ends with a string, so looking at the type or the first element alone is not enough.
    for (const Json &list : malformed) {
        SCOPED_TRACE(list.dump());
        EXPECT_THROW(runTask(ops->applyGameUnitAssignmentMutation(list, "g1", "m9")), ArgumentError);
        EXPECT_THROW(runTask(ops->saveGameUnitLayout("g1", list, "m10")), ArgumentError);
        Ops::ScoreCorrection correction;
        correction.mutationId = "m4";
        correction.gameId = "g1";
        correction.additions = list;
        EXPECT_THROW(runTask(ops->correctGameScoreRemote(correction)), ArgumentError);
    }
    // Five lists through three operations make 15 refused calls, and base has not moved since
    // SetUp.
    EXPECT_EQ(sentCount(), 0);
    // A well-formed list, the empty one included, is sent as it is.
    server.enqueue(CannedResponse::json(200, Json::object()));
    const Json rows = Json::array({{{"unit_id", "u1"}, {"position", 1}}});
    runTask(ops->saveGameUnitLayout("g1", rows, "m11"));
    EXPECT_EQ(sent().json()["p_layout_rows"], rows);
}

TEST_F(GamedayMutationTest, ResultsAreTakenApartOrRefusedAsTypeErrors) {
    server.enqueue(CannedResponse::json(200, {{"game", gameRow("g1", 1, 0)}, {"log", logRow("l9")}}));
    const auto pair = runTask(ops->applyGoalMutation({"m2", "g1", 0, 0, "home", 1, kAt, 61, "mem-1", "Tor"}));
    EXPECT_EQ(pair.game.homeScore, 1);
    EXPECT_EQ(pair.log.id, "l9");

    const Json broken[] = {Json{{"game", gameRow()}}, Json{{"game", gameRow()}, {"log", "l1"}}, Json::array(),
                           Json("ok")};
    for (const auto &answer : broken) {
        SCOPED_TRACE(answer.dump());
        server.enqueue(CannedResponse::json(200, answer));
        // The status is 200 each time, so the error has to come from the shape of the body, and a
        // game without its log is not returned.
        EXPECT_THROW(runTask(ops->applyPhaseMutation({"m1", "g1", "scheduled", "first_half", kAt, std::nullopt,
                                                      std::nullopt, "kickoff_first_half", "Anpfiff"})),
                     JsonTypeError);
    }
}

TEST_F(GamedayMutationTest, TransportFailureRetriesAGoalOnceButNotAFullReset) {
    const Json answer{{"game", gameRow("g1", 1, 0)}, {"log", logRow()}};
    server.setHandler(
        [&](const RecordedRequest &r) { return closeUnlessReconnect(r, CannedResponse::json(200, answer)); });
    // Started without waiting for its end, because the loop below has to move the test clock
    // forward while the call is still pending.
    auto goal = start(ops->applyGoalMutation({"m2", "g1", 0, 0, "home", 1, kAt, std::nullopt, std::nullopt, "Tor"}));
    ASSERT_TRUE(spinUntil([&] {
        clock.advance(std::chrono::milliseconds(100));
        return goal->done;
    }));
    ASSERT_FALSE(goal->error) << errorText(goal->error).toStdString();
    EXPECT_EQ(goal->value->game.homeScore, 1);
    const auto &retry = server.requests().back();
    EXPECT_EQ(retry.header("x-client-info"), "quorvel-offline-sync-reconnect");
    // The retry repeats the dropped body unchanged. With the same mutation id both attempts name
    // one change and not two goals.
    EXPECT_EQ(retry.json(), sent(0).json());
    EXPECT_EQ(retry.json()["p_mutation_id"], "m2");

    // The handler stays set: a retry with the reconnect header would be answered with 200, so the
    // exception below already shows that the reset was not sent again that way.
    base = static_cast<int>(server.requests().size());
    EXPECT_THROW(runTask(ops->applyFullGameResetMutation("g1", "m8")), supabase::TransportException);
    for (int i = 0; i < sentCount(); ++i) {
        EXPECT_NE(sent(i).header("x-client-info"), "quorvel-offline-sync-reconnect");
    }
    // The handler refers to answer, a local of this test, so it is cleared before answer goes out
    // of scope.
    server.setHandler({});
}

TEST_F(GamedayMutationTest, BackendRefusalsReachTheCallerWithTheirCode) {
    for (const char *code : {"40001", "42501", "P0001"}) {
        SCOPED_TRACE(code);
        base = static_cast<int>(server.requests().size());
        server.enqueue(CannedResponse::json(400, {{"code", code}, {"message", "Game score changed"}}));
        try {
            runTask(ops->applyGoalMutation({"m2", "g1", 0, 0, "home", 1, kAt, std::nullopt, std::nullopt, "Tor"}));
            FAIL();
        } catch (const supabase::BackendException &e) {
            EXPECT_EQ(e.code(), code);
        }
        // A refusal is an answer and not a lost connection, so the goal must not be sent a second
        // time.
        EXPECT_EQ(sentCount(), 1);
    }
}
