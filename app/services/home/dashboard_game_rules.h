#pragma once

#include "models/competition.h"
#include "models/game.h"
#include "models/role.h"
#include "utils/json_utils.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The dashboard's two game lists: games under way (latest start first) and scheduled games the
// user has not dismissed (games already past their start first, latest first, then the coming
// ones, earliest first).
struct DashboardGameGroups {
    std::vector<Game> active;
    std::vector<Game> upcoming;
};

// What the dashboard's game actions are enabled for.
struct HomePermissionAccess {
    bool canOpenGameday = false;
    bool canFinishGameday = false;
    bool canManageGames = false;
    // The stadium shortcut opens the positions' editor.
    bool canManageStadium = false;

    bool operator==(const HomePermissionAccess &) const = default;
};

// The statuses in which a game counts as active on the dashboard, from preparation to full time.
// Other features keep their own sets; this one is the dashboard's.
const QStringList &dashboardLiveStatuses();

// The game's local start: its calendar day at the hour and minute of its time text, midnight when
// the text gives no hour and minute; none without a date. Hours and minutes out of range roll over.
std::optional<QDateTime> dashboardGameStart(const Game &game);

DashboardGameGroups resolveDashboardGames(const QSet<QString> &dismissedGameIds, const std::vector<Game> &games,
                                          const QDateTime &now);

// All games when the member sees all of them; none while the scope is unknown; else those the
// scope allows, in their order.
std::vector<Game> filterGamesForMemberScope(const std::vector<Game> &games, bool memberSeesAllGames,
                                            const std::optional<MemberRoleGameScope> &scope);

// The season the games-overview shortcut opens: the current one, else the first season one of the
// dashboard's games belongs to, else the first season; without seasons a season held only in
// memory for the first dashboard season id, or none.
std::optional<GameSeason> resolveDashboardGameSeason(const QString &currentSeasonText, const QString &organizationUuid,
                                                     const QList<GameSeason> &seasons,
                                                     const QStringList &dashboardSeasonIds, const QDateTime &now,
                                                     QDate today = QDate::currentDate());

HomePermissionAccess resolveHomePermissionAccess(const QStringList &permissionKeys);

// Whether two shown lists draw the same cards: same games in the same order with every field a
// card shows equal, so that a changed team name, date or place redraws too.
bool sameDashboardGames(const std::vector<Game> &a, const std::vector<Game> &b);

// The card's time: hours and minutes padded to two digits, seconds dropped; a text without a
// colon as it is; blank gives the empty text.
QString formatDashboardTime(const std::optional<QString> &time);

// The ids of the games that queued operations (their "payload" objects' "gameId", or "game_id" of a
// log entry's row) refer to.
QSet<QString> pendingGameIdsOf(const std::vector<Json> &operations);

} // namespace quorvel
