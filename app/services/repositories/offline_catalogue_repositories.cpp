/*
 * Serves competitions, seasons, stadium locations, position check-ins and dismissed games from the
 * local database, and turns each change into a local write plus a queued operation. A write builds
 * the new row, makes a fresh operation id, and hands the row or its key values to the catalogue
 * store under that id; the worker is woken only after that write has been awaited. Reads and
 * watches take an organization's cached rows for the current viewer, then filter, convert and sort
 * them in memory. Check-ins also derive their next state and revision from the cached rows before
 * writing.
 */
#include "services/repositories/offline_catalogue_repositories.h"

#include "models/record_read.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/outbox/payloads/unit_checkin_payloads.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/sync/outbox_operation_dispatcher.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace {

// Names of the cached tables. For the kinds that go through writeEntity, the write and the watch
// must use the same constant, or a watch would miss this device's own changes.
const QString kCompetitions = QStringLiteral("competitions");
const QString kSeasons = QStringLiteral("game_seasons");
const QString kLocations = QStringLiteral("stadium_locations");
const QString kCheckins = QStringLiteral("position_checkins");
const QString kCheckinLogs = QStringLiteral("position_checkin_logs");
const QString kDismissed = QStringLiteral("dashboard_dismissed_games");

enum class EntityWrite { upsert, remove };

// One cached entity and its queued operation, then the worker's wake; the lease was checked.
QCoro::Task<void> writeEntity(OfflineWriteContext context, EntityWrite kind, Json data, QString entityId,
                              QString operationId, QString organizationId, outbox::QueuedPayload payload,
                              QString tableName) {
    // The parameters are taken by value so the coroutine frame owns them while it is suspended;
    // callers pass temporaries such as the result of toJson.
    LocalDatabaseService &db = *context.localDb;
    auto writing = kind == EntityWrite::upsert
                       ? db.catalogue().applyLocalEntityUpsert(data, entityId, operationId, organizationId, payload,
                                                               tableName, context.viewerId())
                       : db.catalogue().applyLocalEntityDelete(data, entityId, operationId, organizationId, payload,
                                                               tableName, context.viewerId());
    // The wake comes after the await, so the worker does not look for an operation that is still
    // being stored. If the write throws, the worker is not woken.
    co_await writing;
    context.wakeWorker();
}

// The fields are filled by position, so their order must match the payload's declaration. The
// update payload below orders name and organization the other way round, and two swapped texts
// would still compile.
outbox::payloads::CreateCompetition competitionCreate(const QString &operationId, const Competition &competition) {
    return outbox::payloads::CreateCompetition{{},
                                               operationId,
                                               competition.id,
                                               competition.organizationId,
                                               competition.name,
                                               std::nullopt,
                                               competition.competitionType,
                                               competition.tieBreakMode,
                                               competition.awayGoalsRule};
}

outbox::payloads::UpdateCompetition competitionUpdate(const QString &operationId, const Competition &competition) {
    return outbox::payloads::UpdateCompetition{{},
                                               operationId,
                                               competition.id,
                                               competition.name,
                                               competition.organizationId,
                                               competition.competitionType,
                                               competition.tieBreakMode,
                                               competition.awayGoalsRule};
}

// Shared by the create and update payloads, so both send the same set of location fields. Position
// decides the meaning here as well.
outbox::payloads::StadiumLocationFields locationFields(const StadiumLocation &location) {
    return {location.name,        location.description, location.shortName, location.color,
            location.positionTag, location.latitude,    location.longitude};
}

// Cached rows are read for a whole organization, so the game is picked out here. The order of the
// rows is kept, and no match gives an empty list.
std::vector<Json> rowsOfGame(const std::vector<Json> &rows, const QString &gameId) {
    std::vector<Json> kept;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept),
                 [&gameId](const Json &row) { return cachedTextEquals(row, "game_id", gameId); });
    return kept;
}

} // namespace

// --- catalogue

QCoro::Task<Competition> OfflineCatalogRepository::createCompetition(bool awayGoalsRule, QString competitionType,
                                                                     QString name, QString organizationId,
                                                                     std::optional<QString> tieBreakMode) {
    // Runs before any id is made or row written, so a refusal here leaves nothing half done.
    _context.ensureAllowed();
    Competition competition;
    competition.id = OfflineWriteContext::newId();
    competition.organizationId = organizationId;
    competition.name = name;
    competition.createdAt = _context.nowUtc();
    competition.competitionType = competitionType;
    competition.tieBreakMode = tieBreakMode;
    competition.awayGoalsRule = awayGoalsRule;
    const QString operationId = OfflineWriteContext::newId();
    // The same competition object supplies the cached row and the payload, so both carry the id
    // made on this device. The caller gets that id back as soon as the local write is done.
    auto writing = writeEntity(_context, EntityWrite::upsert, competition.toJson(), competition.id, operationId,
                               organizationId, competitionCreate(operationId, competition), kCompetitions);
    co_await writing;
    co_return competition;
}

QCoro::Task<void> OfflineCatalogRepository::updateCompetition(Competition competition) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    // An update stores the complete competition again as an upsert under its existing id; only the
    // operation id is new.
    auto writing = writeEntity(_context, EntityWrite::upsert, competition.toJson(), competition.id, operationId,
                               competition.organizationId, competitionUpdate(operationId, competition), kCompetitions);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::deleteCompetition(Competition competition) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::DeleteCompetition{{}, operationId, competition.id, competition.organizationId};
    // The row as the caller last knew it goes along with the id, while the queued payload needs
    // just the competition and organization ids.
    auto writing = writeEntity(_context, EntityWrite::remove, competition.toJson(), competition.id, operationId,
                               competition.organizationId, payload, kCompetitions);
    co_await writing;
}

QCoro::Task<GameSeason> OfflineCatalogRepository::createSeason(QString organizationId, QString season) {
    _context.ensureAllowed();
    // The creation time is made here and kept in the cached row, but the payload carries only the
    // ids and the season text.
    const GameSeason created{OfflineWriteContext::newId(), organizationId, season, _context.nowUtc(), false};
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::CreateGameSeason{{}, operationId, created.id, organizationId, season};
    auto writing = writeEntity(_context, EntityWrite::upsert, created.toJson(), created.id, operationId, organizationId,
                               payload, kSeasons);
    co_await writing;
    co_return created;
}

QCoro::Task<void> OfflineCatalogRepository::updateSeason(GameSeason season, QString text) {
    _context.ensureAllowed();
    // The change is made on a copy, so the cached row keeps the season's other fields, while the
    // payload sends only the ids and the new text.
    GameSeason updated = season;
    updated.season = text;
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::UpdateGameSeason{{}, operationId, season.id, season.organizationId, text};
    auto writing = writeEntity(_context, EntityWrite::upsert, updated.toJson(), season.id, operationId,
                               season.organizationId, payload, kSeasons);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::deleteSeason(GameSeason season) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::SeasonRef{{}, operationId, season.id, season.organizationId};
    auto writing = writeEntity(_context, EntityWrite::remove, season.toJson(), season.id, operationId,
                               season.organizationId, payload, kSeasons);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::setCurrentSeason(QString organizationId, QList<GameSeason> seasons,
                                                             GameSeason current) {
    _context.ensureAllowed();
    std::vector<Json> rows;
    // Each season in the list is rewritten, not just the chosen one, so the earlier choice loses
    // its mark. With seasons a, b, c and current b, the flags become false, true, false. A current
    // season that is absent from the list leaves every row false.
    for (GameSeason season : seasons) {
        season.isCurrentOverride = season.id == current.id;
        rows.push_back(season.toJson());
    }
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::SetCurrentGameSeason{{}, operationId, current.id, organizationId};
    // All rows go to the store in one call under one operation id, while the payload names only
    // the current season. This path does not use writeEntity, so it wakes the worker itself.
    auto writing = _context.localDb->catalogue().applyLocalEntityBatchUpsert(operationId, organizationId, payload, rows,
                                                                             _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

WatchStream<std::vector<Competition>> OfflineCatalogRepository::watchCompetitions(QString organizationId) {
    return watchCachedRows<std::vector<Competition>>(
        _context, organizationId, kCompetitions, [](const std::vector<Json> &rows) {
            std::vector<Competition> list;
            for (const Json &row : rows) {
                list.push_back(Competition::fromJson(row));
            }
            // Names are compared by character code, so upper case comes before lower case: "Zeta"
            // stands ahead of "alpha". Equal names keep the order of the cached rows.
            std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
            return list;
        });
}

WatchStream<std::vector<GameSeason>> OfflineCatalogRepository::watchSeasons(QString organizationId) {
    return watchCachedRows<std::vector<GameSeason>>(
        _context, organizationId, kSeasons, [](const std::vector<Json> &rows) {
            std::vector<GameSeason> list;
            for (const Json &row : rows) {
                list.push_back(GameSeason::fromJson(row));
            }
            // The text is sorted in descending order, which puts "2024/25" ahead of "2023/24". It
            // is not a numeric order: "9" would come before "10".
            std::stable_sort(list.begin(), list.end(),
                             [](const auto &a, const auto &b) { return a.season > b.season; });
            return list;
        });
}

// --- stadium locations

QCoro::Task<StadiumLocation> OfflineStadiumRepository::create(QString color, std::optional<QString> description,
                                                              QString name, QString organizationId, QString positionTag,
                                                              std::optional<QString> shortName) {
    _context.ensureAllowed();
    // One reading of the clock fills both times, so a new location starts with equal creation and
    // update times. Locations hold local time here, whereas competitions and seasons keep the UTC
    // value.
    const Timestamp now = _context.nowUtc().toLocal();
    StadiumLocation location;
    location.id = OfflineWriteContext::newId();
    location.organizationId = organizationId;
    location.name = name;
    location.description = description;
    location.shortName = shortName;
    location.color = color;
    location.positionTag = positionTag;
    location.createdAt = now;
    location.updatedAt = now;
    const QString operationId = OfflineWriteContext::newId();
    auto writing = writeEntity(
        _context, EntityWrite::upsert, location.toMap(), location.id, operationId, organizationId,
        outbox::payloads::CreateStadiumLocation{{}, operationId, location.id, organizationId, locationFields(location)},
        kLocations);
    co_await writing;
    co_return location;
}

QCoro::Task<StadiumLocation> OfflineStadiumRepository::update(StadiumLocation location) {
    _context.ensureAllowed();
    // The parameter is this coroutine's own copy, so the caller's object stays unchanged and must
    // be replaced by the returned one. The creation time is left alone, which keeps the location's
    // place in the watched list.
    location.updatedAt = _context.nowUtc().toLocal();
    const QString operationId = OfflineWriteContext::newId();
    auto writing =
        writeEntity(_context, EntityWrite::upsert, location.toMap(), location.id, operationId, location.organizationId,
                    outbox::payloads::UpdateStadiumLocation{
                        {}, operationId, location.id, location.organizationId, locationFields(location)},
                    kLocations);
    co_await writing;
    co_return location;
}

QCoro::Task<void> OfflineStadiumRepository::remove(StadiumLocation location) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const outbox::QueuedPayload payload =
        outbox::payloads::DeleteStadiumLocation{{}, operationId, location.id, location.organizationId};
    auto writing = writeEntity(_context, EntityWrite::remove, location.toMap(), location.id, operationId,
                               location.organizationId, payload, kLocations);
    co_await writing;
}

WatchStream<std::vector<StadiumLocation>> OfflineStadiumRepository::watch(QString organizationId) {
    return watchCachedRows<std::vector<StadiumLocation>>(
        _context, organizationId, kLocations, [](const std::vector<Json> &rows) {
            std::vector<StadiumLocation> list;
            for (const Json &row : rows) {
                list.push_back(StadiumLocation::fromMap(row));
            }
            // Newest creation time first; locations created at the same moment keep the order of
            // the cached rows.
            std::stable_sort(list.begin(), list.end(),
                             [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
            return list;
        });
}

// --- position check-ins

QHash<QString, PositionCheckin> currentPositionCheckins(const std::vector<PositionCheckin> &checkins) {
    // Holds pointers into the caller's vector to avoid copying rows that lose. They stay valid
    // because the vector is not changed before the winners are copied out below.
    QHash<QString, const PositionCheckin *> newest;
    for (const PositionCheckin &row : checkins) {
        if (row.positionId.isEmpty()) {
            continue;
        }
        // Times are compared as text, which follows real time as long as they share one ISO format
        // and zone. A missing time is empty text and loses to any real one. On a tie the later row
        // in the list wins because of the >=: of two rows both stamped 10:00, the second is kept.
        const auto found = newest.constFind(row.positionId);
        if (found == newest.cend() ||
            row.syncUpdatedAt.value_or(QString()) >= (*found)->syncUpdatedAt.value_or(QString())) {
            newest.insert(row.positionId, &row);
        }
    }
    QHash<QString, PositionCheckin> current;
    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        current.insert(it.key(), **it);
    }
    return current;
}

std::optional<PositionCheckin> currentPositionCheckin(const std::vector<PositionCheckin> &checkins,
                                                      const QString &positionId) {
    // Uses the same choice of newest row as the full map, so a single lookup cannot disagree with
    // it. A position without a row gives nullopt.
    const QHash<QString, PositionCheckin> current = currentPositionCheckins(checkins);
    const auto found = current.constFind(positionId);
    return found == current.cend() ? std::nullopt : std::optional<PositionCheckin>(*found);
}

QCoro::Task<std::vector<Json>> OfflinePositionCheckinRepository::readRows(Game game, QString table) {
    // The cache is read by organization, table and viewer; the narrowing to one game happens
    // afterwards in memory.
    auto reading = _context.localDb->entityCache().readCachedEntities(game.organizationId, table, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return rowsOfGame(rows, game.id);
}

QCoro::Task<std::vector<PositionCheckin>> OfflinePositionCheckinRepository::readCheckins(Game game) {
    auto reading = readRows(game, kCheckins);
    const std::vector<Json> rows = co_await reading;
    std::vector<PositionCheckin> checkins;
    checkins.reserve(rows.size());
    for (const Json &row : rows) {
        checkins.push_back(PositionCheckin::fromJson(row));
    }
    co_return checkins;
}

QCoro::Task<std::vector<PositionCheckinLog>> OfflinePositionCheckinRepository::readLogs(Game game) {
    auto reading = readRows(game, kCheckinLogs);
    const std::vector<Json> rows = co_await reading;
    std::vector<PositionCheckinLog> logs;
    logs.reserve(rows.size());
    for (const Json &row : rows) {
        logs.push_back(PositionCheckinLog::fromJson(row));
    }
    co_return logs;
}

QCoro::Task<std::vector<Json>> OfflinePositionCheckinRepository::readLabelledLogs(Game game) {
    auto readingLogs = readRows(game, kCheckinLogs);
    const std::vector<Json> logs = co_await readingLogs;
    // Locations belong to the organization and not to a game, so they are read directly instead of
    // through readRows, whose game filter is meant for the check-in tables.
    auto readingLocations =
        _context.localDb->entityCache().readCachedEntities(game.organizationId, kLocations, _context.viewerId());
    const std::vector<Json> locations = co_await readingLocations;
    const QList<Json> labelled = SupabaseStadiumPositionService::labelCheckinLogs(Json(logs), Json(locations));
    co_return std::vector<Json>(labelled.begin(), labelled.end());
}

QCoro::Task<bool> OfflinePositionCheckinRepository::toggle(QString actorMemberId, Game game, StadiumLocation location) {
    _context.ensureAllowed();
    // The raw rows are kept beside the parsed check-ins because the stored JSON is needed again
    // below.
    auto reading = readRows(game, kCheckins);
    const std::vector<Json> rows = co_await reading;
    std::vector<PositionCheckin> checkins;
    for (const Json &row : rows) {
        checkins.push_back(PositionCheckin::fromJson(row));
    }
    const std::optional<PositionCheckin> existing = currentPositionCheckin(checkins, location.id);
    // No row counts as checked out, so the first toggle checks in. If the newest row is checked in
    // at revision 4, this toggle checks out, expects revision 4 and stores 5. Without a row it
    // expects 0 and stores 1.
    const bool checkIn = !(existing && existing->checkedIn);
    const qint64 expectedRevision = existing ? existing->syncRevision.value_or(0) : 0;
    const QString now = _context.nowUtc().toIso8601();

    // The stored row keeps the columns this device does not know.
    Json row = Json::object();
    if (existing) {
        // The parsed check-in does not say which row it came from, so the row is found by parsing
        // each one again and comparing. If none matches, the new row starts as an empty object.
        const auto stored = std::find_if(rows.begin(), rows.end(), [&](const Json &candidate) {
            return PositionCheckin::fromJson(candidate) == *existing;
        });
        if (stored != rows.end() && stored->is_object()) {
            row = *stored;
        }
    }
    // An existing check-in keeps its id, so the toggle changes that row instead of adding a second
    // one for the position.
    PositionCheckin checkin = existing.value_or(PositionCheckin{});
    if (checkin.id.isEmpty()) {
        checkin.id = OfflineWriteContext::newId();
    }
    checkin.gameId = game.id;
    checkin.positionId = location.id;
    checkin.checkedIn = checkIn;
    // Just one of the two times is set, and the other is cleared. A check-out therefore drops the
    // check-in time from this row; the earlier time remains only in that event's log entry.
    checkin.checkedInAt = checkIn ? std::optional<QString>(now) : std::nullopt;
    checkin.checkedOutAt = checkIn ? std::nullopt : std::optional<QString>(now);
    checkin.positionNumber.reset();
    checkin.syncRevision = expectedRevision + 1;
    checkin.syncUpdatedAt = now;
    // Has to follow both the copy of the stored row and the last field change, since it puts the
    // new values over the old columns.
    checkin.writeInto(row);

    // The log entry gets its own id on each toggle, so entries add up while the check-in row is
    // overwritten. It shares the single time taken above, which keeps entry and row in step.
    PositionCheckinLog log;
    log.id = OfflineWriteContext::newId();
    log.gameId = game.id;
    log.positionId = location.id;
    log.checkedIn = checkIn;
    log.eventType = checkIn ? QStringLiteral("check_in") : QStringLiteral("check_out");
    log.occurredAt = now;
    log.createdAt = now;
    log.source = OutboxOperationDispatcher::kCheckinSource;
    log.actorMemberId = actorMemberId;
    log.syncRevision = 0;
    log.syncUpdatedAt = now;

    const QString operationId = OfflineWriteContext::newId();
    const outbox::payloads::CheckinNotification notification{
        {}, game.homeTeam + QStringLiteral(" vs ") + game.guestTeam, location.name};
    // The payload carries the revision seen before the change, while the check-in inside it
    // already holds the next one.
    const outbox::payloads::TogglePositionCheckin payload = outbox::payloads::togglePositionCheckin(
        checkin, log, operationId, game.organizationId, expectedRevision, notification.toPayload());
    // Row, log entry and queued operation go to the store in one call. The return value is the new
    // state: true after a check-in, false after a check-out.
    auto writing =
        _context.localDb->catalogue().applyLocalPositionCheckinToggle(payload, row, log.toJson(), _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return checkIn;
}

WatchStream<std::vector<PositionCheckinLog>> OfflinePositionCheckinRepository::watchPositionLogs(Game game,
                                                                                                 QString positionId) {
    // The game id and position id are captured by value, because the conversion can run again for
    // later rows after this method has returned and its parameters are gone.
    const QString gameId = game.id;
    return watchCachedRows<std::vector<PositionCheckinLog>>(
        _context, game.organizationId, kCheckinLogs, [gameId, positionId](const std::vector<Json> &rows) {
            std::vector<PositionCheckinLog> list;
            for (const Json &row : rowsOfGame(rows, gameId)) {
                PositionCheckinLog entry = PositionCheckinLog::fromJson(row);
                if (entry.positionId == positionId) {
                    list.push_back(std::move(entry));
                }
            }
            // A missing time is empty text and sorts last.
            std::stable_sort(list.begin(), list.end(), [](const PositionCheckinLog &a, const PositionCheckinLog &b) {
                return a.occurredAt.value_or(QString()) > b.occurredAt.value_or(QString());
            });
            return list;
        });
}

QCoro::Task<void> OfflinePositionCheckinRepository::clearLogs(Game game) {
    _context.ensureAllowed();
    // Takes only the game and organization ids and a fresh operation id; no log rows have to be
    // read first.
    auto writing = _context.localDb->catalogue().applyLocalClearPositionCheckinLogs(
        game.id, OfflineWriteContext::newId(), game.organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

// --- dashboard dismissals

QCoro::Task<QStringList> OfflineDismissedGameRepository::read(QString organizationId, QString userIdentifier) {
    auto reading = _context.localDb->entityCache().readCachedEntities(organizationId, kDismissed, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    QStringList ids;
    QSet<QString> seen;
    for (const Json &row : rows) {
        // The cache holds the dismissals of the organization, so those of other users are skipped
        // here.
        if (!cachedTextEquals(row, "user_identifier", userIdentifier)) {
            continue;
        }
        // A missing game id becomes empty text and is dropped, and repeats are kept once at their
        // first place. Rows with g2, an empty id, g1 and g2 again give g2, g1.
        const QString id = record_read::optTextForm(row, "game_id").value_or(QString());
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    co_return ids;
}

QCoro::Task<void> OfflineDismissedGameRepository::setDismissed(QString gameId, QString organizationId,
                                                               QString userIdentifier) {
    // The store receives the plain ids and no prebuilt row or payload, unlike the catalogue writes
    // above.
    auto writing = _context.localDb->catalogue().applyLocalDashboardDismissal(
        gameId, OfflineWriteContext::newId(), organizationId, userIdentifier, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

} // namespace quorvel
