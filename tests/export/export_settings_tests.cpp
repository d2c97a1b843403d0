// The stored export settings with their defaults, how the PDF reads a settings map, and the
// export file names.

#include "export/export_fixture.h"
#include "services/export/protocol_export_filename.h"
#include "services/export/protocol_export_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Each test gets its own temporary folder, so it starts without a preferences file. The member
// order matters: the store takes its path from the folder and the service is built on the store,
// so each one needs the member above it to exist first and to be destroyed after it.
class ExportSettings : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PreferencesStore preferences{dir.filePath(QStringLiteral("prefs.json"))};
    ProtocolExportSettingsService service{preferences};
};

TEST_F(ExportSettings, ADeviceWithoutStoredSettingsGetsExactlyTheDefaults) {
    const Json map = runTask(service.load());
    // 28 switches and 3 column orders make 31. The size is checked on its own because the loop
    // below only walks the expected keys and would not notice an extra one.
    ASSERT_EQ(map.size(), 31u);
    const Json expected = Json::parse(R"({
        "exportGameData": true, "exportRefereeTeam": true, "exportResponsibles": true, "exportEventLog": true,
        "exportCheckinCheckoutLogs": true, "exportGamedayComment": false, "exportSignatureField": true,
        "showRealTime": true, "showGameTime": true, "showReporter": true, "showRadioPartner": true,
        "showInformation": true, "showAttachmentColumn": false, "showResponsibleFunction": true,
        "showResponsibleAbbreviation": false, "showResponsibleName": true, "showResponsiblePhone": false,
        "showResponsibleSignature": false, "showReporterAbbreviation": false, "showRadioPartnerAbbreviation": true,
        "startAttachmentsOnNewPage": true, "showExporterDescriptionInSignature": false,
        "responsibleColumnsOrder": ["function", "abbreviation", "name", "phone", "signature"],
        "logColumnsOrder": ["realtime", "gametime", "reporter", "radiopartner", "information", "attachment"],
        "showCheckinTime": true, "showCheckinEventType": true, "showCheckinPosition": true,
        "showCheckinPositionNumber": true, "showCheckinMember": true, "showCheckinSource": false,
        "checkinColumnsOrder": ["time", "eventtype", "position", "positionnumber", "member", "source"]})");
    for (const auto &[key, value] : expected.items()) {
        // The presence check has to stop the test first: reading a missing key through operator[]
        // of a const Json object is undefined.
        ASSERT_TRUE(map.contains(key)) << key;
        EXPECT_EQ(map[key], value) << key;
    }
    // Resolving the map and resolving nothing agree.
    const ProtocolExportSettings fromMap = ProtocolExportSettings::resolve(map);
    // An empty object makes resolve() use its own defaults. They are kept apart from those load()
    // fills in, so comparing both results shows when one set is changed without the other.
    const ProtocolExportSettings fromNothing = ProtocolExportSettings::resolve(Json::object());
    EXPECT_EQ(fromMap.logColumnsOrder, fromNothing.logColumnsOrder);
    EXPECT_EQ(fromMap.showCheckinSource, fromNothing.showCheckinSource);
    // The comment's title and text are not among the 31 loaded keys; resolve() supplies them when
    // the map has none.
    EXPECT_EQ(fromNothing.gamedayCommentSectionTitle, QStringLiteral("Kommentar"));
    EXPECT_TRUE(fromNothing.gamedayCommentText.isEmpty());
}

TEST_F(ExportSettings, StoredValuesAreReadAndAStoredEmptyOrderIsPassedAsItIs) {
    // Both switches are stored as the opposite of their defaults, so a load() that ignored the
    // store would fail here. The stored names differ from the map's: pdf_show_checkin_source comes
    // back as showCheckinSource.
    preferences.setBool(QStringLiteral("pdf_show_checkin_source"), true);
    preferences.setBool(QStringLiteral("pdf_export_event_log"), false);
    preferences.setStringList(QStringLiteral("pdf_log_columns_order"), {});
    preferences.setStringList(QStringLiteral("pdf_checkin_columns_order"), {QStringLiteral("member")});
    const Json map = runTask(service.load());
    EXPECT_EQ(map["showCheckinSource"], true);
    EXPECT_EQ(map["exportEventLog"], false);
    // A stored empty list is not the same as a missing one, which would give the six default
    // columns.
    EXPECT_EQ(map["logColumnsOrder"], Json::array());
    EXPECT_EQ(map["checkinColumnsOrder"], Json::parse(R"(["member"])"));
    EXPECT_TRUE(ProtocolExportSettings::resolve(map).logColumnsOrder.isEmpty());
}

TEST(ExportSettingsMap, AValueOfTheWrongKindFailsAndNullCountsAsMissing) {
    // A string and a number for a switch, then a plain string for a list: none of them is
    // converted.
    for (const char *text :
         {R"({"showGameTime": "yes"})", R"({"exportEventLog": 1})", R"({"logColumnsOrder": "realtime"})"}) {
        try {
            ProtocolExportSettings::resolve(Json::parse(text));
            // ADD_FAILURE does not end the test, so the remaining texts are still tried.
            ADD_FAILURE() << text;
        } catch (const ProtocolSettingsError &error) {
            EXPECT_EQ(error.code(), ProtocolSettingsError::errorCode);
        }
    }
    // Null leaves showGameTime at its default true, the comment text is trimmed, and the given
    // title replaces "Kommentar". Column ids are not checked against the known ones: the number 1
    // becomes "1" and "unknown" stays in the list.
    const auto s = ProtocolExportSettings::resolve(Json::parse(
        R"({"showGameTime": null, "gamedayCommentText": "  Alles ruhig  ", "gamedayCommentSectionTitle": "Comment",
            "checkinColumnsOrder": [1, "time", "unknown"]})"));
    EXPECT_TRUE(s.showGameTime);
    EXPECT_EQ(s.gamedayCommentText, QStringLiteral("Alles ruhig"));
    EXPECT_EQ(s.gamedayCommentSectionTitle, QStringLiteral("Comment"));
    EXPECT_EQ(s.checkinColumnsOrder,
              (QStringList{QStringLiteral("1"), QStringLiteral("time"), QStringLiteral("unknown")}));
}

// Without a date the game's gameDate stays unset, which leads to the "ohne_Datum" names.
Game namedGame(std::optional<QString> date, QString home, QString guest) {
    Game game;
    game.id = QStringLiteral("g1");
    if (date) {
        game.gameDate = Timestamp::parse(*date);
    }
    game.homeTeam = std::move(home);
    game.guestTeam = std::move(guest);
    return game;
}

TEST(ExportFilenames, FollowTheNamingTable) {
    // The names carry local dates and times. 16:05 UTC on 14 September is 18:05 in Germany, as the
    // batch name expects. The table below calls the name functions while it is built, so the time
    // zone must be set before it.
    useGermanTime();
    const Game musterstadt = namedGame(QStringLiteral("2024-09-14"), QStringLiteral("FC Musterstadt 1910"),
                                       QStringLiteral("SV Beispiel e.V."));
    const Game undated = namedGame(std::nullopt, QStringLiteral("Blau-Weiß Nord"), QStringLiteral("Rot/Gelb"));
    // Spaces and dots become underscores and an underscore at the end is dropped, so "SV Beispiel
    // e.V." ends in "e_V".
    const QString prefix = QStringLiteral("14.09.2024_FC_Musterstadt_1910_SV_Beispiel_e_V");
    struct Case {
        QString got;
        QString expected;
    };
    // An attachment's ending comes from its file name in lower case, JPEG giving jpeg. Where the
    // name has no usable ending, as in "scan.backup-file" or "Bericht.", the kind decides: mp4 for
    // video, m4a for audio, jpg for photo in either spelling, and none for a document.
    const std::vector<Case> cases = {
        {ProtocolExportFilename::gamePdf(musterstadt), prefix + QStringLiteral(".pdf")},
        {ProtocolExportFilename::gamePdf(undated), QStringLiteral("ohne_Datum_Blau-Weiß_Nord_Rot_Gelb.pdf")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("photo"), musterstadt, 3,
                                                QStringLiteral("IMG_0042.JPEG")),
         prefix + QStringLiteral("_Anlage_3.jpeg")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("video"), musterstadt, 1, std::nullopt),
         prefix + QStringLiteral("_Anlage_1.mp4")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("audio"), musterstadt, 2,
                                                QStringLiteral("scan.backup-file")),
         prefix + QStringLiteral("_Anlage_2.m4a")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("Photo"), musterstadt, 4, QStringLiteral("Bericht.")),
         prefix + QStringLiteral("_Anlage_4.jpg")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("document"), musterstadt, 5, QStringLiteral("Bericht")),
         prefix + QStringLiteral("_Anlage_5")},
        {ProtocolExportFilename::gameAttachment(QStringLiteral("document"), musterstadt, 6,
                                                QStringLiteral("Bericht.PDF")),
         prefix + QStringLiteral("_Anlage_6.pdf")},
        {ProtocolExportFilename::batch(QStringLiteral("zip"), Timestamp::parse(u"2024-09-14T16:05:00Z")),
         QStringLiteral("Spielprotokolle_14.09.2024_18.05.zip")},
        // Only unsafe characters in the home team: no stray underscore.
        {ProtocolExportFilename::gamePdf(
             namedGame(QStringLiteral("2024-09-14"), QStringLiteral("./&"), QStringLiteral("Gäste"))),
         QStringLiteral("14.09.2024_Gäste.pdf")},
        {ProtocolExportFilename::gamePdf(namedGame(QStringLiteral("2024-09-14"), QString(), QString())),
         QStringLiteral("14.09.2024_.pdf")},
        {ProtocolExportFilename::directGamePdf(Timestamp::parse(u"2025-03-08T23:30:00Z"), QStringLiteral("Café Élan"),
                                               QStringLiteral("__A__B__")),
         QStringLiteral("09.03.2025_Caf_lan_A_B.pdf")},
    };
    // The direct name shows two differences. 23:30 UTC on 8 March is already 9 March in Germany,
    // and accented letters are replaced, with neighbouring replacements merged: "Café Élan" gives
    // "Caf_lan", while gamePdf keeps the ß and ä of its teams.
    for (const Case &c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

} // namespace
