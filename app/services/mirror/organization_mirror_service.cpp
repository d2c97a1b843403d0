#include "services/mirror/organization_mirror_service.h"

#include "models/game.h"
#include "models/game_chat_message.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/organization.h"
#include "models/unit.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/supabase_service.h"
#include "utils/errors.h"

#include <supabase/errors.h>
#include <supabase/postgrest.h>

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

constexpr qint64 kDeltaWindowSeconds = 86400;

// After an await: the service may have gone meanwhile (the application quit), and nothing of it
// may be touched any more.
void throwIfMirrorGone(const LifetimeGuard::Token &alive) {
    if (!alive) {
        throw CancelledException(QStringLiteral("the organisation mirror was stopped"));
    }
}

// A row's server time is taken when it is written, not when its transaction commits: a delta
// reads again this far below its watermark, so a row of a transaction that committed after an
// earlier delta had passed its time still arrives. Rows stored just so are left out.
constexpr qint64 kDeltaOverlapSeconds = 60;

// The watermark of a copy whose start time the backend did not tell: every later change is newer.
Timestamp epoch() {
    return Timestamp::fromMicrosSinceEpoch(0);
}

// The tables whose page writes carry the run's game stamp.
bool usesBatchStamp(const OrganizationMirrorTable &table) {
    return table.name() == QLatin1String("games") || table.scope == OrganizationMirrorScope::game ||
           table.scope == OrganizationMirrorScope::gameLog || table.scope == OrganizationMirrorScope::chatMessage;
}

bool forcedByFullGameScope(const OrganizationMirrorTable &table) {
    static const QSet<QString> forced = {
        QStringLiteral("games"),
        QStringLiteral("member_roles"),
        QStringLiteral("role_permissions"),
        QStringLiteral("game_member_invitations"),
        QStringLiteral("game_stadium_maps"),
        QStringLiteral("member_live_locations"),
        QStringLiteral("member_notifications"),
        QStringLiteral("dashboard_dismissed_games"),
    };
    using S = OrganizationMirrorScope;
    return forced.contains(table.name()) || table.scope == S::game || table.scope == S::gameLog ||
           table.scope == S::chatMessage || table.scope == S::stadiumMap;
}

// A JSON value as text the way ids are compared: strings as they are, numbers printed, others
// (null, missing) empty.
QString mirrorTextOf(const Json &object, std::string_view key) {
    if (!object.is_object()) {
        return {};
    }
    const Json *value = json::find(object, key);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get<std::string>());
    }
    if (value->is_number() || value->is_boolean()) {
        return QString::fromStdString(value->dump());
    }
    return {};
}

QString operationType(const Json &operation) {
    return mirrorTextOf(operation, "type");
}

const Json *payloadMap(const Json &operation) {
    const Json *payload = operation.is_object() ? json::find(operation, "payload") : nullptr;
    return payload != nullptr && payload->is_object() ? payload : nullptr;
}

bool isLogEntryOperation(const QString &type) {
    return type == outbox::typeText(OperationType::createGameLog) ||
           type == outbox::typeText(OperationType::updateGameLog) ||
           type == outbox::typeText(OperationType::deleteGameLog);
}

// The entry a log entry operation names: payload "id", else "logId", else for a creation the
// operation's own id.
QString namedLogEntry(const Json &operation, const Json &payload) {
    QString id = mirrorTextOf(payload, "id");
    if (id.isEmpty()) {
        id = mirrorTextOf(payload, "logId");
    }
    if (id.isEmpty() && operationType(operation) == outbox::typeText(OperationType::createGameLog)) {
        id = mirrorTextOf(operation, "id");
    }
    return id;
}

const QHash<QString, QSet<QString>> &tableWideOperationTypes() {
    static const QHash<QString, QSet<QString>> types = [] {
        QHash<QString, QSet<QString>> t;
        const QSet<QString> gameUnits = outbox::typeSetChanging(outbox::gameUnitRows);
        const QSet<QString> checkins = {outbox::typeText(OperationType::fullGameReset),
                                        outbox::typeText(OperationType::togglePositionCheckin),
                                        outbox::typeText(OperationType::clearPositionCheckinLogs),
                                        outbox::typeText(OperationType::resetPositionCheckinsForGame)};
        t.insert("units", outbox::typeSetChanging(outbox::unitRows));
        t.insert("game_units", gameUnits);
        t.insert("game_unit_layouts", gameUnits);
        t.insert("game_logs", outbox::typeSetChanging(outbox::gameLogRows));
        t.insert("game_todos", outbox::typeSetChanging(outbox::gameTodoRows));
        t.insert("game_chat_messages", outbox::typeSetChanging(outbox::gameChatRows));
        t.insert("position_checkins", checkins);
        t.insert("position_checkin_logs", checkins);
        t.insert("game_seasons", outbox::typeSetChanging(outbox::seasonRows));
        t.insert("competitions", outbox::typeSetChanging(outbox::competitionRows));
        t.insert("stadium_locations", outbox::typeSetChanging(outbox::stadiumLocationRows));
        t.insert("game_files",
                 {outbox::typeText(OperationType::uploadGameFile), outbox::typeText(OperationType::deleteGameFile)});
        t.insert("game_log_audio",
                 {outbox::typeText(OperationType::uploadAudio), outbox::typeText(OperationType::retranscribeAudio),
                  outbox::typeText(OperationType::deleteGameLogAudio)});
        t.insert("dashboard_dismissed_games",
                 {outbox::typeText(OperationType::dismissGame), outbox::typeText(OperationType::undismissGame)});
        return t;
    }();
    return types;
}

struct ProtectionRule {
    QSet<QString> types;
    const char *idKey;
};

const QHash<QString, ProtectionRule> &protectionRules() {
    static const QHash<QString, ProtectionRule> rules = [] {
        QHash<QString, ProtectionRule> r;
        const QSet<QString> coordinates = {outbox::typeText(OperationType::saveStadiumCoordinate),
                                           outbox::typeText(OperationType::deleteStadiumCoordinate)};
        r.insert("games", {{outbox::typeText(OperationType::fullGameReset), outbox::typeText(OperationType::createGame),
                            outbox::typeText(OperationType::updateGame), outbox::typeText(OperationType::deleteGame),
                            outbox::typeText(OperationType::setGameTimeSetup),
                            outbox::typeText(OperationType::applyGoalMutation),
                            outbox::typeText(OperationType::applyPhaseMutation),
                            outbox::typeText(OperationType::updateStructuredEventTime),
                            outbox::typeText(OperationType::applyScoreCorrection),
                            outbox::typeText(OperationType::updatePenaltyScore),
                            outbox::typeText(OperationType::transitionCupGamePhase)},
                           "gameId"});
        r.insert("position_checkins", {{outbox::typeText(OperationType::togglePositionCheckin)}, "checkinId"});
        r.insert("position_checkin_logs", {{outbox::typeText(OperationType::togglePositionCheckin)}, "logId"});
        r.insert("position_coordinates", {coordinates, "entityId"});
        r.insert("game_stadium_map_positions", {coordinates, "entityId"});
        return r;
    }();
    return rules;
}

const QSet<QString> &gameOperationTypes() {
    static const QSet<QString> types = {outbox::typeText(OperationType::fullGameReset),
                                        outbox::typeText(OperationType::createGame),
                                        outbox::typeText(OperationType::updateGame),
                                        outbox::typeText(OperationType::deleteGame),
                                        outbox::typeText(OperationType::setGameTimeSetup),
                                        outbox::typeText(OperationType::updateGameScore),
                                        outbox::typeText(OperationType::updatePenaltyScore),
                                        outbox::typeText(OperationType::applyGoalMutation),
                                        outbox::typeText(OperationType::applyPhaseMutation),
                                        outbox::typeText(OperationType::applyScoreCorrection),
                                        outbox::typeText(OperationType::updateStructuredEventTime),
                                        outbox::typeText(OperationType::transitionCupGamePhase),
                                        outbox::typeText(OperationType::startFirstHalf),
                                        outbox::typeText(OperationType::endFirstHalf),
                                        outbox::typeText(OperationType::startSecondHalf),
                                        outbox::typeText(OperationType::endFullTime),
                                        outbox::typeText(OperationType::resetToScheduled),
                                        outbox::typeText(OperationType::revertToHalftime),
                                        outbox::typeText(OperationType::setPreparation)};
    return types;
}

const QSet<QString> &todoOperationTypes() {
    static const QSet<QString> types = {
        outbox::typeText(OperationType::fullGameReset), outbox::typeText(OperationType::upsertGameTodo),
        outbox::typeText(OperationType::deleteGameTodo), outbox::typeText(OperationType::clearGameTodos)};
    return types;
}

const QSet<QString> &chatOperationTypes() {
    static const QSet<QString> types = outbox::typeSetChanging(outbox::gameChatRows);
    return types;
}

bool hasPending(const std::vector<Json> &operations, const QString &gameId, const QSet<QString> &types) {
    for (const Json &operation : operations) {
        if (!types.contains(operationType(operation))) {
            continue;
        }
        if (mirrorTextOf(operation, "aggregateId") == gameId) {
            return true;
        }
        const Json *payload = payloadMap(operation);
        if (payload != nullptr && mirrorTextOf(*payload, "gameId") == gameId) {
            return true;
        }
    }
    return false;
}

// The page's rows, moved out of the answer: a copy of each was a second walk over every value.
std::vector<Json> objectRows(Json &&data) {
    if (!data.is_array()) {
        throw JsonTypeError(QStringLiteral("mirror page: expected a list, got ") + json::kindName(data));
    }
    std::vector<Json> rows;
    rows.reserve(data.size());
    for (Json &row : data) {
        if (row.is_object()) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::optional<Timestamp> serverTimeOf(const Json &row, std::string_view key = "sync_updated_at") {
    const QString text = mirrorTextOf(row, key);
    return text.isEmpty() ? std::nullopt : Timestamp::tryParse(text);
}

std::optional<Timestamp> cursorTime(const std::optional<Json> &cursor, std::string_view key) {
    if (!cursor) {
        return std::nullopt;
    }
    const QString text = mirrorTextOf(*cursor, key);
    return text.isEmpty() ? std::nullopt : Timestamp::tryParse(text);
}

qint64 cursorInt(const std::optional<Json> &cursor, std::string_view key) {
    if (!cursor) {
        return 0;
    }
    return json::lenientInt(*cursor, key).value_or(0);
}

// The last row a page held, by the key the pages follow: (sync_updated_at, id).
using PageKey = std::pair<Timestamp, QString>;

// Where a full copy stands: "chunk|sync_updated_at|id" goes on after that row of the chunk,
// "chunk|" starts the chunk. The former "chunk:offset" (or a bare offset) names no row, and an
// offset misses rows once others were inserted or deleted before it: the chunk starts again, and
// the rows stored before are written once more.
struct CopyPosition {
    qint64 chunk = 0;
    std::optional<PageKey> after;
};

CopyPosition parseCopyPosition(const QString &value) {
    CopyPosition position;
    if (value.contains(QLatin1Char('|'))) {
        const QStringList parts = value.split(QLatin1Char('|'));
        bool ok = false;
        position.chunk = parts[0].toLongLong(&ok);
        if (!ok) {
            position.chunk = -1;
        }
        if (parts.size() >= 3) {
            const std::optional<Timestamp> at = Timestamp::tryParse(parts[1]);
            const QString id = parts.mid(2).join(QLatin1Char('|'));
            if (!at || id.isEmpty()) {
                position.chunk = -1;
            } else {
                position.after = PageKey{*at, id};
            }
        }
        return position;
    }
    const QStringList parts = value.split(QLatin1Char(':'));
    position.chunk = parts.size() == 2 ? parts[0].toLongLong() : 0;
    return position;
}

QString copyPositionText(qint64 chunk, const std::optional<PageKey> &after) {
    QString text = QString::number(chunk) + QLatin1Char('|');
    if (after) {
        text += after->first.toIso8601() + QLatin1Char('|') + after->second;
    }
    return text;
}

// A page in (sync_updated_at, id) order after key: a row that changes, is inserted or becomes a
// tombstone while the pages are read moves behind the position and comes in a later page, and a
// row that goes before the position moves no other row, so none is skipped. The time of the key
// goes along as a bound of its own: with it the server starts its index scan at the key instead
// of passing every row before it on each page.
void pageAfter(supabase::PostgrestQuery &query, const std::optional<PageKey> &after, qint64 pageSize) {
    if (after) {
        const QString at = supabase::PostgrestClient::quoteListValue(after->first.toIso8601());
        query.gte(QStringLiteral("sync_updated_at"), after->first.toIso8601());
        query.or_(QStringLiteral("sync_updated_at.gt.%1,and(sync_updated_at.eq.%1,id.gt.%2)")
                      .arg(at, supabase::PostgrestClient::quoteListValue(after->second)));
    }
    query.order(QStringLiteral("sync_updated_at"), true).order(QStringLiteral("id"), true);
    query.range(0, pageSize - 1);
}

std::optional<PageKey> lastKeyOf(const std::vector<Json> &rows, const QString &table) {
    if (rows.empty()) {
        return std::nullopt;
    }
    const Json &last = rows.back();
    const QString text = mirrorTextOf(last, "sync_updated_at");
    const std::optional<Timestamp> at = text.isEmpty() ? std::nullopt : Timestamp::tryParse(text);
    if (!at || mirrorTextOf(last, "id").isEmpty()) {
        throw JsonTypeError(QStringLiteral("mirror of ") + table +
                            QStringLiteral(": row without sync_updated_at or id"));
    }
    return PageKey{*at, mirrorTextOf(last, "id")};
}

// The write of a table's cursor that goes in with a page.
std::function<void(SqliteConnection &)> cursorWriteWith(bool complete, QString value, QString organizationId,
                                                        qint64 rowCount, QString table, QString viewerId,
                                                        SyncCursorDetails details) {
    return [=](SqliteConnection &c) {
        SyncStateStore::writeSyncCursor(c, complete, value, organizationId, rowCount, table, viewerId, details);
    };
}

// The games' write generations of a stamp, as one text.
QString generationsText(const GameDownloadBatchStamp &stamp) {
    QString text;
    for (auto it = stamp.generations.constBegin(); it != stamp.generations.constEnd(); ++it) {
        text += QLatin1Char('|') + it.key() + QLatin1Char('=') + QString::number(it.value());
    }
    return text;
}

template <typename T> std::vector<T> buildAll(const std::vector<Json> &rows) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const Json &row : rows) {
        records.push_back(T::fromJson(row));
    }
    return records;
}

// The records of each game, in the order given: one pass, where picking a game's records out of
// the whole list for every game cost games times rows.
template <typename T> QHash<QString, std::vector<T>> byGame(std::vector<T> records) {
    QHash<QString, std::vector<T>> grouped;
    for (T &record : records) {
        const QString gameId = record.gameId;
        grouped[gameId].push_back(std::move(record));
    }
    return grouped;
}

// The game tables the typed tables are built from. Their typed writes carry the run's stamp, so a
// local change made while the run goes on is kept whichever rows the rebuild starts from.
bool bridgedGameTable(const QString &table) {
    static const QSet<QString> tables = {QStringLiteral("games"), QStringLiteral("game_units"),
                                         QStringLiteral("game_logs"), QStringLiteral("game_todos"),
                                         QStringLiteral("game_chat_messages")};
    return tables.contains(table);
}

// The rows a fresh copy of a table stored, kept from the pages' one parse so the typed tables need
// not read and decode every cached row again: the live rows in the order the cache holds them (a
// row stored again replaces its earlier version and moves last), and how many rows, tombstones
// included, the cache then holds.
class CopiedRows {
public:
    // False once a row has no id: the rows can then not be told apart as the cache tells them.
    bool add(const std::vector<Json> &page) {
        for (const Json &row : page) {
            const QString id = mirrorTextOf(row, "id");
            if (id.isEmpty()) {
                return false;
            }
            const auto found = _at.constFind(id);
            if (found != _at.constEnd()) {
                if (*found != kTombstone) {
                    _rows[*found] = Json();
                }
            } else {
                ++_stored;
            }
            const Json *deletedAt = json::find(row, "sync_deleted_at");
            if (deletedAt != nullptr && !deletedAt->is_null()) {
                _at.insert(id, kTombstone);
            } else {
                _at.insert(id, _rows.size());
                _rows.push_back(row);
            }
        }
        return true;
    }
    qint64 stored() const { return _stored; }
    std::vector<Json> takeLive() {
        std::vector<Json> live;
        live.reserve(_rows.size());
        for (Json &row : _rows) {
            if (!row.is_null()) {
                live.push_back(std::move(row));
            }
        }
        _rows.clear();
        _at.clear();
        return live;
    }
    // The table's cache fingerprint right after the copy's last page.
    QString fingerprint;

private:
    static constexpr std::size_t kTombstone = static_cast<std::size_t>(-1);
    std::vector<Json> _rows;
    QHash<QString, std::size_t> _at;
    qint64 _stored = 0;
};

// The pages the file's log may hold before a commit copies them into the file, which flushes the
// disk twice. At SQLite's usual thousand pages, a copy (about a page of the log per stored row, its
// key landing in another part of the key index each time) did that every four pages of rows, a
// third of a large club's copy. While a copy runs the log may grow to about 40 MB instead.
constexpr qint64 kCopyCheckpointPages = 10000;

// The file's checkpoint size in pages, after setting it to pages when given.
QCoro::Task<qint64> checkpointPages(DbContext db, std::optional<qint64> pages) {
    QString sql = QStringLiteral("PRAGMA wal_autocheckpoint");
    if (pages) {
        sql += QStringLiteral(" = ") + QString::number(*pages);
    }
    auto asking = db.query(sql);
    const SqlRows rows = co_await asking;
    co_return rows.empty() ? 0 : json::lenientInt(rows.front(), "wal_autocheckpoint").value_or(0);
}

// The rows of a copy's pages stored in one transaction. Their keys (viewer, club, table, a random
// id) land all over the key index, so a page of 250 rows wrote about one index page to the log per
// row; a batch of sixteen pages writes each index page it touches once. The pages' rows wait in
// memory meanwhile (a few megabytes).
constexpr qint64 kCopyBatchRows =
    qint64{OrganizationMirrorService::kCopyBatchPages} * OrganizationMirrorService::kPageSize;

// The file's page cache while a copy runs, in KiB: a batch's transaction keeps every page it
// changed in memory until its commit, and one past SQLite's usual 2 MB wrote its pages to the log
// early and again when changed once more.
constexpr qint64 kCopyCacheKiB = 32768;

// The file's page cache (PRAGMA cache_size: pages, or KiB when negative), after setting it when given.
QCoro::Task<qint64> pageCacheSize(DbContext db, std::optional<qint64> size) {
    QString sql = QStringLiteral("PRAGMA cache_size");
    if (size) {
        sql += QStringLiteral(" = ") + QString::number(*size);
    }
    auto asking = db.query(sql);
    const SqlRows rows = co_await asking;
    co_return rows.empty() ? 0 : json::lenientInt(rows.front(), "cache_size").value_or(0);
}

// The row count a cache fingerprint ("count|latest") names.
qint64 fingerprintCount(const QString &fingerprint) {
    return fingerprint.section(QLatin1Char('|'), 0, 0).toLongLong();
}

} // namespace

// ---------------------------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> LocalOutboxReader::unresolvedOperations(DbContext context) {
    auto querying = context.query(QStringLiteral(
        "SELECT id, operation_type, payload_json, aggregate_type, aggregate_id, status, viewer_id, organization_id "
        "FROM offline_outbox ORDER BY CASE WHEN status = 'dead' THEN 1 ELSE 0 END, rowid"));
    const SqlRows rows = co_await querying;
    std::vector<Json> operations;
    operations.reserve(rows.size());
    for (const Json &row : rows) {
        Json operation = Json::object();
        operation["id"] = row.value("id", Json());
        operation["type"] = row.value("operation_type", Json());
        const Json payloadText = row.value("payload_json", Json());
        std::optional<Json> payload;
        if (payloadText.is_string()) {
            payload = json::tryParse(QByteArray::fromStdString(payloadText.get<std::string>()));
        }
        operation["payload"] = payload.value_or(Json());
        operation["aggregateType"] = row.value("aggregate_type", Json());
        operation["aggregateId"] = row.value("aggregate_id", Json());
        operation["status"] = row.value("status", Json());
        operation["viewerId"] = row.value("viewer_id", Json());
        operation["organizationId"] = row.value("organization_id", Json());
        operations.push_back(std::move(operation));
    }
    co_return operations;
}

// ---------------------------------------------------------------------------------------------

struct OrganizationMirrorService::Run {
    // Whether the service still exists; checked after every await (see throwIfMirrorGone).
    LifetimeGuard::Token alive;
    DbContext db;
    SessionScopePtr session;
    QString organizationId;
    QString viewerId;
    bool forceFullGameScope = false;
    ProgressCallback onProgress;
    GameDownloadBatchStamp batchStamp;
    std::map<OrganizationMirrorScope, ScopeIds> dependencies;
    bool cacheChanged = false;
    // A copy stored pages of the current table whose readers were not told yet.
    bool unannounced = false;
    // The backend's time before the run's first copy read anything.
    std::optional<Timestamp> serverStart;
    // The newest sync time of each of the club's tables as the caller reads them ("tables" of
    // get_offline_sync_watermarks), asked once by the run's first delta.
    std::optional<Json> watermarks;
    // The game tables this run copied afresh, as their pages stored them, by table.
    std::map<QString, CopiedRows> copied;
};

OrganizationMirrorService::OrganizationMirrorService(SupabaseService &gateway, LocalDatabaseService &localDb,
                                                     Clock &clock, std::shared_ptr<MirrorOutboxReader> outbox)
    : _gateway(gateway), _localDb(localDb), _clock(clock),
      _outbox(outbox ? std::move(outbox) : std::make_shared<LocalOutboxReader>()) {}

std::vector<QStringList> OrganizationMirrorService::chunkIds(const QStringList &ids) {
    std::vector<QStringList> chunks;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        if (chunks.empty() || chunks.back().size() >= kChunkSize) {
            chunks.emplace_back();
        }
        chunks.back().append(id);
    }
    return chunks;
}

bool OrganizationMirrorService::isMissingRelation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        return e.code() == QLatin1String("42P01") || e.code() == QLatin1String("PGRST205");
    } catch (const std::exception &e) {
        // Local failures carry no code; only they are read by their words.
        const QString text = QString::fromUtf8(e.what()).toLower();
        return text.contains(QLatin1String("does not exist")) || text.contains(QLatin1String("schema cache"));
    } catch (...) {
        return false;
    }
}

QSet<QString> OrganizationMirrorService::pendingEntityIdsForTable(const QString &table,
                                                                  const std::vector<Json> &operations) {
    QSet<QString> ids;
    if (table == QLatin1String("game_logs")) {
        for (const Json &operation : operations) {
            if (!isLogEntryOperation(operationType(operation))) {
                continue;
            }
            const Json *payload = payloadMap(operation);
            if (payload == nullptr) {
                continue;
            }
            const QString id = namedLogEntry(operation, *payload);
            if (id.isEmpty()) {
                continue;
            }
            ids.insert(id);
            if (operationType(operation) == outbox::typeText(OperationType::createGameLog)) {
                ids.insert(QStringLiteral("local_") + id);
            }
        }
        return ids;
    }
    const auto rule = protectionRules().constFind(table);
    if (rule == protectionRules().constEnd()) {
        return ids;
    }
    for (const Json &operation : operations) {
        if (!rule->types.contains(operationType(operation))) {
            continue;
        }
        const Json *payload = payloadMap(operation);
        const QString id = payload != nullptr ? mirrorTextOf(*payload, rule->idKey) : QString();
        if (!id.isEmpty()) {
            ids.insert(id);
        }
    }
    return ids;
}

bool OrganizationMirrorService::hasPendingTableWideMutation(const QString &table,
                                                            const std::optional<QStringList> &dependencyIds,
                                                            const QString &organizationId,
                                                            const std::vector<Json> &operations) {
    const auto types = tableWideOperationTypes().constFind(table);
    if (types == tableWideOperationTypes().constEnd()) {
        return false;
    }
    for (const Json &operation : operations) {
        const QString type = operationType(operation);
        if (!types->contains(type)) {
            continue;
        }
        const Json *payload = payloadMap(operation);
        if (payload == nullptr) {
            return true;
        }
        const QString operationOrganization = mirrorTextOf(*payload, "organizationId");
        if (!operationOrganization.isEmpty() && operationOrganization != organizationId) {
            continue;
        }
        if (table == QLatin1String("game_logs") && isLogEntryOperation(type) &&
            !namedLogEntry(operation, *payload).isEmpty()) {
            continue;
        }
        if (!dependencyIds || dependencyIds->isEmpty()) {
            return true;
        }
        QString gameId = mirrorTextOf(*payload, "gameId");
        if (gameId.isEmpty()) {
            gameId = mirrorTextOf(operation, "aggregateId");
        }
        if (gameId.isEmpty() || dependencyIds->contains(gameId)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> OrganizationMirrorService::mirrorOrganization(QString organizationId, QString viewerId,
                                                                bool forceFullGameScope, ProgressCallback onProgress) {
    auto run = std::make_shared<Run>();
    run->alive = _lifetime.token();
    run->session = _gateway.scopeForCurrentSession();
    run->organizationId = std::move(organizationId);
    run->viewerId = std::move(viewerId);
    run->forceFullGameScope = forceFullGameScope;
    run->onProgress = std::move(onProgress);
    std::function<QCoro::Task<void>(DbContext)> body = [this, run](DbContext db) -> QCoro::Task<void> {
        // The copy is background work: a screen's read waits for its running statement only.
        run->db = db.inBackground();
        auto reading = checkpointPages(run->db, std::nullopt);
        const qint64 usual = co_await reading;
        auto widening = checkpointPages(run->db, std::max(usual, kCopyCheckpointPages));
        co_await widening;
        auto readingCache = pageCacheSize(run->db, std::nullopt);
        const qint64 usualCache = co_await readingCache;
        // Only ever larger: a cache size in pages counts as its KiB at the usual page size.
        const qint64 usualKiB = usualCache < 0 ? -usualCache : usualCache * 4;
        if (usualKiB < kCopyCacheKiB) {
            auto growing = pageCacheSize(run->db, -kCopyCacheKiB);
            co_await growing;
        }
        std::exception_ptr failure;
        try {
            auto mirroring = mirrorBound(run);
            co_await mirroring;
        } catch (...) {
            failure = std::current_exception();
        }
        // Back to the usual size, and the log the copy left copied into the file now, by the copy,
        // rather than by whichever write comes next.
        auto restoring = checkpointPages(run->db, usual);
        co_await restoring;
        if (usualKiB < kCopyCacheKiB) {
            auto shrinking = pageCacheSize(run->db, usualCache);
            co_await shrinking;
        }
        auto checkpointing = run->db.query(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        co_await checkpointing;
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    auto binding = _localDb.withCurrentDatabase(body);
    co_await binding;
}

QCoro::Task<void> OrganizationMirrorService::mirrorBound(std::shared_ptr<Run> run) {
    auto capturing = _localDb.syncState().captureGameDownloadBatchStamp(run->db);
    run->batchStamp = co_await capturing;
    throwIfMirrorGone(run->alive);
    for (int index = 0; index < kMirroredTableCount; ++index) {
        const OrganizationMirrorTable &table = mirroredTables[index];
        std::exception_ptr failure;
        try {
            auto mirroring = mirrorTable(run, index);
            TableResult result = co_await mirroring;
            throwIfMirrorGone(run->alive);
            if (const auto scope = providedScope(table.name())) {
                ScopeIds provided{table.name(), result.rowCount, std::nullopt};
                if (!result.idsLeftInCopy) {
                    provided.ids = std::move(result.ids);
                }
                run->dependencies[*scope] = std::move(provided);
            }
            if (run->onProgress) {
                run->onProgress({table.name(), index, kMirroredTableCount, result.rowCount, true});
            }
        } catch (...) {
            failure = std::current_exception();
        }
        throwIfMirrorGone(run->alive);
        if (run->unannounced) {
            run->unannounced = false;
            _localDb.entityCache().announceEntityTable(run->organizationId, table.name(), run->viewerId, run->db);
        }
        if (!failure) {
            continue;
        }
        if (table.optional && isMissingRelation(failure)) {
            auto clearing = storeEmptyTable(run, table.name(), {}, epoch());
            co_await clearing;
            throwIfMirrorGone(run->alive);
            continue;
        }
        auto recording = recordTableFailure(run, table.name(), failure);
        co_await recording;
        throwIfMirrorGone(run->alive);
        std::rethrow_exception(failure);
    }
    auto bridging = bridgeCoreTablesToTypedCache(run);
    co_await bridging;
    throwIfMirrorGone(run->alive);
    auto stamping = _localDb.syncState().setLastSyncForOrg(run->organizationId, _clock.now(), run->db);
    co_await stamping;
    throwIfMirrorGone(run->alive);
}

QCoro::Task<void> OrganizationMirrorService::recordTableFailure(std::shared_ptr<Run> run, QString table,
                                                                std::exception_ptr error) {
    QString text;
    bool invalidated = false;
    try {
        std::rethrow_exception(error);
    } catch (const GameDownloadInvalidated &e) {
        invalidated = true;
        text = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    qWarning().noquote() << "[OfflineDataService] mirror of" << table << "failed:" << text;
    try {
        auto reading = _localDb.syncState().readSyncCursor(run->organizationId, table, run->viewerId, run->db);
        const std::optional<Json> cursor = co_await reading;
        throwIfMirrorGone(run->alive);
        QString value = cursor ? mirrorTextOf(*cursor, "cursor_value") : QString();
        if (value.isEmpty() || invalidated) {
            value = QStringLiteral("0:0");
        }
        SyncCursorDetails details;
        details.lastError = text;
        details.schemaVersion = invalidated ? 0 : kCursorSchemaVersion;
        // The resumed copy keeps the start of the pages it already stored as its watermark.
        if (!invalidated) {
            details.lastDeltaSyncAt = cursorTime(cursor, "last_delta_sync_at");
        }
        auto writing = _localDb.syncState().writeSyncCursor(
            false, value, run->organizationId, cursorInt(cursor, "row_count"), table, run->viewerId, details, run->db);
        co_await writing;
        throwIfMirrorGone(run->alive);
    } catch (const CancelledException &) {
        throw;
    } catch (const std::exception &e) {
        // The table's own failure is what the caller must see.
        qWarning().noquote() << "[OfflineDataService] recording the failure of" << table << "failed:" << e.what();
    }
}

QCoro::Task<void> OrganizationMirrorService::storeEmptyTable(std::shared_ptr<Run> run, QString table,
                                                             EntityPageOptions options, Timestamp watermark) {
    SyncCursorDetails details;
    details.lastFullSyncAt = _clock.now();
    details.lastDeltaSyncAt = watermark;
    details.schemaVersion = kCursorSchemaVersion;
    options.alongside =
        cursorWriteWith(true, QStringLiteral("0"), run->organizationId, 0, table, run->viewerId, details);
    // As a copy's pages: the run's closing write flushes it.
    options.durability = CommitDurability::deferred;
    auto clearing = _localDb.entityCache().replaceEntityPage(run->organizationId, true, {}, table, run->viewerId,
                                                             std::move(options), run->db);
    run->cacheChanged |= co_await clearing > 0;
    throwIfMirrorGone(run->alive);
}

// A delta reads its overlap below the watermark again, and rows that changed after the previous
// delta's start come once more; those stored just so by an earlier run are left out, so a delta
// with no changes writes nothing.
QCoro::Task<std::vector<Json>> OrganizationMirrorService::dropUnchanged(std::shared_ptr<Run> run, QString table,
                                                                        std::vector<Json> rows) {
    QStringList ids;
    for (const Json &row : rows) {
        const QString id = mirrorTextOf(row, "id");
        if (!id.isEmpty()) {
            ids.append(id);
        }
    }
    if (ids.isEmpty()) {
        co_return rows;
    }
    auto reading =
        _localDb.entityCache().readCachedEntityTexts(run->organizationId, table, run->viewerId, ids, run->db);
    const std::map<QString, std::string> stored = co_await reading;
    throwIfMirrorGone(run->alive);
    std::erase_if(rows, [&](const Json &row) {
        const auto found = stored.find(mirrorTextOf(row, "id"));
        return found != stored.end() && found->second == row.dump();
    });
    co_return rows;
}

// Asked once per run, before its first copy reads a page: a copy's watermark is the backend's
// time at its start, since a row changed behind an already read page while a later page holds a
// newer one would otherwise fall below the largest time the copy saw.
QCoro::Task<Timestamp> OrganizationMirrorService::serverStartTime(std::shared_ptr<Run> run) {
    if (!run->serverStart) {
        supabase::PostgrestClient rest = _gateway.rest(run->session);
        supabase::PostgrestQuery query = rest.rpc(QStringLiteral("app_healthcheck"));
        auto asking = query.execute();
        const supabase::PostgrestResponse response = co_await asking;
        throwIfMirrorGone(run->alive);
        run->serverStart = serverTimeOf(response.data, "server_time").value_or(epoch());
    }
    co_return *run->serverStart;
}

QCoro::Task<bool> OrganizationMirrorService::unchangedSince(std::shared_ptr<Run> run, QString table, Timestamp from) {
    if (!run->watermarks) {
        Json params = Json::object();
        params["p_organization_id"] = run->organizationId.toStdString();
        supabase::PostgrestClient rest = _gateway.rest(run->session);
        supabase::PostgrestQuery query = rest.rpc(QStringLiteral("get_offline_sync_watermarks"), params);
        auto asking = query.execute();
        const supabase::PostgrestResponse response = co_await asking;
        throwIfMirrorGone(run->alive);
        const Json &data = response.data;
        run->watermarks =
            data.is_object() && data.contains("tables") && data["tables"].is_object() ? data["tables"] : Json::object();
    }
    const std::string key = table.toStdString();
    if (!run->watermarks->contains(key) || !(*run->watermarks)[key].is_object()) {
        co_return false;
    }
    const Json &entry = (*run->watermarks)[key];
    if (!entry.contains("at") || entry["at"].is_null()) {
        co_return true; // no rows at all
    }
    const std::optional<Timestamp> newest = serverTimeOf(entry, "at");
    co_return newest && newest->microsTo(from) > 0;
}

// Only tables that scope later ones are read back, and only their ids: a delta with no changes
// then costs one request and a count per table.
QCoro::Task<OrganizationMirrorService::TableResult>
OrganizationMirrorService::cachedTableResult(std::shared_ptr<Run> run, QString table, bool idsLater) {
    TableResult result;
    result.idsLeftInCopy = idsLater;
    if (providedScope(table) && !idsLater) {
        auto reading = _localDb.entityCache().readCachedEntityIds(run->organizationId, table, run->viewerId, run->db);
        result.ids = co_await reading;
        throwIfMirrorGone(run->alive);
        result.rowCount = result.ids.size();
    } else {
        auto counting = _localDb.entityCache().countCachedEntities(run->organizationId, table, run->viewerId, run->db);
        result.rowCount = co_await counting;
        throwIfMirrorGone(run->alive);
    }
    co_return result;
}

// A delta leaves a scoping table's ids in the local copy: the tables it scopes mostly need none,
// and a club's log entries alone are tens of thousands.
QCoro::Task<QStringList> OrganizationMirrorService::scopeIds(std::shared_ptr<Run> run, OrganizationMirrorScope scope) {
    const auto found = run->dependencies.find(scope);
    if (found == run->dependencies.end()) {
        co_return QStringList();
    }
    if (!found->second.ids) {
        auto reading = _localDb.entityCache().readCachedEntityIds(run->organizationId, found->second.table,
                                                                  run->viewerId, run->db);
        QStringList ids = co_await reading;
        throwIfMirrorGone(run->alive);
        run->dependencies[scope].ids = std::move(ids);
    }
    // A copy: co_return of a stored list would move it out of the run.
    const QStringList ids = *run->dependencies[scope].ids;
    co_return ids;
}

QCoro::Task<OrganizationMirrorService::TableResult> OrganizationMirrorService::mirrorTable(std::shared_ptr<Run> run,
                                                                                           int index) {
    const OrganizationMirrorTable &table = mirroredTables[index];
    const QString name = table.name();
    EntityPageOptions pageOptions;
    if (usesBatchStamp(table)) {
        pageOptions.downloadStamp = run->batchStamp;
    }

    // The table's cursor is read together with the queued operations: both wait in the database
    // thread's queue at once rather than the second after the first's answer. The paths in between
    // that write the cursor end the table without reading it.
    auto readingOperations = _outbox->unresolvedOperations(run->db);
    auto readingCursor = _localDb.syncState().readSyncCursor(run->organizationId, name, run->viewerId, run->db);
    const std::vector<Json> operations = co_await readingOperations;
    throwIfMirrorGone(run->alive);
    const bool scoped =
        table.scope != OrganizationMirrorScope::organization && table.scope != OrganizationMirrorScope::global;
    // Read once something needs them: a queued change to weigh, or a page to ask for.
    std::optional<QStringList> dependencyIds;
    const auto found = scoped ? run->dependencies.find(table.scope) : run->dependencies.end();
    if (scoped && ((found != run->dependencies.end() && found->second.ids) || !operations.empty())) {
        auto reading = scopeIds(run, table.scope);
        dependencyIds = co_await reading;
        throwIfMirrorGone(run->alive);
    }
    if (hasPendingTableWideMutation(name, dependencyIds, run->organizationId, operations)) {
        auto reading = cachedTableResult(run, name);
        co_return co_await reading;
    }
    pageOptions.protectedEntityIds = pendingEntityIdsForTable(name, operations);

    if (scoped &&
        (dependencyIds ? dependencyIds->isEmpty() : found == run->dependencies.end() || found->second.count == 0)) {
        // Nothing was read: the first delta once there are ids reads all their rows.
        auto clearing = storeEmptyTable(run, name, pageOptions, epoch());
        co_await clearing;
        throwIfMirrorGone(run->alive);
        co_return TableResult{};
    }

    const std::optional<Json> cursor = co_await readingCursor;
    throwIfMirrorGone(run->alive);
    const bool valid = cursor && cursorInt(cursor, "schema_version") == kCursorSchemaVersion;
    const bool completed = valid && cursorInt(cursor, "completed") != 0;
    const bool forced = run->forceFullGameScope && forcedByFullGameScope(table);
    const std::optional<Timestamp> lastFull = cursorTime(cursor, "last_full_sync_at");
    const Timestamp now = _clock.now();
    bool resumed = valid && !completed && !forced;
    const bool delta = valid && completed && !forced && lastFull &&
                       now.microsSinceEpoch() - lastFull->microsSinceEpoch() < kDeltaWindowSeconds * 1000000;

    const QString filterColumn = QString::fromLatin1(table.filterColumn);
    supabase::PostgrestClient rest = _gateway.rest(run->session);

    auto baseQuery = [&](const QStringList &chunk) {
        supabase::PostgrestQuery query = rest.from(name).select(table.selectColumns());
        if (table.scope == OrganizationMirrorScope::organization) {
            query.eq(filterColumn, run->organizationId);
        } else if (table.scope != OrganizationMirrorScope::global) {
            query.in(filterColumn, chunk);
        }
        return query;
    };

    if (delta) {
        // Changed rows since the watermark less the overlap, in (sync_updated_at, id) order, each
        // page starting after the last row of the one before: a row that changes while the pages
        // are read moves behind the position and comes in a later page, never skipped.
        const std::optional<Timestamp> watermark = cursorTime(cursor, "last_delta_sync_at");
        auto asking = serverStartTime(run);
        const Timestamp copyStart = co_await asking;
        throwIfMirrorGone(run->alive);
        const Timestamp from = (watermark ? *watermark : *lastFull).addSeconds(-kDeltaOverlapSeconds);
        // A table whose newest row the caller can read is older than the delta's start would
        // answer every page empty: the run's one watermark call says so for all tables at once.
        auto checking = unchangedSince(run, name, from);
        const bool unchanged = co_await checking;
        throwIfMirrorGone(run->alive);
        if (scoped && !unchanged && !dependencyIds) {
            auto reading = scopeIds(run, table.scope);
            dependencyIds = co_await reading;
            throwIfMirrorGone(run->alive);
        }
        qint64 deltaCount = 0;
        const std::vector<QStringList> deltaChunks =
            unchanged ? std::vector<QStringList>{}
                      : (dependencyIds ? chunkIds(*dependencyIds) : std::vector<QStringList>{{}});
        for (const QStringList &chunk : deltaChunks) {
            std::optional<PageKey> position;
            for (;;) {
                supabase::PostgrestQuery query = baseQuery(chunk);
                query.gte(QStringLiteral("sync_updated_at"), from.toIso8601());
                pageAfter(query, position, kPageSize);
                auto fetching = query.execute();
                supabase::PostgrestResponse response = co_await fetching;
                throwIfMirrorGone(run->alive);
                std::vector<Json> rows = objectRows(std::move(response.data));
                const qint64 count = static_cast<qint64>(rows.size());
                if (const std::optional<PageKey> last = lastKeyOf(rows, name)) {
                    position = last;
                }
                auto dropping = dropUnchanged(run, name, std::move(rows));
                rows = co_await dropping;
                throwIfMirrorGone(run->alive);
                const qint64 changed = static_cast<qint64>(rows.size());
                if (!rows.empty()) {
                    auto writing = _localDb.entityCache().replaceEntityPage(run->organizationId, false, std::move(rows),
                                                                            name, run->viewerId, pageOptions, run->db);
                    run->cacheChanged |= co_await writing > 0;
                    throwIfMirrorGone(run->alive);
                }
                deltaCount += changed;
                if (run->onProgress) {
                    run->onProgress({name, index, kMirroredTableCount, deltaCount, false});
                }
                if (count < kPageSize) {
                    break;
                }
            }
        }
        auto reading = cachedTableResult(run, name, true);
        TableResult cached = co_await reading;
        throwIfMirrorGone(run->alive);
        // The cursor moves only once the whole delta is stored: a delta cut short repeats from the
        // old watermark, which rewrites the same rows. A delta that found nothing leaves it as it
        // is while the watermark is younger than the overlap, so it writes nothing at all.
        if (deltaCount > 0 || !watermark || watermark->microsTo(copyStart) >= kDeltaOverlapSeconds * 1000000) {
            SyncCursorDetails details;
            details.lastFullSyncAt = lastFull;
            details.lastDeltaSyncAt = copyStart;
            details.schemaVersion = kCursorSchemaVersion;
            auto writing = _localDb.syncState().writeSyncCursor(true, QStringLiteral("0:0"), run->organizationId,
                                                                cached.rowCount, name, run->viewerId, details, run->db);
            co_await writing;
            throwIfMirrorGone(run->alive);
        }
        co_return cached;
    }

    if (scoped && !dependencyIds) {
        auto reading = scopeIds(run, table.scope);
        dependencyIds = co_await reading;
        throwIfMirrorGone(run->alive);
    }
    const std::vector<QStringList> chunks = dependencyIds ? chunkIds(*dependencyIds) : std::vector<QStringList>{{}};
    const qint64 chunkCount = static_cast<qint64>(chunks.size());
    qint64 chunkIndex = 0;
    std::optional<PageKey> position;
    qint64 rowCount = 0;
    // The copy's watermark: the backend's time at its start, kept in the cursor while it runs, so a
    // resumed copy keeps the start of its first pages. A resumed copy without one starts from the
    // epoch (the next delta reads everything again, and stores only what changed).
    std::optional<Timestamp> copyStart;
    if (resumed) {
        const CopyPosition stored = parseCopyPosition(mirrorTextOf(*cursor, "cursor_value"));
        chunkIndex = stored.chunk;
        position = stored.after;
        rowCount = cursorInt(cursor, "row_count");
        copyStart = cursorTime(cursor, "last_delta_sync_at").value_or(epoch());
        if (chunkIndex < 0 || chunkIndex >= chunkCount) {
            // A cursor past the current chunks (the dependency list shrank since the cut) or unreadable:
            // copy the table afresh instead of leaving it incomplete for good.
            resumed = false;
            chunkIndex = rowCount = 0;
            position.reset();
        }
    }
    if (!resumed) {
        auto asking = serverStartTime(run);
        copyStart = co_await asking;
        throwIfMirrorGone(run->alive);
        if (chunkCount > 1) {
            // A table read a hundred parent ids at a time sends all its requests even when it has no
            // rows at all, as the recordings of a club's thousands of log entries mostly are: the
            // run's watermarks say so at once.
            auto checking = unchangedSince(run, name, epoch());
            const bool empty = co_await checking;
            throwIfMirrorGone(run->alive);
            if (empty) {
                auto clearing = storeEmptyTable(run, name, pageOptions, *copyStart);
                co_await clearing;
                throwIfMirrorGone(run->alive);
                co_return TableResult{};
            }
        }
    }
    bool replace = !resumed;
    const bool givesScope = providedScope(name).has_value();
    // A copy from the first page, with no queued change whose rows it leaves as they were, stores
    // exactly its pages: the typed tables can be built from them.
    std::optional<CopiedRows> copied;
    if (replace && bridgedGameTable(name) && pageOptions.protectedEntityIds.isEmpty()) {
        copied.emplace();
    }
    TableResult fetched;
    auto pageQuery = [&](qint64 chunk, const std::optional<PageKey> &after) {
        supabase::PostgrestQuery query = baseQuery(chunks[static_cast<size_t>(chunk)]);
        pageAfter(query, after, kPageSize);
        return query.execute();
    };
    // The next page is asked for while this one is taken in, and a batch is stored while the
    // pages of the next one are read: the copy then waits for the slower of the two, not for both
    // one after the other. The page request and the batch's write hold everything they need.
    std::optional<QCoro::Task<supabase::PostgrestResponse>> ahead;
    std::vector<Json> batch;
    std::optional<QCoro::Task<qint64>> storing;
    std::exception_ptr failure;
    try {
        while (chunkIndex < chunkCount) {
            std::optional<QCoro::Task<supabase::PostgrestResponse>> fetching = std::move(ahead);
            ahead.reset();
            if (!fetching) {
                fetching.emplace(pageQuery(chunkIndex, position));
            }
            supabase::PostgrestResponse response = co_await *fetching;
            throwIfMirrorGone(run->alive);
            std::vector<Json> rows = objectRows(std::move(response.data));
            const qint64 count = static_cast<qint64>(rows.size());
            const std::optional<PageKey> last = lastKeyOf(rows, name);
            fetched.rowCount += count;
            if (givesScope) {
                for (const Json &row : rows) {
                    const QString id = mirrorTextOf(row, "id");
                    if (!id.isEmpty()) {
                        fetched.ids.append(id);
                    }
                }
            }
            rowCount += count;
            qint64 nextChunk = chunkIndex;
            std::optional<PageKey> nextPosition = last;
            if (count < kPageSize) {
                ++nextChunk;
                nextPosition.reset();
            }
            const bool complete = nextChunk >= chunkCount;
            SyncCursorDetails details;
            if (complete) {
                details.lastFullSyncAt = _clock.now();
            }
            details.lastDeltaSyncAt = copyStart;
            details.schemaVersion = kCursorSchemaVersion;
            // The page and the position after it go in together, so a resumed copy starts exactly
            // behind what was stored. No page waits for the disk: the run's closing write (the club's
            // time of its last copy) is synced and takes every table along. Waiting at each table's
            // last page was a flush per table, a fifth of a small club's copy; a power cut before the
            // end copies the tables whose pages it undid again, which is all a mirrored row can lose.
            EntityPageOptions options = pageOptions;
            options.alongside = cursorWriteWith(complete, copyPositionText(nextChunk, nextPosition),
                                                run->organizationId, rowCount, name, run->viewerId, details);
            options.durability = CommitDurability::deferred;
            options.announce = false;
            run->unannounced = true;
            if (!complete) {
                ahead.emplace(pageQuery(nextChunk, nextPosition));
            }
            if (copied && !copied->add(rows)) {
                copied.reset();
            }
            if (batch.empty()) {
                batch = std::move(rows);
            } else {
                batch.insert(batch.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            }
            // The pages are stored a batch at a time, with the position after the batch's last page: a
            // copy cut short reads the pages after the last stored batch again.
            if (complete || static_cast<qint64>(batch.size()) >= kCopyBatchRows) {
                if (storing) {
                    auto finishing = std::move(*storing);
                    storing.reset();
                    run->cacheChanged |= co_await finishing > 0;
                    throwIfMirrorGone(run->alive);
                }
                options.rowsPerTransaction = kCopyBatchRows + kPageSize;
                storing.emplace(_localDb.entityCache().replaceEntityPage(
                    run->organizationId, replace, std::move(batch), name, run->viewerId, std::move(options), run->db));
                batch = {};
                replace = false;
            }
            chunkIndex = nextChunk;
            position = nextPosition;
            if (run->onProgress) {
                run->onProgress({name, index, kMirroredTableCount, rowCount, false});
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (storing) {
        // The batch on its way is stored (or fails) before the table ends either way: its position
        // is where a resumed copy starts.
        try {
            auto finishing = std::move(*storing);
            storing.reset();
            run->cacheChanged |= co_await finishing > 0;
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    throwIfMirrorGone(run->alive);
    if (copied) {
        // Another writer's rows in the table since its first page would leave it holding more
        // rows than the copy stored.
        auto fingerprinting =
            _localDb.entityCache().entityCacheFingerprint(run->organizationId, {name}, run->viewerId, run->db);
        copied->fingerprint = co_await fingerprinting;
        throwIfMirrorGone(run->alive);
        if (fingerprintCount(copied->fingerprint) == copied->stored()) {
            run->copied.insert_or_assign(name, std::move(*copied));
        }
    }
    if (!resumed) {
        co_return fetched;
    }
    auto reading = cachedTableResult(run, name);
    co_return co_await reading;
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> OrganizationMirrorService::bridgeCoreTablesToTypedCache(std::shared_ptr<Run> run) {
    const QString org = run->organizationId;
    const QString viewer = run->viewerId;
    const DbContext db = run->db;
    // Rebuilding the typed tables reads and decodes every cached row, most of a run that brought
    // nothing new. They are left as they are when neither this run nor any other writer changed
    // the cached rows they are built from since the last rebuild of this file.
    static const QStringList bridged = {QStringLiteral("organizations"), QStringLiteral("members"),
                                        QStringLiteral("units"),         QStringLiteral("games"),
                                        QStringLiteral("game_units"),    QStringLiteral("game_logs"),
                                        QStringLiteral("game_todos"),    QStringLiteral("game_chat_messages")};
    const QString bridgeKey =
        QString::number(db.database()->serial()) + QLatin1Char('|') + org + QLatin1Char('|') + viewer;
    // The games' write generations belong to the fingerprint: a queued or acknowledged local
    // change decides what the typed writes keep, so it asks for a rebuild as well.
    auto fingerprinting = _localDb.entityCache().entityCacheFingerprint(org, bridged, viewer, db);
    const QString before = co_await fingerprinting;
    throwIfMirrorGone(run->alive);
    const QString generations = generationsText(run->batchStamp);
    if (!run->cacheChanged && _bridgedFingerprints.value(bridgeKey) == before + generations && !before.isEmpty()) {
        co_return;
    }
    _bridgedFingerprints.remove(bridgeKey);

    auto cached = [&](const char *table) {
        return _localDb.entityCache().readCachedEntities(org, QString::fromLatin1(table), viewer, db);
    };
    // A game table this run copied afresh is built from the rows its pages stored, as long as no
    // other writer (a game's download, a live change) wrote to the table's cached rows since.
    auto copiedOrCached = [this, run, org, viewer, db](QString table) -> QCoro::Task<std::vector<Json>> {
        const auto found = run->copied.find(table);
        if (found != run->copied.end()) {
            auto fingerprinting = _localDb.entityCache().entityCacheFingerprint(org, {table}, viewer, db);
            const QString now = co_await fingerprinting;
            throwIfMirrorGone(run->alive);
            CopiedRows copied = std::move(found->second);
            run->copied.erase(found);
            if (now == copied.fingerprint) {
                co_return copied.takeLive();
            }
        }
        auto reading = _localDb.entityCache().readCachedEntities(org, table, viewer, db);
        co_return co_await reading;
    };

    auto readingOrganizations = cached("organizations");
    const std::vector<Json> organizations = co_await readingOrganizations;
    throwIfMirrorGone(run->alive);
    if (!organizations.empty()) {
        auto upserting = _localDb.organizations().upsertOrganization(Organization::fromJson(organizations.front()), db);
        co_await upserting;
        throwIfMirrorGone(run->alive);
    }
    auto readingMembers = cached("members");
    const std::vector<Json> memberRows = co_await readingMembers;
    throwIfMirrorGone(run->alive);
    auto replacingMembers =
        _localDb.organizations().replaceMembersForOrganization(org, buildAll<Member>(memberRows), db);
    co_await replacingMembers;
    throwIfMirrorGone(run->alive);
    auto readingUnits = cached("units");
    const std::vector<Json> unitRows = co_await readingUnits;
    throwIfMirrorGone(run->alive);
    auto replacingUnits = _localDb.units().replaceUnitsForOrganization(org, buildAll<Unit>(unitRows), db);
    co_await replacingUnits;
    throwIfMirrorGone(run->alive);

    auto readingGames = copiedOrCached(QStringLiteral("games"));
    const std::vector<Json> gameRows = co_await readingGames;
    throwIfMirrorGone(run->alive);
    const std::vector<Game> mirrored = buildAll<Game>(gameRows);
    auto readingTyped = _localDb.games().getGamesByOrganization(org, db);
    const std::vector<Game> typed = co_await readingTyped;
    throwIfMirrorGone(run->alive);
    QHash<QString, Game> typedById;
    for (const Game &game : typed) {
        typedById.insert(game.id, game);
    }
    auto readingOperations = _outbox->unresolvedOperations(db);
    const std::vector<Json> operations = co_await readingOperations;
    throwIfMirrorGone(run->alive);

    std::vector<Game> games;
    QSet<QString> listed;
    for (const Game &game : mirrored) {
        const bool localWins = typedById.contains(game.id) && hasPending(operations, game.id, gameOperationTypes());
        games.push_back(localWins ? typedById.value(game.id) : game);
        listed.insert(game.id);
    }
    for (const Game &game : typed) {
        if (!listed.contains(game.id) && hasPending(operations, game.id, gameOperationTypes())) {
            games.push_back(game);
            listed.insert(game.id);
        }
    }
    auto replacingGames = _localDb.games().replaceGamesForOrganization(org, games, run->batchStamp, db);
    co_await replacingGames;
    throwIfMirrorGone(run->alive);

    auto readingGameUnits = copiedOrCached(QStringLiteral("game_units"));
    const std::vector<Json> gameUnitsRows = co_await readingGameUnits;
    throwIfMirrorGone(run->alive);
    const QHash<QString, std::vector<GameUnit>> gameUnits = byGame(buildAll<GameUnit>(gameUnitsRows));
    auto readingLogs = copiedOrCached(QStringLiteral("game_logs"));
    const std::vector<Json> logsRows = co_await readingLogs;
    throwIfMirrorGone(run->alive);
    const QHash<QString, std::vector<GameLog>> logs = byGame(buildAll<GameLog>(logsRows));
    auto readingTodos = copiedOrCached(QStringLiteral("game_todos"));
    const std::vector<Json> todosRows = co_await readingTodos;
    throwIfMirrorGone(run->alive);
    const QHash<QString, std::vector<GameTodo>> todos = byGame(buildAll<GameTodo>(todosRows));
    auto readingChat = copiedOrCached(QStringLiteral("game_chat_messages"));
    const std::vector<Json> chatRows = co_await readingChat;
    throwIfMirrorGone(run->alive);
    const QHash<QString, std::vector<GameChatMessage>> chat = byGame(buildAll<GameChatMessage>(chatRows));

    for (const Game &game : games) {
        GameDownloadStamp stamp;
        stamp.databaseSerial = run->batchStamp.databaseSerial;
        stamp.gameId = game.id;
        stamp.generation = run->batchStamp.generations.value(game.id, 0);
        auto replacingUnits2 = _localDb.units().replaceGameUnits(game.id, gameUnits.value(game.id), stamp, db);
        co_await replacingUnits2;
        throwIfMirrorGone(run->alive);
        auto replacingLogs = _localDb.logs().replaceGameLogs(game.id, logs.value(game.id), stamp, db);
        co_await replacingLogs;
        throwIfMirrorGone(run->alive);
        if (!hasPending(operations, game.id, todoOperationTypes())) {
            auto replacingTodos = _localDb.tasks().replaceGameTodos(game.id, todos.value(game.id), stamp, db);
            co_await replacingTodos;
            throwIfMirrorGone(run->alive);
        }
        if (!hasPending(operations, game.id, chatOperationTypes())) {
            auto replacingChat = _localDb.chat().replaceChatMessages(game.id, chat.value(game.id), stamp, db);
            co_await replacingChat;
            throwIfMirrorGone(run->alive);
        }
    }
    // The stamped writes store nothing once a local change overtook the stamp, without failing;
    // the rebuild counts as done only when the stamp is still current, so every one of them took.
    auto after = _localDb.entityCache().entityCacheFingerprint(org, bridged, viewer, db);
    const QString fingerprint = co_await after;
    throwIfMirrorGone(run->alive);
    auto capturing = _localDb.syncState().captureGameDownloadBatchStamp(db);
    const GameDownloadBatchStamp current = co_await capturing;
    throwIfMirrorGone(run->alive);
    if (fingerprint == before && current.databaseSerial == run->batchStamp.databaseSerial &&
        current.generations == run->batchStamp.generations) {
        _bridgedFingerprints.insert(bridgeKey, fingerprint + generations);
    }
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<QStringList> OrganizationMirrorService::pagedIds(QString table, std::optional<QString> organizationId,
                                                             SessionScopePtr scope) {
    const auto alive = _lifetime.token();
    supabase::PostgrestClient rest = _gateway.rest(scope);
    QStringList ids;
    qint64 offset = 0;
    for (;;) {
        // Visible means live: a deleted game or club stays only as a tombstone.
        supabase::PostgrestQuery query =
            rest.from(table).select(QStringLiteral("id")).is(QStringLiteral("sync_deleted_at"), nullptr);
        if (organizationId) {
            query.eq(QStringLiteral("organization_id"), *organizationId);
        }
        query.order(QStringLiteral("id"), false, false).range(offset, offset + kPageSize - 1);
        auto fetching = query.execute();
        supabase::PostgrestResponse response = co_await fetching;
        throwIfMirrorGone(alive);
        const std::vector<Json> rows = objectRows(std::move(response.data));
        for (const Json &row : rows) {
            const QString id = mirrorTextOf(row, "id");
            if (!id.isEmpty()) {
                ids.append(id);
            }
        }
        if (static_cast<qint64>(rows.size()) < kPageSize) {
            break;
        }
        offset += static_cast<qint64>(rows.size());
    }
    co_return ids;
}

QCoro::Task<GameVisibility> OrganizationMirrorService::inspectGameVisibility(QString organizationId, QString viewerId) {
    const auto alive = _lifetime.token();
    auto binding = _localDb.database();
    const DbContext db = (co_await binding).inBackground();
    throwIfMirrorGone(alive);
    auto readingCached =
        _localDb.entityCache().readCachedEntities(organizationId, QStringLiteral("games"), viewerId, db);
    const std::vector<Json> cached = co_await readingCached;
    throwIfMirrorGone(alive);
    // Games still being created offline are not on the backend yet.
    auto readingOperations = _outbox->unresolvedOperations(db);
    const std::vector<Json> operations = co_await readingOperations;
    throwIfMirrorGone(alive);
    QSet<QString> pendingIds;
    for (const Json &operation : operations) {
        if (operationType(operation) == outbox::typeText(OperationType::createGame) &&
            mirrorTextOf(operation, "viewerId") == viewerId &&
            mirrorTextOf(operation, "organizationId") == organizationId &&
            !mirrorTextOf(operation, "aggregateId").isEmpty()) {
            pendingIds.insert(mirrorTextOf(operation, "aggregateId"));
        }
    }
    auto fetching = pagedIds(QStringLiteral("games"), organizationId, _gateway.scopeForCurrentSession());
    const QStringList visible = co_await fetching;
    throwIfMirrorGone(alive);

    GameVisibility result;
    result.visibleIds = QSet<QString>(visible.begin(), visible.end());
    QSet<QString> local;
    for (const Json &row : cached) {
        const QString id = mirrorTextOf(row, "id");
        if (!id.isEmpty() && !pendingIds.contains(id)) {
            local.insert(id);
        }
    }
    result.changed = local != result.visibleIds;
    for (const QString &id : local) {
        if (!result.visibleIds.contains(id)) {
            result.revokedIds.insert(id);
        }
    }
    co_return result;
}

QCoro::Task<QStringList> OrganizationMirrorService::readableOrganizationIds() {
    auto fetching = pagedIds(QStringLiteral("organizations"), std::nullopt, _gateway.scopeForCurrentSession());
    const QStringList ids = co_await fetching;
    QStringList unique;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    co_return unique;
}

} // namespace quorvel
