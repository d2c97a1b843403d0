// What a position's stored and shared forms are: its tag labels and chip colours, its colour's
// stored text, the check-in link and the share text byte for byte, the instruction PDF's storage
// path, and the error-correction level of the two QR codes.

#include "screens/stadium/position_checkin_link.h"
#include "screens/stadium/position_vocabulary.h"
#include "services/supabase/stadium_position_operations.h"
#include "widgets/kit_environment.h"
#include "widgets/qr_code_view.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::stadium;

namespace {

// Sets the kit's language for one scope. The destructor installs an empty provider instead of the
// earlier one, so two of these must not be nested: the end of the inner one would also end the
// outer one's language.
class InLanguage {
public:
    explicit InLanguage(const char *language) {
        const QString code = QString::fromLatin1(language);
        // The code is captured by value because the provider is called long after the
        // constructor's parameter is gone.
        widgets::KitEnvironment::setLanguageProvider([code] { return code; });
    }
    ~InLanguage() { widgets::KitEnvironment::setLanguageProvider({}); }
};

// Only the fields the share text may draw on are set. The id fits the link used in the tests, but
// the link is passed separately and not built from this position.
StadiumLocation named(const char *name, std::optional<QString> description) {
    StadiumLocation p;
    p.id = QStringLiteral("pos-7");
    p.name = QString::fromUtf8(name);
    p.description = std::move(description);
    return p;
}

} // namespace

// The last three cases fix the fallback: an unknown word, an empty text and "Home" with a capital
// all read as "both", so the comparison is case-sensitive.
TEST(PositionTags, LabelsAndChipColoursWithEveryOtherValueReadAsBoth) {
    struct Case {
        const char *value;
        const char *german;
        const char *english;
        // Written as alpha, red, green, blue: 0xFF1267D7 is the opaque colour #1267D7.
        QRgb chip;
    };
    const Case cases[] = {{"home", "Heim", "Home", 0xFF1267D7},   {"away", "Auswärts", "Away", 0xFFE67E22},
                          {"both", "Beides", "Both", 0xFF2E7D32}, {"unknown", "Beides", "Both", 0xFF2E7D32},
                          {"", "Beides", "Both", 0xFF2E7D32},     {"Home", "Beides", "Both", 0xFF2E7D32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromLatin1(c.value);
        {
            // Each language has its own block, so the first guard is gone before the second one
            // sets its provider.
            InLanguage german("de");
            EXPECT_EQ(getPositionTagLabelFromValue(value), QString::fromUtf8(c.german));
        }
        {
            InLanguage english("en");
            EXPECT_EQ(getPositionTagLabelFromValue(value), QString::fromUtf8(c.english));
        }
        // Checked outside both language blocks, since the chip's colour follows from the tag
        // alone.
        EXPECT_EQ(positionTagColor(positionTagFromValue(value)).rgba(), c.chip);
    }
}

TEST(PositionColors, StoredTextRoundTripsAndTheStartColourIsNotOffered) {
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(positionColors().size(), 18);
    EXPECT_EQ(colorToHex(positionColors().front()), QStringLiteral("#1976D2"));
    EXPECT_EQ(colorToHex(positionColors().back()), QStringLiteral("#757575"));
    for (const QColor &offered : positionColors()) {
        StadiumLocation stored;
        stored.color = colorToHex(offered);
        SCOPED_TRACE(stored.color.toStdString());
        // Exactly six capital hex digits after the '#': neither a lower-case form nor one with an
        // alpha part would pass.
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$")).match(stored.color).hasMatch());
        // rgba() includes the alpha, so this also shows that the parsed colour is fully opaque.
        EXPECT_EQ(positionColor(stored).rgba(), offered.rgba());
    }
    // The alpha is not stored, and a stored colour reads back opaque.
    EXPECT_EQ(colorToHex(QColor(0x19, 0x76, 0xD2, 0x40)), QStringLiteral("#1976D2"));
    EXPECT_EQ(colorToHex(positionStartColor()), QStringLiteral("#001A4D"));
    // A position left at the start colour therefore matches none of the offered colours.
    EXPECT_FALSE(positionColors().contains(positionStartColor()));
}

TEST(PositionColors, TheHomeMapTakesEveryPositionNotTaggedAway) {
    QList<StadiumLocation> all;
    for (const char *tag : {"home", "away", "both", "odd"}) {
        StadiumLocation p;
        // The id repeats the tag, so the list of ids shown directly names the tags that were let
        // through.
        p.id = QString::fromLatin1(tag);
        p.positionTag = QString::fromLatin1(tag);
        all.append(p);
    }
    QStringList shown;
    for (const StadiumLocation &p : positionsForHomeMap(all)) {
        shown << p.id;
    }
    // Only "away" is left out, the unknown tag "odd" stays in, and the order of the input is kept.
    EXPECT_EQ(shown, (QStringList{"home", "both", "odd"}));
}

TEST(PositionCheckinLink, IsTheBaseTheOrganisationAndThePosition) {
    EXPECT_EQ(positionCheckinLink(QStringLiteral("https://web.example/checkin/"), QStringLiteral("org-1"),
                                  QStringLiteral("pos-7")),
              QStringLiteral("https://web.example/checkin/org-1/pos-7"));
    // The link is joined as base, organisation, '/', position, with no slash added after the base.
    // A base without its final slash would run into the organisation: ".../checkinorg-1/pos-7".
    EXPECT_TRUE(checkinBaseAddress().endsWith(QLatin1Char('/')));
}

// Without a description its line stays in the text as an empty one: the name is followed by three
// line breaks instead of one break, the description and two more. The six blanks after the last
// line belong to the text as well.
TEST(PositionShareText, IsExactInBothLanguagesWithAndWithoutADescription) {
    const QString link = QStringLiteral("https://web.example/checkin/org-1/pos-7");
    struct Case {
        const char *language;
        std::optional<QString> description;
        const char *text;
        const char *subject;
    };
    const Case cases[] = {
        {"en", std::nullopt,
         "Stadium position check-in: Gate North\n\n\nScan QR code for check-in:\n"
         "https://web.example/checkin/org-1/pos-7\n\nWorkflow:\n1. Scan QR code\n2. Select active game\n"
         "3. Enter game code\n4. Toggle position status\n      ",
         "QR code check-in - Gate North"},
        {"de", std::nullopt,
         "Zudariv-Position Check-in: Gate North\n\n\nQR-Code scannen für Check-in:\n"
         "https://web.example/checkin/org-1/pos-7\n\nWorkflow:\n1. QR-Code scannen\n2. Aktives Spiel auswählen\n"
         "3. Spiel-Code eingeben\n4. Position-Status umschalten\n      ",
         "QR-Code Check-in - Gate North"},
        {"en", QStringLiteral("Behind block C"),
         "Stadium position check-in: Gate North\nBehind block C\n\nScan QR code for check-in:\n"
         "https://web.example/checkin/org-1/pos-7\n\nWorkflow:\n1. Scan QR code\n2. Select active game\n"
         "3. Enter game code\n4. Toggle position status\n      ",
         "QR code check-in - Gate North"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.description ? " with description" : " without description"));
        InLanguage language(c.language);
        const StadiumLocation p = named("Gate North", c.description);
        // Compared as UTF-8 bytes, so a changed blank, line break or umlaut fails the test.
        EXPECT_EQ(positionShareText(p, link).toUtf8(), QByteArray(c.text));
        EXPECT_EQ(positionShareSubject(p), QString::fromUtf8(c.subject));
    }
}

// The picked name has no influence on the result: a missing extension, a foreign one such as
// ".sh", path separators and dots all lead to the same object name, so a name cannot move the
// object out of the club's folder.
TEST(InstructionPdfPath, NamesTheClubThePositionAndTheTimeWithASafeExtension) {
    // Only "pdf" reaches the object name: whatever else the picked name carries is replaced.
    struct Case {
        const char *fileName;
        const char *path;
    };
    const Case cases[] = {
        {"orders.pdf", "org/org_pos_1700000000123.pdf"},
        {"Orders.PDF", "org/org_pos_1700000000123.pdf"},
        {"orders", "org/org_pos_1700000000123.pdf"},
        {"plan.sh", "org/org_pos_1700000000123.pdf"},
        {"../../etc/x.pdf/..", "org/org_pos_1700000000123.pdf"},
        {"Dienst anweisung #3?.pdf", "org/org_pos_1700000000123.pdf"},
        {"a.b/c", "org/org_pos_1700000000123.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(SupabaseStadiumPositionService::instructionPdfPath(QStringLiteral("org"), QStringLiteral("pos"),
                                                                     1700000000123, QString::fromUtf8(c.fileName)),
                  QString::fromLatin1(c.path));
    }
    // Two uploads of one position at different times give two objects.
    EXPECT_NE(SupabaseStadiumPositionService::instructionPdfPath("org", "pos", 1, "a.pdf"),
              SupabaseStadiumPositionService::instructionPdfPath("org", "pos", 2, "a.pdf"));
}

// More correction lets a code be read although part of it is hidden, which the logo in its centre
// requires; the price is more modules for the same text.
TEST(PositionQrCode, TheDialogsCodeCarriesMoreCorrectionThanTheEditorsCode) {
    const QString link = QStringLiteral("https://web.quorvel.test/checkin/3f2b6c1e-9a4d-4e2f-8b7a-1c2d3e4f5a6b/"
                                        "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d");
    const int low = widgets::qrCodeModuleCount(link, widgets::QrErrorCorrection::L);
    const int high = widgets::qrCodeModuleCount(link, widgets::QrErrorCorrection::H);
    ASSERT_GT(low, 0);
    // 106 bytes: level L fits version 5 (37 modules), level H needs version 10 (57).
    EXPECT_EQ(low, 37);
    EXPECT_EQ(high, 57);

    widgets::QrCodeView withLogo;
    withLogo.setErrorCorrection(widgets::QrErrorCorrection::H);
    // A plain red image, since red occurs nowhere else in the code and a single pixel is enough to
    // recognise it.
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0));
    withLogo.setLogo(logo, 40);
    withLogo.setEdge(250);
    withLogo.setText(link);
    const QImage drawn = withLogo.grab().toImage();
    // The logo covers the centre; the modules around it stay black and white.
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)).rgb(), qRgb(255, 0, 0));
    // Near the corner the code must leave a white margin: 57 modules over an edge of 250 would be
    // about 4.4 pixels each, so without a margin this pixel would lie in the black corner module.
    EXPECT_EQ(QColor(drawn.pixel(2, 2)).rgb(), qRgb(255, 255, 255));
}
