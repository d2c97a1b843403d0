/*
 * Checks how a security category is read from loose values and how its stored number relates to
 * the one on display.
 */
#include "models/game_security_category.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(GameSecurityCategoryTest, FromValueReadsNumbersAndNumericText) {
    struct Case {
        Json value;
        std::optional<GameSecurityCategory> expected;
    };
    // A fraction is cut off, so 2.7 gives 2, but as text only a whole number is taken and "2.7"
    // gives none. The boolean true doesn't count as 1. 1e300 is far beyond the built-in integer
    // types, where a plain conversion would be undefined behaviour, so it must give none as well.
    const std::vector<Case> cases = {
        {Json(1), GameSecurityCategory::green},
        {Json(2), GameSecurityCategory::yellow},
        {Json(3), GameSecurityCategory::red},
        {Json(2.7), GameSecurityCategory::yellow},
        {Json("2"), GameSecurityCategory::yellow},
        {Json(0), std::nullopt},
        {Json(4), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json("high"), std::nullopt},
        {Json("2.7"), std::nullopt},
        {Json(true), std::nullopt},
        {Json(1e300), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GameSecurityCategory::fromValue(c.value), c.expected) << c.value.dump();
    }
}

// For green and red the two numbers are 1 and 3 in opposite order, so using one for the other
// swaps the two categories without an error.
TEST(GameSecurityCategoryTest, StoredAndDisplayNumbersRunOpposite) {
    EXPECT_EQ(GameSecurityCategory::green.value(), 1);
    EXPECT_EQ(GameSecurityCategory::green.displayValue(), 3);
    EXPECT_EQ(GameSecurityCategory::red.value(), 3);
    EXPECT_EQ(GameSecurityCategory::red.displayValue(), 1);
    EXPECT_EQ(GameSecurityCategory::fromDisplayValue(1), GameSecurityCategory::red);
    EXPECT_EQ(GameSecurityCategory::fromDisplayValue(3), GameSecurityCategory::green);
    EXPECT_EQ(GameSecurityCategory::fromDisplayValue(0), std::nullopt);
    const auto display = GameSecurityCategory::displayValues();
    EXPECT_EQ(display[0], GameSecurityCategory::red);
    EXPECT_EQ(display[1], GameSecurityCategory::yellow);
    EXPECT_EQ(display[2], GameSecurityCategory::green);
    EXPECT_EQ(GameSecurityCategory::yellow.toString(), QStringLiteral("GameSecurityCategory.yellow"));
}

} // namespace
} // namespace quorvel
