/*
 * Converts between microseconds since the epoch and ISO-8601 text, QDateTime and calendar dates.
 * Reading goes through tryParse, which tries a hand-written reader for the usual forms and then a
 * regular expression; both fill the same IsoFields, and tryParse alone checks the ranges and
 * applies the zone. Printing splits the count into wall-clock fields, in UTC or in the machine's
 * zone as the flag says, and writes them out. The count is split with division that rounds toward
 * minus infinity, so that moments before 1970 get the right fields.
 */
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

// C++ division truncates toward zero, which would place moments before 1970 one unit too late. One
// is taken off when there is a remainder and the signs differ: -1500 by 1000 gives -1, then -2.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// For a positive b the result lies between 0 and b - 1, also when a is negative: -1500 by 1000
// gives -1500 + 2000 = 500.
qint64 floorMod(qint64 a, qint64 b) {
    return a - floorDiv(a, b) * b;
}

// Years outside 0 to 9999 get a sign and at least six digits, so 12345 becomes "+012345" and -5
// becomes "-000005".
QString fourDigitYear(int year) {
    if (year >= 0 && year <= 9999) {
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1%2")
        .arg(year < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(year), 6, 10, QLatin1Char('0'));
}

struct Fields {
    QDate date;
    int hour = 0, minute = 0, second = 0;
    qint64 subsecondMicros = 0;
};

// UTC fields come from plain arithmetic on days of 86400 seconds. Local ones need QDateTime for
// the zone's rules, and as that stops at milliseconds, the remaining 0 to 999 microseconds are
// added afterwards. For micros = -1 in UTC, days is -1 and inDay is 86399999999, which gives
// 1969-12-31 23:59:59.999999.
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

// Groups 1 to 3 are year, month and day, 4 to 7 hour, minute, second and fraction, 8 the whole
// zone, 9 its sign, 10 and 11 its hours and minutes. readByPattern takes them by number, so
// another capturing group would shift them. The zone sits inside the time part, so a date alone
// cannot carry one.
const QRegularExpression &isoPattern() {
    // date [sep time [fraction]] [zone]; the basic form without separators is accepted too.
    static const QRegularExpression re(QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                                                      R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d{1,6}))?)?)?)"
                                                      R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));
    return re;
}

} // namespace

Timestamp Timestamp::fromMicrosSinceEpoch(qint64 micros, bool utc) {
    return Timestamp(micros, utc);
}

Timestamp Timestamp::fromMillisSinceEpoch(qint64 millis, bool utc) {
    return Timestamp(millis * kMicrosPerMilli, utc);
}

// The instant is kept whatever the source's zone. A value in a zone other than UTC gets the local
// flag, so it later prints in the machine's zone, not in the one it came with.
Timestamp Timestamp::fromQDateTime(const QDateTime &dateTime) {
    const bool utc = dateTime.timeSpec() == Qt::UTC ||
                     (dateTime.timeSpec() == Qt::TimeZone && dateTime.timeZone() == QTimeZone::utc());
    return Timestamp(dateTime.toMSecsSinceEpoch() * kMicrosPerMilli, utc);
}

Timestamp Timestamp::fromCalendarDate(const QDate &day) {
    return fromQDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
}

// The system clock is read in milliseconds, so the last three digits of the microseconds are 0.
Timestamp Timestamp::nowUtc() {
    return fromMillisSinceEpoch(QDateTime::currentMSecsSinceEpoch(), true);
}

namespace {

// The fields of an ISO-8601 text, as the pattern's groups give them.
struct IsoFields {
    // The readers fill these without range checks: month 13 or hour 99 can stand here until
    // tryParse refuses it.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    qint64 fraction = 0; // microseconds
    bool zoned = false;
    int offsetSign = 0; // 0 for "Z", else +1 or -1
    int offsetHours = 0, offsetMinutes = 0;
};

// Digits of other scripts give -1 too, unlike with QChar::isDigit.
int asciiDigit(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9' ? int(u - u'0') : -1;
}

// Two ASCII digits at i, or -1.
int twoDigits(QStringView text, qsizetype i) {
    // Callers pass positions without checking the length first; a pair that runs past the end
    // counts as no digits.
    if (i + 1 >= text.size()) {
        return -1;
    }
    const int high = asciiDigit(text[i]);
    const int low = asciiDigit(text[i + 1]);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

// The forms the app and the backend write ("2026-05-01", "2026-05-01T18:30:00.123456Z",
// "2026-05-01 18:30:00+02:00"), read without the pattern, which costs most of a stored row's
// decoding. Anything else goes to the pattern: nullopt here means "not this form", not "invalid".
std::optional<IsoFields> readCommonForm(QStringView text) {
    const qsizetype size = text.size();
    // Keeps the fixed positions 0 to 9 read below inside the text.
    if (size < 10) {
        return std::nullopt;
    }
    IsoFields f;
    for (qsizetype i = 0; i < 4; ++i) {
        const int digit = asciiDigit(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        f.year = f.year * 10 + digit;
    }
    f.month = twoDigits(text, 5);
    f.day = twoDigits(text, 8);
    if (text[4] != u'-' || text[7] != u'-' || f.month < 0 || f.day < 0) {
        return std::nullopt;
    }
    if (size == 10) {
        return f;
    }
    // The length is tested first because positions 10, 13 and 16 are read next. Times without
    // seconds, such as "2026-05-01T18:30", are left to the pattern.
    if (size < 19 || (text[10] != u'T' && text[10] != u' ') || text[13] != u':' || text[16] != u':') {
        return std::nullopt;
    }
    f.hour = twoDigits(text, 11);
    f.minute = twoDigits(text, 14);
    f.second = twoDigits(text, 17);
    if (f.hour < 0 || f.minute < 0 || f.second < 0) {
        return std::nullopt;
    }
    qsizetype i = 19;
    if (i < size && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        int digits = 0;
        while (i < size && asciiDigit(text[i]) >= 0) {
            // The pattern allows six digits at most as well, so a seventh ends up refusing the
            // whole text.
            if (++digits > 6) {
                return std::nullopt;
            }
            f.fraction = f.fraction * 10 + asciiDigit(text[i]);
            ++i;
        }
        if (digits == 0) {
            return std::nullopt;
        }
        // Scales the digits to microseconds: ".5" is read as 5 and becomes 500000.
        for (int d = digits; d < 6; ++d) {
            f.fraction *= 10;
        }
    }
    if (i == size) {
        return f;
    }
    if ((text[i] == u'Z' || text[i] == u'z') && i + 1 == size) {
        f.zoned = true;
        return f;
    }
    if (text[i] != u'+' && text[i] != u'-') {
        return std::nullopt;
    }
    f.zoned = true;
    f.offsetSign = text[i] == u'-' ? -1 : 1;
    f.offsetHours = twoDigits(text, i + 1);
    if (f.offsetHours < 0) {
        return std::nullopt;
    }
    i += 3;
    const bool colon = i < size && text[i] == u':';
    if (colon) {
        ++i;
    }
    // The colon counts even at the end of the text, so that "+02:" is declined instead of passing
    // as "+02". Minutes must also be the last thing in the text.
    if (i < size || colon) {
        f.offsetMinutes = twoDigits(text, i);
        if (f.offsetMinutes < 0 || i + 2 != size) {
            return std::nullopt;
        }
    }
    return f;
}

std::optional<IsoFields> readByPattern(QStringView text) {
    const auto match = isoPattern().match(text.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Groups that took no part in the match are empty and count as 0, so "18" alone means
    // 18:00:00.
    const auto number = [&match](int group) {
        const QStringView digits = match.capturedView(group);
        return digits.isEmpty() ? 0 : digits.toInt();
    };
    IsoFields f;
    f.year = match.capturedView(1).toInt();
    f.month = number(2);
    f.day = number(3);
    f.hour = number(4);
    f.minute = number(5);
    f.second = number(6);
    if (const QStringView digits = match.capturedView(7); !digits.isEmpty()) {
        f.fraction = digits.toLongLong();
        for (qsizetype i = digits.size(); i < 6; ++i) {
            f.fraction *= 10;
        }
    }
    f.zoned = !match.capturedView(8).isEmpty();
    // For "Z" group 9 is empty: zoned is set but offsetSign stays 0, and tryParse applies no
    // offset.
    if (!match.capturedView(9).isEmpty()) {
        f.offsetSign = match.capturedView(9) == QLatin1String("-") ? -1 : 1;
        f.offsetHours = number(10);
        f.offsetMinutes = number(11);
    }
    return f;
}

} // namespace

std::optional<Timestamp> Timestamp::tryParse(QStringView text) {
    std::optional<IsoFields> read = readCommonForm(text);
    if (!read) {
        read = readByPattern(text);
    }
    if (!read) {
        return std::nullopt;
    }
    const IsoFields &f = *read;
    const QDate date(f.year, f.month, f.day);
    // Refuses days that the calendar lacks, such as 2026-02-30.
    if (!date.isValid() || date.month() != f.month || date.day() != f.day) {
        return std::nullopt;
    }
    if (f.hour > 23 || f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    const qint64 days = QDate(1970, 1, 1).daysTo(date);
    const qint64 wallMicros =
        days * kMicrosPerDay + (f.hour * 3600LL + f.minute * 60LL + f.second) * kMicrosPerSecond + f.fraction;

    if (!f.zoned) {
        // No zone: local wall time. Resolve the wall clock through the system zone at
        // millisecond precision and carry the sub-millisecond part over unchanged.
        const QDateTime local(date, QTime(f.hour, f.minute, f.second, int(f.fraction / kMicrosPerMilli)),
                              Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        // The fraction is split in two: of 123456 microseconds, 123 milliseconds go through
        // QDateTime and 456 are added back here.
        return Timestamp(local.toMSecsSinceEpoch() * kMicrosPerMilli + f.fraction % kMicrosPerMilli, false);
    }
    qint64 offsetMinutes = 0;
    if (f.offsetSign != 0) {
        if (f.offsetHours > 23 || f.offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetMinutes = f.offsetSign * (f.offsetHours * 60 + f.offsetMinutes);
    }
    // Wall time is ahead of UTC for a positive offset, so the offset is subtracted: 18:30 with
    // "+02:00" has offsetMinutes 120 and becomes 16:30 UTC.
    return Timestamp(wallMicros - offsetMinutes * 60 * kMicrosPerSecond, true);
}

Timestamp Timestamp::parse(QStringView text) {
    if (auto parsed = tryParse(text)) {
        return *parsed;
    }
    throw FormatException(QStringLiteral("Invalid date format: %1").arg(text));
}

// Rounds toward minus infinity like the printed fields do: -1 microsecond is millisecond -1, not
// 0.
qint64 Timestamp::millisSinceEpoch() const {
    return floorDiv(_micros, kMicrosPerMilli);
}

qint64 Timestamp::secondsSinceEpoch() const {
    return floorDiv(_micros, kMicrosPerSecond);
}

QString Timestamp::toIso8601() const {
    const Fields f = fieldsOf(_micros, _utc);
    const int year = f.date.year();
    const qint64 micros = f.subsecondMicros % kMicrosPerMilli;
    if (year >= 0 && year <= 9999) {
        // Written digit by digit: every stored row's times go through here.
        char16_t text[28];
        // The longest text written here, "2026-05-01T18:30:00.123456Z", has 27 characters and fits
        // the 28 of the buffer. That depends on the check for a year of at most four digits.
        int length = 0;
        // Fills the width from its last digit backwards, which pads with zeros: 5 in width 2
        // writes "5", then "0" before it. Digits beyond the width would be dropped.
        const auto put = [&text, &length](qint64 value, int width) {
            for (int i = width - 1; i >= 0; --i) {
                text[length + i] = char16_t(u'0' + value % 10);
                value /= 10;
            }
            length += width;
        };
        put(year, 4);
        text[length++] = u'-';
        put(f.date.month(), 2);
        text[length++] = u'-';
        put(f.date.day(), 2);
        text[length++] = u'T';
        put(f.hour, 2);
        text[length++] = u':';
        put(f.minute, 2);
        text[length++] = u':';
        put(f.second, 2);
        text[length++] = u'.';
        put(f.subsecondMicros / kMicrosPerMilli, 3);
        // Three digits are already written, so these extend the fraction to six: 123456 prints as
        // ".123456", 123000 as ".123".
        if (micros != 0) {
            put(micros, 3);
        }
        if (_utc) {
            text[length++] = u'Z';
        }
        return QString(reinterpret_cast<const QChar *>(text), length);
    }
    // Years that need a sign and six digits do not fit the buffer above and take this slower path;
    // the layout after the year must stay the same in both.
    QString out = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                      .arg(fourDigitYear(f.date.year()))
                      .arg(f.date.month(), 2, 10, QLatin1Char('0'))
                      .arg(f.date.day(), 2, 10, QLatin1Char('0'))
                      .arg(f.hour, 2, 10, QLatin1Char('0'))
                      .arg(f.minute, 2, 10, QLatin1Char('0'))
                      .arg(f.second, 2, 10, QLatin1Char('0'))
                      .arg(f.subsecondMicros / kMicrosPerMilli, 3, 10, QLatin1Char('0'));
    if (micros != 0) {
        out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    if (_utc) {
        out += QLatin1Char('Z');
    }
    return out;
}

// Cutting at "T" works for years of any width, and the date follows the flag, as the printed text
// does.
QString Timestamp::toIsoDate() const {
    return toIso8601().section(QLatin1Char('T'), 0, 0);
}

QDate Timestamp::calendarDate() const {
    return QDate::fromString(toIsoDate(), Qt::ISODate);
}

// The microseconds below a millisecond are lost here, so a round trip through fromQDateTime may
// give an earlier moment.
QDateTime Timestamp::toQDateTime() const {
    const qint64 millis = millisSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(millis, _utc ? Qt::UTC : Qt::LocalTime);
}

} // namespace quorvel
