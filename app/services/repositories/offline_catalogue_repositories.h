#pragma once

#include "models/competition.h"
#include "models/position_checkin.h"
#include "models/stadium_location.h"
#include "services/repositories/offline_write_context.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// The organisation's competitions and seasons written offline; watches read the mirrored cache.
class OfflineCatalogRepository {
public:
    explicit OfflineCatalogRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<Competition> createCompetition(bool awayGoalsRule, QString competitionType, QString name,
                                               QString organizationId, std::optional<QString> tieBreakMode);
    QCoro::Task<void> updateCompetition(Competition competition);
    QCoro::Task<void> deleteCompetition(Competition competition);
    QCoro::Task<GameSeason> createSeason(QString organizationId, QString season);
    QCoro::Task<void> updateSeason(GameSeason season, QString text);
    QCoro::Task<void> deleteSeason(GameSeason season);
    // Every listed season is rewritten, only current with the override set; one queued operation.
    QCoro::Task<void> setCurrentSeason(QString organizationId, QList<GameSeason> seasons, GameSeason current);
    // By name, plain text order.
    WatchStream<std::vector<Competition>> watchCompetitions(QString organizationId);
    // By season text, newest first.
    WatchStream<std::vector<GameSeason>> watchSeasons(QString organizationId);

private:
    OfflineWriteContext _context;
};

// The positions of the organisation's stadium written offline.
class OfflineStadiumRepository {
public:
    explicit OfflineStadiumRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<StadiumLocation> create(QString color, std::optional<QString> description, QString name,
                                        QString organizationId, QString positionTag, std::optional<QString> shortName);
    // Returns the location as stored, with its change time set to now.
    QCoro::Task<StadiumLocation> update(StadiumLocation location);
    QCoro::Task<void> remove(StadiumLocation location);
    // Newest first.
    WatchStream<std::vector<StadiumLocation>> watch(QString organizationId);

private:
    OfflineWriteContext _context;
};

// The check-in row that stands for a position: two stewards who check in before their devices sync
// leave two rows, and the card and the toggle must both mean the newest (by its sync time, the
// later read on a tie).
std::optional<PositionCheckin> currentPositionCheckin(const std::vector<PositionCheckin> &checkins,
                                                      const QString &positionId);
// The same for every position at once, by position id.
QHash<QString, PositionCheckin> currentPositionCheckins(const std::vector<PositionCheckin> &checkins);

// Staff checking in and out at a game's positions, and the log of it.
class OfflinePositionCheckinRepository {
public:
    explicit OfflinePositionCheckinRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<std::vector<PositionCheckin>> readCheckins(Game game);
    QCoro::Task<std::vector<PositionCheckinLog>> readLogs(Game game);
    // The log as a document prints it: each entry with its position's name ("position_name"),
    // as the backend's read gives it.
    QCoro::Task<std::vector<Json>> readLabelledLogs(Game game);
    // Checks in, or out when the position's check-in reads as checked in; returns the new state.
    QCoro::Task<bool> toggle(QString actorMemberId, Game game, StadiumLocation location);
    // One position's log entries of the game, newest first.
    WatchStream<std::vector<PositionCheckinLog>> watchPositionLogs(Game game, QString positionId);
    QCoro::Task<void> clearLogs(Game game);

private:
    QCoro::Task<std::vector<Json>> readRows(Game game, QString table);

    OfflineWriteContext _context;
};

// Games a user dismissed from the dashboard.
class OfflineDismissedGameRepository {
public:
    explicit OfflineDismissedGameRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    // Each game id once, in cache order.
    QCoro::Task<QStringList> read(QString organizationId, QString userIdentifier);
    // Brings the game back on the user's dashboard. Undoing a dismissal needs no lease.
    QCoro::Task<void> setDismissed(QString gameId, QString organizationId, QString userIdentifier);

private:
    OfflineWriteContext _context;
};

} // namespace quorvel
