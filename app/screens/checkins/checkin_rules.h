#pragma once

#include "models/game.h"
#include "models/invitation.h"
#include "models/member.h"
#include "models/position_checkin.h"
#include "models/stadium_location.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel::checkins {

// The tabs of the check-ins screen, in their fixed order.
enum class StadiumTab { list, map, location };

// What the member may do on the check-ins screen of one game.
struct CheckinRights {
    bool canViewStadium = false;
    bool canEditCheckins = false;
    bool canClearLogs = false;
    bool canManageStadium = false;
    bool canViewLiveLocations = false;
    bool canShareLocation = false;
    bool operator==(const CheckinRights &) const = default;
};

// The rights from the member's keys and the game's guest map (a missing map or key is false).
// Writes are the rulebook's answers, so the screen offers only what the backend takes.
CheckinRights computeCheckinRights(const QStringList &roleKeys, const std::optional<GuestPermissions> &guest);

// Map (wanted with stadium or live view) and list (stadium view) in the order the device prefers,
// then the location tab for a member who may share.
QList<StadiumTab> computeTabs(const CheckinRights &rights, bool mapFirst);

// The index the tab controller takes when the tab set changes to tabs: the old index clamped,
// or, at the first change opened for the location, the location tab's place.
int nextTabIndex(const QList<StadiumTab> &tabs, int oldIndex, bool firstChange, bool openLocationTab);

// At an away game the positions not tagged "home", at any other the ones not tagged "away".
std::vector<StadiumLocation> positionsOfSide(const std::vector<StadiumLocation> &positions, const Game &game);

// One position's check-in state: its current check-in row and its newest log entry.
struct PositionStatus {
    std::optional<PositionCheckin> checkin;
    // The row's state, or without a row the newest entry's.
    bool checkedIn = false;
    // The newest entry: whether it checked in, and when (none when it holds no time).
    std::optional<bool> lastEventCheckedIn;
    std::optional<QString> lastEventAt;
    bool operator==(const PositionStatus &) const = default;
};
// None for a position without either.
using StatusEntry = std::optional<PositionStatus>;
using StatusMap = QHash<QString, StatusEntry>;

StatusMap buildStatusMap(const std::vector<StadiumLocation> &positions, const std::vector<PositionCheckin> &checkins,
                         const std::vector<PositionCheckinLog> &logs);
bool entryCheckedIn(const StatusEntry &entry);

// A log entry as the position's log shows it: with the actor's display name, empty when unknown.
struct ShownCheckinLog {
    PositionCheckinLog entry;
    QString actorName;
};

// Each placed position's normalised point, from the snapshot's coordinates (both "x" and "y").
QHash<QString, QPointF> pointsFromCoordinates(const Json &coordinates);

// Whole seconds from time until now, never below 0.
int ageSeconds(const Timestamp &time, const Timestamp &now);
// "Just now", "59s ago", "1 min ago", "1 h ago" in the language of the texts (de or en).
QString relativeAge(int seconds, const QString &language);
// Green up to 15 s, blue up to 300 s, red after.
QColor freshnessColor(int ageSeconds);

// A thing under a tap on the map.
struct MapHit {
    std::optional<StadiumLocation> position;
    std::optional<MemberLiveLocation> live;
};

inline constexpr double kPositionHitRadius = 26;
inline constexpr double kLiveHitRadius = 30;
inline constexpr double kNearestLimit = 0.08;

struct HitInput {
    const std::vector<StadiumLocation> *positions = nullptr;
    const QHash<QString, QPointF> *points = nullptr;
    // Each live location with its normalised point (none: not on the map).
    const QList<std::pair<MemberLiveLocation, std::optional<QPointF>>> *live = nullptr;
    bool withPositions = false;
    bool withLive = false;
};

// Positions within 26 px, then live locations within 30 px of the tap, both in list order. The tap
// is in the unzoomed area; the radii are screen pixels, so under a zoom of scale they shrink on the
// map by that factor.
QList<MapHit> hitsAt(const HitInput &input, const QPointF &tap, const QSizeF &area, double scale = 1.0);

// The position nearest to a normalised point, when closer than 0.08 (earlier wins on a tie).
std::optional<StadiumLocation> nearestPosition(const std::vector<StadiumLocation> &positions,
                                               const QHash<QString, QPointF> &points, const QPointF &point);

// By trimmed, lower-cased name; empty names last.
std::vector<StadiumLocation> sortedLegendPositions(std::vector<StadiumLocation> positions);

enum class LogSource { website, app, unknown };
LogSource logSource(const PositionCheckinLog &entry);
// "dd.MM.yyyy • HH:mm" in local time, "-" for an empty text, an unreadable text unchanged.
QString formatLogDateTime(const QString &text);
// "HH:mm" of a stored time in local time, none when unreadable.
std::optional<QString> formatClock(const QString &text);

// The actor's display name by member id: the full name, or the formatted number without one.
QHash<QString, QString> memberNames(const std::vector<Member> &members);

// The header's subtitle: "dd.MM.yyyy • HH:mm", with "-" and "--:--" for missing parts.
QString headerSubtitle(const Game &game);

} // namespace quorvel::checkins
