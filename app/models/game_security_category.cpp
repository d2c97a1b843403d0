/*
 * Maps stored and display numbers to three fixed categories, and gives each a colour and a name.
 * Both lookups search values() and compare the computed number, so a number outside 1 to 3 finds
 * nothing. The two numberings run in opposite directions and must not be mixed.
 */
#include "models/game_security_category.h"

#include "models/record_read.h"

namespace quorvel {

std::optional<GameSecurityCategory> GameSecurityCategory::fromValue(const Json &value) {
    const auto number = record_read::lenientInteger(&value);
    if (!number) {
        return std::nullopt;
    }
    for (const auto category : values()) {
        // Stored 3 finds red, whose level 2 plus 1 is 3.
        if (category.value() == *number) {
            return category;
        }
    }
    return std::nullopt;
}

std::optional<GameSecurityCategory> GameSecurityCategory::fromDisplayValue(int displayValue) {
    for (const auto category : values()) {
        // Display number 1 finds red as well, since 3 minus level 2 is 1.
        if (category.displayValue() == displayValue) {
            return category;
        }
    }
    return std::nullopt;
}

std::array<GameSecurityCategory, 3> GameSecurityCategory::values() {
    return {green, yellow, red};
}

std::array<GameSecurityCategory, 3> GameSecurityCategory::displayValues() {
    return {red, yellow, green};
}

quint32 GameSecurityCategory::color() const {
    switch (_level) {
    case Level::green:
        return 0xFF2E7D32;
    case Level::yellow:
        return 0xFFF9A825;
    case Level::red:
        return 0xFFC62828;
    }
    // Reached only if _level holds none of the named levels; the result is opaque black.
    return 0xFF000000;
}

QString GameSecurityCategory::name() const {
    switch (_level) {
    case Level::green:
        return QStringLiteral("green");
    case Level::yellow:
        return QStringLiteral("yellow");
    case Level::red:
        return QStringLiteral("red");
    }
    return {};
}

QString GameSecurityCategory::toString() const {
    return QStringLiteral("GameSecurityCategory.") + name();
}

} // namespace quorvel
