/*
 * Checks the match clock, which turns a game's stamps and a moment into played seconds, or into
 * nothing while no half is running. Stamps, moments and expected values are built from the same
 * second offsets after kick-off, through at(). fullMatchDay supplies a game with the stamps in
 * order, and the tests then remove or shift some of them. The second half starts at 2700, extra
 * time at 5400 and its second half at 6300, however long the earlier halves ran. The last tests
 * cover the text form and the choice between a stored and a computed time.
 */
#include "models/game_time_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Timestamps are shifted in microseconds, so second offsets are multiplied by this.
constexpr qint64 kSecond = 1000000;

const Timestamp kKickoff = Timestamp::parse(u"2024-08-17T13:30:00Z");

// A moment given in seconds (and microseconds) after kick-off.
Timestamp at(qint64 seconds, qint64 micros = 0) {
    // A micros value of -1 or 1 lands just beside a boundary: at(2760, -1) is 2759.999999 seconds
    // after kick-off.
    return kKickoff.addMicros(seconds * kSecond + micros);
}

// Stamps of a full match day: 46 min first half, 15 min break, 47 min second half, 5 min
// pause, 15 + 2 + 15.5 min of extra time, then penalties.
constexpr qint64 kFirstHalfEnd = 2760;
constexpr qint64 kSecondHalfStart = 3660;
// Offsets build on each other: 3660 + 2820 = 6480 here, and extra time then starts at 6780.
// Changing one of them moves all the later stamps.
constexpr qint64 kRegularEnd = kSecondHalfStart + 2820;
constexpr qint64 kExtraStart = kRegularEnd + 300;
constexpr qint64 kExtraHalfEnd = kExtraStart + 900;
constexpr qint64 kExtraSecondStart = kExtraHalfEnd + 120;
// 7800 + 930 = 8730, with the shootout starting at 8910.
constexpr qint64 kExtraEnd = kExtraSecondStart + 930;
constexpr qint64 kShootoutStart = kExtraEnd + 180;

// fullTimeAt stays empty; the cases that need it set it themselves.
Game fullMatchDay() {
    Game g;
    g.id = QStringLiteral("g1");
    g.kickoffAt = at(0);
    g.firstHalfEndAt = at(kFirstHalfEnd);
    g.secondHalfStartAt = at(kSecondHalfStart);
    g.regularTimeEndAt = at(kRegularEnd);
    g.extraTimeFirstHalfStartAt = at(kExtraStart);
    g.extraTimeFirstHalfEndAt = at(kExtraHalfEnd);
    g.extraTimeSecondHalfStartAt = at(kExtraSecondStart);
    g.extraTimeEndAt = at(kExtraEnd);
    g.penaltyShootoutStartAt = at(kShootoutStart);
    return g;
}

// An empty expected value means that no time is shown, which is different from 0 at kick-off.
struct ClockCase {
    std::string name;
    Timestamp moment;
    std::optional<qint64> expected;
};

// Both ends of a half belong to it, and one microsecond outside gives nothing. Part seconds are
// cut off, so 2759.999999 gives 2759.
TEST(GameTimeCalculatorTest, FullMatchDayAtEachBoundary) {
    const Game game = fullMatchDay();
    // The clock may jump back between halves: regular time ends at 2700 + 2820 = 5520, yet extra
    // time starts at 5400. The first row matters because cutting -0.000001 to whole seconds would
    // give 0, so a moment before kick-off has to be ruled out first.
    const std::vector<ClockCase> cases = {
        {"1 us before kick-off", at(0, -1), std::nullopt},
        {"at kick-off", at(0), 0},
        {"just after kick-off", at(0, 1), 0},
        {"1 us before 46:00", at(kFirstHalfEnd, -1), kFirstHalfEnd - 1},
        {"at first half end (added time counts on)", at(kFirstHalfEnd), kFirstHalfEnd},
        {"1 us after first half end", at(kFirstHalfEnd, 1), std::nullopt},
        {"1 us before second half", at(kSecondHalfStart, -1), std::nullopt},
        {"at second half start", at(kSecondHalfStart), 2700},
        {"at regular time end", at(kRegularEnd), 2700 + 2820},
        {"1 us after regular time end", at(kRegularEnd, 1), std::nullopt},
        {"1 us before extra time", at(kExtraStart, -1), std::nullopt},
        {"at extra time start", at(kExtraStart), 5400},
        {"at extra time half end", at(kExtraHalfEnd), 6300},
        {"1 us after extra time half end", at(kExtraHalfEnd, 1), std::nullopt},
        {"1 us before extra time second half", at(kExtraSecondStart, -1), std::nullopt},
        {"at extra time second half", at(kExtraSecondStart), 6300},
        {"1 us before extra time end", at(kExtraEnd, -1), 6300 + 929},
        {"at extra time end", at(kExtraEnd), 6300 + 930},
        {"1 us after extra time end", at(kExtraEnd, 1), std::nullopt},
        {"during the shootout", at(kShootoutStart + 60), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GameTimeCalculator::calculate(game, c.moment), c.expected) << c.name;
    }
}

// Incomplete and wrongly ordered stamps must still give a defined answer. A half without an end
// counts on, and later stamps can take over as its end.
TEST(GameTimeCalculatorTest, MissingAndInvertedStamps) {
    struct Case {
        std::string name;
        std::function<void(Game &)> edit;
        Timestamp moment;
        std::optional<qint64> expected;
    };
    // The stamps after kick-off in their order; keepOnly(g, n) keeps kick-off and the first n - 1.
    const std::array laterStamps = {&Game::firstHalfEndAt,          &Game::secondHalfStartAt,
                                    &Game::regularTimeEndAt,        &Game::extraTimeFirstHalfStartAt,
                                    &Game::extraTimeFirstHalfEndAt, &Game::extraTimeSecondHalfStartAt,
                                    &Game::extraTimeEndAt,          &Game::penaltyShootoutStartAt};
    const auto keepOnly = [&](Game &g, int phases) {
        // The count includes kick-off, so 3 starts clearing at index 2 and leaves both first half
        // end and second half start. The lower limit of 0 matters for a count of 0: -1 would turn
        // into a huge unsigned index and nothing would be cleared.
        for (std::size_t i = std::max(phases - 1, 0); i < laterStamps.size(); ++i) {
            (g.*laterStamps[i]).reset();
        }
    };
    // With no extra time end, the shootout start closes the half: 8910 - 7800 = 1110 seconds, and
    // one microsecond earlier gives 6300 + 1109.
    const std::vector<Case> cases = {
        {"no kick-off", [&](Game &g) { g.kickoffAt.reset(); }, at(100), std::nullopt},
        {"only kick-off: counts on without bound", [&](Game &g) { keepOnly(g, 1); }, at(9000), 9000},
        {"second half start but no first half end: counts from kick-off",
         [&](Game &g) {
             keepOnly(g, 3);
             // The second half start counts once the first half has an end. Without that end, the
             // moment 3670 gives 3670 and not 2710.
             g.firstHalfEndAt.reset();
         },
         at(kSecondHalfStart + 10), kSecondHalfStart + 10},
        {"first half ended, no second half: 1 s after is none", [&](Game &g) { keepOnly(g, 2); }, at(kFirstHalfEnd + 1),
         std::nullopt},
        {"second half without any end counts on", [&](Game &g) { keepOnly(g, 3); }, at(kSecondHalfStart + 4000),
         2700 + 4000},
        {"full time without regular end and no extra time: at full time",
         [&](Game &g) {
             keepOnly(g, 3);
             // Full time takes the place of the missing regular end, and that last moment still
             // counts: 2700 + 2820 = 5520.
             g.fullTimeAt = at(kRegularEnd);
         },
         at(kRegularEnd), 2700 + 2820},
        {"full time without regular end and no extra time: after",
         [&](Game &g) {
             keepOnly(g, 3);
             g.fullTimeAt = at(kRegularEnd);
         },
         at(kRegularEnd, 1), std::nullopt},
        {"extra time without regular end: second-half formula keeps counting",
         [&](Game &g) {
             keepOnly(g, 6);
             g.regularTimeEndAt.reset();
             // Full time at 6480 lies before the moment at 6840 but does not stop the clock,
             // because extra time has begun. The second half runs on: 2700 + (6840 - 3660) = 5880.
             g.fullTimeAt = at(kRegularEnd);
         },
         at(kExtraStart + 60), 2700 + (kExtraStart + 60 - kSecondHalfStart)},
        {"extra time first half without end counts on", [&](Game &g) { keepOnly(g, 5); }, at(kExtraStart + 1200),
         5400 + 1200},
        {"extra second half, no end, no full time: runs until the shootout", [&](Game &g) { g.extraTimeEndAt.reset(); },
         at(kShootoutStart, -1), 6300 + (kShootoutStart - kExtraSecondStart) - 1},
        {"extra second half, no end, no full time: none at shootout start", [&](Game &g) { g.extraTimeEndAt.reset(); },
         at(kShootoutStart), std::nullopt},
        {"extra second half without shootout or end counts on", [&](Game &g) { keepOnly(g, 7); },
         at(kExtraSecondStart + 5000), 6300 + 5000},
        {"full time stands in for extra time end",
         [&](Game &g) {
             g.extraTimeEndAt.reset();
             // With the shootout gone as well, full time is the stamp left to end the half.
             g.penaltyShootoutStartAt.reset();
             g.fullTimeAt = at(kExtraEnd);
         },
         at(kExtraEnd, 1), std::nullopt},
        {"shootout start before extra time end stops the clock",
         [&](Game &g) { g.penaltyShootoutStartAt = at(kExtraSecondStart + 100); }, at(kExtraSecondStart + 100),
         std::nullopt},
        {"first half end before kick-off: at kick-off waits for the second half",
         [&](Game &g) {
             keepOnly(g, 2);
             // The half is over before it starts, so even the moment of kick-off gives nothing.
             g.firstHalfEndAt = at(-60);
         },
         at(0), std::nullopt},
        {"second half start before first half end: still first half up to its end",
         [&](Game &g) {
             keepOnly(g, 3);
             // The halves overlap from 2160 to 2760. Up to and including its end the first half
             // wins.
             g.secondHalfStartAt = at(kFirstHalfEnd - 600);
         },
         at(kFirstHalfEnd), kFirstHalfEnd},
        {"second half start before first half end: afterwards counts from the second half",
         [&](Game &g) {
             keepOnly(g, 3);
             // One second past the first half end the second half takes over: 2761 - 2160 = 601,
             // so 2700 + 601.
             g.secondHalfStartAt = at(kFirstHalfEnd - 600);
         },
         at(kFirstHalfEnd + 1), 2700 + 601},
    };
    for (const auto &c : cases) {
        // A new game for each case, since the edit changes it in place.
        Game game = fullMatchDay();
        c.edit(game);
        EXPECT_EQ(GameTimeCalculator::calculate(game, c.moment), c.expected) << c.name;
    }
}

// 15:30 at +02:00 is the same moment as kKickoff. The first check is 65.999999 seconds later and
// gives 65; the local form in the last check must not depend on the zone of the machine.
TEST(GameTimeCalculatorTest, ComparesMomentsWhateverTheZone) {
    Game game;
    game.kickoffAt = Timestamp::parse(u"2024-08-17T15:30:00+02:00");
    EXPECT_EQ(GameTimeCalculator::calculate(game, Timestamp::parse(u"2024-08-17T13:31:05.999999Z")), 65);
    EXPECT_EQ(GameTimeCalculator::calculate(game, Timestamp::parse(u"2024-08-17T13:29:59.999999Z")), std::nullopt);
    EXPECT_EQ(GameTimeCalculator::calculate(game, kKickoff.toLocal()), 0);
}

// 2712 is 45 * 60 + 12. Minutes may take three digits, as 6300 gives 105:00. For -5 the minutes
// are 0 and the seconds wrap to 55, with no sign shown.
TEST(GameTimeCalculatorTest, FormatPadsAndDoesNotCap) {
    const std::vector<std::pair<std::optional<qint64>, QString>> cases = {
        {std::nullopt, QStringLiteral("-")}, {0, QStringLiteral("00:00")},    {59, QStringLiteral("00:59")},
        {60, QStringLiteral("01:00")},       {2712, QStringLiteral("45:12")}, {6300, QStringLiteral("105:00")},
        {-5, QStringLiteral("00:55")},
    };
    for (const auto &[seconds, text] : cases) {
        // The -1 appears just in the failure message, in place of an empty value.
        EXPECT_EQ(GameTimeCalculator::format(seconds), text) << (seconds ? *seconds : -1);
    }
}

TEST(GameTimeCalculatorTest, ResolveForDisplayByTimeSource) {
    const Game game = fullMatchDay();
    GameLog log;
    // Computed from the game this moment gives 2700 + 30 = 2730. The stored 1234 is far from that,
    // so the result tells which of the two was used.
    log.occurredAt = at(kSecondHalfStart + 30);
    log.gameTimeSeconds = 1234;

    // The stored minute is what the clock showed; a later correction of the clock's anchor does
    // not rewrite it. Only an entry without one is computed from the game.
    log.gameTimeSource = GameTimeSource::automatic;
    EXPECT_EQ(GameTimeCalculator::resolveForDisplay(game, log), 1234);
    GameLog unstored = log;
    unstored.gameTimeSeconds.reset();
    EXPECT_EQ(GameTimeCalculator::resolveForDisplay(game, unstored), 2730);

    log.gameTimeSource = GameTimeSource::legacy;
    EXPECT_EQ(GameTimeCalculator::resolveForDisplay(game, log), 1234);
    // A legacy entry without a stored time stays empty; unlike an automatic one it is not computed
    // from the game.
    log.gameTimeSeconds.reset();
    EXPECT_EQ(GameTimeCalculator::resolveForDisplay(game, log), std::nullopt);
}

} // namespace
} // namespace quorvel
