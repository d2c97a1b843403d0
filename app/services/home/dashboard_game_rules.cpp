/*
 * Sorts, filters and compares the dashboard's games, and picks the season and the permissions its
 * actions depend on. The functions work from the values passed in, with the current time among
 * them, and store nothing. resolveDashboardGames is the centre: it splits games by status and
 * dismissal, takes each start from dashboardGameStart, and orders the groups through sortedGames.
 * The other functions stand alone and can be called in any order.
 */
#include "services/home/dashboard_game_rules.h"

#include "services/gameday/game_status_span.h"
#include "services/permissions/game_subject.h"
#include "services/planning/private_games_rules.h"

#include <algorithm>

namespace quorvel {

namespace {

// On failure Qt's toInt gives 0, so value is overwritten even when the result is false. Spaces
// around the digits are allowed, and so is a sign.
bool readWholeNumber(const QString &text, int &value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Earlier start sorts first when ascending; a game without a start sorts after every game with
// one; equal starts by id.
bool startsBefore(const std::optional<QDateTime> &a, const QString &aId, const std::optional<QDateTime> &b,
                  const QString &bId, bool latestFirst) {
    // Equal starts must fall through, so that latestFirst never reverses the order by id. That
    // gives two games with the same kickoff one fixed order in both directions.
    if (a && b && *a != *b) {
        return latestFirst ? *a > *b : *a < *b;
    }
    // latestFirst is not consulted here: a game without a start comes last in a descending list
    // too.
    if (a.has_value() != b.has_value()) {
        return a.has_value();
    }
    return aId < bId;
}

// Holds a game with its start already worked out, so that sorting does not parse date and time
// again for each comparison.
struct StartedGame {
    Game game;
    std::optional<QDateTime> start;
};

std::vector<Game> sortedGames(std::vector<StartedGame> games, bool latestFirst) {
    std::stable_sort(games.begin(), games.end(), [latestFirst](const StartedGame &a, const StartedGame &b) {
        return startsBefore(a.start, a.game.id, b.start, b.game.id, latestFirst);
    });
    std::vector<Game> out;
    out.reserve(games.size());
    for (StartedGame &entry : games) {
        out.push_back(std::move(entry.game));
    }
    return out;
}

} // namespace

const QStringList &dashboardLiveStatuses() {
    // Built on the first call and kept for the rest of the run, which is why a reference can be
    // returned.
    static const QStringList statuses = gameStatusTexts(GameStatus::preparation, GameStatus::fulltime);
    return statuses;
}

std::optional<QDateTime> dashboardGameStart(const Game &game) {
    if (!game.gameDate) {
        return std::nullopt;
    }
    // The calendar day as stored, not shifted into another zone.
    const QDate day = QDate::fromString(game.gameDate->toIsoDate(), Qt::ISODate);
    // A date can be present and still not read as a calendar day. Such a game has no start, but
    // resolveDashboardGames still lists it, after the dated games of its group.
    if (!day.isValid()) {
        return std::nullopt;
    }
    const QDateTime midnight(day, QTime(0, 0), Qt::LocalTime);
    const QString time = game.gameTime.value_or(QString()).trimmed();
    if (!time.isEmpty()) {
        const QStringList parts = time.split(QLatin1Char(':'));
        int hour = 0;
        int minute = 0;
        // Seconds are accepted and ignored: "18:30:45" splits into three parts and only the first
        // two are read.
        if (parts.size() >= 2 && readWholeNumber(parts[0], hour) && readWholeNumber(parts[1], minute)) {
            // The time is added as a duration, so "25:30" adds 91800 seconds and, without a clock
            // change in between, lands at 01:30 on the next day.
            return midnight.addSecs(qint64(hour) * 3600 + qint64(minute) * 60);
        }
    }
    return midnight;
}

DashboardGameGroups resolveDashboardGames(const QSet<QString> &dismissedGameIds, const std::vector<Game> &games,
                                          const QDateTime &now) {
    std::vector<StartedGame> active;
    std::vector<StartedGame> past;
    std::vector<StartedGame> coming;
    for (const Game &game : games) {
        // Without a date a game appears in neither list, whatever its status.
        if (!game.gameDate) {
            continue;
        }
        const QString status = game.status.value_or(QString());
        // The live test comes first, so a dismissed game returns to the dashboard once its status
        // is live.
        if (game.status && dashboardLiveStatuses().contains(status)) {
            active.push_back({game, dashboardGameStart(game)});
        } else if ((!game.status || status == u"scheduled") && !dismissedGameIds.contains(game.id)) {
            // A start equal to now counts as coming, and so does a game without a start.
            StartedGame entry{game, dashboardGameStart(game)};
            (entry.start && *entry.start < now ? past : coming).push_back(std::move(entry));
        }
    }
    DashboardGameGroups groups;
    groups.active = sortedGames(std::move(active), true);
    groups.upcoming = sortedGames(std::move(past), true);
    std::vector<Game> later = sortedGames(std::move(coming), false);
    // With now at 15:00 and starts at 13:00, 14:00, 16:00 and 18:00, the list reads 14:00, 13:00,
    // 16:00, 18:00.
    groups.upcoming.insert(groups.upcoming.end(), std::make_move_iterator(later.begin()),
                           std::make_move_iterator(later.end()));
    return groups;
}

std::vector<Game> filterGamesForMemberScope(const std::vector<Game> &games, bool memberSeesAllGames,
                                            const std::optional<MemberRoleGameScope> &scope) {
    // Tested before the scope, so a member who sees everything needs no scope at all.
    if (memberSeesAllGames) {
        return games;
    }
    std::vector<Game> allowed;
    if (!scope) {
        return allowed;
    }
    for (const Game &game : games) {
        if (scope->allowsGame(game.id)) {
            allowed.push_back(game);
        }
    }
    return allowed;
}

std::optional<GameSeason> resolveDashboardGameSeason(const QString &currentSeasonText, const QString &organizationUuid,
                                                     const QList<GameSeason> &seasons,
                                                     const QStringList &dashboardSeasonIds, const QDateTime &now,
                                                     QDate today) {
    if (auto current = findCurrentGameSeason(seasons, today)) {
        return current;
    }
    // Trimmed, without blanks or repeats, in the order given; the order matters because the first
    // id may become the transient season's.
    QStringList ids;
    for (const QString &id : dashboardSeasonIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !ids.contains(trimmed)) {
            ids << trimmed;
        }
    }
    // The loop runs over the seasons, so when several match, their order decides and not the order
    // of the ids.
    for (const GameSeason &season : seasons) {
        if (ids.contains(season.id)) {
            return season;
        }
    }
    if (!seasons.isEmpty()) {
        return seasons.first();
    }
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    // Only to open the games screen with; never stored.
    GameSeason transient;
    transient.id = ids.first();
    transient.organizationId = organizationUuid;
    transient.season = currentSeasonText;
    transient.createdAt = Timestamp::fromQDateTime(now);
    return transient;
}

HomePermissionAccess resolveHomePermissionAccess(const QStringList &permissionKeys) {
    // One subject answers every question below.
    const rights::Subject subject = rights::gameSubject(permissionKeys, std::nullopt);
    const auto may = [&subject](const char *action) { return rights::allows(QLatin1String(action), subject); };
    HomePermissionAccess access;
    access.canOpenGameday = may("read:gameday");
    // The finish page writes the games row: game control alone would be refused there, after the
    // "finished" push went out.
    access.canFinishGameday = may("setGameTimeSetup") && may("updateGame");
    access.canManageGames = may("read:game_management");
    access.canManageStadium = may("updateStadiumLocation");
    return access;
}

bool sameDashboardGames(const std::vector<Game> &a, const std::vector<Game> &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Game &x = a[i];
        const Game &y = b[i];
        // Once presence is known to match, testing x alone is enough before both dates are
        // dereferenced. Two missing dates count as equal.
        const bool sameDate = x.gameDate.has_value() == y.gameDate.has_value() &&
                              (!x.gameDate || x.gameDate->toIsoDate() == y.gameDate->toIsoDate());
        if (x.id != y.id || x.status != y.status || x.gameTime != y.gameTime || x.homeScore != y.homeScore ||
            x.guestScore != y.guestScore || !sameDate || x.homeTeam != y.homeTeam || x.guestTeam != y.guestTeam ||
            x.homeAbbreviation != y.homeAbbreviation || x.guestAbbreviation != y.guestAbbreviation ||
            x.location != y.location || x.kickoffAt != y.kickoffAt || x.secondHalfStartAt != y.secondHalfStartAt ||
            x.extraTimeFirstHalfStartAt != y.extraTimeFirstHalfStartAt ||
            x.extraTimeSecondHalfStartAt != y.extraTimeSecondHalfStartAt) {
            // The periods' starts drive the card's match clock.
            return false;
        }
    }
    return true;
}

QString formatDashboardTime(const std::optional<QString> &time) {
    return private_games::formatGameTime(time);
}

QSet<QString> pendingGameIdsOf(const std::vector<Json> &operations) {
    QSet<QString> ids;
    for (const Json &operation : operations) {
        if (!operation.is_object()) {
            continue;
        }
        const auto payload = operation.find("payload");
        if (payload == operation.end() || !payload->is_object()) {
            continue;
        }
        // A log entry's create and edit hold its row, which names the game "game_id".
        auto gameId = payload->find("gameId");
        // A null "gameId" is treated like a missing one, so the row's own name for it still gets
        // its turn.
        if (gameId == payload->end() || gameId->is_null()) {
            gameId = payload->find("game_id");
        }
        if (gameId == payload->end() || gameId->is_null()) {
            continue;
        }
        // An id that is not a string is taken as its JSON text, so the number 42 becomes "42".
        const QString id = gameId->is_string() ? QString::fromStdString(gameId->get<std::string>())
                                               : QString::fromStdString(gameId->dump());
        // Trimming only serves the blank test: the id goes into the set with its spaces, and a
        // repeated id is held once.
        if (!id.trimmed().isEmpty()) {
            ids.insert(id);
        }
    }
    return ids;
}

} // namespace quorvel
