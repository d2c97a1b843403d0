/*
 * Covers beta codes and the comma-separated feature value stored with them. Codes are parsed
 * strictly and then checked for expiry against a given time. For features, one function splits the
 * stored value into keys, another joins keys back into a sorted value, and others turn keys into
 * German or English text. The word all has a meaning of its own that differs between these
 * functions, so a change to one needs a look at the others.
 */
#include "json_rows.h"
#include "models/beta_feature.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The row still has to parse although the code is padded, the seat count is a fraction, the flag
// is a number and created_at is no time.
Json betaCodeRow() {
    return Json::parse(R"({"id":"b-1","code":" BETA-2025 ","feature_key":"ai_radio_protocol,app_background",
                           "description":"Test","max_seats":10.8,"seats_used":3,"is_active":1,
                           "valid_until":"2025-06-30T23:59:59Z","created_at":"nope"})");
}

} // namespace

TEST(BetaCodeRecord, ReadsARow) {
    const BetaCode code = BetaCode::fromJson(betaCodeRow());
    EXPECT_EQ(code.code, "BETA-2025");
    EXPECT_EQ(code.featureKey, "ai_radio_protocol,app_background");
    // 10.8 seats are cut to 10.
    EXPECT_EQ(code.maxSeats, 10);
    EXPECT_EQ(code.seatsUsed, 3);
    EXPECT_TRUE(code.isActive);
    // The end is inclusive: at 23:59:59 itself the code still works, one second later it does not.
    EXPECT_FALSE(code.isExpired(Timestamp::parse(u"2025-06-30T23:59:59Z")));
    EXPECT_TRUE(code.isExpired(Timestamp::parse(u"2025-07-01T00:00:00Z")));
}

TEST(BetaCodeRecord, DefaultsAndFailures) {
    // Only the id is required. The unreadable end date counts as none, and a code without an end
    // does not expire, hence the check against the year 2999.
    const BetaCode minimal = BetaCode::fromJson(Json::parse(R"({"id":"b-2","valid_until":"bald"})"));
    EXPECT_EQ(minimal.maxSeats, 1);
    EXPECT_EQ(minimal.seatsUsed, 0);
    EXPECT_TRUE(minimal.isActive);
    EXPECT_EQ(minimal.code, QString());
    EXPECT_EQ(minimal.validUntil, std::nullopt);
    EXPECT_FALSE(minimal.isExpired(Timestamp::parse(u"2999-01-01")));
    EXPECT_FALSE(BetaCode::fromJson(with(betaCodeRow(), "is_active", 0)).isActive);
    // Each row breaks one field: the first lacks its id, the others hold a wrong kind. Unlike the
    // release records, "10" is refused as a number, and a text is refused as a flag although 0 and
    // 1 are accepted.
    for (const Json &row : {Json::parse(R"({"code":"x"})"), with(betaCodeRow(), "id", 1), with(betaCodeRow(), "code", 5),
                            with(betaCodeRow(), "feature_key", Json::array()), with(betaCodeRow(), "description", true),
                            with(betaCodeRow(), "max_seats", "10"), with(betaCodeRow(), "seats_used", false),
                            with(betaCodeRow(), "is_active", "true")}) {
        EXPECT_THROW(BetaCode::fromJson(row), JsonTypeError) << row.dump();
    }
}

TEST(BetaFeatureKeys, Catalogue) {
    ASSERT_EQ(betaFeatures().size(), 2);
    EXPECT_EQ(betaFeatures()[0], (BetaFeature{QStringLiteral("app_background"), BetaFeatureIcon::wallpaperOutlined}));
    EXPECT_EQ(betaFeatures()[1].key, "ai_radio_protocol");
    EXPECT_EQ(betaFeatures()[1].icon, BetaFeatureIcon::graphicEqOutlined);
    EXPECT_EQ(betaFeatureByKey(QStringLiteral("ai_radio_protocol"))->icon, BetaFeatureIcon::graphicEqOutlined);
    // Lookup is exact: a leading blank is enough to miss. app_icon and all are understood
    // elsewhere but are no entries of the catalogue.
    for (const char *key : {"app_icon", " app_background", "all", ""}) {
        EXPECT_EQ(betaFeatureByKey(QString::fromLatin1(key)), std::nullopt) << key;
    }
}

TEST(BetaFeatureKeys, KeySetsFromStoredValues) {
    // Alone, all expands to the catalogue in catalogue order; next to another key it is dropped,
    // so "app_icon,all" gives just app_icon. Otherwise keys are trimmed, freed of blanks and
    // duplicates and sorted. ALL in capitals is an ordinary key.
    const std::pair<const char *, QStringList> cases[] = {
        {"  all  ", {"app_background", "ai_radio_protocol"}},
        {"app_icon,all", {"app_icon"}},
        {" , ,, ", {}},
        {"", {}},
        {"app_background, ai_radio_protocol ,app_background", {"ai_radio_protocol", "app_background"}},
        {"ALL", {"ALL"}},
    };
    for (const auto &[value, keys] : cases) {
        EXPECT_EQ(betaFeatureKeysFromValue(QString::fromLatin1(value)), keys) << value;
    }
}

TEST(BetaFeatureKeys, StoredValueFromKeys) {
    EXPECT_EQ(betaFeatureValueFromKeys({"app_background", "ai_radio_protocol ", ""}),
              "ai_radio_protocol,app_background");
    EXPECT_EQ(betaFeatureValueFromKeys({}), QString());
    // Writing treats all like any other key: it is deduplicated, sorted and kept. Its special
    // meaning applies on reading.
    EXPECT_EQ(betaFeatureValueFromKeys({" ", "all", "app_icon", "all"}), "all,app_icon");
    // Reading the stored form back gives the same set.
    const QString stored = betaFeatureValueFromKeys({"b", "a", "c", "a"});
    EXPECT_EQ(betaFeatureKeysFromValue(stored), QStringList({"a", "b", "c"}));
}

TEST(BetaFeatureKeys, LabelsInGermanByDefaultAndEnglish) {
    struct Case {
        const char *language;
        const char *value;
        const char *label;
    };
    // Here all wins wherever it stands in the list, although the key set drops it beside other
    // keys. Unknown keys appear as they are, and app_icon has a label without being in the
    // catalogue. Languages starting with en give English, others and an empty one German.
    const Case cases[] = {
        {"de", "", "Keine Beta-Features"},
        {"en", "  ", "No beta features"},
        {"de", " , , ", "Keine Beta-Features"},
        {"en", ",", "No beta features"},
        {"de", "all", "Alle Beta-Features"},
        {"en", " all ", "All beta features"},
        {"de", "app_icon,all", "Alle Beta-Features"},
        {"en", "ai_radio_protocol,app_background", "AI radio log, App background"},
        {"de", "ai_radio_protocol,app_background", "KI-Funkprotokoll, App-Hintergrund"},
        {"en-GB", "app_icon", "App icon"},
        {"fr", "app_icon", "App-Icon"},
        {"", "app_background", "App-Hintergrund"},
        {"de", "something_new", "something_new"},
        {"en", "app_icon, something_new", "App icon, something_new"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(betaFeatureLabel(QString::fromLatin1(c.language), QString::fromLatin1(c.value)),
                  QString::fromUtf8(c.label))
            << c.language << " " << c.value;
    }
}

TEST(BetaFeatureKeys, TitlesAndDescriptions) {
    EXPECT_EQ(betaFeatureTitle(QStringLiteral("de"), QStringLiteral("ai_radio_protocol")), "KI-Funkprotokoll");
    EXPECT_EQ(betaFeatureDescription(QStringLiteral("de"), QStringLiteral("app_background")),
              QString::fromUtf8("Alternative App-Hintergründe vorab freischalten."));
    EXPECT_EQ(betaFeatureDescription(QStringLiteral("en"), QStringLiteral("all")),
              "Unlocks all currently available beta features.");
    // An unknown key is its own title but has no description, so callers get an empty text and not
    // the key twice.
    EXPECT_EQ(betaFeatureTitle(QStringLiteral("en"), QStringLiteral("x")), "x");
    EXPECT_EQ(betaFeatureDescription(QStringLiteral("en"), QStringLiteral("x")), QString());
}
