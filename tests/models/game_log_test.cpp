/*
 * Checks the log entries of a game: reading and writing rows, the tolerant fields, the refused
 * ones, and the rule that tells whether an entry marks a point in the game time. The row tests
 * start from a full row with every column or from a minimal one with just the required keys. The
 * marker test fills the model's fields directly and doesn't go through JSON.
 */
#include "models/game_log.h"

#include "model_row_checks.h"

#include "utils/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The keys stand in the order toJson writes them, since the round trip test compares the dumped
// text too.
Json fullLogRow() {
    Json row = Json::object();
    row["id"] = "e1";
    row["game_id"] = "g1";
    row["unit_id"] = "u1";
    row["member_id"] = "m1";
    row["event_type"] = "unit_log";
    row["message"] = "Pyrotechnik im Block C";
    row["created_at"] = "2024-08-17T14:00:01.000Z";
    row["occurred_at"] = "2024-08-17T14:00:00.250300Z";
    row["game_time_seconds"] = 1800;
    row["game_time_source"] = "automatic";
    row["audio_path"] = "g1/e1.m4a";
    row["is_time_marker"] = false;
    row["event_code"] = "goal";
    row["team_side"] = "guest";
    row["score_home"] = 0;
    row["score_guest"] = 1;
    row["penalty_score_home"] = nullptr;
    row["penalty_score_guest"] = nullptr;
    return row;
}

// Holds the six required keys; removing one of them makes fromJson throw.
Json minimalLogRow() {
    return Json{{"id", "e1"},
                {"game_id", "g1"},
                {"event_type", "game_event"},
                {"message", "Anstoß"},
                {"created_at", "2024-08-17T14:00:01Z"},
                {"occurred_at", "2024-08-17T14:00:00Z"}};
}

TEST(GameLogTest, RoundTripKeepsColumnOrder) {
    const GameLog entry = GameLog::fromJson(fullLogRow());
    const Json written = entry.toJson();
    EXPECT_EQ(written, fullLogRow());
    // Comparing the text also catches a change in key order or in how numbers and flags are
    // written.
    EXPECT_EQ(written.dump(), fullLogRow().dump());
    EXPECT_EQ(GameLog::fromJson(written), entry);

    const Json minimal = GameLog::fromJson(minimalLogRow()).toJson();
    // All 18 columns are written even when the row had six, with null for unset values and legacy
    // and false for the two that have a default.
    EXPECT_EQ(minimal.size(), 18u);
    EXPECT_TRUE(minimal["unit_id"].is_null());
    EXPECT_TRUE(minimal["game_time_seconds"].is_null());
    EXPECT_EQ(minimal["game_time_source"], "legacy");
    EXPECT_EQ(minimal["is_time_marker"], false);
}

TEST(GameLogTest, TimeSourceIsAutomaticOnlyForThatExactWord) {
    // Another word, null or a number reads as legacy instead of throwing. The text that was read
    // is not kept, so manual is written back as legacy.
    for (const auto &[value, expected] : std::vector<std::pair<Json, GameTimeSource>>{
             {Json("automatic"), GameTimeSource::automatic},
             {Json("AUTOMATIC"), GameTimeSource::legacy},
             {Json("manual"), GameTimeSource::legacy},
             {Json(nullptr), GameTimeSource::legacy},
             {Json(1), GameTimeSource::legacy},
         }) {
        Json row = minimalLogRow();
        row["game_time_source"] = value;
        const GameLog entry = GameLog::fromJson(row);
        EXPECT_EQ(entry.gameTimeSource, expected) << value.dump();
        EXPECT_EQ(entry.toJson()["game_time_source"], expected == GameTimeSource::automatic ? "automatic" : "legacy");
    }
}

TEST(GameLogTest, TimeMarkerFlagForms) {
    // The number 1 counts as set, the text "1" does not, and a missing flag means false.
    for (const auto &[value, expected] : std::vector<std::pair<Json, bool>>{
             {Json(1), true}, {Json(true), true}, {Json(0), false}, {Json("1"), false}, {Json(false), false}}) {
        Json row = minimalLogRow();
        row["is_time_marker"] = value;
        EXPECT_EQ(GameLog::fromJson(row).isTimeMarker, expected) << value.dump();
    }
    EXPECT_FALSE(GameLog::fromJson(minimalLogRow()).isTimeMarker);
}

TEST(GameLogTest, ReadErrors) {
    for (const char *key : {"id", "game_id", "event_type", "message", "created_at", "occurred_at"}) {
        Json row = minimalLogRow();
        row.erase(key);
        EXPECT_THROW(GameLog::fromJson(row), JsonTypeError) << key;
        // The erased key is added again as a number, so the same row tests first a missing key and
        // then a wrong type.
        row[key] = 3;
        EXPECT_THROW(GameLog::fromJson(row), JsonTypeError) << key;
    }
    for (const char *key : {"created_at", "occurred_at"}) {
        Json row = minimalLogRow();
        // The value is text, so the type is right and it is the time format that gets it refused.
        row[key] = "gestern";
        EXPECT_THROW(GameLog::fromJson(row), FormatException) << key;
    }
    test::expectEachKeyTyped<GameLog>(minimalLogRow(), {"game_time_seconds", "score_home", "penalty_score_guest"},
                                      "12");
    Json row = minimalLogRow();
    row["unit_id"] = 5;
    EXPECT_THROW(GameLog::fromJson(row), JsonTypeError);
}

TEST(GameLogTest, GameTimeMarkerRules) {
    struct Case {
        std::string name;
        QString eventType;
        QString message;
        std::optional<QString> eventCode;
        std::optional<qint64> seconds;
        bool flag;
        bool expected;
    };
    const QString event = QStringLiteral("game_event");
    const QString unitLog = QStringLiteral("unit_log");
    // The flag alone is enough. Otherwise an event code for a kickoff, a break or an end makes a
    // marker even on a unit entry. Without a code, old entries are recognised by their message,
    // and then the type must be game_event, a game time must be set and the whole message must
    // match, ignoring case and outer blanks: Halbzeit at 2700 is a marker, Halbzeitshow is not.
    // For Anstoß the time is 0, which counts as set.
    const std::vector<Case> cases = {
        {"flag wins", unitLog, "Lagebericht", std::nullopt, std::nullopt, true, true},
        {"kickoff code anywhere", unitLog, "x", QStringLiteral("extra_time_first_half_kickoff"), std::nullopt, false,
         true},
        {"shootout start is no marker", event, "x", QStringLiteral("penalty_shootout_start"), 10, false, false},
        {"halftime code", unitLog, "x", QStringLiteral("halftime"), std::nullopt, false, true},
        {"regular time end code", unitLog, "x", QStringLiteral("regular_time_end"), std::nullopt, false, true},
        {"extra time halftime code", unitLog, "x", QStringLiteral("extra_time_halftime"), std::nullopt, false, true},
        {"extra time end code", unitLog, "x", QStringLiteral("extra_time_end"), std::nullopt, false, true},
        {"fulltime code", unitLog, "x", QStringLiteral("fulltime"), std::nullopt, false, true},
        {"goal code is no marker", event, "Tor", QStringLiteral("goal"), 100, false, false},
        {"old text with blanks and time", event, "  Halbzeit ", std::nullopt, 2700, false, true},
        {"old text without time", event, "  Halbzeit ", std::nullopt, std::nullopt, false, false},
        {"old text on a unit entry", unitLog, "Halbzeit", std::nullopt, 2700, false, false},
        {"old text in capitals", event, "ABPFIFF", std::nullopt, 5400, false, true},
        {"Anstoß", event, QStringLiteral("Anstoß"), std::nullopt, 0, false, true},
        {"kickoff 2nd half", event, "Kickoff 2nd half", std::nullopt, 2700, false, true},
        {"game finished", event, "Game finished", std::nullopt, 5400, false, true},
        {"other text", event, "Halbzeitshow", std::nullopt, 2700, false, false},
    };
    for (const auto &c : cases) {
        GameLog entry;
        entry.eventType = c.eventType;
        entry.message = c.message;
        entry.eventCode = c.eventCode;
        entry.gameTimeSeconds = c.seconds;
        entry.isTimeMarker = c.flag;
        EXPECT_EQ(entry.isGameTimeMarker(), c.expected) << c.name;
    }
}

} // namespace
} // namespace quorvel
