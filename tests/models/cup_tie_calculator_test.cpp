/*
 * Checks the decision for a tie played over two legs, with the aggregate text beside it. The clubs
 * swap sides between the legs, so the first club's goals are the home score of the first leg plus
 * the guest score of the second. A higher aggregate settles the tie at once; on a level one the
 * away goals rule and then the tie-break mode decide, both taken from the second leg.
 */
#include "models/cup_tie_calculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Leaving out the last two arguments gives a leg without the away goals rule and without a mode.
Game leg(std::optional<qint64> home, std::optional<qint64> guest, bool awayGoals = false,
         std::optional<QString> mode = std::nullopt) {
    Game g;
    g.homeScore = home;
    g.guestScore = guest;
    g.awayGoalsRule = awayGoals;
    g.tieBreakMode = mode;
    return g;
}

TEST(CupTieCalculatorTest, DecisionTable) {
    const QString extraTime = QStringLiteral("extra_time_then_penalties");
    const QString direct = QStringLiteral("direct_penalties");
    struct Case {
        std::string name;
        Game first;
        Game second;
        bool tieBreakStarted;
        QString aggregate;
        CupTieDecision decision;
    };
    // Take 2:1 and 1:0, level at 2:2. The second club scored one goal away, the first club none,
    // so the second club wins if the rule is on. With 2:1 and 3:2 it is two away goals against one
    // for the first club. Once the tie-break has started, away goals no longer count and a level
    // aggregate goes to penalties.
    const std::vector<Case> cases = {
        {"first club ahead on aggregate", leg(3, 1), leg(1, 0), false, "3:2", CupTieDecision::firstClub},
        {"second club ahead on aggregate", leg(0, 1), leg(2, 1), false, "1:3", CupTieDecision::secondClub},
        {"aggregate decides even after extra time", leg(1, 1), leg(1, 2), true, "3:2", CupTieDecision::firstClub},
        {"2:1 / 1:0 with away goals: second club", leg(2, 1), leg(1, 0, true, extraTime), false, "2:2",
         CupTieDecision::secondClub},
        {"2:1 / 3:2 with away goals: first club", leg(2, 1), leg(3, 2, true, extraTime), false, "4:4",
         CupTieDecision::firstClub},
        {"2:1 / 1:0 without the rule: extra time", leg(2, 1), leg(1, 0, false, extraTime), false, "2:2",
         CupTieDecision::extraTime},
        {"away goals do not count once the tie-break started", leg(2, 1), leg(1, 0, true, extraTime), true, "2:2",
         CupTieDecision::penalties},
        {"only the second leg's rule counts", leg(2, 1, true), leg(1, 0, false), false, "2:2",
         CupTieDecision::extraTime},
        {"1:1 / 1:1 extra time first", leg(1, 1), leg(1, 1, true, extraTime), false, "2:2", CupTieDecision::extraTime},
        {"1:1 / 1:1 direct penalties", leg(1, 1), leg(1, 1, true, direct), false, "2:2", CupTieDecision::penalties},
        {"1:1 / 1:1 after extra time", leg(1, 1), leg(1, 1, false, extraTime), true, "2:2", CupTieDecision::penalties},
        {"mode of the first leg is not used", leg(1, 1, false, direct), leg(1, 1, false, extraTime), false, "2:2",
         CupTieDecision::extraTime},
        {"no mode means extra time", leg(0, 0), leg(0, 0), false, "0:0", CupTieDecision::extraTime},
        {"empty scores count as 0", leg(std::nullopt, std::nullopt), leg(std::nullopt, std::nullopt), false, "0:0",
         CupTieDecision::extraTime},
        {"empty scores, direct penalties", leg(std::nullopt, std::nullopt),
         leg(std::nullopt, std::nullopt, true, direct), false, "0:0", CupTieDecision::penalties},
        {"one empty score", leg(2, std::nullopt), leg(std::nullopt, 1), false, "3:0", CupTieDecision::firstClub},
    };
    for (const auto &c : cases) {
        const CupTieResult result = CupTieCalculator::calculate(c.first, c.second, c.tieBreakStarted);
        EXPECT_EQ(result.aggregate(), c.aggregate) << c.name;
        EXPECT_EQ(result.decision, c.decision) << c.name;
    }
}

} // namespace
} // namespace quorvel
