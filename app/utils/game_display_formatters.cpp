/*
 * Turns optional game times and dates into fixed display texts, with a dash placeholder when there
 * is nothing usable to show. The time comes from free text that is matched and then range-checked,
 * while the two date methods format a Timestamp and differ in which day they take from it.
 */
#include "utils/game_display_formatters.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

const QString kNoTime = QStringLiteral("\u2014:\u2014");
const QString kNoDate = QStringLiteral("\u2014");

} // namespace

QString GameDisplayFormatters::kickoffTime(const std::optional<QString> &gameTime) {
    // [0-9] rather than \d: QRegularExpression's \d also matches digits of other scripts.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{2})(?::[0-9]{2}(?:\\.[0-9]+)?)?$"));
    const QString text = gameTime.value_or(QString()).trimmed();
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return kNoTime;
    }
    const int hours = match.capturedView(1).toInt();
    const int minutes = match.capturedView(2).toInt();
    // The pattern limits each part to two digits but still lets 24:00 or 12:75 through, so the
    // range is checked here.
    if (hours > 23 || minutes > 59) {
        return kNoTime;
    }
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

QString GameDisplayFormatters::germanDate(const std::optional<Timestamp> &gameDate) {
    if (!gameDate) {
        return kNoDate;
    }
    static const QString format = QStringLiteral("dd.MM.yyyy");
    return gameDate->toLocal().toQDateTime().date().toString(format);
}

QString GameDisplayFormatters::germanGameDay(const std::optional<Timestamp> &gameDate) {
    return gameDate ? gameDate->calendarDate().toString(QStringLiteral("dd.MM.yyyy")) : germanDate(std::nullopt);
}

} // namespace quorvel
