// The REST builder against a recording server: what goes on the wire and how answers are read.
#include "client_fixture.h"

using namespace quorvel::test;
using supabase::Count;
using supabase::Json;
using supabase::PostgrestQuery;
using supabase::PostgrestResponse;

namespace {

// Pairs each query with one queued answer. A test checks the returned response for how the answer
// was read and last() for what went on the wire.
class PostgrestTest : public ClientFixture {
protected:
    // The answer is queued before the query runs, since the server replies as soon as the request
    // is complete. The default empty array suits tests that look only at the request. The query is
    // taken as const, so a test may send the same one again.
    PostgrestResponse send(const PostgrestQuery &query,
                           CannedResponse answer = CannedResponse::json(200, Json::array())) {
        server.enqueue(std::move(answer));
        return runTask(query.execute());
    }
    // Needs at least one recorded request, because back() on an empty list is undefined.
    const RecordedRequest &last() const { return server.requests().back(); }
};

struct FilterCase {
    const char *name;
    std::function<void(PostgrestQuery &)> apply;
    QByteArray query; // after "select=*&"
};

// Compares the raw target, so both the encoding and the order of the parameters are fixed. Text is
// encoded as UTF-8, which makes ü into %C3%BC. Space, plus, ampersand, equals, hash and percent
// are encoded in values, while colon, comma, parentheses and asterisk stay as they are.
TEST_F(PostgrestTest, FiltersAreWrittenInTheServiceDialectAndEncoded) {
    const std::vector<FilterCase> cases = {
        {"eq number", [](auto &q) { q.eq("id", 5); }, "id=eq.5"},
        {"eq text with reserved characters", [](auto &q) { q.eq("name", "a b+c&d=e#f%"); },
         "name=eq.a%20b%2Bc%26d%3De%23f%25"},
        {"eq umlaut", [](auto &q) { q.eq("city", QStringLiteral("München")); }, "city=eq.M%C3%BCnchen"},
        {"eq bool", [](auto &q) { q.eq("active", true); }, "active=eq.true"},
        {"neq", [](auto &q) { q.neq("status", "done"); }, "status=neq.done"},
        {"gt double", [](auto &q) { q.gt("score", 1.5); }, "score=gt.1.5"},
        {"gte timestamp", [](auto &q) { q.gte("updated_at", "2026-01-01T12:00:00+00:00"); },
         "updated_at=gte.2026-01-01T12:00:00%2B00:00"},
        {"lt", [](auto &q) { q.lt("n", -3); }, "n=lt.-3"},
        {"lte", [](auto &q) { q.lte("n", 10); }, "n=lte.10"},
        {"like", [](auto &q) { q.like("name", "*Sch%"); }, "name=like.*Sch%25"},
        {"ilike", [](auto &q) { q.ilike("name", "*anna*"); }, "name=ilike.*anna*"},
        {"is null", [](auto &q) { q.is("deleted_at", nullptr); }, "deleted_at=is.null"},
        {"is false", [](auto &q) { q.is("flag", false); }, "flag=is.false"},
        {"in numbers",
         [](auto &q) {
             // Numbers go into the list bare, without quotes.
             q.in("id", {1, 2, 3});
         },
         "id=in.(1,2,3)"},
        {"in quotes values with list characters",
         [](auto &q) {
             // A comma, dot, colon, parenthesis, quote or backslash forces double quotes around a
             // list value, since the service would otherwise read it as list syntax. Inside them a
             // quote or backslash first gets a backslash, so q"x becomes "q\"x" and travels as
             // %22q%5C%22x%22. The value plain needs none of this.
             q.in("name", QStringList{"a,b", "c.d", "e:f", "(g)", "plain", "q\"x", "back\\slash"});
         },
         "name=in.(%22a,b%22,%22c.d%22,%22e:f%22,%22(g)%22,plain,%22q%5C%22x%22,%22back%5C%5Cslash%22)"},
        {"in with space and empty",
         [](auto &q) {
             // An empty text is written as a pair of quotes, so that it still counts as a value in
             // the list.
             q.in("name", QStringList{"a b", ""});
         },
         "name=in.(%22a%20b%22,%22%22)"},
        {"contains array",
         [](auto &q) {
             // A JSON array turns into a Postgres array literal, {a,"b c"}, where the value with
             // the space is quoted.
             q.contains("tags", Json::array({"a", "b c"}));
         },
         "tags=cs.%7Ba,%22b%20c%22%7D"},
        {"contains jsonb",
         [](auto &q) {
             // An object stays JSON text, in contrast to the array above; both go out with the
             // same cs operator.
             q.contains("meta", Json{{"k", 1}});
         },
         "meta=cs.%7B%22k%22:1%7D"},
        {"contains range text", [](auto &q) { q.contains("during", "[1,5)"); }, "during=cs.%5B1,5)"},
        {"containedBy", [](auto &q) { q.containedBy("tags", "{a,b}"); }, "tags=cd.%7Ba,b%7D"},
        {"not eq", [](auto &q) { q.not_("status", "eq", "done"); }, "status=not.eq.done"},
        {"not is null", [](auto &q) { q.not_("deleted_at", "is", nullptr); }, "deleted_at=not.is.null"},
        {"not in list",
         [](auto &q) {
             // The operator is given as text, yet "in" still builds the list form: 1 stays bare
             // and x,y is quoted.
             q.not_("id", "in", Json::array({1, "x,y"}));
         },
         "id=not.in.(1,%22x,y%22)"},
        {"or", [](auto &q) { q.or_("a.eq.1,b.gt.2"); }, "or=(a.eq.1,b.gt.2)"},
        {"or nested with quoted value",
         [](auto &q) {
             // or_ adds the outer parentheses and passes its text on, so the caller quotes a value
             // that holds a comma. Without quoteListValue, x,y would split into two conditions.
             q.or_(QStringLiteral("name.eq.") + supabase::PostgrestClient::quoteListValue("x,y") +
                   QStringLiteral(",and(b.gt.1,c.lt.5)"));
         },
         "or=(name.eq.%22x,y%22,and(b.gt.1,c.lt.5))"},
        {"or on embedded", [](auto &q) { q.or_("role.eq.admin,role.eq.lead", "members"); },
         "members.or=(role.eq.admin,role.eq.lead)"},
        {"generic filter", [](auto &q) { q.filter("title", "fts(german)", "spiel"); }, "title=fts(german).spiel"},
        {"order desc", [](auto &q) { q.order("game_date", false); }, "order=game_date.desc"},
        {"order several with nulls", [](auto &q) { q.order("a", true, true).order("b", false, false); },
         "order=a.asc.nullsfirst,b.desc.nullslast"},
        {"order embedded", [](auto &q) { q.order("name", true, std::nullopt, "members"); }, "members.order=name.asc"},
        {"limit", [](auto &q) { q.limit(5); }, "limit=5"},
        {"range", [](auto &q) { q.range(10, 19); }, "offset=10&limit=10"},
        {"filters combine", [](auto &q) { q.eq("a", 1).gt("b", 2).eq("a", 3); }, "a=eq.1&b=gt.2&a=eq.3"},
    };
    // Every case starts from a fresh select, so filters do not pile up across rows. Within one
    // query a repeated column is kept, as a=eq.1 and a=eq.3 show. Both ends of range are
    // inclusive: 10 to 19 gives offset 10 and limit 10.
    for (const auto &c : cases) {
        auto query = client->from("games").select();
        c.apply(query);
        send(query);
        EXPECT_EQ(last().method, "GET") << c.name;
        EXPECT_EQ(last().target, "/rest/v1/games?select=*&" + c.query) << c.name;
    }
}

// Whitespace goes, including the line break and the blanks inside the parentheses, while the
// exclamation mark, colons, commas and parentheses of the embed syntax are sent unencoded.
TEST_F(PostgrestTest, SelectStripsWhitespaceAndKeepsEmbedSyntax) {
    auto query = client->from("games").select("id, home_team,\n members!inner( id, name ), alias:col::text");
    send(query);
    EXPECT_EQ(last().target, "/rest/v1/games?select=id,home_team,members!inner(id,name),alias:col::text");
}

// A slash or question mark inside a name has to be encoded, or it would start a new path segment
// or the query. Encoding twice would show up as %252F in place of %2F.
TEST_F(PostgrestTest, TableAndFunctionNamesAreEncodedOnce) {
    auto table = client->from(QStringLiteral("spiel tage/ü?")).select();
    send(table);
    EXPECT_EQ(last().target, "/rest/v1/spiel%20tage%2F%C3%BC%3F?select=*");
    auto function = client->rpc(QStringLiteral("f x"));
    send(function);
    EXPECT_EQ(last().target, "/rest/v1/rpc/f%20x");
}

// Without a session the anon key serves both as apikey and as bearer. withAccessToken replaces the
// bearer for one query, restFor for queries built from the client it returns.
TEST_F(PostgrestTest, RequestsCarryKeyBearerAndClientInfo) {
    auto query = client->from("games").select();
    send(query);
    EXPECT_EQ(last().header("apikey"), "anon-key");
    EXPECT_EQ(last().header("Authorization"), "Bearer anon-key");
    EXPECT_EQ(last().header("X-Client-Info"), "quorvel-tests/1.0");
    EXPECT_EQ(last().header("Accept"), "application/json");
    // A plain read without a count has no preferences to state, so the header is absent rather
    // than empty.
    EXPECT_FALSE(last().header("Prefer"));

    auto bound = client->from("games").select().withAccessToken("session-token-7");
    send(bound);
    EXPECT_EQ(last().header("Authorization"), "Bearer session-token-7");
    // The access token replaces only the bearer; the key header still names the project's anon
    // key.
    EXPECT_EQ(last().header("apikey"), "anon-key");

    auto fixed = client->restFor("token-9");
    auto viaFixed = fixed.from("games").select();
    send(viaFixed);
    EXPECT_EQ(last().header("Authorization"), "Bearer token-9");
}

// One write or call and the request it must produce. build returns the finished query instead of
// changing a given one, because the rows start from different builder calls.
struct WriteCase {
    const char *name;
    std::function<PostgrestQuery(supabase::SupabaseClient &)> build;
    QByteArray method;
    QByteArray target;
    // nullopt demands that the header is absent, which is not the same as an empty one.
    std::optional<QByteArray> prefer;
    QByteArray body;
};

// A write asks for return=minimal until select follows it, which changes this to
// return=representation. Count, conflict and default handling are appended after a comma. A read
// has no return part and sends only its count, if one is asked for.
TEST_F(PostgrestTest, WritesSendMethodPreferAndBody) {
    // Bodies are compared byte for byte, so the keys must keep their insertion order: sorted,
    // home_team would come before id.
    const Json row = {{"id", "g1"}, {"home_team", "A"}};
    const std::vector<WriteCase> cases = {
        {"insert minimal", [&](auto &c) { return c.from("games").insert(row); }, "POST", "/rest/v1/games",
         "return=minimal", R"({"id":"g1","home_team":"A"})"},
        {"insert returning", [&](auto &c) { return c.from("games").insert(row).select("id"); }, "POST",
         "/rest/v1/games?select=id", "return=representation", R"({"id":"g1","home_team":"A"})"},
        {"bulk insert names columns and counts",
         [&](auto &c) {
             // The columns parameter is the union of the keys over all rows, in order of first
             // appearance: a from the first row, then b, although the second row lists b first.
             // The final false adds missing=default, so the first row's absent b takes the
             // column's default.
             return c.from("games").insert(Json::array({{{"a", 1}}, {{"b", 2}, {"a", 3}}}), Count::Exact, false);
         },
         "POST", "/rest/v1/games?columns=%22a%22,%22b%22", "return=minimal,count=exact,missing=default",
         R"([{"a":1},{"b":2,"a":3}])"},
        {"upsert merge on conflict",
         [&](auto &c) { return c.from("dismissed").upsert(row, "organization_id, game_id").select(); }, "POST",
         "/rest/v1/dismissed?on_conflict=organization_id,game_id&select=*",
         "return=representation,resolution=merge-duplicates", R"({"id":"g1","home_team":"A"})"},
        {"upsert ignore", [&](auto &c) { return c.from("dismissed").upsert(row, {}, true); }, "POST",
         "/rest/v1/dismissed", "return=minimal,resolution=ignore-duplicates", R"({"id":"g1","home_team":"A"})"},
        {"update filtered returning id",
         [&](auto &c) {
             // The parameters follow the order of the calls, so the filter stands before select in
             // the target.
             return c.from("games").update(Json{{"home_score", 2}}).eq("id", "g1").select("id");
         },
         "PATCH", "/rest/v1/games?id=eq.g1&select=id", "return=representation", R"({"home_score":2})"},
        {"delete with count", [&](auto &c) { return c.from("games").delete_(Count::Exact).eq("id", "g1"); }, "DELETE",
         "/rest/v1/games?id=eq.g1", "return=minimal,count=exact", ""},
        {"read with count", [&](auto &c) { return c.from("games").select("*", Count::Exact); }, "GET",
         "/rest/v1/games?select=*", "count=exact", ""},
        {"head with planned count", [&](auto &c) { return c.from("games").select("*", Count::Planned, true); }, "HEAD",
         "/rest/v1/games?select=*", "count=planned", ""},
        {"rpc post",
         [&](auto &c) {
             // Arguments travel as one JSON object in the body, nested values included, and no
             // Prefer header is sent.
             return c.rpc("apply_mutation", Json{{"p_id", "m1"}, {"p_data", {{"x", 1}}}});
         },
         "POST", "/rest/v1/rpc/apply_mutation", std::nullopt, R"({"p_id":"m1","p_data":{"x":1}})"},
        {"rpc get with filter",
         [&](auto &c) {
             // The options turn the call into a GET, so the arguments move into the query string:
             // the list becomes the array literal {1,2}, encoded as %7B1,2%7D. The filter follows
             // after the arguments.
             return c.rpc("games_of", Json{{"org", "o 1"}, {"ids", {1, 2}}}, {false, true, Count::None})
                 .eq("status", "live");
         },
         "GET", "/rest/v1/rpc/games_of?org=o%201&ids=%7B1,2%7D&status=eq.live", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const PostgrestQuery query = c.build(*client);
        // The same empty 201 serves all rows, reads included, since only the request is examined
        // here.
        send(query, CannedResponse::empty(201));
        EXPECT_EQ(last().method, c.method) << c.name;
        EXPECT_EQ(last().target, c.target) << c.name;
        EXPECT_EQ(last().header("Prefer"), c.prefer) << c.name;
        EXPECT_EQ(last().body, c.body) << c.name;
        // Rows without a body, such as the delete and the HEAD, make no claim about the content
        // type.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(last().header("Content-Type"), "application/json") << c.name;
        }
    }
}

TEST_F(PostgrestTest, ContentRangeGivesTheCount) {
    struct Case {
        QByteArray contentRange;
        int status;
        std::optional<qint64> count;
    };
    const std::vector<Case> cases = {{"0-9/57", 206, 57},
                                     {"*/0", 200, 0},
                                     {"0-1/*", 200, std::nullopt},
                                     {"*/*", 200, std::nullopt},
                                     {"", 200, std::nullopt}};
    for (const auto &c : cases) {
        auto query = client->from("games").select("id", Count::Exact).range(0, 9);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!c.contentRange.isEmpty()) {
            headers.append({"Content-Range", c.contentRange});
        }
        const auto result = send(query, CannedResponse::json(c.status, Json::array({{{"id", 1}}}), headers));
        EXPECT_EQ(result.count, c.count) << c.contentRange.constData();
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.data.size(), 1u);
    }
    // A HEAD answer has no body, so data is null while the count still comes from the header.
    auto head = client->from("games").select("*", Count::Exact, true);
    const auto counted = send(head, CannedResponse::empty(200, {{"Content-Range", "*/12"}}));
    EXPECT_EQ(counted.count, 12);
    EXPECT_TRUE(counted.data.is_null());
}

// single leaves the decision to the server: the Accept type asks for one object, and any other
// number of rows comes back as a 406 that is raised as a backend refusal.
TEST_F(PostgrestTest, SingleAsksTheServerForAnObject) {
    auto query = client->from("games").select().eq("id", "g1").single();
    const auto result = send(query, CannedResponse::json(200, {{"id", "g1"}}));
    EXPECT_EQ(last().header("Accept"), "application/vnd.pgrst.object+json");
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(result.data, (Json{{"id", "g1"}}));

    server.enqueue(CannedResponse::json(406, {{"code", "PGRST116"},
                                              {"details", "The result contains 0 rows"},
                                              {"hint", nullptr},
                                              {"message", "JSON object requested, multiple (or no) rows returned"}}));
    // Executes the same query object a second time, now against the queued 406.
    const auto e = raisedBy<supabase::BackendException>(query.execute());
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->code(), "PGRST116");
    EXPECT_EQ(e->httpStatus(), 406);
    EXPECT_EQ(e->details(), "The result contains 0 rows");
    // The hint was null in the answer and reads as an empty string.
    EXPECT_EQ(e->hint(), "");
}

// A read asks for an ordinary array and the client counts the rows itself: none gives null, one
// gives the bare row, two raise an error.
TEST_F(PostgrestTest, MaybeSingleDecidesOnTheClientForReads) {
    auto query = client->from("games").select().eq("id", "g1").maybeSingle();
    const auto none = send(query, CannedResponse::json(200, Json::array()));
    EXPECT_EQ(last().header("Accept"), "application/json");
    EXPECT_TRUE(none.data.is_null());

    const auto one = send(query, CannedResponse::json(200, Json::array({{{"id", "g1"}}})));
    EXPECT_EQ(one.data, (Json{{"id", "g1"}}));

    server.enqueue(CannedResponse::json(200, Json::array({{{"id", "g1"}}, {{"id", "g2"}}})));
    const auto e = raisedBy<supabase::BackendException>(query.execute());
    ASSERT_TRUE(e) << "no error";
    EXPECT_EQ(e->code(), "PGRST116");
    // The server answered 200 here, so this status, the code and the details text come from the
    // client, which uses the code and status the server sends for single.
    EXPECT_EQ(e->httpStatus(), 406);
    EXPECT_EQ(e->details(), "Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row");
}

// A write asks the server for a single object, unlike a read. The 406 that reports 0 rows is then
// turned into null data.
TEST_F(PostgrestTest, MaybeSingleOnWritesTurnsNoRowIntoNull) {
    auto query = client->from("games").update(Json{{"notes", "x"}}).eq("id", "hidden").select("id").maybeSingle();
    const auto result =
        send(query, CannedResponse::json(406, {{"code", "PGRST116"},
                                               {"details", "The result contains 0 rows"},
                                               {"hint", nullptr},
                                               {"message", "JSON object requested, multiple (or no) rows returned"}}));
    EXPECT_EQ(last().header("Accept"), "application/vnd.pgrst.object+json");
    EXPECT_TRUE(result.data.is_null());
    // The 406 is not passed on: the caller sees a success without a row.
    EXPECT_EQ(result.status, 200);
}

// A function may answer with a bare value, which becomes data without a wrapping array, or with no
// body at all, which becomes null.
TEST_F(PostgrestTest, RpcScalarAndVoidAnswers) {
    auto scalar = client->rpc("next_number");
    EXPECT_EQ(send(scalar, CannedResponse::json(200, 42)).data, 42);
    auto none = client->rpc("touch");
    const auto result = send(none, CannedResponse::empty(204));
    EXPECT_TRUE(result.data.is_null());
    EXPECT_EQ(result.status, 204);
    // A call without arguments still posts an empty JSON object, not an empty body.
    EXPECT_EQ(last().body, "{}");
}

// A read names its schema in Accept-Profile and a write in Content-Profile. This write asks for no
// rows back and therefore must not carry the read header as well.
TEST_F(PostgrestTest, SchemaSelectsProfileHeaders) {
    auto other = client->rest().schema("audit");
    auto read = other.from("entries").select();
    send(read);
    EXPECT_EQ(last().header("Accept-Profile"), "audit");
    auto write = other.from("entries").insert(Json{{"a", 1}});
    send(write, CannedResponse::empty(201));
    EXPECT_EQ(last().header("Content-Profile"), "audit");
    EXPECT_FALSE(last().header("Accept-Profile"));
}

} // namespace
