#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

// The security category of a game. Stored as 1..3 (green..red); people name it by the display
// number, where red is category I.
class GameSecurityCategory {
public:
    enum class Level { green, yellow, red };

    static const GameSecurityCategory green;
    static const GameSecurityCategory yellow;
    static const GameSecurityCategory red;

    constexpr explicit GameSecurityCategory(Level level) : _level(level) {}

    // A number is truncated to an integer; any other value (null included) is read through its
    // text form as an integer. The category with that stored number, or nullopt.
    static std::optional<GameSecurityCategory> fromValue(const Json &value);
    // The category with that display number, or nullopt (0 stands for no category).
    static std::optional<GameSecurityCategory> fromDisplayValue(int displayValue);

    // green, yellow, red.
    static std::array<GameSecurityCategory, 3> values();
    // Ordered by display number ascending: red, yellow, green.
    static std::array<GameSecurityCategory, 3> displayValues();

    constexpr Level level() const { return _level; }
    // Stored number: 1, 2, 3.
    constexpr int value() const { return int(_level) + 1; }
    // Display number: 3, 2, 1.
    constexpr int displayValue() const { return 3 - int(_level); }
    // Marking colour as 0xAARRGGBB.
    quint32 color() const;
    // "green", "yellow", "red".
    QString name() const;
    // "GameSecurityCategory.green".
    QString toString() const;

    constexpr bool operator==(const GameSecurityCategory &other) const = default;

private:
    Level _level;
};

inline constexpr GameSecurityCategory GameSecurityCategory::green{GameSecurityCategory::Level::green};
inline constexpr GameSecurityCategory GameSecurityCategory::yellow{GameSecurityCategory::Level::yellow};
inline constexpr GameSecurityCategory GameSecurityCategory::red{GameSecurityCategory::Level::red};

} // namespace quorvel
