// Reads in the REST dialect: filters, logic trees, ordering, select forms, embedding, ranges,
// counts and the single-object media type.
#include "backend_fixture.h"

using namespace quorvel::test;
using Names = std::vector<std::string>;

namespace {
// In the filter test, query holds whole parameters; in the ordering test, only the value of order.
// The expected names are compared as a list, so their sequence matters.
struct FilterCase {
    const char *query;
    Names expected;
};
} // namespace

// Each case is sent as a complete request with a fixed order=name, so the expected lists are
// alphabetical and do not depend on how the rows are stored.
TEST_F(BackendTest, EveryFilterFormSelectsTheDocumentedRows) {
    seedTeams();
    // City has no founding year, so every comparison with 1900 skips it, while isdistinct includes
    // it because null differs from 1900. City's tags are an empty array: contained in {red,blue},
    // but overlapping nothing. The quotes in "Lee,ds" keep the comma inside one value.
    // not.like(all) negates the whole test, so only Rovers, which has both an o and an e, drops
    // out.
    const std::vector<FilterCase> cases = {
        {"name=eq.Rovers", {"Rovers"}},
        {"name=neq.Rovers", {"Athletic", "City", "United"}},
        {"founded=gt.1900", {"Athletic"}},
        {"founded=gte.1900", {"Athletic", "Rovers"}},
        {"founded=lt.1900", {"United"}},
        {"founded=lte.1900", {"Rovers", "United"}},
        {"name=like.*ov*", {"Rovers"}},
        {"name=ilike.*UNI*", {"United"}},
        {"name=match.^R", {"Rovers"}},
        {"name=imatch.^r", {"Rovers"}},
        {"name=in.(Rovers,City)", {"City", "Rovers"}},
        {"name=in.(\"Rovers\",\"Lee,ds\")", {"Rovers"}},
        {"name=in.()", {}},
        {"founded=is.null", {"City"}},
        {"founded=not.is.null", {"Athletic", "Rovers", "United"}},
        {"founded=isdistinct.1900", {"Athletic", "City", "United"}},
        {"tags=cs.{red}", {"Rovers", "United"}},
        {"tags=cd.{red,blue}", {"City", "Rovers", "United"}},
        {"tags=ov.{green,blue}", {"Athletic", "Rovers"}},
        {"info=cs.{\"colors\":{\"home\":\"red\"}}", {"Rovers"}},
        {"name=not.eq.Rovers", {"Athletic", "City", "United"}},
        {"name=fts.rovers", {"Rovers"}},
        {"name=like(any).{R*,U*}", {"Rovers", "United"}},
        {"name=not.like(all).{*o*,*e*}", {"Athletic", "City", "United"}},
        {"city=eq.Leeds&rank=lt.2", {"United"}},
        {"or=(name.eq.Rovers,founded.lt.1900)", {"Rovers", "United"}},
        {"and=(city.eq.Leeds,rank.gt.1)", {"Rovers"}},
        {"or=(name.eq.City,and(city.eq.Leeds,rank.eq.1))", {"City", "United"}},
        {"not.or=(city.eq.Leeds,city.eq.York)", {"Athletic"}},
        {"or=(founded.is.null,name.not.like.*e*)", {"City"}},
        {"or=(name.in.(City,Rovers),rank.eq.3)", {"Athletic", "City", "Rovers"}},
    };
    for (const auto &c : cases) {
        QString query = QString::fromUtf8(c.query);
        // Encode each value the way clients do; keys and '=' stay.
        QStringList parts;
        // Each part is cut at its first '=', so "city=eq.Leeds&rank=lt.2" gives the keys city and
        // rank with the values eq.Leeds and lt.2 encoded. Splitting at '&' works as long as no
        // case has one inside a value.
        for (const QString &p : query.split('&')) {
            const int eq = p.indexOf('=');
            parts << p.left(eq) + "=" + enc(p.mid(eq + 1).toStdString());
        }
        auto r = anon.send("GET", "/rest/v1/teams?select=name&order=name&" + parts.join('&'));
        ASSERT_EQ(r.status, 200) << c.query << ": " << r.body.toStdString();
        EXPECT_EQ(names(r), c.expected) << c.query;
    }
}

TEST_F(BackendTest, OrderingPlacesNullsAsAsked) {
    seedTeams();
    // City's missing year shows where nulls go. Without a nulls option they come first when
    // descending and last when ascending, which is also the default direction. In the last case
    // Rovers (rank 2) and United (rank 1) share Leeds, so the second key puts Rovers first.
    const std::vector<FilterCase> cases = {
        {"founded.desc.nullslast", {"Athletic", "Rovers", "United", "City"}},
        {"founded.asc.nullsfirst", {"City", "United", "Rovers", "Athletic"}},
        {"founded.desc", {"City", "Athletic", "Rovers", "United"}},
        {"founded", {"United", "Rovers", "Athletic", "City"}},
        {"city.asc,rank.desc", {"Athletic", "Rovers", "United", "City"}},
    };
    for (const auto &c : cases) {
        auto r = anon.send("GET", QStringLiteral("/rest/v1/teams?select=name&order=%1").arg(c.query));
        ASSERT_EQ(r.status, 200) << c.query << r.body.toStdString();
        EXPECT_EQ(names(r), c.expected) << c.query;
    }
}

TEST_F(BackendTest, SelectSupportsAliasesAndCasts) {
    seedTeams();
    // founded is selected twice: the alias est keeps the number 1900, while the cast returns the
    // text "1900" under the column's own name.
    auto r = anon.send("GET", "/rest/v1/teams?select=name,est:founded,founded::text,rank&name=eq.Rovers");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"Rovers","est":1900,"founded":"1900","rank":2}])"));
}

TEST_F(BackendTest, EmbedsFollowForeignKeysWithTheRightShape) {
    seedTeams();
    // to-many: array, ordered and filtered inside the embed
    auto r = anon.send(
        "GET",
        "/rest/v1/teams?select=name,players(name,number)&name=in.(Rovers,City)&order=name&players.order=number.desc");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // City has no players and still appears, with an empty array rather than null. Rovers' players
    // come as 2, 1 because players.order applies inside the embed only.
    EXPECT_EQ(
        r.json(),
        BackendJson::parse(
            R"([{"name":"City","players":[]},{"name":"Rovers","players":[{"name":"Bob","number":2},{"name":"Ann","number":1}]}])"));
    // to-one: object, with an alias, nested
    r = anon.send("GET", "/rest/v1/players?select=name,club:teams(name,team_profiles(motto))&order=name");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // A missing to-one relation is null, unlike the empty array of a to-many one: United has no
    // profile, so Cid's club carries null there.
    EXPECT_EQ(r.json(),
              BackendJson::parse(R"([{"name":"Ann","club":{"name":"Rovers","team_profiles":{"motto":"Onwards"}}},)"
                                 R"({"name":"Bob","club":{"name":"Rovers","team_profiles":{"motto":"Onwards"}}},)"
                                 R"({"name":"Cid","club":{"name":"United","team_profiles":null}}])"));
    // !inner drops parents without a match, also when the embed is filtered
    r = anon.send("GET", "/rest/v1/teams?select=name,players!inner(name)&order=name");
    // Athletic and City have no players and disappear.
    EXPECT_EQ(names(r), (Names{"Rovers", "United"}));
    r = anon.send("GET", "/rest/v1/teams?select=name,players!inner(name)&players.name=eq.Cid");
    // Rovers has players, but none called Cid, so the filter inside the embed removes the team as
    // well.
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"United","players":[{"name":"Cid"}]}])"));
    // without !inner the filter only narrows the embedded array
    r = anon.send("GET", "/rest/v1/teams?select=name,players(name)&players.name=eq.Cid&name=eq.Rovers");
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"Rovers","players":[]}])"));
    // limit inside the embed
    r = anon.send("GET", "/rest/v1/teams?select=name,players(name)&name=eq.Rovers&players.order=name&players.limit=1");
    // Ann comes before Bob, so the limit of one keeps her. Without players.order, which player
    // remains would be left open.
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"name":"Rovers","players":[{"name":"Ann"}]}])"));
}

TEST_F(BackendTest, AmbiguousAndMissingRelationsAnswerLikeTheService) {
    seedTeams();
    // The WHERE clause picks one team on each side of the cross join, so exactly one fixture is
    // inserted. It refers to teams twice, as home and as away.
    b.sql("INSERT INTO public.fixtures (home_team_id, away_team_id) SELECT h.id, a.id FROM public.teams h, "
          "public.teams a "
          "WHERE h.name = 'Rovers' AND a.name = 'United'");
    // Two foreign keys lead from fixtures to teams, and the request does not say which one to
    // follow.
    auto r = anon.send("GET", "/rest/v1/fixtures?select=id,teams(name)");
    EXPECT_TRUE(answeredWith(r, 300, "PGRST201"));
    // Either hint settles it: the first names the foreign key's column, the second its constraint.
    r = anon.send("GET",
                  "/rest/v1/fixtures?select=home:teams!home_team_id(name),away:teams!fixtures_away_team_id_fkey(name)");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json(), BackendJson::parse(R"([{"home":{"name":"Rovers"},"away":{"name":"United"}}])"));
    r = anon.send("GET", "/rest/v1/teams?select=name,vault(*)");
    EXPECT_TRUE(answeredWith(r, 400, "PGRST200"));
    // The filter addresses players, but the select list does not embed them. That is a different
    // error from an unknown relation.
    r = anon.send("GET", "/rest/v1/teams?select=name&players.name=eq.Ann");
    EXPECT_TRUE(answeredWith(r, 400, "PGRST108"));
}

TEST_F(BackendTest, RangesAndCountsSetContentRangeAndStatus) {
    seedTeams();
    const QList<QPair<QByteArray, QByteArray>> count = {{"Prefer", "count=exact"}};
    // Offset 1 and limit 2 return the rows at positions 1 and 2 of four, hence "1-2/4". The status
    // is 206 because the counted total is larger than what was sent.
    auto r = anon.send("GET", "/rest/v1/teams?select=name&order=name&limit=2&offset=1", {}, count);
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.header("Content-Range"), "1-2/4");
    EXPECT_EQ(names(r), (Names{"City", "Rovers"}));
    // No count is requested here, so the total is "*" and the status stays 200 although only two
    // of the four rows are returned.
    r = anon.send("GET", "/rest/v1/teams?select=name&order=name", {}, {{"Range-Unit", "items"}, {"Range", "0-1"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Range"), "0-1/*");
    EXPECT_EQ(names(r), (Names{"Athletic", "City"}));
    // An open range runs to the last row: from position 2 of four rows that gives "2-3/4".
    r = anon.send("GET", "/rest/v1/teams?select=name&order=name", {}, {{"Range", "2-"}, {"Prefer", "count=exact"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.header("Content-Range"), "2-3/4");
    r = anon.send("GET", "/rest/v1/teams?select=name", {}, count);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Range"), "0-3/4");
    r = anon.send("GET", "/rest/v1/teams?select=name&name=eq.Nobody", {}, count);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Range"), "*/0");
    EXPECT_EQ(r.body, "[]");
    // An offset of 10 lies beyond the four rows, so the range cannot be met and the answer is an
    // error rather than an empty list.
    r = anon.send("GET", "/rest/v1/teams?select=name&offset=10", {}, count);
    EXPECT_TRUE(answeredWith(r, 416, "PGRST103"));
    // HEAD carries the same status and Content-Range as the GET would, which lets a client count
    // rows without fetching them.
    r = anon.send("HEAD", "/rest/v1/teams?select=name", {}, count);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Range"), "0-3/4");
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(BackendTest, SingleObjectMediaTypeNeedsExactlyOneRow) {
    seedTeams();
    const QList<QPair<QByteArray, QByteArray>> single = {{"Accept", "application/vnd.pgrst.object+json"}};
    auto r = anon.send("GET", "/rest/v1/teams?select=name,rank&name=eq.Rovers", {}, single);
    ASSERT_EQ(r.status, 200);
    // The row comes as a bare object, without the array around it.
    EXPECT_EQ(r.json(), BackendJson::parse(R"({"name":"Rovers","rank":2})"));
    EXPECT_TRUE(r.header("Content-Type").startsWith("application/vnd.pgrst.object+json"));
    // No row and two rows fail with the same status, code and message. Only details tells them
    // apart, with "0 rows" or "2 rows".
    for (auto [query, rows] : {std::pair{"name=eq.Nobody", 0}, std::pair{"city=eq.Leeds", 2}}) {
        r = anon.send("GET", QStringLiteral("/rest/v1/teams?select=name&%1").arg(query), {}, single);
        EXPECT_EQ(r.status, 406);
        auto j = r.json();
        EXPECT_EQ(j["code"], "PGRST116");
        EXPECT_EQ(j["message"], "JSON object requested, multiple (or no) rows returned");
        EXPECT_EQ(j["details"], "The result contains " + std::to_string(rows) + " rows");
        EXPECT_TRUE(j["hint"].is_null());
    }
}

// The same read, repeated, follows its table through a change of a column it filters on, and a read
// the server cannot prepare fails alone: the next read on the connection answers.
TEST_F(BackendTest, ARepeatedReadFollowsItsTableThroughChanges) {
    seedTeams();
    const QString path = QStringLiteral("/rest/v1/teams?select=name&city=eq.York");
    // By default PostgreSQL plans the first five executions of a prepared statement individually
    // and may use a generic plan from the sixth on. Seven reads go past that point.
    for (int i = 0; i < 7; ++i) // past the point where a kept plan may turn generic
        ASSERT_EQ(names(anon.send("GET", path)), Names{"City"}) << i;
    // Changing the type invalidates what was planned for the old column. The identical read must
    // still find City instead of failing on a stale statement.
    b.sql("ALTER TABLE public.teams ALTER COLUMN city TYPE varchar(40)");
    EXPECT_EQ(names(anon.send("GET", path)), Names{"City"});
    // A second change, to text, so the read has to adapt once more.
    b.sql("ALTER TABLE public.teams ALTER COLUMN city TYPE text");
    EXPECT_EQ(names(anon.send("GET", path)), Names{"City"});

    // tags is an array, and PostgreSQL has no LIKE operator for arrays. It reports 42883,
    // undefined function, while preparing the statement.
    const auto unpreparable = anon.send("GET", "/rest/v1/teams?select=name&tags=like.*red*");
    EXPECT_EQ(unpreparable.json()["code"], "42883") << unpreparable.body.toStdString();
    // The earlier read must work again straight away, so the failure may not leave the connection
    // in an aborted state or disturb other statements.
    EXPECT_EQ(names(anon.send("GET", path)), Names{"City"});
}
