#include "audited_gateway_fixture.h"
#include "rows.h"

#include "platform/preferences_store.h"
#include "services/supabase/game_task_operations.h"
#include "support/log_capture.h"
#include "support/raised_by.h"

#include <QTemporaryDir>
#include <QUrlQuery>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class GameTaskTest : public AuditedGatewayFixture {
protected:
    // The operations take references to the gateway and the preferences, so both have to exist in
    // their final form before ops is made; base comes last to leave setup requests out of
    // sentLines().
    void SetUp() override {
        GatewayFixture::SetUp();
        rebuildAudited();
        signIn("user-a", "tok-a");
        prefs = std::make_unique<PreferencesStore>(dir.filePath("prefs.json"));
        ops = std::make_unique<GameTaskOperations>(*gateway, *prefs);
        base = static_cast<int>(server.requests().size());
    }

    // Declared first and so destroyed last: the store's file lies in this directory. GoogleTest
    // makes a new fixture object per test, so no stored units carry over from one test to the
    // next.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<GameTaskOperations> ops;
};

QStringList ids(const QList<GameTodo> &todos) {
    QStringList out;
    for (const auto &t : todos) {
        out << t.text;
    }
    return out;
}

} // namespace

// The reply comes as b, c (done), A although the request asks for an order, so the expected A, b,
// c has to come from sorting after the read.
TEST_F(GameTaskTest, TodosComeOpenFirstThenDoneEachByTextIgnoringCase) {
    server.enqueue(CannedResponse::json(
        200, Json::array({todoRow("t1", "b", false), todoRow("t2", "c", true), todoRow("t3", "A", false)})));
    const auto todos = runTask(ops->getGameTodos("g1"));
    EXPECT_EQ(ids(todos), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(sentLines(), (std::vector<std::string>{
                               "GET /rest/v1/game_todos?select=*&game_id=eq.g1&sync_deleted_at=is.null&order=done.asc,"
                               "text.asc"}));
}

// All three share the last name once case is ignored, so first names decide and zoe goes last. The
// two Annas are then equal, and number 7-1 puts m3 before m2.
TEST_F(GameTaskTest, AssigneesByNameIgnoringCaseThenByMemberNumber) {
    const auto assignee = [](const char *id, const char *first, const char *last, const char *number) {
        return Json{{"id", id},          {"organization_id", "org-1"}, {"member_number", number}, {"first_name", first},
                    {"last_name", last}, {"account_type", "club"},     {"is_guest", false}};
    };
    server.enqueue(CannedResponse::json(
        200, Json::array({assignee("m1", "zoe", "Berg", "7-3"), assignee("m2", "Anna", "berg", "7-2"),
                          assignee("m3", "anna", "Berg", "7-1")})));
    const auto list = runTask(ops->getGameTodoAssignees("g1"));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].id, "m3");
    EXPECT_EQ(list[1].id, "m2");
    EXPECT_EQ(list[2].id, "m1");
    EXPECT_EQ(server.requests()[base].json(), (Json{{"p_game_id", "g1"}}));

    // An object where a list is expected raises a type error; it is not taken for an empty list.
    server.enqueue(CannedResponse::json(200, Json{{"id", "m1"}}));
    EXPECT_THROW(runTask(ops->getGameTodoAssignees("g1")), JsonTypeError);
}

// The empty first read means there is nothing to check afterwards, but the delete is sent all the
// same and recorded with the requested id.
TEST_F(GameTaskTest, DeletingAMissingTodoVerifiesNothingButIsAudited) {
    server.enqueue(CannedResponse::json(200, Json::array()));
    server.enqueue(CannedResponse::empty(204));
    runTask(ops->deleteGameTodo("t9"));
    EXPECT_EQ(sentLines(),
              (std::vector<std::string>{"GET /rest/v1/game_todos?select=id&id=eq.t9&sync_deleted_at=is.null",
                                        "DELETE /rest/v1/game_todos?id=eq.t9"}));
    // Lets pending work run before the audit entries are read.
    drainEvents();
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "todo_deleted");
    EXPECT_EQ(audit.entries[0].category, "todo");
    EXPECT_EQ(audit.entries[0].entityId, "t9");
    EXPECT_EQ(audit.entries[0].entityType, "game_todo");
}

TEST_F(GameTaskTest, ATodoStillVisibleAfterTheDeleteIsAVerificationFailure) {
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "t1"}}})));
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "t1"}}})));
    const auto e = raisedBy<supabase::BackendException>(ops->deleteGameTodo("t1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), "42501");
    EXPECT_EQ(e->message(), "Delete game todo was not applied completely");
    EXPECT_EQ(e->details(), "Rows remained visible after the mutation for scope t1.");
    EXPECT_TRUE(audit.entries.empty());
}

TEST_F(GameTaskTest, ClearingTodos) {
    // Without tasks only the delete goes out.
    server.enqueue(CannedResponse::json(200, Json::array()));
    server.enqueue(CannedResponse::empty(204));
    runTask(ops->clearGameTodos("g1"));
    EXPECT_EQ(sentLines(),
              (std::vector<std::string>{"GET /rest/v1/game_todos?select=id&game_id=eq.g1&sync_deleted_at=is.null",
                                        "DELETE /rest/v1/game_todos?game_id=eq.g1"}));
    // A task that survives the delete fails the clear.
    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "t1"}}, {{"id", "t2"}}})));
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "t2"}}})));
    const auto e = raisedBy<supabase::BackendException>(ops->clearGameTodos("g1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Clear game todos was not applied completely");
    EXPECT_EQ(e->details(), "Rows remained visible after the mutation for scope g1.");
    EXPECT_EQ(sentLines().back(), "GET /rest/v1/game_todos?select=id&id=in.(t1,t2)&sync_deleted_at=is.null");
}

// The first reply is the layout, the second the game's units. The layout puts u2 at 2 and u5 at 5,
// so d and b lead. The others have no position and follow by name: Alpha, alpha, zulu. The two
// alphas are equal without case, and e still precedes c although the reply lists c first.
TEST_F(GameTaskTest, UnitsFollowTheLayoutThenNamesIgnoringCase) {
    server.enqueue(CannedResponse::json(
        200, Json::array({{{"unit_id", "u5"}, {"position", 5}},
                          {{"unit_id", "u2"}, {"position", 9}},
                          {{"unit_id", "u2"}, {"position", 2.7}}, // the last row of a unit wins, cut to 2
                          {{"unit_id", "u9"}, {"position", nullptr}}})));
    server.enqueue(
        CannedResponse::json(200, Json::array({gameUnitRow("a", "u9", "zulu"), gameUnitRow("b", "u5", "Eta"),
                                               gameUnitRow("c", "u7", "alpha"), gameUnitRow("d", "u2", "Bravo", 0),
                                               gameUnitRow("e", "u8", "Alpha", nullptr, "2026-05-01T09:00:00Z")})));
    const auto units = runTask(ops->getGameUnits("g1"));
    QStringList order;
    for (const auto &u : units) {
        order << u.id;
    }
    EXPECT_EQ(order, (QStringList{"d", "b", "e", "c", "a"}));
    // The row of d came with position 0; the layout's 2.7, cut to 2, replaces it.
    EXPECT_EQ(units[0].position, 2);
    EXPECT_EQ(units[2].position, std::nullopt);
    const auto lines = sentLines();
    EXPECT_EQ(lines[1], "GET /rest/v1/game_units?select=*,units(*)&game_id=eq.g1&sync_deleted_at=is.null");

    // A successful read also writes the units to the preferences under a key with the game id.
    // What is stored is the finished result, sorted and with the layout's positions, not the raw
    // reply.
    const auto stored = json::parse(prefs->getString("cached_game_units_g1")->toUtf8());
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0]["id"], "d");
    EXPECT_EQ(stored[0]["position"], 2);
    EXPECT_EQ(stored[0]["units"]["name"], "Bravo");
}

TEST_F(GameTaskTest, UnreachableBackendFallsBackToTheStoredUnits) {
    // Stored out of order as 4, none, 1, so the expected c, a, b shows that the fallback sorts as
    // well.
    Json cached = Json::array(
        {gameUnitRow("a", "u1", "One", 4), gameUnitRow("b", "u2", "Two"), gameUnitRow("c", "u3", "Three", 1)});
    prefs->setString("cached_game_units_g1", json::dumpString(cached));
    // Closing the connection makes a transport failure, unlike an error status, which would be an
    // answer from the backend.
    server.setHandler([](const RecordedRequest &) { return CannedResponse::close(); });
    LogCapture log;
    const auto units = runTask(ops->getGameUnits("g1"));
    ASSERT_EQ(units.size(), 3);
    EXPECT_EQ(units[0].id, "c");
    EXPECT_EQ(units[1].id, "a");
    EXPECT_EQ(units[2].id, "b"); // no position counts as 999
    EXPECT_TRUE(log.contains("[game_units] using cached game units for gameId=g1 count=3"));

    // Nothing is stored for g2, so the transport failure reaches the caller.
    EXPECT_THROW(runTask(ops->getGameUnits("g2")), supabase::TransportException);
    server.setHandler({});
}

TEST_F(GameTaskTest, CheckinResetVerifiesAndClearsTheHistoryOnlyWhenThereIsOne) {
    // Three replies for the update, its check and the read of the history. The last is empty, so
    // no delete of the history follows.
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::json(200, Json::array()));
    server.enqueue(CannedResponse::json(200, Json::array()));
    runTask(ops->resetPositionCheckinsForGame("g1"));
    EXPECT_EQ(sentLines(),
              (std::vector<std::string>{
                  "PATCH /rest/v1/position_checkins?game_id=eq.g1",
                  "GET /rest/v1/position_checkins?select=id&game_id=eq.g1&or=(checked_in.eq.true,checked_in_at.not.is."
                  "null,checked_out_at.not.is.null,position_number.not.is.null)",
                  "GET /rest/v1/position_checkin_logs?select=id&game_id=eq.g1&sync_deleted_at=is.null"}));
    // The nulls are sent explicitly, since a field left out of a PATCH would keep its old value.
    EXPECT_EQ(server.requests()[base].json(), (Json{{"checked_in", false},
                                                    {"checked_in_at", nullptr},
                                                    {"checked_out_at", nullptr},
                                                    {"position_number", nullptr}}));

    // One check-in, pc1, still has a field set after the update. The reset stops there with an
    // error, so the history is not even read: two requests in all.
    base = static_cast<int>(server.requests().size());
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "pc1"}}})));
    const auto e = raisedBy<supabase::BackendException>(ops->resetPositionCheckinsForGame("g1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Reset position check-ins was not applied completely");
    EXPECT_EQ(sentLines().size(), 2u);
}

// Under Postgres row level security, a delete without a matching policy removes no rows and
// reports no error, so the second read is what reveals the surviving log1. The message names that
// likely cause and the game, unlike the general "was not applied completely" of the other
// operations.
TEST_F(GameTaskTest, CheckinHistoryThatSurvivesTheDeleteIsReported) {
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "log1"}}})));
    server.enqueue(CannedResponse::empty(204));
    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "log1"}}})));
    const auto e = raisedBy<AppException>(ops->clearPositionCheckinLogsForGame("g1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Position check-in logs could not be deleted for game g1. Likely missing DELETE RLS "
                            "policy on position_checkin_logs.");
    EXPECT_EQ(sentLines()[1], "DELETE /rest/v1/position_checkin_logs?game_id=eq.g1");
}
