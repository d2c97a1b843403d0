#include "services/repositories/offline_catalogue_repositories.h"

#include "models/record_read.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/outbox/payloads/catalogue_payloads.h"
#include "services/supabase/stadium_position_operations.h"
#include "services/sync/outbox_operation_dispatcher.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace {

const QString kCompetitions = QStringLiteral("competitions");
const QString kSeasons = QStringLiteral("game_seasons");
const QString kLocations = QStringLiteral("stadium_locations");
const QString kCheckins = QStringLiteral("position_checkins");
const QString kCheckinLogs = QStringLiteral("position_checkin_logs");
const QString kDismissed = QStringLiteral("dashboard_dismissed_games");

enum class EntityWrite { upsert, remove };

// One cached entity and its queued operation, then the worker's wake; the lease was checked.
QCoro::Task<void> writeEntity(OfflineWriteContext context, EntityWrite kind, Json data, QString entityId,
                              QString operationId, QString operationType, QString organizationId, Json payload,
                              QString tableName) {
    LocalDatabaseService &db = *context.localDb;
    auto writing = kind == EntityWrite::upsert
                       ? db.catalogue().applyLocalEntityUpsert(data, entityId, operationId, operationType,
                                                               organizationId, payload, tableName, context.viewerId())
                       : db.catalogue().applyLocalEntityDelete(data, entityId, operationId, operationType,
                                                               organizationId, payload, tableName, context.viewerId());
    co_await writing;
    context.wakeWorker();
}

// The create's payload, queued for an update as well.
Json competitionPayload(const QString &operationId, const Competition &competition) {
    return outbox::payloads::CreateCompetition{{},
                                               operationId,
                                               competition.id,
                                               competition.organizationId,
                                               competition.name,
                                               std::nullopt,
                                               competition.competitionType,
                                               competition.tieBreakMode,
                                               competition.awayGoalsRule}
        .toPayload();
}

outbox::payloads::StadiumLocationFields locationFields(const StadiumLocation &location) {
    return {location.name,        location.description, location.shortName, location.color,
            location.positionTag, location.latitude,    location.longitude};
}

// A stored check-in counts as checked in for the boolean true and for the number 1: rows that
// went through an integer column come back as 1.
bool readsAsCheckedIn(const Json &checkin) {
    const Json *value = record_read::present(checkin, "checked_in");
    if (!value) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    return value->is_number() && value->get<double>() == 1.0;
}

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
    auto writing = writeEntity(_context, EntityWrite::upsert, competition.toJson(), competition.id, operationId,
                               outbox::typeText(OperationType::createCompetition), organizationId,
                               competitionPayload(operationId, competition), kCompetitions);
    co_await writing;
    co_return competition;
}

QCoro::Task<void> OfflineCatalogRepository::updateCompetition(Competition competition) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    auto writing = writeEntity(_context, EntityWrite::upsert, competition.toJson(), competition.id, operationId,
                               outbox::typeText(OperationType::updateCompetition), competition.organizationId,
                               competitionPayload(operationId, competition), kCompetitions);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::deleteCompetition(Competition competition) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const Json payload =
        outbox::payloads::DeleteCompetition{{}, operationId, competition.id, competition.organizationId}.toPayload();
    auto writing = writeEntity(_context, EntityWrite::remove, competition.toJson(), competition.id, operationId,
                               outbox::typeText(OperationType::deleteCompetition), competition.organizationId, payload,
                               kCompetitions);
    co_await writing;
}

QCoro::Task<GameSeason> OfflineCatalogRepository::createSeason(QString organizationId, QString season) {
    _context.ensureAllowed();
    const GameSeason created{OfflineWriteContext::newId(), organizationId, season, _context.nowUtc(), false};
    const QString operationId = OfflineWriteContext::newId();
    const Json payload =
        outbox::payloads::CreateGameSeason{{}, operationId, created.id, organizationId, season}.toPayload();
    auto writing = writeEntity(_context, EntityWrite::upsert, created.toJson(), created.id, operationId,
                               outbox::typeText(OperationType::createGameSeason), organizationId, payload, kSeasons);
    co_await writing;
    co_return created;
}

QCoro::Task<void> OfflineCatalogRepository::updateSeason(GameSeason season, QString text) {
    _context.ensureAllowed();
    GameSeason updated = season;
    updated.season = text;
    const QString operationId = OfflineWriteContext::newId();
    const Json payload =
        outbox::payloads::UpdateGameSeason{{}, operationId, season.id, season.organizationId, text}.toPayload();
    auto writing =
        writeEntity(_context, EntityWrite::upsert, updated.toJson(), season.id, operationId,
                    outbox::typeText(OperationType::updateGameSeason), season.organizationId, payload, kSeasons);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::deleteSeason(GameSeason season) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const Json payload = outbox::payloads::SeasonRef{{}, operationId, season.id, season.organizationId}.toPayload();
    auto writing =
        writeEntity(_context, EntityWrite::remove, season.toJson(), season.id, operationId,
                    outbox::typeText(OperationType::deleteGameSeason), season.organizationId, payload, kSeasons);
    co_await writing;
}

QCoro::Task<void> OfflineCatalogRepository::setCurrentSeason(QString organizationId, QList<GameSeason> seasons,
                                                             GameSeason current) {
    _context.ensureAllowed();
    std::vector<Json> rows;
    for (GameSeason season : seasons) {
        season.isCurrentOverride = season.id == current.id;
        rows.push_back(season.toJson());
    }
    const QString operationId = OfflineWriteContext::newId();
    const Json payload =
        outbox::payloads::SetCurrentGameSeason{{}, operationId, current.id, organizationId}.toPayload();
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
        _context, EntityWrite::upsert, location.toMap(), location.id, operationId,
        outbox::typeText(OperationType::createStadiumLocation), organizationId,
        outbox::payloads::CreateStadiumLocation{{}, operationId, location.id, organizationId, locationFields(location)}
            .toPayload(),
        kLocations);
    co_await writing;
    co_return location;
}

QCoro::Task<StadiumLocation> OfflineStadiumRepository::update(StadiumLocation location) {
    _context.ensureAllowed();
    location.updatedAt = _context.nowUtc().toLocal();
    const QString operationId = OfflineWriteContext::newId();
    auto writing = writeEntity(_context, EntityWrite::upsert, location.toMap(), location.id, operationId,
                               outbox::typeText(OperationType::updateStadiumLocation), location.organizationId,
                               outbox::payloads::UpdateStadiumLocation{
                                   {}, operationId, location.id, location.organizationId, locationFields(location)}
                                   .toPayload(),
                               kLocations);
    co_await writing;
    co_return location;
}

QCoro::Task<void> OfflineStadiumRepository::remove(StadiumLocation location) {
    _context.ensureAllowed();
    const QString operationId = OfflineWriteContext::newId();
    const Json payload =
        outbox::payloads::DeleteStadiumLocation{{}, operationId, location.id, location.organizationId}.toPayload();
    auto writing = writeEntity(_context, EntityWrite::remove, location.toMap(), location.id, operationId,
                               outbox::typeText(OperationType::deleteStadiumLocation), location.organizationId, payload,
                               kLocations);
    co_await writing;
}

WatchStream<std::vector<StadiumLocation>> OfflineStadiumRepository::watch(QString organizationId) {
    return watchCachedRows<std::vector<StadiumLocation>>(
        _context, organizationId, kLocations, [](const std::vector<Json> &rows) {
            std::vector<StadiumLocation> list;
            for (const Json &row : rows) {
                list.push_back(StadiumLocation::fromMap(row));
            }
            std::stable_sort(list.begin(), list.end(),
                             [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
            return list;
        });
}

// --- position check-ins

QHash<QString, Json> currentPositionCheckins(const std::vector<Json> &checkins) {
    QHash<QString, std::pair<QString, const Json *>> newest;
    for (const Json &row : checkins) {
        const QString position = record_read::optTextForm(row, "position_id").value_or(QString());
        if (position.isEmpty()) {
            continue;
        }
        const QString at = record_read::optTextForm(row, "sync_updated_at").value_or(QString());
        const auto found = newest.constFind(position);
        if (found == newest.cend() || at >= found->first) {
            newest.insert(position, {at, &row});
        }
    }
    QHash<QString, Json> current;
    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        current.insert(it.key(), *it->second);
    }
    return current;
}

std::optional<Json> currentPositionCheckin(const std::vector<Json> &checkins, const QString &positionId) {
    const QHash<QString, Json> current = currentPositionCheckins(checkins);
    const auto found = current.constFind(positionId);
    return found == current.cend() ? std::nullopt : std::optional<Json>(*found);
}

QCoro::Task<std::vector<Json>> OfflinePositionCheckinRepository::readCheckins(Game game) {
    auto reading =
        _context.localDb->entityCache().readCachedEntities(game.organizationId, kCheckins, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return rowsOfGame(rows, game.id);
}

QCoro::Task<std::vector<Json>> OfflinePositionCheckinRepository::readLogs(Game game) {
    auto reading =
        _context.localDb->entityCache().readCachedEntities(game.organizationId, kCheckinLogs, _context.viewerId());
    const std::vector<Json> rows = co_await reading;
    co_return rowsOfGame(rows, game.id);
}

QCoro::Task<std::vector<Json>> OfflinePositionCheckinRepository::readLabelledLogs(Game game) {
    auto readingLogs = readLogs(game);
    const std::vector<Json> logs = co_await readingLogs;
    auto readingLocations =
        _context.localDb->entityCache().readCachedEntities(game.organizationId, kLocations, _context.viewerId());
    const std::vector<Json> locations = co_await readingLocations;
    const QList<Json> labelled = SupabaseStadiumPositionService::labelCheckinLogs(Json(logs), Json(locations));
    co_return std::vector<Json>(labelled.begin(), labelled.end());
}

QCoro::Task<bool> OfflinePositionCheckinRepository::toggle(QString actorMemberId, Game game, StadiumLocation location) {
    _context.ensureAllowed();
    auto reading = readCheckins(game);
    const std::vector<Json> checkins = co_await reading;
    const std::optional<Json> existing = currentPositionCheckin(checkins, location.id);
    const bool checkIn = !(existing && readsAsCheckedIn(*existing));
    const qint64 expectedRevision = existing ? cachedInteger(*existing, "sync_revision").value_or(0) : 0;
    const QString now = _context.nowUtc().toIso8601();
    const std::optional<QString> existingId = existing ? record_read::optTextForm(*existing, "id") : std::nullopt;

    Json checkin = existing && existing->is_object() ? *existing : Json::object();
    checkin["id"] = existingId.value_or(OfflineWriteContext::newId());
    checkin["game_id"] = game.id;
    checkin["position_id"] = location.id;
    checkin["checked_in"] = checkIn;
    checkin["checked_in_at"] = checkIn ? Json(now) : Json(nullptr);
    checkin["checked_out_at"] = checkIn ? Json(nullptr) : Json(now);
    checkin["position_number"] = nullptr;
    checkin["sync_revision"] = expectedRevision + 1;
    checkin["sync_updated_at"] = now;

    const Json log{{"id", OfflineWriteContext::newId()},
                   {"game_id", game.id},
                   {"position_id", location.id},
                   {"checked_in", checkIn},
                   {"event_type", checkIn ? "check_in" : "check_out"},
                   {"occurred_at", now},
                   {"created_at", now},
                   {"source", OutboxOperationDispatcher::kCheckinSource},
                   {"actor_member_id", actorMemberId},
                   {"position_number", nullptr},
                   {"sync_revision", 0},
                   {"sync_updated_at", now}};
    const QString operationId = OfflineWriteContext::newId();
    const Json notification{{"gameName", game.homeTeam + QStringLiteral(" vs ") + game.guestTeam},
                            {"positionName", location.name}};
    auto writing = _context.localDb->catalogue().applyLocalPositionCheckinToggle(
        checkin, expectedRevision, game.id, log, operationId, notification, game.organizationId, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
    co_return checkIn;
}

WatchStream<std::vector<Json>> OfflinePositionCheckinRepository::watchPositionLogs(Game game, QString positionId) {
    const QString gameId = game.id;
    return watchCachedRows<std::vector<Json>>(
        _context, game.organizationId, kCheckinLogs, [gameId, positionId](const std::vector<Json> &rows) {
            std::vector<Json> list;
            for (const Json &row : rowsOfGame(rows, gameId)) {
                if (cachedTextEquals(row, "position_id", positionId)) {
                    list.push_back(row);
                }
            }
            // A missing time is empty text and sorts last.
            auto timeOf = [](const Json &row) {
                return record_read::optTextForm(row, "occurred_at").value_or(QString());
            };
            std::stable_sort(list.begin(), list.end(),
                             [&timeOf](const Json &a, const Json &b) { return timeOf(a) > timeOf(b); });
            return list;
        });
}

QCoro::Task<void> OfflinePositionCheckinRepository::clearLogs(Game game) {
    _context.ensureAllowed();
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
        if (!cachedTextEquals(row, "user_identifier", userIdentifier)) {
            continue;
        }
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
    auto writing = _context.localDb->catalogue().applyLocalDashboardDismissal(
        gameId, OfflineWriteContext::newId(), organizationId, userIdentifier, _context.viewerId());
    co_await writing;
    _context.wakeWorker();
}

} // namespace quorvel
