#include "utils/json_utils.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(JsonUtils, StrictReadersTellMissingFromWrongKind) {
    const Json row = Json::parse(R"({"name":"A","count":3,"ratio":1.5,"flag":true,"nothing":null})");
    EXPECT_EQ(json::requireString(row, "name"), QStringLiteral("A"));
    EXPECT_EQ(json::requireInt(row, "count"), 3);
    EXPECT_THROW(json::requireString(row, "count"), JsonTypeError);
    EXPECT_THROW(json::requireString(row, "missing"), JsonTypeError);
    EXPECT_THROW(json::requireString(row, "nothing"), JsonTypeError);
    EXPECT_THROW(json::requireInt(row, "ratio"), JsonTypeError);

    EXPECT_EQ(json::optString(row, "missing"), std::nullopt);
    EXPECT_EQ(json::optString(row, "nothing"), std::nullopt);
    EXPECT_THROW(json::optInt(row, "name"), JsonTypeError);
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
    EXPECT_EQ(json::lenientBool(row, "b2"), std::nullopt);
    EXPECT_EQ(json::lenientString(row, "f"), QStringLiteral("7.9"));
    EXPECT_EQ(json::lenientInt(Json::array(), "n"), std::nullopt);
}

TEST(JsonUtils, FlagsAreTrueOnlyForTrueAndOne) {
    const Json row = Json::parse(R"({"t":true,"one":1,"zero":0,"two":2,"text":"1","f":false,"n":null})");
    for (const char *key : {"t", "one"}) {
        EXPECT_TRUE(json::readFlag(row, key)) << key;
    }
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
