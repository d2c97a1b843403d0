// The process reads the system's zone once: local times and the zone Qt reports stay the same,
// and a zone the user chose is kept.
#include "platform/local_zone_lookup.h"
#include "support/local_zone.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

std::vector<qint64> localWallTimesAsUtc() {
    std::vector<qint64> out;
    // Either side of both clock changes of a year, midnight and the year's turn.
    const QDateTime walls[] = {
        QDateTime(QDate(2026, 3, 29), QTime(1, 59), Qt::LocalTime),
        QDateTime(QDate(2026, 3, 29), QTime(3, 1), Qt::LocalTime),
        QDateTime(QDate(2026, 10, 25), QTime(1, 59), Qt::LocalTime),
        QDateTime(QDate(2026, 10, 25), QTime(3, 1), Qt::LocalTime),
        QDateTime(QDate(2026, 7, 1), QTime(0, 0), Qt::LocalTime),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::LocalTime),
    };
    for (const QDateTime &wall : walls) {
        out.push_back(wall.toMSecsSinceEpoch());
    }
    return out;
}

} // namespace

TEST(LocalZoneLookup, WithoutAZoneSetTheSystemZoneIsReadOnceAndAnswersAsBefore) {
    test::LocalZone restore("UTC"); // puts the caller's TZ back afterwards
    qunsetenv("TZ");
    tzset();
    const std::vector<qint64> before = localWallTimesAsUtc();
    const QByteArray zoneBefore = QTimeZone::systemTimeZoneId();
    readLocalZoneOnce();
#if defined(__GLIBC__)
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
#endif
    EXPECT_EQ(localWallTimesAsUtc(), before);
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), zoneBefore);
}

TEST(LocalZoneLookup, AZoneTheUserSetIsKept) {
    test::LocalZone berlin("Europe/Berlin");
    const std::vector<qint64> before = localWallTimesAsUtc();
    readLocalZoneOnce();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));
    EXPECT_EQ(localWallTimesAsUtc(), before);
    // Berlin's summer time: 01:59 is still winter (UTC+1), 03:01 already summer (UTC+2).
    EXPECT_EQ(before[1] - before[0], 2 * 60 * 1000);
}
