/*
 * Swaps the clock time of a moment by a round trip through local time.
 */
#include "widgets/local_time_edit.h"

#include <QDateTime>
#include <QTimeZone>

namespace quorvel::widgets {

Timestamp replaceLocalTime(const Timestamp &moment, int hour, int minute) {
    // At UTC+2, 23:30 UTC on the 1st is already the 2nd locally, so the result falls on the 2nd.
    const QDate localDay = moment.toQDateTime().toLocalTime().date();
    const QDateTime local(localDay, QTime(hour, minute), Qt::LocalTime);
    return Timestamp::fromQDateTime(local.toUTC()).toUtc();
}

} // namespace quorvel::widgets
