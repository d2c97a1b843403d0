// A stored game row read back as a game: the day as the app writes it and in every other form a
// row can hold (padded, zoned, east of UTC, in the night of the autumn clock change, as a number),
// and the away-goals flag in each stored form.
#include "models/game.h"
#include "services/local_db/local_db_mapper.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace quorvel::test {
namespace {

Game storedGame() {
    Game game;
    game.id = QStringLiteral("g1");
    game.organizationId = QStringLiteral("o1");
    game.seasonId = QStringLiteral("s1");
    game.homeTeam = QStringLiteral("Heim");
    game.guestTeam = QStringLiteral("Gast");
    game.createdAt = Timestamp::parse(u"2026-01-01T12:00:00Z");
    return game;
}

// The moment of a wall-clock time of this machine's zone.
Timestamp localMoment(int year, int month, int day, int hour = 0, int minute = 0) {
    const QDateTime local(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    return Timestamp::fromMillisSinceEpoch(local.toMSecsSinceEpoch(), false);
}

struct GameDateCase {
    const char *what;
    Json stored; // the row's game_date; a discarded value leaves the column out
    std::optional<Timestamp> expected;
};

TEST(GameRowMappingTest, TheStoredDayReadsBackInEveryForm) {
    const GameDateCase cases[] = {
        {"a local day as the app writes it", "2026-05-01T00:00:00.000", localMoment(2026, 5, 1)},
        {"a plain date", "2026-05-01", localMoment(2026, 5, 1)},
        {"a padded date", "  2026-05-01 ", localMoment(2026, 5, 1)},
        {"east of UTC", "2026-05-01T18:30:00.123456+02:00", Timestamp::parse(u"2026-05-01T16:30:00.123456Z")},
        {"a UTC moment", "2026-05-01T00:00:00.000Z", Timestamp::parse(u"2026-05-01T00:00:00Z")},
        {"the night the clocks go back", "2026-10-25T02:30:00.000", localMoment(2026, 10, 25, 2, 30)},
        {"the basic form as a number", 20260501, localMoment(2026, 5, 1)},
        {"null", nullptr, std::nullopt},
        {"no column", Json(Json::value_t::discarded), std::nullopt},
    };
    for (const GameDateCase &c : cases) {
        SCOPED_TRACE(c.what);
        Json row = LocalDbMapper::gameToRow(storedGame());
        if (c.stored.is_discarded()) {
            row.erase("game_date");
        } else {
            row["game_date"] = c.stored;
        }
        const Game read = LocalDbMapper::gameFromRow(row);
        ASSERT_EQ(read.gameDate.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(read.gameDate->microsSinceEpoch(), c.expected->microsSinceEpoch());
            EXPECT_EQ(read.gameDate->isUtc(), c.expected->isUtc());
        }
    }
}

TEST(GameRowMappingTest, ADayThatIsNoDateFailsTheRead) {
    for (const Json &stored : {Json("kein Datum"), Json("2026-02-30"), Json(" ")}) {
        SCOPED_TRACE(stored.dump());
        Json row = LocalDbMapper::gameToRow(storedGame());
        row["game_date"] = stored;
        EXPECT_THROW(LocalDbMapper::gameFromRow(row), FormatException);
    }
}

TEST(GameRowMappingTest, TheAwayGoalsFlagIsOnlyTrueForOne) {
    const std::pair<Json, bool> cases[] = {{1, true}, {0, false}, {2, false}, {nullptr, false}, {"1", false}};
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.dump());
        Json row = LocalDbMapper::gameToRow(storedGame());
        row["away_goals_rule"] = stored;
        EXPECT_EQ(LocalDbMapper::gameFromRow(row).awayGoalsRule, expected);
    }
}

TEST(GameRowMappingTest, AWrittenGameReadsBackUnchanged) {
    Game local = storedGame();
    local.gameDate = Timestamp::parse(u"2026-05-01");
    local.awayGoalsRule = true;
    Game zoned = storedGame();
    zoned.gameDate = Timestamp::parse(u"2026-05-01T18:30:00+02:00");
    for (const Game &game : {local, zoned, storedGame()}) {
        EXPECT_EQ(LocalDbMapper::gameFromRow(LocalDbMapper::gameToRow(game)), game);
    }
}

} // namespace
} // namespace quorvel::test
