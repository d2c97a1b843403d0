/*
 * Checks how Timestamp reads ISO 8601 style texts, prints them and converts them, to the
 * microsecond. A table drives the parser: each row is parsed, moved to UTC and compared with its
 * printed form, or must be refused. The tests after it cover what a table in UTC cannot show,
 * namely local time, negative and very large values, equality against same moment, and the loss of
 * precision on the way through QDateTime.
 */
#include "utils/timestamp.h"

#include "utils/errors.h"

#include "support/local_zone.h"

#include <gtest/gtest.h>

using quorvel::FormatException;
using quorvel::Timestamp;
using quorvel::test::LocalZone;

namespace {

// One row of the table: the text to read and the UTC form it must print as.
struct ParseCase {
    const char *text;
    const char *printed; // nullptr: must not parse
};

class TimestampParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimestampParse, ParsesAndPrintsAsUtc) {
    const ParseCase &c = GetParam();
    const auto parsed = Timestamp::tryParse(QString::fromUtf8(c.text));
    // Both entry points must agree on a bad text: tryParse returns nothing and parse throws.
    if (!c.printed) {
        EXPECT_FALSE(parsed.has_value()) << c.text;
        EXPECT_THROW(Timestamp::parse(QString::fromUtf8(c.text)), FormatException);
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // Moving to UTC makes rows with an offset comparable: 18:30 at -0130 is printed as 20:00Z, and
    // 00:30 at +01 falls on the day before, at 23:30Z.
    EXPECT_EQ(parsed->toUtc().toIso8601().toStdString(), c.printed) << c.text;
}

// Cases are named by their index because GoogleTest allows no colons or dashes in a test name. A
// row inserted in the middle therefore renumbers the cases after it.
INSTANTIATE_TEST_SUITE_P(
    Table, TimestampParse,
    ::testing::Values(ParseCase{"2024-05-01T18:30:00Z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00.123Z", "2024-05-01T18:30:00.123Z"},
                      ParseCase{"2024-05-01T18:30:00.123456Z", "2024-05-01T18:30:00.123456Z"},
                      ParseCase{"2024-05-01T18:30:00.000001Z", "2024-05-01T18:30:00.000001Z"},
                      ParseCase{"2024-05-01T18:30:00.1Z", "2024-05-01T18:30:00.100Z"},
                      ParseCase{"2024-05-01 18:30:00+00", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00+02:00", "2024-05-01T16:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00-0130", "2024-05-01T20:00:00.000Z"},
                      ParseCase{"2024-05-01T00:30:00+01", "2024-04-30T23:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30Z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-05-01T18Z", "2024-05-01T18:00:00.000Z"},
                      ParseCase{"20240501T183000Z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00.123456789Z", nullptr}, // more than six fraction digits
                      ParseCase{"2023-02-29T00:00:00Z", nullptr}, ParseCase{"2024-13-01T00:00:00Z", nullptr},
                      ParseCase{"2024-05-01T24:00:00Z", nullptr}, ParseCase{"2024-05-01T18:60:00Z", nullptr},
                      ParseCase{"2024-05-01T18:30:00+25:00", nullptr}, ParseCase{"2024-05-01T18:30:00ZZ", nullptr},
                      ParseCase{"2024/05/01", nullptr},
                      // The edges of the common written form, which is read without the pattern.
                      ParseCase{"2024-05-01t18:30:00Z", nullptr},
                      ParseCase{"2024-05-01T18:30:00z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00,5+01:30", "2024-05-01T17:00:00.500Z"},
                      ParseCase{"2024-05-01T18:30:00 Z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"+2024-05-01T18:30:00Z", "2024-05-01T18:30:00.000Z"},
                      ParseCase{"2024-05-01T18:30:00.Z", nullptr}, ParseCase{"2024-05-01T18:30:00+01:", nullptr},
                      ParseCase{"2024-05-01T18:30:00+01:3", nullptr}, ParseCase{"2024-05-01T18:30:00+013", nullptr},
                      ParseCase{"2024-05-01T18:30:00.1234567Z", nullptr}, ParseCase{"2024-05-01T18:30:00Z ", nullptr},
                      ParseCase{"2024-05-01T18:3a:00Z", nullptr}, ParseCase{"2024-05-0", nullptr},
                      ParseCase{"not a date", nullptr}, ParseCase{"", nullptr}, ParseCase{" 2024-05-01", nullptr}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return "case" + std::to_string(info.index); });

TEST(Timestamp, DateOnlyAndUnzonedTextsAreLocalTime) {
    // The expected UTC values below hold for Berlin, two hours ahead of UTC in May and one hour
    // ahead in January, so the zone must be set before the first text is parsed.
    LocalZone zone("Europe/Berlin");
    const Timestamp date = Timestamp::parse(u"2024-05-01");
    EXPECT_FALSE(date.isUtc());
    EXPECT_EQ(date.toIso8601(), QStringLiteral("2024-05-01T00:00:00.000"));
    // Local midnight on 1 May is 22:00 UTC on 30 April, so the date changes as well as the hour.
    EXPECT_EQ(date.toUtc().toIso8601(), QStringLiteral("2024-04-30T22:00:00.000Z"));

    // The 250 microseconds must survive both the local print and the conversion to UTC.
    const Timestamp local = Timestamp::parse(u"2024-01-15 10:00:00.000250");
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(local.toIso8601(), QStringLiteral("2024-01-15T10:00:00.000250"));
    EXPECT_EQ(local.toUtc().toIso8601(), QStringLiteral("2024-01-15T09:00:00.000250Z"));
}

TEST(Timestamp, PrintsMicrosecondsOnlyWhenNotZero) {
    EXPECT_EQ(Timestamp::fromMicrosSinceEpoch(0).toIso8601(), QStringLiteral("1970-01-01T00:00:00.000Z"));
    // 1500 microseconds are 1 millisecond and 500 microseconds; the rest of 500 is what makes the
    // fraction six digits long instead of three.
    EXPECT_EQ(Timestamp::fromMicrosSinceEpoch(1500).toIso8601(), QStringLiteral("1970-01-01T00:00:00.001500Z"));
    EXPECT_EQ(Timestamp::fromMicrosSinceEpoch(-1).toIso8601(), QStringLiteral("1969-12-31T23:59:59.999999Z"));
    // Seconds are rounded down, not towards zero: one microsecond before the epoch belongs to
    // second -1. Cutting the fraction off would give 0 and put it in the same second as the epoch.
    EXPECT_EQ(Timestamp::fromMicrosSinceEpoch(-1).secondsSinceEpoch(), -1);
    // Four-digit years are written digit by digit, others in their signed six-digit form.
    EXPECT_EQ(Timestamp::parse(u"9999-12-31T23:59:59.999999Z").toIso8601(),
              QStringLiteral("9999-12-31T23:59:59.999999Z"));
    // Small years keep their leading zeros, so year 1 is written 0001.
    EXPECT_EQ(Timestamp::parse(u"0001-02-03T04:05:06.007Z").toIso8601(), QStringLiteral("0001-02-03T04:05:06.007Z"));
    EXPECT_EQ(Timestamp::parse(u"+10000-01-01T00:00:00Z").toIso8601(), QStringLiteral("+010000-01-01T00:00:00.000Z"));
}

TEST(Timestamp, RoundTripsAndComparesMicroseconds) {
    const Timestamp a = Timestamp::parse(u"2024-05-01T18:30:00.123456Z");
    // The text carries the six fraction digits and the Z, so reading it back restores both the
    // moment and the UTC flag that equality looks at.
    EXPECT_EQ(Timestamp::parse(a.toIso8601()), a);
    const Timestamp b = a.addMicros(1);
    EXPECT_LT(a, b);
    EXPECT_EQ(a.microsTo(b), 1);
    // Equality needs the same flag; the same moment in local form is not equal but at the same moment.
    EXPECT_NE(a, a.toLocal());
    EXPECT_TRUE(a.isAtSameMomentAs(a.toLocal()));
    EXPECT_EQ(a.toIsoDate(), QStringLiteral("2024-05-01"));
}

TEST(Timestamp, ConvertsToQDateTimeAtTheUiEdge) {
    const Timestamp a = Timestamp::parse(u"2024-05-01T18:30:00.123999Z");
    // QDateTime holds whole milliseconds, so the last 999 microseconds are dropped and not rounded
    // up: .123999 comes back as .123, not .124.
    const QDateTime dt = a.toQDateTime();
    EXPECT_EQ(dt.toMSecsSinceEpoch(), a.millisSinceEpoch());
    EXPECT_EQ(Timestamp::fromQDateTime(dt).toIso8601(), QStringLiteral("2024-05-01T18:30:00.123Z"));
}

} // namespace
