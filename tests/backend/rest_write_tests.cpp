// Writes in the REST dialect: Prefer forms, status codes, upsert conflicts, single-object
// writes, and the sync columns kept by the conventions' trigger.
#include "backend_fixture.h"

using namespace quorvel::test;
using Names = std::vector<std::string>;

TEST_F(BackendTest, InsertAnswersPerReturnPreference) {
    // Without a Prefer header nothing is returned or counted: the body is empty and Content-Range
    // has a star on both sides.
    auto r = service.sendJson("POST", "/rest/v1/teams", {{"name", "Rovers"}, {"city", "Leeds"}});
    EXPECT_EQ(r.status, 201);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.header("Content-Range"), "*/*");

    r = service.sendJson("POST", "/rest/v1/teams?select=name,city",
                         BackendJson::array({{{"name", "A"}, {"city", "X"}}, {{"name", "B"}, {"city", nullptr}}}),
                         {{"Prefer", "return=representation,count=exact"}});
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"A","city":"X"},{"name":"B","city":null}])"));
    // The total counts the rows of this request: A and B give 2, although the table already holds
    // three teams.
    EXPECT_EQ(r.header("Content-Range"), "*/2");
    // The answer lists the applied preferences with a comma and a space, while the request
    // separated them with a comma alone.
    EXPECT_EQ(r.header("Preference-Applied"), "return=representation, count=exact");
    // Rovers from the first insert plus A and B. No teams are seeded in this test, so the count
    // starts from zero.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "3");

    // Defaults fill missing columns.
    r = service.sendJson("POST", "/rest/v1/teams?select=tags", {{"name", "C"}}, kRepresentation);
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"tags":[]}])"));
}

TEST_F(BackendTest, InsertRefusalsCarryTheServiceCodes) {
    seedTeams();
    // Rovers is already among the seeded teams, so the name breaks the unique constraint: 23505 is
    // PostgreSQL's unique_violation.
    auto r = service.sendJson("POST", "/rest/v1/teams", {{"name", "Rovers"}});
    EXPECT_TRUE(answeredWith(r, 409, "23505"));
    EXPECT_FALSE(r.json()["details"].is_null());

    // The column is looked for in the schema cache, so the refusal carries a PGRST code and not an
    // SQLSTATE from the database.
    r = service.sendJson("POST", "/rest/v1/teams", {{"name", "New"}, {"colour", "red"}});
    EXPECT_TRUE(answeredWith(r, 400, "PGRST204"));
    EXPECT_EQ(r.json()["message"], "Could not find the 'colour' column of 'teams' in the schema cache");

    r = service.sendJson("POST", "/rest/v1/players",
                         {{"name", "X"}, {"team_id", "00000000-0000-0000-0000-000000000000"}});
    // The all-zero team id matches no team. 23503 is PostgreSQL's foreign_key_violation, answered
    // with 409 like the duplicate name.
    EXPECT_TRUE(answeredWith(r, 409, "23503"));

    // Objects in one bulk insert must have the same keys. P lacks the city that Q has, so the
    // array is refused as a whole.
    r = service.sendJson("POST", "/rest/v1/teams",
                         BackendJson::array({{{"name", "P"}}, {{"name", "Q"}, {"city", "Y"}}}));
    EXPECT_TRUE(answeredWith(r, 400, "PGRST102"));

    r = service.sendJson("POST", "/rest/v1/nowhere", {{"name", "X"}});
    EXPECT_TRUE(answeredWith(r, 404, "PGRST205"));
    // Still the four seeded teams: no refused insert left a row, not even the valid-looking first
    // half of the bulk one.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "4");
}

TEST_F(BackendTest, UpsertResolvesConflictsAsPreferred) {
    seedTeams();
    // merge-duplicates on a unique column: existing row updated (200), new row created (201)
    auto r = service.sendJson("POST", "/rest/v1/teams?on_conflict=name&select=name,city",
                              {{"name", "Rovers"}, {"city", "Bradford"}},
                              {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"Rovers","city":"Bradford"}])"));
    EXPECT_EQ(r.header("Preference-Applied"), "resolution=merge-duplicates, return=representation");
    r = service.sendJson(
        "POST", "/rest/v1/teams?on_conflict=name",
        BackendJson::array({{{"name", "Rovers"}, {"city", "Leeds"}}, {{"name", "Town"}, {"city", "Bury"}}}),
        {{"Prefer", "resolution=merge-duplicates"}});
    // Rovers is updated and Town is created; one new row among the two is enough for 201.
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(b.sql("SELECT city FROM public.teams WHERE name = 'Rovers'")[0][0], "Leeds");
    // Four seeded teams plus Town. Rovers was changed in place and not added a second time.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "5");

    // ignore-duplicates keeps the existing row
    r = service.sendJson("POST", "/rest/v1/teams?on_conflict=name", {{"name", "Rovers"}, {"city", "Nowhere"}},
                         {{"Prefer", "resolution=ignore-duplicates,return=representation"}});
    // The status is 201 even though no row was created; the 200 for existing rows goes with
    // merge-duplicates. The skipped row is not part of the representation either, hence the empty
    // list.
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "[]");
    EXPECT_EQ(b.sql("SELECT city FROM public.teams WHERE name = 'Rovers'")[0][0], "Leeds");

    // on the primary key by default
    const std::string id = *b.sql("SELECT id FROM public.teams WHERE name = 'City'")[0][0];
    r = service.sendJson("POST", "/rest/v1/teams", {{"id", id}, {"name", "City"}, {"rank", 7}},
                         {{"Prefer", "resolution=merge-duplicates"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(b.sql("SELECT rank FROM public.teams WHERE id = $1", {id})[0][0], "7");

    // a composite unique key
    r = service.sendJson("POST", "/rest/v1/players?on_conflict=team_id,number",
                         {{"team_id", *b.sql("SELECT id FROM public.teams WHERE name = 'Rovers'")[0][0]},
                          {"number", 1},
                          {"name", "Ann Two"}},
                         {{"Prefer", "resolution=merge-duplicates"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(b.sql("SELECT name FROM public.players WHERE number = 1")[0][0], "Ann Two");
}

TEST_F(BackendTest, UpdateAndDeleteAnswerPerReturnPreference) {
    seedTeams();
    auto r = service.sendJson("PATCH", "/rest/v1/teams?city=eq.Leeds", {{"rank", 5}});
    EXPECT_EQ(r.status, 204);
    // The range counts the updated rows from zero: 0-1 means two rows. The total stays a star
    // because no count was asked for.
    EXPECT_EQ(r.header("Content-Range"), "0-1/*");
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams WHERE rank = 5")[0][0], "2");

    r = service.sendJson("PATCH", "/rest/v1/teams?name=eq.City&select=name,rank,city", {{"rank", 9}, {"city", "Hull"}},
                         kRepresentation);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"City","rank":9,"city":"Hull"}])"));

    // Matching nothing is no error when a list is wanted: the answer is 200 with an empty list.
    r = service.sendJson("PATCH", "/rest/v1/teams?name=eq.Nobody", {{"rank", 1}}, kRepresentation);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[]");

    r = service.send("DELETE", "/rest/v1/teams?name=eq.Athletic&select=name", {}, kRepresentation);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(names(r), (Names{"Athletic"}));
    r = service.send("DELETE", "/rest/v1/players?name=in.(Ann,Bob)", {}, {{"Prefer", "count=exact"}});
    EXPECT_EQ(r.status, 204);
    // A delete gives a star where the PATCH above gives a range, but count=exact still fills in
    // the total: Ann and Bob make 2.
    EXPECT_EQ(r.header("Content-Range"), "*/2");
    // Four seeded teams less Athletic leave three; of the players, one remains after Ann and Bob
    // are gone.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "3");
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.players")[0][0], "1");
}

TEST_F(BackendTest, SingleObjectWritesRollBackUnlessExactlyOneRow) {
    seedTeams();
    const QList<QPair<QByteArray, QByteArray>> single = {{"Accept", "application/vnd.pgrst.object+json"},
                                                         {"Prefer", "return=representation"}};
    // Two seeded teams are in Leeds, so this update matches two rows and breaks the rule of
    // exactly one.
    auto r = service.sendJson("PATCH", "/rest/v1/teams?city=eq.Leeds", {{"rank", 0}}, single);
    EXPECT_TRUE(answeredWith(r, 406, "PGRST116"));
    // The 406 alone would not show whether the update was kept. No team with rank 0 means that it
    // was rolled back.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams WHERE rank = 0")[0][0], "0");

    r = service.sendJson("POST", "/rest/v1/teams?select=name", {{"name", "Solo"}}, single);
    EXPECT_EQ(r.status, 201);
    // The single-object type returns the bare object, not an array with one element.
    EXPECT_EQ(r.json(), BackendJson::parse(R"({"name":"Solo"})"));
    r = service.sendJson("POST", "/rest/v1/teams", BackendJson::array({{{"name", "P"}}, {{"name", "Q"}}}), single);
    EXPECT_EQ(r.status, 406);
    // Both names are searched for, since a partial rollback could leave either of them behind.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams WHERE name IN ('P', 'Q')")[0][0], "0");
}

TEST_F(BackendTest, SyncColumnsFollowEveryWrite) {
    auto owner = signUp("sync@example.com");
    auto client = userClient(owner);
    // The payload names no owner; the last check of this test finds the signed-in user in owner_id
    // all the same.
    auto r = client.sendJson("POST", "/rest/v1/notes?select=id,sync_revision,sync_deleted_at", {{"body", "first"}},
                             kRepresentation);
    ASSERT_EQ(r.status, 201) << r.body.toStdString();
    const std::string id = r.json()[0]["id"];
    EXPECT_EQ(r.json()[0]["sync_revision"], 1);
    EXPECT_TRUE(r.json()[0]["sync_deleted_at"].is_null());
    // This has to be read before the PATCH. It goes back into the later query as a parameter cast
    // to timestamptz, so PostgreSQL compares the two times itself.
    const auto before = b.sql("SELECT sync_updated_at FROM public.notes WHERE id = $1", {id})[0][0];
    // Setting sync_deleted_at is an ordinary update: the row stays readable and its revision moves
    // from 1 to 2.
    r = client.sendJson("PATCH", "/rest/v1/notes?id=eq." + QString::fromStdString(id) + "&select=sync_revision",
                        {{"sync_deleted_at", "2026-01-01T00:00:00Z"}}, kRepresentation);
    EXPECT_EQ(r.json()[0]["sync_revision"], 2);
    const auto row =
        b.sql("SELECT sync_updated_at > $2::timestamptz, owner_id FROM public.notes WHERE id = $1", {id, before});
    // PostgreSQL's text form of a true boolean is "t".
    EXPECT_EQ(row[0][0], "t");
    EXPECT_EQ(row[0][1], owner.userId);
}

TEST_F(BackendTest, PutReplacesOneRowNamedByItsPrimaryKey) {
    const std::string id = "6f1c1f9e-2d5b-4c7a-9a43-0f6f0d2b7e11";
    const QString path = "/rest/v1/teams?id=eq." + QString::fromStdString(id);
    // The row does not exist yet, so PUT creates it and answers 201. Repeated on the same id it
    // replaces the row, with 200 when the representation is wanted and 204 when it is not.
    auto r = service.sendJson("PUT", path + "&select=name", {{"id", id}, {"name", "Fresh"}}, kRepresentation);
    EXPECT_EQ(r.status, 201) << r.body.toStdString();
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"Fresh"}])"));
    r = service.sendJson("PUT", path + "&select=name", {{"id", id}, {"name", "Renamed"}}, kRepresentation);
    EXPECT_EQ(r.status, 200);
    r = service.sendJson("PUT", path, {{"id", id}, {"name", "Again"}});
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(b.sql("SELECT name FROM public.teams WHERE id = $1", {id})[0][0], "Again");

    // The id in the body differs from the one in the filter, so the request names two different
    // rows and is refused.
    r = service.sendJson("PUT", path, {{"id", "6f1c1f9e-0000-4c7a-9a43-0f6f0d2b7e11"}, {"name", "Other"}});
    EXPECT_TRUE(answeredWith(r, 400, "PGRST115"));
    // PUT needs the primary key as its filter. The name finds the same single row here, yet it is
    // not accepted as a substitute.
    r = service.sendJson("PUT", "/rest/v1/teams?name=eq.Again", {{"name", "Again"}});
    EXPECT_TRUE(answeredWith(r, 405, "PGRST105"));
    // Three accepted PUTs on one id make one row, and neither refusal added another.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "1");
}
