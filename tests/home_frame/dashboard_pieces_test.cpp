// The dashboard's small pieces: the match clock of each period, the club badges' colours, and
// when headings stand side by side.

#include "screens/home/club_identity_badge.h"
#include "screens/home/dashboard_headings.h"
#include "support/fake_clock.h"
#include "widgets/kit_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::home;

namespace {

// Checks the dashboard's small widgets and the functions behind them, mostly with tables of inputs
// and expected results. The match clock tests build a game whose period started a given time
// before this fixed instant and read the clock through a fake one, so no result depends on the
// real time. The badge tests follow a club colour from its hex text to the disc and the text on
// it, including the fallbacks. The layout test pins the width and title size at which a heading
// changes from stacked to side by side.
const Timestamp kNow = Timestamp::parse(u"2026-03-14T15:30:00Z");

// The member pointer picks which period's start is set; null leaves the start times unset. A
// negative age puts the start in the future, so -30 gives kNow plus 30 seconds.
Game gameIn(const char *status, std::optional<Timestamp> Game::*start, qint64 startedSecondsAgo) {
    Game game;
    game.id = QStringLiteral("g1");
    game.status = QString::fromLatin1(status);
    if (start) {
        // Seconds become microseconds: 605 seconds ago is 605,000,000 microseconds before kNow,
        // which is 15:19:55.
        game.*start = kNow.addMicros(-startedSecondsAgo * 1'000'000);
    }
    return game;
}

// One row: a status, the start time to fill in, its age, and the text the chip should show.
struct ClockCase {
    const char *status;
    std::optional<Timestamp> Game::*start;
    qint64 startedSecondsAgo;
    std::optional<QString> shown; // none: no clock
};

TEST(DashboardMatchClock, ShowsEachPeriodsTimeAndDisappearsPastItsWindow) {
    // The shown time is the period's base plus the time since its start: 45:00 + 3:00 = 48:00, and
    // 90:00 + 14:59 = 104:59. The end of a window is inclusive: a first half still shows 90:00
    // after 90 minutes and nothing one second later.
    const std::vector<ClockCase> cases = {
        {"first_half", &Game::kickoffAt, 10 * 60 + 5, "10:05"},
        {"first_half", &Game::kickoffAt, 90 * 60, "90:00"},
        {"first_half", &Game::kickoffAt, 90 * 60 + 1, std::nullopt},
        {"second_half", &Game::secondHalfStartAt, 3 * 60, "48:00"},
        {"extra_time_first_half", &Game::extraTimeFirstHalfStartAt, 14 * 60 + 59, "104:59"},
        {"extra_time_second_half", &Game::extraTimeSecondHalfStartAt, 45 * 60, "150:00"},
        {"extra_time_second_half", &Game::extraTimeSecondHalfStartAt, 45 * 60 + 1, std::nullopt},
        // Two devices' clocks apart: a start in the future shows the period's base.
        {"first_half", &Game::kickoffAt, -30, "00:00"},
        {"second_half", &Game::secondHalfStartAt, -30, "45:00"},
        {"extra_time_first_half", &Game::extraTimeFirstHalfStartAt, -30, "90:00"},
        {"extra_time_second_half", &Game::extraTimeSecondHalfStartAt, -30, "105:00"},
        // The breaks and the end have no running clock, whatever times the game has.
        {"halftime", &Game::kickoffAt, 50 * 60, std::nullopt},
        {"penalty_shootout", &Game::extraTimeSecondHalfStartAt, 20 * 60, std::nullopt},
        {"fulltime", &Game::kickoffAt, 60 * 60, std::nullopt},
        {"second_half", nullptr, 0, std::nullopt},
    };
    test::FakeClock clock(kNow);
    for (const ClockCase &c : cases) {
        const Game game = gameIn(c.status, c.start, c.startedSecondsAgo);
        const std::optional<qint64> seconds = dashboardMatchClockSeconds(game, kNow);
        const std::string what = std::string(c.status) + " " + std::to_string(c.startedSecondsAgo) + " s";
        // The seconds, the running check and the chip have to agree on whether there is a clock,
        // or a layout could keep room for an empty chip.
        EXPECT_EQ(seconds.has_value(), c.shown.has_value()) << what;
        EXPECT_EQ(dashboardHasRunningMatchClock(game, clock), c.shown.has_value()) << what;
        DashboardMatchClock chip(game, QColor(22, 163, 74, 26), clock);
        EXPECT_EQ(chip.timeText(), c.shown.value_or(QString())) << what;
        // An empty size hint goes with an empty text, so a chip without a clock asks for no room.
        EXPECT_EQ(chip.sizeHint().isEmpty(), !c.shown) << what;
    }
}

TEST(DashboardMatchClock, TicksEverySecondAndNamesItsTimeForScreenReaders) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    test::FakeClock clock(kNow);
    DashboardMatchClock chip(gameIn("first_half", &Game::kickoffAt, 89 * 60 + 59), Qt::white, clock);
    EXPECT_EQ(chip.timeText(), QStringLiteral("89:59"));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Time: 89:59"));
    // Time moves through the fake clock, so the test crosses the window's end without waiting:
    // 89:59, then 90:00, then no text.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(chip.timeText(), QStringLiteral("90:00"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(chip.timeText(), QString());
    EXPECT_FALSE(chip.isVisibleTo(nullptr));
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST(ClubBadgeColours, OnlySixDigitHexWithAHashIsAColour) {
    // The rule is stricter than QColor's own parser, which also takes "#FFF" and reads "#FF00FF00"
    // as alpha first. Accepted colours come out opaque, hence the leading FF in the expected
    // values. Blanks are not trimmed.
    const std::vector<std::pair<QString, std::optional<QRgb>>> cases = {
        {"#FFFFFF", 0xFFFFFFFF}, {"#001a4d", 0xFF001A4D},   {"#00ff7F", 0xFF00FF7F},
        {"#FFF", std::nullopt},  {"FFFFFF", std::nullopt},  {"#FF00FF00", std::nullopt},
        {"", std::nullopt},      {"#GGGGGG", std::nullopt}, {" #FFFFFF", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<QColor> parsed = parseClubHexColor(text);
        // Stops the test on a mismatch, so the dereference below has a value.
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << text.toStdString();
        if (expected) {
            EXPECT_EQ(parsed->rgba(), *expected) << text.toStdString();
        }
    }
}

TEST(ClubBadgeColours, TextIsWhateverReadsBestOnTheDisc) {
    const QColor nearBlack(0x0F, 0x17, 0x2A);
    // The choice goes by contrast, not by hue. The red disc is a close case: white reaches about
    // 5.0 against it and black about 4.2, so white wins.
    const std::vector<std::pair<QColor, QColor>> cases = {
        {Qt::white, nearBlack},
        {QColor(0, 26, 77), Qt::white},
        {Qt::black, Qt::white},
        {QColor(0xFF, 0xD7, 0x00), nearBlack},
        {QColor(0xD6, 0x28, 0x28), Qt::white},
        {QColor(0x12, 0x67, 0xD7), Qt::white},
        // Mid grey: black contrasts more (5.3 against 4.0).
        {QColor(0x80, 0x80, 0x80), nearBlack},
    };
    for (const auto &[disc, text] : cases) {
        EXPECT_EQ(readableClubTextColor(disc), text) << disc.name().toStdString();
    }
}

TEST(ClubBadge, TakesTheDirectoryColourWhenValidAndTheAccentOtherwise) {
    const QColor accent = QColor::fromRgba(clubHomeAccent);
    // Sets the colour alone; the name and the logo stay empty, so the badge has to draw its disc.
    const auto brandWith = [](QString hex) { return ClubBrand{std::nullopt, std::nullopt, hex}; };
    EXPECT_EQ(ClubIdentityBadge("FC A", "FCA", 38, accent, brandWith("#FFFFFF")).textColor(), QColor(0x0F, 0x17, 0x2A));
    EXPECT_EQ(ClubIdentityBadge("FC A", "FCA", 38, accent, brandWith("#001A4D")).textColor(), QColor(Qt::white));
    // An invalid colour is dropped as a whole and the accent takes its place, just as when no
    // brand is given.
    EXPECT_EQ(ClubIdentityBadge("FC A", "FCA", 38, accent, brandWith("#FFF")).baseColor(), accent);
    EXPECT_EQ(ClubIdentityBadge("FC A", "FCA", 38, accent, brandWith("FFFFFF")).baseColor(), accent);
    EXPECT_EQ(ClubIdentityBadge("FC A", "FCA", 38, accent).baseColor(), accent);

    // A blank abbreviation counts as missing and becomes an en dash, so the disc is not left bare.
    EXPECT_EQ(ClubIdentityBadge("FC A", "  ", 38, accent).fallbackText(), QStringLiteral("\u2013"));
    EXPECT_EQ(ClubIdentityBadge("FC A", "", 38, accent).fallbackText(), QStringLiteral("\u2013"));
    EXPECT_EQ(ClubIdentityBadge("FC A", " FCA ", 38, accent).fallbackText(), QStringLiteral("FCA"));

    ClubIdentityBadge plain("FC Demo 1911", "FCD", 38, accent);
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("FC Demo 1911, Kürzel FCD"));
    QImage logo(8, 8, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    // With a logo the accessible name uses the brand's name, not the club name given at
    // construction.
    plain.setBrand(ClubBrand{QStringLiteral("FC Demo"), logo, std::nullopt});
    EXPECT_TRUE(plain.showsLogo());
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Vereinslogo FC Demo"));
    // A logo that cannot be drawn leaves the abbreviation.
    plain.setBrand(ClubBrand{QStringLiteral("FC Demo"), QImage(), std::nullopt});
    EXPECT_FALSE(plain.showsLogo());
}

TEST(ClubMatchBadges, StackHomeOverGuestInTheirAccents) {
    ClubMatchBadges badges("FC A", "FCA", "SV B", "SVB", 34);
    // Two badges of 34 take 68 of the height; the other 6 are spacing.
    EXPECT_EQ(badges.size(), QSize(34, 74));
    EXPECT_EQ(badges.home()->objectName(), QStringLiteral("home-club-badge"));
    EXPECT_EQ(badges.home()->baseColor(), QColor::fromRgba(clubHomeAccent));
    EXPECT_EQ(badges.guest()->objectName(), QStringLiteral("guest-club-badge"));
    EXPECT_EQ(badges.guest()->baseColor(), QColor::fromRgba(clubGuestAccent));
}

TEST(DashboardLayouts, SideBySideFrom280UnlessTheTextScaleMakesTheTitleTooLarge) {
    // Two conditions must hold: a width of at least 280, and a title that is not too large once
    // scaled. 20 × 1.4 = 28 still fits, while 20 × 1.41 = 28.2 and 22 × 1.5 = 33 do not.
    EXPECT_FALSE(dashboardSideBySide(279, 22, 1.0));
    EXPECT_TRUE(dashboardSideBySide(280, 22, 1.0));
    EXPECT_FALSE(dashboardSideBySide(280, 22, 1.5));
    EXPECT_TRUE(dashboardSideBySide(280, 20, 1.4));
    EXPECT_FALSE(dashboardSideBySide(280, 20, 1.41));

    DashboardSectionHeading heading(QStringLiteral("Aktive Spieltage"), {}, Qt::green, Qt::green, Qt::black);
    heading.resize(279, 80);
    EXPECT_FALSE(heading.sideBySide());
    heading.resize(280, 80);
    EXPECT_TRUE(heading.sideBySide());
    // The heading is 280 wide at this point, so the height has to follow from the width passed in,
    // not from the current one. Stacked parts need more height than parts side by side.
    EXPECT_GT(heading.heightForWidth(279), heading.heightForWidth(280));
}

} // namespace
