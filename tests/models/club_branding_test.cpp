/*
 * Tests the two club records: the published branding, which is read and written, and the
 * suggestion, which is read from a directory shipped as a resource. Parsing trims text, refuses
 * wrong kinds for text fields and is lenient about alias entries and the partner flag. The last
 * test runs over the real directory data, so a bad entry there fails here and not first on a
 * screen.
 */
#include "json_rows.h"
#include "models/club_branding.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

Json publicationRow() {
    return Json::parse(R"({"club_key":" sv-musterstadt ","display_name":"SV Musterstadt ","abbreviation":"SVM",
                           "aliases":["SV M", " Musterstadt "],"logo_path":"clubs/svm.png","logo_revision":"r2",
                           "official_website_url":" https://example.org ","attribution_label":"Logo: SVM",
                           "is_partner":true})");
}

} // namespace

TEST(ClubBrandPublicationRecord, ReadsTrimmedAndRoundTrips) {
    const ClubBrandPublication p = ClubBrandPublication::fromJson(publicationRow());
    EXPECT_EQ(p.clubKey, "sv-musterstadt");
    EXPECT_EQ(p.displayName, "SV Musterstadt");
    EXPECT_EQ(p.aliases, QStringList({"SV M", "Musterstadt"}));
    EXPECT_EQ(p.officialWebsiteUrl, QStringLiteral("https://example.org"));
    EXPECT_TRUE(p.isPartner);
    const Json written = p.toJson();
    // The dump fixes the order of the keys as well as the trimmed values. As nothing is left to
    // trim, reading this output again gives an equal record.
    EXPECT_EQ(written.dump(),
              R"({"club_key":"sv-musterstadt","display_name":"SV Musterstadt","abbreviation":"SVM",)"
              R"("aliases":["SV M","Musterstadt"],"logo_path":"clubs/svm.png","logo_revision":"r2",)"
              R"("official_website_url":"https://example.org","attribution_label":"Logo: SVM","is_partner":true})");
    EXPECT_EQ(ClubBrandPublication::fromJson(written), p);
}

TEST(ClubBrandPublicationRecord, LenientValuesAndFailures) {
    // Blank and null entries are dropped, and the number 1904 becomes text, so one alias is left
    // of four.
    const auto aliases =
        ClubBrandPublication::fromJson(with(publicationRow(), "aliases", Json::parse(R"(["  ", "", 1904, null])")));
    EXPECT_EQ(aliases.aliases, QStringList({"1904"}));
    // Only a real true makes a partner; the text "true" and the number 1 do not.
    for (const Json &partner : {Json("true"), Json(1), Json(nullptr)}) {
        EXPECT_FALSE(ClubBrandPublication::fromJson(with(publicationRow(), "is_partner", partner)).isPartner);
    }
    const auto noSite = ClubBrandPublication::fromJson(with(publicationRow(), "official_website_url", nullptr));
    EXPECT_EQ(noSite.officialWebsiteUrl, std::nullopt);
    EXPECT_TRUE(noSite.toJson()["official_website_url"].is_null());
    // Blank text is trimmed to an empty but present value, unlike the null above, which gives
    // none.
    EXPECT_EQ(ClubBrandPublication::fromJson(with(publicationRow(), "official_website_url", "  ")).officialWebsiteUrl,
              QString());

    const ClubBrandPublication empty = ClubBrandPublication::fromJson(Json::object());
    EXPECT_EQ(empty.clubKey, QString());
    EXPECT_TRUE(empty.aliases.isEmpty());
    // All nine keys are written even for an empty record.
    EXPECT_EQ(empty.toJson().size(), 9u);

    // The leniency applies to the entries of aliases, not to the field: a single text in place of
    // the list throws, as do numbers and booleans in text fields.
    for (const Json &row :
         {with(publicationRow(), "aliases", "SVM"), with(publicationRow(), "club_key", 7),
          with(publicationRow(), "logo_path", false), with(publicationRow(), "official_website_url", 1)}) {
        EXPECT_THROW(ClubBrandPublication::fromJson(row), JsonTypeError) << row.dump();
    }
}

TEST(ClubSuggestionRecord, ReadsDirectoryObjects) {
    const auto s = ClubSuggestion::fromJson(
        Json::parse(R"({"name":" SV Musterstadt ","abbreviation":" SVM","primaryColor":" #001A4D "})"));
    EXPECT_EQ(s.name, "SV Musterstadt");
    EXPECT_EQ(s.abbreviation, "SVM");
    EXPECT_EQ(s.primaryColor, QStringLiteral("#001A4D"));
    EXPECT_EQ(ClubSuggestion::fromJson(Json::parse(R"({"name":"A","abbreviation":"B"})")).primaryColor, std::nullopt);
    // The directory uses the camel-case key. The snake-case spelling is ignored without an error,
    // so the colour is simply none.
    EXPECT_EQ(ClubSuggestion::fromJson(Json::parse(R"({"name":"A","primary_color":"#FFFFFF"})")).primaryColor,
              std::nullopt);
    EXPECT_THROW(ClubSuggestion::fromJson(Json::parse(R"({"name":1})")), JsonTypeError);
    EXPECT_THROW(ClubSuggestion::fromJson(Json::parse(R"({"primaryColor":16777215})")), JsonTypeError);
}

TEST(ClubSuggestionRecord, ShippedDirectoryIsAListOfValidClubs) {
    QFile file(ClubSuggestion::directoryResourcePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ClubSuggestion::directoryResourcePath.toStdString();
    const Json directory = json::parse(file.readAll());
    ASSERT_TRUE(directory.is_array());
    // A lower bound, so clubs can be added without touching the test.
    EXPECT_GE(directory.size(), 18u);
    // Equal sizes show that the reader drops no entry of the raw list.
    EXPECT_EQ(ClubSuggestion::readDirectory().size(), directory.size()) << "the screens' reading of it";
    // The anchors allow exactly six hex digits after the #, so short forms such as #FFF or ones
    // with an alpha part fail.
    const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    for (const Json &entry : directory) {
        const ClubSuggestion club = ClubSuggestion::fromJson(entry);
        EXPECT_FALSE(club.name.isEmpty()) << entry.dump();
        EXPECT_FALSE(club.abbreviation.isEmpty()) << entry.dump();
        // Has to stop the test, because the next line dereferences the colour.
        ASSERT_TRUE(club.primaryColor.has_value()) << entry.dump();
        EXPECT_TRUE(colour.match(*club.primaryColor).hasMatch()) << entry.dump();
    }
}
