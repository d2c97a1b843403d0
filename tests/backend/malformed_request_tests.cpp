// Malformed and hostile requests get the service's error answer, never a server error, and
// never change what the SQL does.
#include "backend_fixture.h"

using namespace quorvel::test;

namespace {
// code is the value of "code" in the JSON answer: PGRST codes come from the REST layer,
// five-character ones such as 42703 (undefined column) and 22P02 (invalid text for a type) are
// PostgreSQL's.
struct BadCase {
    const char *method;
    const char *path; // already percent-encoded
    int status;
    const char *code;
};
} // namespace

TEST_F(BackendTest, MalformedRequestsGetTheServiceErrors) {
    seedTeams();
    // What fails to parse gets PGRST100; what parses but names an unknown column gets 42703. The
    // two injected filter names show the difference: the one with 1=1 is split at its first "=",
    // which leaves "1--=eq" where an operator belongs, while the one with "true--" has no "="
    // inside, so the whole text is taken as a column name.
    const std::vector<BadCase> cases = {
        {"GET", "/rest/v1/teams?name=eq", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name=foo.bar", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name=not.foo.bar", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?founded=is.maybe", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name=in.Rovers", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?select=name,players(name", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?select=name)", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?order=name.sideways", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?limit=ten", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?offset=-1", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?or=(name.eq.A", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?or=name.eq.A", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name=like(some).x", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?colour=eq.red", 400, "42703"},
        {"GET", "/rest/v1/teams?select=colour", 400, "42703"},
        {"GET", "/rest/v1/teams?order=colour", 400, "42703"},
        {"GET", "/rest/v1/teams?id=eq.not-a-uuid", 400, "22P02"},
        {"GET", "/rest/v1/teams?founded=gt.soon", 400, "22P02"},
        {"GET", "/rest/v1/nowhere", 404, "PGRST205"},
        {"POST", "/rest/v1/rpc/nothing_here", 404, "PGRST202"},
        // identifiers carrying SQL
        {"GET", "/rest/v1/teams?select=name%22%3BDROP%20TABLE%20teams%3B--", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?select=%22name%3BDROP%20TABLE%20teams%3B--%22", 400, "42703"},
        {"GET", "/rest/v1/teams?select=name::text)%3Bdrop%20table%20teams%3B--", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name%22%20OR%201=1--=eq.x", 400, "PGRST100"},
        {"GET", "/rest/v1/teams?name%22%20OR%20true--=eq.x", 400, "42703"},
        {"GET", "/rest/v1/teams?order=name%3BDROP%20TABLE%20teams", 400, "PGRST100"},
        {"GET", "/rest/v1/teams%3BDROP%20TABLE%20teams", 404, "PGRST205"},
        {"GET", "/rest/v1/teams?name=fts(english%27)%3Bdrop).x", 400, "PGRST100"},
        {"PATCH", "/rest/v1/teams?name=eq.Rovers", 400, "PGRST102"},
    };
    for (const auto &c : cases) {
        // Only the PATCH case carries a body, one that is broken JSON. Wrapping "PATCH" in a
        // QByteArray compares the characters; two plain char pointers would compare addresses.
        auto r = anon.send(c.method, QString::fromLatin1(c.path),
                           c.method == QByteArray("PATCH") ? QByteArray("{not json") : QByteArray());
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body.toStdString();
        EXPECT_EQ(r.json()["code"], c.code) << c.path << " " << r.body.toStdString();
        EXPECT_TRUE(r.json().contains("message")) << c.path;
    }
    // The four seeded teams are still there, so none of the DROP texts was run; without the table
    // this query itself would fail.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "4");
}

TEST_F(BackendTest, ValuesNeverBecomeSql) {
    seedTeams();
    // None of these is the name of a team, so a value kept as data finds nothing, whereas an OR
    // that took effect would return rows. "$1" looks like a statement parameter and must stay
    // plain text.
    const std::vector<std::string> hostile = {
        "x'; DROP TABLE public.teams; --",
        "Rovers' OR '1'='1",
        "\\'; DELETE FROM public.teams; --",
        "$1",
        "%' OR 1=1 --",
    };
    for (const auto &v : hostile) {
        // Each value goes through three forms, a plain filter, a logic tree and an in list, as
        // each has its own syntax around the value.
        auto r = anon.send("GET", "/rest/v1/teams?select=name&name=eq." + enc(v));
        EXPECT_EQ(r.status, 200) << v;
        EXPECT_EQ(r.body, "[]") << v;
        // The double quotes keep characters of the value from being read as part of the list's own
        // grammar.
        r = anon.send("GET", "/rest/v1/teams?select=name&or=" + enc("(name.eq.\"" + v + "\",name.like.\"" + v + "\")"));
        EXPECT_EQ(r.status, 200) << v << r.body.toStdString();
        EXPECT_EQ(r.body, "[]") << v;
        r = anon.send("GET", "/rest/v1/teams?select=name&name=in." + enc("(\"" + v + "\")"));
        EXPECT_EQ(r.body, "[]") << v;
    }
    // A value with quotes round-trips unchanged through an insert.
    auto r = service.sendJson("POST", "/rest/v1/teams?select=name", {{"name", hostile[0]}},
                              {{"Prefer", "return=representation"}});
    // return=representation makes the insert answer with the stored row, so this compares what was
    // written; the read below confirms it through a filter.
    EXPECT_EQ(r.json()[0]["name"], hostile[0]);
    r = anon.send("GET", "/rest/v1/teams?select=name&name=eq." + enc(hostile[0]));
    EXPECT_EQ(r.json()[0]["name"], hostile[0]);
    // Four seeded teams and the one inserted.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.teams")[0][0], "5");
}

TEST_F(BackendTest, SchemaProfileOtherThanPublicIsRefused) {
    // Accept-Profile selects the schema for a read; asking for another one is refused before any
    // table matters.
    auto r = anon.send("GET", "/rest/v1/teams", {}, {{"Accept-Profile", "auth"}});
    EXPECT_TRUE(answeredWith(r, 406, "PGRST106"));
    // The auth schema is not reachable as a table either.
    r = anon.send("GET", "/rest/v1/users");
    EXPECT_EQ(r.status, 404);
}

// Casts name one type from a fixed list; nothing after `::`, in an alias or an embed becomes SQL.
TEST_F(BackendTest, TheSelectGrammarNeverCarriesSql) {
    seedTeams();
    // field and value stay null for refusals and are read only when the status is 200.
    struct SelectCase {
        const char *select;
        int status;
        const char *code;            // for refusals
        const char *field = nullptr; // for answers: this field of the one row …
        const char *value = nullptr; // … holds this JSON
    };
    // The escaped quote in "na\"me" is legal inside a quoted name, so that case passes the grammar
    // and fails as an unknown column. The same kind of text used as an alias is accepted and comes
    // back unchanged as the key of the answer. Type names are matched without regard to case, as
    // BIGINT shows.
    const std::vector<SelectCase> cases = {
        {"name::text from teams _q0 union select rolname from pg_roles", 400, "PGRST100"},
        {"name::text union select rolname from pg_roles", 400, "PGRST100"},
        {"name::regclass", 400, "PGRST100"},
        {"name::pg_catalog.text", 400, "PGRST100"},
        {"name::\"text\"", 400, "PGRST100"},
        {"name::text;select 1", 400, "PGRST100"},
        {"name::text--", 400, "PGRST100"},
        {"name::int4)", 400, "PGRST100"},
        {"name::text[]x", 400, "PGRST100"},
        {"name::", 400, "PGRST100"},
        {"players(name::text union select 1)", 400, "PGRST100"},
        {"players!inner;drop(name)", 400, "PGRST100"},
        {"players!x\"y(name)", 400, "PGRST100"},
        {"\"na\\\"me\"", 400, "42703"},
        {"\"a\\\" from pg_roles --\":name", 200, "", "a\" from pg_roles --", "\"Rovers\""},
        {"founded::text", 200, "", "founded", "\"1900\""},
        {"founded::integer", 200, "", "founded", "1900"},
        {"founded::BIGINT", 200, "", "founded", "1900"},
        {"rank::double precision", 200, "", "rank", "2"},
        {"tags::text[]", 200, "", "tags", R"(["red","blue"])"},
        {"name::varchar", 200, "", "name", "\"Rovers\""},
    };
    for (const auto &c : cases) {
        // The filter narrows the answer to one team, and encoding the select text lets its quotes,
        // semicolons and spaces reach the grammar intact.
        auto r = anon.send("GET", "/rest/v1/teams?name=eq.Rovers&select=" + enc(c.select));
        EXPECT_EQ(r.status, c.status) << c.select << " " << r.body.toStdString();
        // Refusals end here, since their field and value are null and must not reach the
        // comparison below.
        if (c.status != 200) {
            EXPECT_EQ(r.json()["code"], c.code) << c.select << " " << r.body.toStdString();
            continue;
        }
        auto rows = r.json();
        ASSERT_EQ(rows.size(), 1u) << c.select << " " << r.body.toStdString();
        // Comparing parsed JSON keeps the types apart: founded::text has to give the string
        // "1900", founded::integer the number 1900.
        EXPECT_EQ(rows[0][c.field], BackendJson::parse(c.value)) << c.select << " " << r.body.toStdString();
    }
}
