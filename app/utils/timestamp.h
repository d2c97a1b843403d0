#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace quorvel {

// A moment with microsecond precision and a UTC flag. QDateTime keeps only milliseconds,
// and records compare and print microseconds. A local timestamp is the same instant shown in
// the machine's time zone; the flag only decides how it prints.
class Timestamp {
public:
    Timestamp() = default; // the epoch, UTC

    static Timestamp fromMicrosSinceEpoch(qint64 micros, bool utc = true);
    static Timestamp fromMillisSinceEpoch(qint64 millis, bool utc = true);
    static Timestamp fromQDateTime(const QDateTime &dateTime);
    // The wall clock of this machine, as UTC.
    static Timestamp nowUtc();
    // A calendar date as a moment: midnight UTC of the day, so that every zone and every
    // device reads the same day back from it (see calendarDate).
    static Timestamp fromCalendarDate(const QDate &day);

    // ISO-8601 reading: a date alone, or a date and a time joined by "T" or a blank; the time as
    // HH, HH:MM or HH:MM:SS with an optional fraction of up to six digits; an optional zone
    // ("Z", +HH, +HHMM, +HH:MM). A text with a zone is a UTC moment, one without local time.
    static std::optional<Timestamp> tryParse(QStringView text);
    // Same as tryParse, but a text that does not parse throws FormatException.
    static Timestamp parse(QStringView text);

    qint64 microsSinceEpoch() const { return _micros; }
    qint64 millisSinceEpoch() const;
    qint64 secondsSinceEpoch() const; // rounded toward minus infinity
    bool isUtc() const { return _utc; }

    Timestamp toUtc() const { return fromMicrosSinceEpoch(_micros, true); }
    Timestamp toLocal() const { return fromMicrosSinceEpoch(_micros, false); }

    Timestamp addMicros(qint64 micros) const { return fromMicrosSinceEpoch(_micros + micros, _utc); }
    Timestamp addMillis(qint64 millis) const { return addMicros(millis * 1000); }
    Timestamp addSeconds(qint64 seconds) const { return addMicros(seconds * 1000000); }
    // Signed distance to other, in microseconds (other - this).
    qint64 microsTo(const Timestamp &other) const { return other._micros - _micros; }

    // "2024-05-01T18:30:00.000Z"; microseconds only when not zero; "Z" only for UTC.
    QString toIso8601() const;
    // The calendar date part of toIso8601 ("2024-05-01").
    QString toIsoDate() const;
    // The day this value was written for: the date it prints, never moved into another zone. A
    // day read from a plain date and one made by fromCalendarDate give the same date everywhere.
    QDate calendarDate() const;
    QDateTime toQDateTime() const;

    // Same moment, whatever the flag.
    bool isAtSameMomentAs(const Timestamp &other) const { return _micros == other._micros; }
    // Equal means same moment and same flag; ordering is by moment only.
    bool operator==(const Timestamp &other) const = default;
    std::strong_ordering operator<=>(const Timestamp &other) const { return _micros <=> other._micros; }

private:
    Timestamp(qint64 micros, bool utc) : _micros(micros), _utc(utc) {}

    qint64 _micros = 0;
    bool _utc = true;
};

} // namespace quorvel
