/*
 * Turns stadium check-in data into what a screen can show: rights, tabs, a status per position,
 * map hits, and texts for ages, times and names. Rights come first: computeCheckinRights yields
 * the flags computeTabs reads, and the resulting tab list is what nextTabIndex picks from. On the
 * map side, pointsFromCoordinates produces the id-to-point table that hitsAt and nearestPosition
 * look positions up in. The functions keep no state between calls; results depend on the
 * arguments, apart from the system time zone and the localised texts.
 */
#include "screens/checkins/checkin_rules.h"

#include "generated_l10n/app_localizations.h"
#include "models/record_read.h"
#include "services/permissions/game_subject.h"
#include "services/repositories/offline_catalogue_repositories.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "theme/app_colors.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quorvel::checkins {

namespace {

// Accepts JSON numbers only, so a numeric string such as "0.5" gives nullopt. Infinite and NaN
// values are dropped too, which keeps them out of the distance arithmetic.
std::optional<double> checkinRulesNumber(const Json &row, std::string_view key) {
    const Json *value = record_read::present(row, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

double checkinRulesSquaredDistance(const QPointF &a, const QPointF &b) {
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

} // namespace

// Each flag is a lookup of one action string against the same subject. The strings are keys into
// the permission rules, so a mistyped one would still compile.
CheckinRights computeCheckinRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest) {
    const rights::Subject subject = rights::gameSubject(roleKeys, guest);
    const auto may = [&subject](const char *action) { return rights::allows(QLatin1String(action), subject); };
    CheckinRights r;
    r.canViewStadium = may("read:stadium_map");
    r.canEditCheckins = may("togglePositionCheckin");
    r.canClearLogs = may("clearPositionCheckinLogs");
    r.canManageStadium = may("updateStadiumLocation");
    r.canViewLiveLocations = may("read:live_locations");
    r.canShareLocation = may("write:member_live_locations");
    return r;
}

// Live-location rights alone are enough for the map tab, while the list needs the stadium right.
// Someone with only live and share rights therefore gets map and location. The mapFirst flag swaps
// map and list only; location stays last.
QList<StadiumTab> computeTabs(const CheckinRights &rights, bool mapFirst) {
    const bool wantMap = rights.canViewStadium || rights.canViewLiveLocations;
    const bool wantList = rights.canViewStadium;
    QList<StadiumTab> tabs;
    if (mapFirst) {
        if (wantMap) {
            tabs << StadiumTab::map;
        }
        if (wantList) {
            tabs << StadiumTab::list;
        }
    } else {
        if (wantList) {
            tabs << StadiumTab::list;
        }
        if (wantMap) {
            tabs << StadiumTab::map;
        }
    }
    if (rights.canShareLocation) {
        tabs << StadiumTab::location;
    }
    return tabs;
}

// Keeps the selection valid when the tab list changes. The request for the location tab counts
// only on the first change, and falls through to the old index if that tab is absent. With two
// tabs an old index of 2 becomes 1.
int nextTabIndex(const QList<StadiumTab> &tabs, int oldIndex, bool firstChange, bool openLocationTab) {
    if (tabs.isEmpty()) {
        return 0;
    }
    if (firstChange && openLocationTab) {
        const qsizetype location = tabs.indexOf(StadiumTab::location);
        if (location >= 0) {
            return int(location);
        }
    }
    // The empty list has already returned, so the upper bound is at least 0, as std::clamp
    // requires.
    return std::clamp(oldIndex, 0, int(tabs.size()) - 1);
}

// Filters by excluding the opposite side's tag, so positions with no tag or with some other tag
// are kept for both home and away games.
std::vector<StadiumLocation> positionsOfSide(const std::vector<StadiumLocation> &positions, const Game &game) {
    const QString hidden = game.isAwayGame() ? QStringLiteral("home") : QStringLiteral("away");
    std::vector<StadiumLocation> shown;
    for (const StadiumLocation &position : positions) {
        if (position.positionTag != hidden) {
            shown.push_back(position);
        }
    }
    return shown;
}

// Gives every position an entry, with nullopt meaning that neither a check-in row nor a log entry
// exists. When both exist, the row decides checkedIn and the log supplies only the last event.
// Without positions the map stays empty.
StatusMap buildStatusMap(const std::vector<StadiumLocation> &positions, const std::vector<PositionCheckin> &checkins,
                         const std::vector<PositionCheckinLog> &logs) {
    StatusMap statuses;
    if (positions.empty()) {
        return statuses;
    }
    // The row the toggle also changes: the newest of a position's rows.
    const QHash<QString, PositionCheckin> rowByPosition = currentPositionCheckins(checkins);
    // The newest log entry of each position by its time text, as the position log orders them; of
    // entries with the same time the one read later wins.
    QHash<QString, const PositionCheckinLog *> lastLog;
    for (const PositionCheckinLog &entry : logs) {
        const QString id = entry.positionId.value_or(QString());
        if (id.isEmpty()) {
            continue;
        }
        const auto it = lastLog.constFind(id);
        // A missing time compares as empty text, so it loses to any entry that has a time. The
        // stored pointers refer to elements of logs, which outlives this local table.
        if (it == lastLog.cend() || entry.occurredAt.value_or(QString()) >= (*it)->occurredAt.value_or(QString())) {
            lastLog.insert(id, &entry);
        }
    }
    for (const StadiumLocation &position : positions) {
        const auto row = rowByPosition.constFind(position.id);
        const auto log = lastLog.constFind(position.id);
        if (row == rowByPosition.cend() && log == lastLog.cend()) {
            statuses.insert(position.id, std::nullopt);
            continue;
        }
        PositionStatus status;
        if (row != rowByPosition.cend()) {
            status.checkin = *row;
            status.checkedIn = row->checkedIn;
        }
        if (log != lastLog.cend()) {
            const PositionCheckinLog &entry = **log;
            status.lastEventCheckedIn = entry.isCheckIn();
            status.lastEventAt = entry.occurredAt;
            // The log decides the state only when there is no row. A row saying checked out
            // therefore wins even if the latest log entry is a check-in.
            if (!status.checkin) {
                status.checkedIn = entry.isCheckIn();
            }
        }
        statuses.insert(position.id, status);
    }
    return statuses;
}

bool entryCheckedIn(const StatusEntry &entry) {
    return entry && entry->checkedIn;
}

// Malformed input is skipped rather than reported: a non-object gives an empty table, and a point
// lacking a usable x or y is left out. Callers must treat a missing id as "not on the map".
QHash<QString, QPointF> pointsFromCoordinates(const Json &coordinates) {
    QHash<QString, QPointF> points;
    if (!coordinates.is_object()) {
        return points;
    }
    for (auto it = coordinates.begin(); it != coordinates.end(); ++it) {
        if (!it.value().is_object()) {
            continue;
        }
        const std::optional<double> x = checkinRulesNumber(it.value(), "x");
        const std::optional<double> y = checkinRulesNumber(it.value(), "y");
        if (x && y) {
            points.insert(QString::fromStdString(it.key()), QPointF(*x, *y));
        }
    }
    return points;
}

int ageSeconds(const Timestamp &time, const Timestamp &now) {
    const qint64 micros = now.microsSinceEpoch() - time.microsSinceEpoch();
    // A time in the future, for instance from clocks that disagree, counts as age 0. Fractions are
    // cut off, so 1,999,999 microseconds give 1 second, and the cap keeps the conversion to int in
    // range.
    return micros <= 0 ? 0 : int(std::min<qint64>(micros / 1000000, std::numeric_limits<int>::max()));
}

// Units are cut, not rounded: 59 stays in seconds, 119 gives 1 minute and 7199 gives 1 hour.
// Negative ages fall under "just now".
QString relativeAge(int seconds, const QString &language) {
    const AppLocalizations &texts = lookupAppLocalizations(AppLocale{language, QString()});
    if (seconds < 2) {
        return texts.text(QStringLiteral("checkinsJustNow"));
    }
    if (seconds < 60) {
        return texts.text(QStringLiteral("checkinsSecondsAgo")).arg(seconds);
    }
    if (seconds < 3600) {
        return texts.text(QStringLiteral("checkinsMinutesAgo")).arg(seconds / 60);
    }
    return texts.text(QStringLiteral("checkinsHoursAgo")).arg(seconds / 3600);
}

// Both limits are inclusive: 15 seconds still gets the success colour, 300 the middle one, and 301
// the danger colour.
QColor freshnessColor(int ageSeconds) {
    if (ageSeconds <= 15) {
        return QColor(theme::AppColors::successMark);
    }
    if (ageSeconds <= 300) {
        return QColor(theme::AppColors::focusRing);
    }
    return QColor(theme::AppColors::dangerStrong);
}

// Collects every marker within reach of the tap, positions before live locations and each in input
// order, not sorted by distance. The tap is in pixels of the unzoomed area, while the points are
// fractions of it. At scale 2, a marker 10 pixels away gives 100 * 4 = 400, which is 20 pixels on
// screen.
QList<MapHit> hitsAt(const HitInput &input, const QPointF &tap, const QSizeF &area, double scale) {
    QList<MapHit> hits;
    // Squared distances on the unzoomed map, times the zoom squared, are squared screen distances.
    const double zoom2 = scale * scale;
    const auto pixel = [&area](const QPointF &p) { return QPointF(p.x() * area.width(), p.y() * area.height()); };
    if (input.withPositions && input.positions && input.points) {
        for (const StadiumLocation &position : *input.positions) {
            const auto point = input.points->constFind(position.id);
            if (point == input.points->cend()) {
                continue;
            }
            const double d = checkinRulesSquaredDistance(pixel(*point), tap);
            // A distance that is not a number counts as too far.
            if (d * zoom2 <= kPositionHitRadius * kPositionHitRadius) {
                hits.append(MapHit{position, std::nullopt});
            }
        }
    }
    if (input.withLive && input.live) {
        for (const auto &[live, point] : *input.live) {
            if (!point) {
                continue;
            }
            const double d = checkinRulesSquaredDistance(pixel(*point), tap);
            if (d * zoom2 <= kLiveHitRadius * kLiveHitRadius) {
                hits.append(MapHit{std::nullopt, live});
            }
        }
    }
    return hits;
}

// Measures in the units of the stored points, without scaling to pixels as hitsAt does. Returns
// nullopt if no position with a point lies closer than kNearestLimit.
std::optional<StadiumLocation> nearestPosition(const std::vector<StadiumLocation> &positions,
                                               const QHash<QString, QPointF> &points, const QPointF &point) {
    std::optional<StadiumLocation> best;
    double bestDistance = kNearestLimit;
    for (const StadiumLocation &position : positions) {
        const auto q = points.constFind(position.id);
        if (q == points.cend()) {
            continue;
        }
        const double d = std::sqrt(checkinRulesSquaredDistance(*q, point));
        // The strict comparison excludes a distance exactly at the limit and lets the earlier
        // position win a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = position;
        }
    }
    return best;
}

std::vector<StadiumLocation> sortedLegendPositions(std::vector<StadiumLocation> positions) {
    std::stable_sort(positions.begin(), positions.end(), [](const StadiumLocation &a, const StadiumLocation &b) {
        const QString left = a.name.trimmed().toLower();
        const QString right = b.name.trimmed().toLower();
        // Blank names go last. Two blank names compare as equal, which keeps the ordering valid
        // for the sort and leaves them in input order.
        if (left.isEmpty() || right.isEmpty()) {
            return !left.isEmpty() && right.isEmpty();
        }
        return left < right;
    });
    return positions;
}

// The order of the tests matters: a non-blank position number settles it as website whatever the
// source says, and "web" or "qr" is tested before "app", so "web_app" counts as website.
LogSource logSource(const PositionCheckinLog &entry) {
    if (!entry.positionNumber.value_or(QString()).trimmed().isEmpty()) {
        return LogSource::website;
    }
    const QString source = entry.source.value_or(QString()).trimmed().toLower();
    if (source.contains(QLatin1String("web")) || source.contains(QLatin1String("qr"))) {
        return LogSource::website;
    }
    const QString own = OutboxOperationDispatcher::kCheckinSource.section(QLatin1Char('_'), 0, 0);
    // The empty check is needed because every string contains the empty string, which would turn
    // all remaining sources into app.
    if ((!own.isEmpty() && source.contains(own)) || source.contains(QLatin1String("app"))) {
        return LogSource::app;
    }
    return LogSource::unknown;
}

// Text that can't be parsed as a time is shown unchanged, so the log still displays what was
// stored.
QString formatLogDateTime(const QString &text) {
    if (text.isEmpty()) {
        return QStringLiteral("-");
    }
    const std::optional<Timestamp> time = Timestamp::tryParse(text);
    if (!time) {
        return text;
    }
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(time->microsSinceEpoch() / 1000, QTimeZone::systemTimeZone());
    return local.toString(QStringLiteral("dd.MM.yyyy • HH:mm"));
}

// Unlike formatLogDateTime, reports unparsable text as nullopt and leaves the fallback to the
// caller.
std::optional<QString> formatClock(const QString &text) {
    const std::optional<Timestamp> time = Timestamp::tryParse(text);
    if (!time) {
        return std::nullopt;
    }
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(time->microsSinceEpoch() / 1000, QTimeZone::systemTimeZone());
    return local.toString(QStringLiteral("HH:mm"));
}

QHash<QString, QString> memberNames(const std::vector<Member> &members) {
    QHash<QString, QString> names;
    for (const Member &member : members) {
        const QString full = member.fullName();
        // A blank full name is replaced by the formatted member number. If an id occurs twice, the
        // later member wins.
        names.insert(member.id, full.trimmed().isEmpty() ? Member::formatMemberNumber(member.memberNumber) : full);
    }
    return names;
}

// The date is converted to local time before it is formatted, whereas the kick-off time is plain
// text cut to five characters: "18:30:00" becomes "18:30". Missing parts show as "-" and "--:--".
QString headerSubtitle(const Game &game) {
    const QString date = game.gameDate ? game.gameDate->toLocal().toIsoDate() : QString();
    QString day = QStringLiteral("-");
    if (!date.isEmpty()) {
        const QDate d = QDate::fromString(date, Qt::ISODate);
        day = d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("-");
    }
    const QString time = game.gameTime && !game.gameTime->isEmpty() ? game.gameTime->left(5) : QStringLiteral("--:--");
    return day + QStringLiteral(" • ") + time;
}

} // namespace quorvel::checkins
