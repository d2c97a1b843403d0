#include "utils/timestamp.h"

#include "utils/errors.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

namespace quorvel {

namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400LL * kMicrosPerSecond;

qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

QString fourDigitYear(int year) {
    if (year >= 0 && year <= 9999) {
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1%2").arg(year < 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(std::abs(year), 6, 10, QLatin1Char('0'));
}

struct Fields {
    QDate date;
    int hour = 0, minute = 0, second = 0;
    qint64 subsecondMicros = 0;
};

Fields fieldsOf(qint64 micros, bool utc) {
    const qint64 millis = floorDiv(micros, kMicrosPerMilli);
    const qint64 microRemainder = floorMod(micros, kMicrosPerMilli);
    Fields f;
    if (utc) {
        const qint64 days = floorDiv(micros, kMicrosPerDay);
        const qint64 inDay = floorMod(micros, kMicrosPerDay);
        f.date = QDate(1970, 1, 1).addDays(days);
        f.hour = int(inDay / (3600 * kMicrosPerSecond));
        f.minute = int((inDay / (60 * kMicrosPerSecond)) % 60);
        f.second = int((inDay / kMicrosPerSecond) % 60);
        f.subsecondMicros = inDay % kMicrosPerSecond;
        return f;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    f.date = local.date();
    const QTime t = local.time();
    f.hour = t.hour();
    f.minute = t.minute();
    f.second = t.second();
    f.subsecondMicros = qint64(t.msec()) * kMicrosPerMilli + microRemainder;
    return f;
}

const QRegularExpression &isoPattern() {
    // date [sep time [fraction]] [zone]; the basic form without separators is accepted too.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
        R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d{1,6}))?)?)?)"
        R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
    return re;
}

} // namespace

Timestamp Timestamp::fromMicrosSinceEpoch(qint64 micros, bool utc) { return Timestamp(micros, utc); }

Timestamp Timestamp::fromMillisSinceEpoch(qint64 millis, bool utc) {
    return Timestamp(millis * kMicrosPerMilli, utc);
}

Timestamp Timestamp::fromQDateTime(const QDateTime &dateTime) {
    const bool utc = dateTime.timeSpec() == Qt::UTC ||
                     (dateTime.timeSpec() == Qt::TimeZone && dateTime.timeZone() == QTimeZone::utc());
    return Timestamp(dateTime.toMSecsSinceEpoch() * kMicrosPerMilli, utc);
}

Timestamp Timestamp::fromCalendarDate(const QDate &day) {
    return fromQDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
}

Timestamp Timestamp::nowUtc() { return fromMillisSinceEpoch(QDateTime::currentMSecsSinceEpoch(), true); }

std::optional<Timestamp> Timestamp::tryParse(QStringView text) {
    const auto match = isoPattern().match(text.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int year = match.capturedView(1).toInt();
    const int month = match.capturedView(2).toInt();
    const int day = match.capturedView(3).toInt();
    const QDate date(year, month, day);
    if (!date.isValid() || date.month() != month || date.day() != day) {
        return std::nullopt;
    }
    const int hour = match.capturedView(4).isEmpty() ? 0 : match.capturedView(4).toInt();
    const int minute = match.capturedView(5).isEmpty() ? 0 : match.capturedView(5).toInt();
    const int second = match.capturedView(6).isEmpty() ? 0 : match.capturedView(6).toInt();
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    qint64 fraction = 0;
    if (const QStringView digits = match.capturedView(7); !digits.isEmpty()) {
        fraction = digits.toLongLong();
        for (qsizetype i = digits.size(); i < 6; ++i) {
            fraction *= 10;
        }
    }
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    const qint64 wallMicros = days * kMicrosPerDay + (hour * 3600LL + minute * 60LL + second) * kMicrosPerSecond + fraction;

    if (match.capturedView(8).isEmpty()) {
        // No zone: local wall time. Resolve the wall clock through the system zone at
        // millisecond precision and carry the sub-millisecond part over unchanged.
        const QDateTime local(date, QTime(hour, minute, second, int(fraction / kMicrosPerMilli)), Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        return Timestamp(local.toMSecsSinceEpoch() * kMicrosPerMilli + fraction % kMicrosPerMilli, false);
    }
    qint64 offsetMinutes = 0;
    if (!match.capturedView(9).isEmpty()) {
        const int offHours = match.capturedView(10).toInt();
        const int offMinutes = match.capturedView(11).isEmpty() ? 0 : match.capturedView(11).toInt();
        if (offHours > 23 || offMinutes > 59) {
            return std::nullopt;
        }
        offsetMinutes = offHours * 60 + offMinutes;
        if (match.capturedView(9) == QLatin1String("-")) {
            offsetMinutes = -offsetMinutes;
        }
    }
    return Timestamp(wallMicros - offsetMinutes * 60 * kMicrosPerSecond, true);
}

Timestamp Timestamp::parse(QStringView text) {
    if (auto parsed = tryParse(text)) {
        return *parsed;
    }
    throw FormatException(QStringLiteral("Invalid date format: %1").arg(text));
}

qint64 Timestamp::millisSinceEpoch() const { return floorDiv(_micros, kMicrosPerMilli); }

qint64 Timestamp::secondsSinceEpoch() const { return floorDiv(_micros, kMicrosPerSecond); }

QString Timestamp::toIso8601() const {
    const Fields f = fieldsOf(_micros, _utc);
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(fourDigitYear(f.date.year()))
                      .arg(f.date.month(), 2, 10, QLatin1Char('0'))
                      .arg(f.date.day(), 2, 10, QLatin1Char('0'))
                      .arg(f.hour, 2, 10, QLatin1Char('0'))
                      .arg(f.minute, 2, 10, QLatin1Char('0'))
                      .arg(f.second, 2, 10, QLatin1Char('0'))
                      .arg(f.subsecondMicros / kMicrosPerMilli, 3, 10, QLatin1Char('0'));
    if (const qint64 micros = f.subsecondMicros % kMicrosPerMilli; micros != 0) {
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    if (_utc) {
        out += QLatin1Char('Z');
    }
    return out;
}

QString Timestamp::toIsoDate() const { return toIso8601().section(QLatin1Char('T'), 0, 0); }

QDate Timestamp::calendarDate() const { return QDate::fromString(toIsoDate(), Qt::ISODate); }

QDateTime Timestamp::toQDateTime() const {
    const qint64 millis = millisSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(millis, _utc ? Qt::UTC : Qt::LocalTime);
}

} // namespace quorvel
