// The application's style sheet: every colour it names is one of app_colors.h, the area sheets
// write no colour of their own, and Qt parses the whole of it.
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using quorvel::theme::AppTheme;

namespace {

// Qt's message handler is a plain function pointer and cannot capture a local list, so the
// messages are gathered here. The test that installs the handler clears the list first.
QStringList gThemeSheetWarnings;

void collectThemeSheetWarnings(QtMsgType, const QMessageLogContext &, const QString &message) {
    gThemeSheetWarnings.append(message);
}

} // namespace

TEST(ThemeSheet, ColourNamesResolveAndUnknownOnesAreReported) {
    struct Case {
        const char *sheet;
        const char *resolved;
        const char *unknown;
    };
    // In the second row @brand is #001a4d, which is 0, 26, 77 in decimal, and the part after the
    // slash becomes the alpha exactly as written, so ".5" stays ".5". An unknown name is left in
    // the text and reported, while known names beside it are still resolved. Object names after #
    // and plain colour words pass through unchanged.
    const Case cases[] = {
        {"color: @brand;", "color: #001a4d;", ""},
        {"background: @brand/0.06;", "background: rgba(0, 26, 77, 0.06);", ""},
        {"border: 1px solid @onAccent/.5", "border: 1px solid rgba(255, 255, 255, .5)", ""},
        {"#gameTitle { color: @textPrimary; }", "#gameTitle { color: #0f172a; }", ""},
        {"color: @noSuchColour; background: @mutedText;", "color: @noSuchColour; background: #666666;", "noSuchColour"},
        {"QLabel#a { color: white; }", "QLabel#a { color: white; }", ""},
    };
    for (const Case &c : cases) {
        QStringList unknown;
        EXPECT_EQ(AppTheme::resolveColours(QString::fromLatin1(c.sheet), &unknown).toStdString(), c.resolved)
            << c.sheet;
        EXPECT_EQ(unknown.join(QLatin1Char(',')).toStdString(), c.unknown) << c.sheet;
    }
}

TEST(ThemeSheet, AreaSheetsNameEveryColourAndWriteNoneOfTheirOwn) {
    // A declaration's value, after the colon: selectors such as #face are object names, not colours.
    static const QRegularExpression literal(
        QStringLiteral(R"(:[^;{}]*(#[0-9A-Fa-f]{3,8}\b|\brgba?\s*\(|\bhsla?\s*\())"));
    for (const QString &path : AppTheme::areaSheetPaths()) {
        const QString sheet = AppTheme::areaSheet(path);
        QStringList unknown;
        // Only the list of unknown names matters here, so the resolved text is dropped.
        AppTheme::resolveColours(sheet, &unknown);
        EXPECT_TRUE(unknown.isEmpty()) << path.toStdString() << ": " << unknown.join(u',').toStdString();
        // The pattern needs a colon and then a hex colour or an rgb or hsl call before the next
        // semicolon or brace. "color: #fff;" matches, while "QLabel#face {" has no colon and does
        // not.
        const QRegularExpressionMatch found = literal.match(sheet);
        EXPECT_FALSE(found.hasMatch()) << path.toStdString()
                                       << " writes a colour of its own: " << found.captured(0).toStdString();
    }
}

TEST(ThemeSheet, QtParsesTheWholeSheet) {
    const QString sheet = AppTheme::styleSheet();
    // Unknown names stay in the text when colours are resolved, so an @ followed by a letter means
    // one was left over.
    EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral(R"(@[A-Za-z])"))));
    gThemeSheetWarnings.clear();
    // The handler must be in place before the sheet is set, or parse warnings would go unrecorded.
    // Both the handler and the previous sheet are put back before the checks, so later tests in
    // the same process do not inherit them.
    const QtMessageHandler previous = qInstallMessageHandler(collectThemeSheetWarnings);
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(sheet);
    QLabel probe(QStringLiteral("probe"));
    // Polishing makes the style work out the label's rules, and so read the sheet, without showing
    // a window.
    probe.ensurePolished();
    qApp->setStyleSheet(before);
    qInstallMessageHandler(previous);
    for (const QString &warning : gThemeSheetWarnings) {
        // Other messages logged meanwhile are collected too, but only those that mention parsing
        // count as failures.
        EXPECT_FALSE(warning.contains(QStringLiteral("parse"), Qt::CaseInsensitive)) << warning.toStdString();
    }
}

TEST(ThemeSheet, TheScaleHoldsEachValueOnceAndEveryOtherNameIsARoleOverIt) {
    // A scale step is a hue family and a darkness; a role says what the colour is for. A name after
    // a screen or area ("settingsInk", "stadiumRed800") is neither and would let one value drift
    // into many names again.
    static const QRegularExpression step(
        QStringLiteral("^(white|black|(gray|slate|navy|blue|cyan|teal|green|yellow|amber|orange|red|pink|violet|purple)"
                       "[1-9][0-9]*)$"));
    // The prefix must be followed by a capital or a digit: "listInk" is refused, whereas "listing"
    // merely starts with the same letters and passes.
    static const QRegularExpression area(QStringLiteral(
        "^(settings|gameday|stadium|signIn|workspace|protocol|tutorial|org|club|home|carousel|drawer|admin|"
        "activity|registration|planning|startup|popup|reset|roles|liveShare|savedAccount|connectivity|background|"
        "display|beta|legal|notification|offline|sheet|list|inbox|invite|maintenance|media|members|tasks|tileMap|"
        "todo|unit|verification|welcome|conflict|colorPicker|account|switch|guest)[A-Z0-9]"));
    // Maps each colour value to the step that holds it, so a repeated value can be reported with
    // the name that took it first.
    QHash<QRgb, QString> scale;
// The scale list expands this once per step. The lookup has to come before the insert, otherwise
// each step would be reported as repeating itself.
#define QUORVEL_CHECK_STEP(name, rgb)                                                                                  \
    EXPECT_TRUE(step.match(QStringLiteral(#name)).hasMatch()) << #name;                                                \
    EXPECT_FALSE(scale.contains(rgb)) << #name << " repeats " << scale.value(rgb).toStdString();                       \
    scale.insert(rgb, QStringLiteral(#name));
    QUORVEL_COLOUR_SCALE(QUORVEL_CHECK_STEP)
#undef QUORVEL_CHECK_STEP
    QSet<QRgb> named;
// A role is matched to the scale by its colour value, so the scale map must already be filled. The
// values gathered in "named" serve the reverse check below.
#define QUORVEL_CHECK_ROLE(name, scaleStep)                                                                            \
    EXPECT_FALSE(step.match(QStringLiteral(#name)).hasMatch()) << #name;                                               \
    EXPECT_FALSE(area.match(QStringLiteral(#name)).hasMatch()) << #name << " is named after an area";                  \
    EXPECT_TRUE(scale.contains(quorvel::theme::AppColors::name)) << #name << " is not a step of the scale";            \
    named.insert(quorvel::theme::AppColors::name);
    QUORVEL_COLOUR_ROLES(QUORVEL_CHECK_ROLE)
#undef QUORVEL_CHECK_ROLE
    for (auto it = scale.cbegin(); it != scale.cend(); ++it) {
        // With the check above this works in both directions: each role has a step, and each step
        // has at least one role.
        EXPECT_TRUE(named.contains(it.key())) << it.value().toStdString() << " is a step no role names";
    }
    EXPECT_EQ(quorvel::theme::AppColors::named(u"textPrimary"), quorvel::theme::AppColors::textPrimary);
    // A name that is not in the palette gives an empty optional, not some default colour.
    EXPECT_EQ(quorvel::theme::AppColors::named(u"settingsInk"), std::nullopt);
}

TEST(ThemeSheet, ASheetNamesRolesAndAScaleStepIsUnknownToIt) {
    // Only app_colors.h names a step; a sheet that does is reported like any unknown name, so the
    // area sheets' test and the whole sheet's test fail on it.
#define QUORVEL_CHECK_STEP(name, rgb)                                                                                  \
    {                                                                                                                  \
        QStringList unknown;                                                                                           \
        AppTheme::resolveColours(QStringLiteral("color: @" #name ";"), &unknown);                                      \
        EXPECT_EQ(unknown, QStringList{QStringLiteral(#name)}) << #name;                                               \
    }
    // Each expansion sits in its own braces and gets a fresh list, so the comparison demands
    // exactly one reported name, that of the step itself.
    QUORVEL_COLOUR_SCALE(QUORVEL_CHECK_STEP)
#undef QUORVEL_CHECK_STEP
}
