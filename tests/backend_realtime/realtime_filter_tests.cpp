/*
 * Exercises the filter half of the realtime gateway without a database or socket: JSON configs are
 * parsed into bindings, and those bindings are matched against rows given as JSON. The parser
 * returns an optional error text, so an empty result means success and the binding it filled can
 * go to realtimeBindingMatches together with schema, table, event and row. Account claims are
 * tested separately, since realtimeAccountId needs no binding. Most expectations sit in tables of
 * cases, and the failure message prints the input that broke.
 */
#include "realtime_filter.h"

#include <gtest/gtest.h>

using namespace quorvel::gateway;

namespace {

// Schema "public" and table "t" are fixed here, so a match needs the same two names passed in. A
// parse error fails the test through EXPECT but does not stop it; the binding is returned either
// way.
RealtimeBinding binding(const std::string &filter, const std::string &event = "*") {
    RealtimeBinding b;
    Json config = {{"event", event}, {"schema", "public"}, {"table", "t"}, {"filter", filter}};
    auto error = parseRealtimeBinding(config, b);
    EXPECT_FALSE(error) << filter << ": " << error.value_or("");
    return b;
}

TEST(RealtimeFilter, ComparesNumbersNumericallyAndTextAsText) {
    struct Case {
        std::string filter;
        Json row;
        bool matches;
    };
    // A row without the column behaves like one holding null: eq does not match it. Inside
    // in.(...), quotes keep a comma within one member, so ("a,b",c) has the two members a,b and c,
    // and the row value a matches neither.
    const std::vector<Case> cases = {
        {"n=eq.10", {{"n", 10}}, true},
        {"n=eq.10", {{"n", 10.0}}, true},
        {"n=gt.9", {{"n", 10}}, true},   // 10 > 9 as numbers, not as text
        {"n=lt.9", {{"n", 10}}, false},
        {"n=lte.10", {{"n", 10}}, true},
        {"n=gte.11", {{"n", 10}}, false},
        {"n=neq.10", {{"n", 11}}, true},
        {"n=neq.10", {{"n", nullptr}}, false}, // null compares with nothing, as in SQL
        {"n=eq.10", Json::object(), false},
        {"s=eq.a b", {{"s", "a b"}}, true},
        {"s=gt.b", {{"s", "c"}}, true},
        {"s=eq.10", {{"s", "10"}}, true},
        {"flag=eq.true", {{"flag", true}}, true},
        {"id=in.(1,2,3)", {{"id", 2}}, true},
        {"id=in.(1,2,3)", {{"id", 4}}, false},
        {"s=in.(\"a,b\",c)", {{"s", "a,b"}}, true},
        {"s=in.(\"a,b\",c)", {{"s", "a"}}, false},
        {"d=eq.2026-01-01", {{"d", "2026-01-01"}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(realtimeBindingMatches(binding(c.filter), "public", "t", "INSERT", c.row), c.matches)
            << c.filter << " on " << c.row.dump();
}

TEST(RealtimeFilter, MatchesEventSchemaAndTable) {
    const Json row = {{"n", 1}};
    // The event name is accepted in lower case and still matches the upper-case INSERT of the
    // change.
    EXPECT_TRUE(realtimeBindingMatches(binding("", "insert"), "public", "t", "INSERT", row));
    EXPECT_FALSE(realtimeBindingMatches(binding("", "INSERT"), "public", "t", "UPDATE", row));
    EXPECT_FALSE(realtimeBindingMatches(binding(""), "public", "other", "INSERT", row));
    EXPECT_FALSE(realtimeBindingMatches(binding(""), "private", "t", "INSERT", row));
    RealtimeBinding any;
    // With no table and no filter in the config, and "*" as schema, the binding matches any table,
    // here "x" in "private".
    ASSERT_FALSE(parseRealtimeBinding(Json{{"event", "*"}, {"schema", "*"}}, any));
    EXPECT_TRUE(realtimeBindingMatches(any, "private", "x", "DELETE", row));
}

TEST(RealtimeFilter, RejectsWhatTheServiceDoesNotOffer) {
    // In order: two operators that are refused, a column with no condition, a condition with no
    // column, a list without parentheses, a quote left open, and an operator with no value.
    for (const char *filter : {"n=like.a*", "n=is.null", "n", "=eq.1", "n=in.1,2", "n=in.(\"open", "n=eq"}) {
        RealtimeBinding b;
        EXPECT_TRUE(parseRealtimeBinding(Json{{"table", "t"}, {"filter", filter}}, b)) << filter;
    }
    RealtimeBinding b;
    EXPECT_TRUE(parseRealtimeBinding(Json{{"event", "TRUNCATE"}, {"table", "t"}}, b));
    EXPECT_TRUE(parseRealtimeBinding(Json{{"table", "bad\"name"}}, b));
}

// The account claim is checked once at join, the way the database's decision checked it at every
// change: what passes is handed to the database as a uuid, the rest fails the rules that read it.
TEST(RealtimeAccountId, TakesWhatTheDecisionTookAsAnAccount) {
    // Accepted spellings all come back in this lower-case, hyphenated form. Hyphens may be left
    // out or moved, but only to a boundary of four digits: splits after 12 and 20 digits pass,
    // while one after 14 fails. Braces count only as a pair.
    const std::string id = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    const struct {
        std::string claim;
        std::optional<std::string> expected;
    } cases[] = {
        {id, id},
        {"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", id},
        {"0a1b2c3d4e5f6789abcdef0123456789", id},
        {"0a1b2c3d-4e5f67-89abcdef0123456789", std::nullopt}, // a hyphen inside a group
        {"0a1b2c3d4e5f-6789abcd-ef0123456789", id},
        {"{" + id + "}", id},
        {"{" + id, std::nullopt},
        {id + "}", std::nullopt},
        {"{}", std::nullopt},
        {"", std::nullopt},
        {"0a1b2c3d--4e5f-6789-abcd-ef0123456789", std::nullopt},
        {id.substr(1), std::nullopt},
        {id + "0", std::nullopt},
        {id + " ", std::nullopt},
        {"0a1b2c3d-4e5f-6789-abcd-ef012345678g", std::nullopt},
        {"not-an-id", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(realtimeAccountId(c.claim), c.expected) << c.claim;
}

} // namespace
