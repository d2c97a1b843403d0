// Procedures at /rest/v1/rpc/NAME: argument matching, result forms, errors, at-most-once.
#include "backend_fixture.h"

using namespace quorvel::test;

TEST_F(BackendTest, ProceduresAnswerInTheirResultForm) {
    seedTeams();
    auto r = anon.sendJson("POST", "/rest/v1/rpc/add_numbers", {{"a", 2}, {"b", 3}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.body, "5");
    // GET carries the arguments as query text, so "4" and "5" must become numbers before the call:
    // 9, not 45.
    r = anon.send("GET", "/rest/v1/rpc/add_numbers?a=4&b=5");
    EXPECT_EQ(r.body, "9");
    // The call matches without greeting, which then falls back to "Hello"; the next call names it
    // and gets "Hi".
    r = anon.sendJson("POST", "/rest/v1/rpc/greet", {{"name", "Ann"}});
    EXPECT_EQ(r.json(), "Hello, Ann");
    r = anon.sendJson("POST", "/rest/v1/rpc/greet", {{"name", "Ann"}, {"greeting", "Hi"}});
    EXPECT_EQ(r.json(), "Hi, Ann");
    r = anon.send("POST", "/rest/v1/rpc/team_names");
    EXPECT_EQ(r.json(), BackendJson::parse(R"(["Athletic","City","Rovers","United"])"));
    r = anon.sendJson("POST", "/rest/v1/rpc/teams_in", {{"p_city", "Leeds"}});
    ASSERT_EQ(r.json().size(), 2u);
    EXPECT_EQ(r.json()[0]["name"], "Rovers");
    // This Accept type asks for one bare object instead of an array. York has a single team, so it
    // works; Leeds has two, as counted above, and the same request then answers 406.
    r = anon.sendJson("POST", "/rest/v1/rpc/teams_in", {{"p_city", "York"}},
                      {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(r.json()["name"], "City");
    r = anon.sendJson("POST", "/rest/v1/rpc/teams_in", {{"p_city", "Leeds"}},
                      {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(r.status, 406);
    r = anon.sendJson("POST", "/rest/v1/rpc/team_by_name", {{"p_name", "United"}});
    EXPECT_EQ(r.json()["founded"], 1878);
    r = anon.sendJson("POST", "/rest/v1/rpc/do_nothing", {{"p", 1}});
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(BackendTest, ProcedureErrorsCarryTheServiceCodes) {
    auto r = anon.sendJson("POST", "/rest/v1/rpc/no_such_function", {{"x", 1}});
    EXPECT_TRUE(answeredWith(r, 404, "PGRST202"));
    EXPECT_EQ(r.json()["message"], "Could not find the function public.no_such_function(x) in the schema cache");
    // One wrong name is enough to miss: a fits, but c is unknown and b is absent. The answer stays
    // a 404, with the real signature as the hint.
    r = anon.sendJson("POST", "/rest/v1/rpc/add_numbers", {{"a", 1}, {"c", 2}});
    EXPECT_TRUE(answeredWith(r, 404, "PGRST202"));
    EXPECT_EQ(r.json()["hint"], "Perhaps you meant to call the function public.add_numbers(a, b)");

    r = anon.sendJson("POST", "/rest/v1/rpc/fail_with", {{"p_message", "not allowed here"}});
    EXPECT_TRUE(answeredWith(r, 400, "P0001"));
    EXPECT_EQ(r.json()["message"], "not allowed here");
    // 40001 is PostgreSQL's serialization failure. It maps to 500, while the P0001 raised by a
    // procedure above counts as the caller's error, 400.
    r = anon.send("POST", "/rest/v1/rpc/conflict_now");
    EXPECT_TRUE(answeredWith(r, 500, "40001"));
    // The names match, so the procedure is found; the failure comes from reading "x" as a number
    // (22P02), hence 400 and not 404.
    r = anon.sendJson("POST", "/rest/v1/rpc/add_numbers", {{"a", "x"}, {"b", 1}});
    EXPECT_TRUE(answeredWith(r, 400, "22P02"));
    // GET runs read-only: a writing procedure is refused and writes nothing.
    r = anon.send("GET", "/rest/v1/rpc/add_team?p_name=Sneaky");
    EXPECT_TRUE(answeredWith(r, 405, "25006"));
    // No teams are seeded in this test, so the count is exact: 0 after the refused GET, 1 after
    // the POST.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "0");
    r = anon.sendJson("POST", "/rest/v1/rpc/add_team", {{"p_name", "Proper"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "1");
}

TEST_F(BackendTest, MutationIdsApplyAtMostOnce) {
    auto user = signUp("once@example.com");
    auto client = userClient(user);
    const BackendJson args = {{"p_mutation_id", "m-1"}, {"p_body", "hello"}};
    auto r = client.sendJson("POST", "/rest/v1/rpc/add_note_once", args);
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.body, "true");
    // Same id, same arguments: the repeat is no error but answers false, and the count below stays
    // at one note.
    r = client.sendJson("POST", "/rest/v1/rpc/add_note_once", args);
    EXPECT_EQ(r.body, "false");
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.notes")[0][0], "1");
    // The claim rolls back with a failed call, so a retry still applies.
    r = client.sendJson("POST", "/rest/v1/rpc/add_note_once", {{"p_mutation_id", "m-2"}, {"p_body", nullptr}});
    EXPECT_TRUE(answeredWith(r, 400, "23502"));
    // This reuses the id of the call that just failed on the null body. Had its claim on m-2
    // survived, the answer would be false, as for the second m-1.
    r = client.sendJson("POST", "/rest/v1/rpc/add_note_once", {{"p_mutation_id", "m-2"}, {"p_body", "again"}});
    EXPECT_EQ(r.body, "true");
}
