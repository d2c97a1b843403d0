/*
 * Pins down how JSON values are read at three levels of strictness, and how objects are searched,
 * written and parsed back. The strict readers throw JsonTypeError on a wrong kind, the lenient
 * ones convert what they can and otherwise give nullopt, and the flag reader falls back to false.
 * The last test compares json::find with the map's own lookup, because the result of one search
 * influences where the next one begins.
 */
#include "utils/json_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quorvel;

TEST(JsonUtils, StrictReadersTellMissingFromWrongKind) {
    const Json row = Json::parse(R"({"name":"A","count":3,"ratio":1.5,"flag":true,"nothing":null})");
    EXPECT_EQ(json::requireString(row, "name"), QStringLiteral("A"));
    EXPECT_EQ(json::requireInt(row, "count"), 3);
    EXPECT_THROW(json::requireString(row, "count"), JsonTypeError);
    EXPECT_THROW(json::requireString(row, "missing"), JsonTypeError);
    EXPECT_THROW(json::requireString(row, "nothing"), JsonTypeError);
    // A fraction is refused here, not cut; lenientInt below turns 7.9 into 7.
    EXPECT_THROW(json::requireInt(row, "ratio"), JsonTypeError);

    // For the opt readers a missing key and a null both mean no value, but a value of another kind
    // still throws.
    EXPECT_EQ(json::optString(row, "missing"), std::nullopt);
    EXPECT_EQ(json::optString(row, "nothing"), std::nullopt);
    EXPECT_THROW(json::optInt(row, "name"), JsonTypeError);
    // A whole number is accepted where a double is asked for, so 3 reads as 3.0.
    EXPECT_EQ(json::optDouble(row, "count"), 3.0);
    EXPECT_THROW(json::optBool(row, "count"), JsonTypeError);
    EXPECT_THROW(json::find(Json::array(), "x"), JsonTypeError);
}

TEST(JsonUtils, LenientReadersNeverThrow) {
    const Json row = Json::parse(R"({"n":"42","d":"2.5","f":7.9,"bad":"x","b1":1,"bs":"true","b2":2,"o":{}})");
    EXPECT_EQ(json::lenientInt(row, "n"), 42);
    EXPECT_EQ(json::lenientInt(row, "f"), 7);
    EXPECT_EQ(json::lenientDouble(row, "d"), 2.5);
    EXPECT_EQ(json::lenientInt(row, "bad"), std::nullopt);
    EXPECT_EQ(json::lenientInt(row, "o"), std::nullopt);
    EXPECT_EQ(json::lenientBool(row, "b1"), true);
    EXPECT_EQ(json::lenientBool(row, "bs"), true);
    // Of the numbers tried here 1 counts as true, while 2 gives no answer instead of true.
    EXPECT_EQ(json::lenientBool(row, "b2"), std::nullopt);
    EXPECT_EQ(json::lenientString(row, "f"), QStringLiteral("7.9"));
    EXPECT_EQ(json::lenientInt(Json::array(), "n"), std::nullopt);
}

TEST(JsonUtils, FlagsAreTrueOnlyForTrueAndOne) {
    const Json row = Json::parse(R"({"t":true,"one":1,"zero":0,"two":2,"text":"1","f":false,"n":null})");
    for (const char *key : {"t", "one"}) {
        EXPECT_TRUE(json::readFlag(row, key)) << key;
    }
    // The text "1" is not a flag, although the lenient readers do convert texts.
    for (const char *key : {"zero", "two", "text", "f", "n", "missing"}) {
        EXPECT_FALSE(json::readFlag(row, key)) << key;
    }
}

TEST(JsonUtils, KeepsKeyOrderAndQtTypes) {
    Json obj = Json::object();
    obj["z"] = QStringLiteral("ä");
    obj["a"] = std::optional<QString>();
    obj["m"] = QStringList{QStringLiteral("x"), QStringLiteral("y")};
    EXPECT_EQ(json::dump(obj), QByteArray(R"({"z":"ä","a":null,"m":["x","y"]})"));
    EXPECT_EQ(json::parse(json::dump(obj)), obj);
    EXPECT_THROW(json::parse("{bad"), FormatException);
    EXPECT_FALSE(json::tryParse("{bad").has_value());
}

// The search for a key starts where the last one was found; whatever the order of the lookups,
// across maps and after a map changed, each finds what the map's own lookup finds.
TEST(JsonUtils, FindAnswersAsTheMapWhateverTheOrderOfLookups) {
    Json wide = Json::object();
    for (int i = 0; i < 12; ++i) {
        wide["k" + std::to_string(i)] = i;
    }
    Json other = Json::parse(R"({"k3":"other","x":null})");
    // The order mixes steps forward, repeats, steps back, misses and changes of map. k3 stands in
    // both maps with different values, so a place remembered from one must not answer for the
    // other.
    const std::vector<std::pair<Json *, std::string>> lookups{
        {&wide, "k0"},  {&wide, "k1"},  {&wide, "k11"}, {&wide, "k0"}, {&wide, "k5"}, {&wide, "k5"},
        {&wide, "k4"},  {&other, "k3"}, {&wide, "k6"},  {&other, "x"}, {&wide, "k7"}, {&wide, "none"},
        {&wide, "k10"}, {&other, "k0"}, {&wide, "k11"}, {&wide, "k2"}, {&other, "k3"}};
    for (const auto &[map, key] : lookups) {
        const auto expected = map->find(key);
        const Json *found = json::find(*map, key);
        if (expected == map->end()) {
            EXPECT_EQ(found, nullptr) << key;
        } else {
            // Addresses are compared, not values: find must point at the element inside the map,
            // not at a copy.
            EXPECT_EQ(found, &*expected) << key;
        }
    }
    // The last hit was near the end of wide; a shorter map at the same place must not be read
    // beyond its end.
    EXPECT_EQ(*json::find(wide, "k11"), 11);
    // With k10 and k11 gone, wide ends at k9 in position 9, while the last hit was in position 11.
    wide.erase("k11");
    wide.erase("k10");
    EXPECT_EQ(json::find(wide, "k11"), nullptr);
    EXPECT_EQ(*json::find(wide, "k0"), 0);
    EXPECT_EQ(*json::find(wide, "k9"), 9);
}
