/*
 * Checks the short texts made for a game: kickoff time, date and score. The kickoff time is
 * normalised or replaced by a dash placeholder, the date depends on the time zone of the process,
 * and the score gets a penalty part only when there was a shootout.
 */
#include "utils/game_display_formatters.h"
#include "models/game_result_formatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const QString kNoTime = QStringLiteral("\u2014:\u2014");

TEST(GameDisplayFormattersTest, KickoffTime) {
    // Hours may have one digit and are padded, so 9:05 becomes 09:05, but minutes and seconds need
    // two. Blanks around the text and the seconds are dropped, yet the seconds must still be well
    // formed: 15:30:0 gives the placeholder, as do 24:00 and 12:60, which are out of range.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QStringLiteral("9:05"), QStringLiteral("09:05")},
        {QStringLiteral("15:30"), QStringLiteral("15:30")},
        {QStringLiteral(" 15:30 "), QStringLiteral("15:30")},
        {QStringLiteral("15:30:00"), QStringLiteral("15:30")},
        {QStringLiteral("15:30:00.5"), QStringLiteral("15:30")},
        {QStringLiteral("00:00"), QStringLiteral("00:00")},
        {QStringLiteral("23:59"), QStringLiteral("23:59")},
        {QStringLiteral("24:00"), kNoTime},
        {QStringLiteral("12:60"), kNoTime},
        {QStringLiteral("7:5"), kNoTime},
        {QStringLiteral("15.30"), kNoTime},
        {QStringLiteral("15:30:0"), kNoTime},
        {QStringLiteral("115:30"), kNoTime},
        {QStringLiteral("\u0661\u0665:\u0663\u0660"), kNoTime}, // digits of another script
        {QStringLiteral(""), kNoTime},
        {std::nullopt, kNoTime},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(GameDisplayFormatters::kickoffTime(text), expected) << (text ? text->toStdString() : "none");
    }
}

// Sets the TZ variable for its lifetime and puts the old state back at the end. The variable
// belongs to the whole process, so without this a changed zone would leak into later tests.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) {
        const char *previous = std::getenv("TZ");
        _hadPrevious = previous != nullptr;
        if (previous) {
            // The text must be copied, since setenv may invalidate the pointer from getenv.
            _previous = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An unset TZ and an empty one mean different things, so a variable that was not there is
        // removed again.
        if (_hadPrevious) {
            setenv("TZ", _previous.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool _hadPrevious = false;
    std::string _previous;
};

TEST(GameDisplayFormattersTest, GermanDateInLocalTime) {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(GameDisplayFormatters::germanDate(std::nullopt), QStringLiteral("\u2014"));
    EXPECT_EQ(GameDisplayFormatters::germanDate(Timestamp::parse(u"2024-08-17")), QStringLiteral("17.08.2024"));
    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(GameDisplayFormatters::germanDate(Timestamp::parse(u"2024-08-16T23:30:00Z")),
              QStringLiteral("17.08.2024"));
    EXPECT_EQ(GameDisplayFormatters::germanDate(Timestamp::parse(u"0999-01-02")), QStringLiteral("02.01.0999"));
}

TEST(GameResultFormatterTest, ScoreWithPenalties) {
    struct Case {
        std::string name;
        std::optional<qint64> home;
        std::optional<qint64> guest;
        qint64 homePenalties;
        qint64 guestPenalties;
        bool shootoutEnded;
        QString expected;
    };
    // The penalty part appears when either side has a penalty goal or the shootout has an end
    // time. The end time is needed for a 0:0 shootout, which the counts alone can't tell from
    // none.
    const std::vector<Case> cases = {
        {"no scores", std::nullopt, std::nullopt, 0, 0, false, "0:0"},
        {"plain result", 2, 1, 0, 0, false, "2:1"},
        {"shootout scored", 1, 1, 4, 3, false, "1:1 (4:3 i. E.)"},
        {"one penalty scored", 1, 1, 0, 1, false, "1:1 (0:1 i. E.)"},
        {"shootout ended without a goal", 0, 0, 0, 0, true, "0:0 (0:0 i. E.)"},
        {"one empty score", 3, std::nullopt, 0, 0, false, "3:0"},
    };
    for (const auto &c : cases) {
        Game game;
        game.homeScore = c.home;
        game.guestScore = c.guest;
        game.homePenaltyScore = c.homePenalties;
        game.guestPenaltyScore = c.guestPenalties;
        if (c.shootoutEnded) {
            game.penaltyShootoutEndAt = Timestamp::parse(u"2024-08-17T16:10:00Z");
        }
        EXPECT_EQ(GameResultFormatter::score(game), c.expected) << c.name;
    }
}

} // namespace
} // namespace quorvel
