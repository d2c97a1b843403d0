#include "services/mirror/local_first_read_service.h"

#include "services/outbox/outbox_operation_types.h"

#include "platform/preferences_store.h"
#include "services/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_remote.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <QHash>

#include <algorithm>

namespace quorvel {

using namespace std::chrono_literals;

// ---- operation sets ----

namespace local_first_sets {

const QSet<QString> &game() {
    // Besides the game writes of today, two older ones that may still wait in a queue.
    static const QSet<QString> set = [] {
        QSet<QString> types{QStringLiteral("updateGameStatus"), QStringLiteral("updateGameStatusWithTimeSetup")};
        for (const QString &type : outbox::typeTexts(
                 {OperationType::fullGameReset, OperationType::createGame, OperationType::updateGame,
                  OperationType::deleteGame, OperationType::setGameTimeSetup, OperationType::updateGameScore,
                  OperationType::updatePenaltyScore, OperationType::applyGoalMutation,
                  OperationType::applyPhaseMutation, OperationType::updateStructuredEventTime,
                  OperationType::applyScoreCorrection, OperationType::transitionCupGamePhase,
                  OperationType::setPreparation, OperationType::startFirstHalf, OperationType::endFirstHalf,
                  OperationType::startSecondHalf, OperationType::endFullTime, OperationType::resetToScheduled,
                  OperationType::revertToHalftime})) {
            types.insert(type);
        }
        return types;
    }();
    return set;
}

const QSet<QString> &gameLog() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameLogRows);
    return set;
}

const QSet<QString> &todo() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameTodoRows);
    return set;
}

const QSet<QString> &chat() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameChatRows);
    return set;
}

const QSet<QString> &gameUnit() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::gameUnitRows);
    return set;
}

const QSet<QString> &unit() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::unitRows);
    return set;
}

const QSet<QString> &competition() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::competitionRows);
    return set;
}

const QSet<QString> &season() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::seasonRows);
    return set;
}

const QSet<QString> &stadiumLocation() {
    static const QSet<QString> set = outbox::typeSetChanging(outbox::stadiumLocationRows);
    return set;
}

} // namespace local_first_sets

// ---- helpers ----

namespace {

const QString kLocalFirstTag = QStringLiteral("LocalFirst");
const QString kMembersDebug = QStringLiteral("[MembersDebug][LocalFirst] ");

// A local source read whose failure gives the read's empty answer.
template <typename T> QCoro::Task<T> safely(QCoro::Task<T> task, T fallback) {
    try {
        T value = co_await task;
        co_return value;
    } catch (...) {
    }
    co_return fallback;
}

QString readTextOf(const Json &map, std::string_view key) {
    return outbox::textOf(map, key).value_or(QString());
}

template <typename T> std::vector<T> toVector(const QList<T> &list) {
    return std::vector<T>(list.begin(), list.end());
}

template <typename T> std::vector<Json> jsonRows(const std::vector<T> &records) {
    std::vector<Json> rows;
    rows.reserve(records.size());
    for (const T &record : records) {
        rows.push_back(record.toJson());
    }
    return rows;
}

std::vector<Json> jsonRows(const std::vector<StadiumLocation> &locations) {
    std::vector<Json> rows;
    rows.reserve(locations.size());
    for (const StadiumLocation &location : locations) {
        rows.push_back(location.toMap());
    }
    return rows;
}

template <typename T> std::vector<T> recordsOf(const std::vector<Json> &rows, T (*build)(const Json &)) {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const Json &row : rows) {
        records.push_back(build(row));
    }
    return records;
}

// The viewer's mirrored rows of table that belong to the game, as records, in stored order.
template <typename T>
QCoro::Task<std::vector<T>> mirroredGameRows(LocalDatabaseService *localDb, QString table, QString viewerId,
                                             QString gameId) {
    auto reading = localDb->readCachedEntitiesForViewer(table, viewerId);
    const std::vector<Json> rows = co_await reading;
    std::vector<T> records;
    for (const Json &row : rows) {
        if (readTextOf(row, "game_id") == gameId) {
            records.push_back(T::fromJson(row));
        }
    }
    co_return records;
}

template <typename T> void deliver(const LocalFirstReadService::OnFresh<T> &onFresh, const T &value) {
    if (onFresh) {
        onFresh(value);
    }
}

bool hasType(const Json &operation, const QSet<QString> &types) {
    return types.contains(readTextOf(operation, "type"));
}

} // namespace

// What a game-scoped list read (entries, to-dos, chat) reads, writes and fetches.
template <typename T> struct LocalFirstReadService::GameRowsSource {
    QString keyPrefix;
    QString mirrorTable;
    const QSet<QString> *pendingSet = nullptr;
    bool seedsTypedTable = false;       // mirrored rows fill an empty typed table
    bool checksPendingInRefresh = true; // else the typed table's replacement protects local work
    std::function<QCoro::Task<std::vector<T>>(LocalDatabaseService &, QString)> readTyped;
    std::function<QCoro::Task<void>(LocalDatabaseService &, QString, std::vector<T>, std::optional<GameDownloadStamp>)>
        replaceTyped;
    std::function<QCoro::Task<std::vector<T>>(LocalFirstRemote &, QString)> fetch;
};

struct LocalFirstReadService::GameListSource {
    QString keyPrefix;
    bool season = false;
};

// ---- construction ----

LocalFirstReadService::LocalFirstReadService(Dependencies deps)
    : _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()), _scopeCache(*_deps.preferences) {
    if (!_deps.localDb || !_deps.outbox || !_deps.remote || !_deps.preferences) {
        throw StateError(QStringLiteral("The local-first reads need the local database, outbox, backend and "
                                        "preferences."));
    }
}

LocalFirstReadService::~LocalFirstReadService() = default;

// ---- shared rules ----

bool LocalFirstReadService::shouldSkipRemoteSync() const {
    const ConnectivityService *connectivity = _deps.connectivity;
    return !connectivity || connectivity->appOfflineModeFeature() ||
           connectivity->state() != AppConnectivityState::online;
}

namespace {

std::optional<Timestamp> readStamp(const PreferencesStore &preferences, const QString &key) {
    try {
        const std::optional<QString> text = preferences.getString(key);
        if (!text || text->isEmpty()) {
            return std::nullopt;
        }
        return Timestamp::tryParse(*text);
    } catch (const PreferenceTypeError &) {
        return std::nullopt;
    }
}

QString preferenceText(const PreferencesStore &preferences, const QString &key) {
    try {
        return preferences.getString(key).value_or(QString()).trimmed();
    } catch (const PreferenceTypeError &) {
        return {};
    }
}

} // namespace

bool LocalFirstReadService::shouldSync(const QString &syncKey, Millis interval) const {
    if (interval.count() <= 0) {
        return true;
    }
    const std::optional<Timestamp> stamp = readStamp(*_deps.preferences, kStampPrefix + syncKey);
    if (!stamp) {
        return true;
    }
    const qint64 elapsedMicros = stamp->toUtc().microsTo(_clock.now().toUtc());
    return elapsedMicros >= interval.count() * 1000;
}

void LocalFirstReadService::markSynced(const QString &syncKey) {
    _deps.preferences->setString(kStampPrefix + syncKey, _clock.now().toUtc().toIso8601());
}

bool LocalFirstReadService::hasConfirmedCache(const QString &syncKey) const {
    return readStamp(*_deps.preferences, kStampPrefix + syncKey).has_value();
}

std::optional<QString> LocalFirstReadService::sessionUser() const {
    if (!_deps.sessionUserId) {
        return std::nullopt;
    }
    const std::optional<QString> user = _deps.sessionUserId();
    if (!user || user->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return user->trimmed();
}

std::optional<QString> LocalFirstReadService::viewerId() const {
    if (const std::optional<QString> user = sessionUser()) {
        return user;
    }
    const QString stored = preferenceText(*_deps.preferences, QStringLiteral("auth_user_id"));
    return stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
}

QString LocalFirstReadService::debugId(const QString &id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("<empty>");
    }
    if (trimmed.size() <= 12) {
        return trimmed;
    }
    return trimmed.left(6) + QStringLiteral("...") + trimmed.right(4);
}

template <typename T>
QCoro::Task<std::optional<T>> LocalFirstReadService::remoteOrNull(std::function<QCoro::Task<T>()> fetch,
                                                                  Millis timeout) {
    if (shouldSkipRemoteSync()) {
        co_return std::nullopt;
    }
    try {
        auto limited = withTimeLimit<T>(fetch(), timeout, _clock, kLocalFirstTag);
        T value = co_await limited;
        co_return std::optional<T>(std::move(value));
    } catch (...) {
    }
    co_return std::nullopt;
}

namespace {
template <typename T> QCoro::Task<void> counted(QCoro::Task<T> refresh, std::shared_ptr<int> running) {
    struct Done {
        std::shared_ptr<int> running;
        ~Done() { --*running; }
    } done{std::move(running)};
    co_await refresh;
}
} // namespace

template <typename T> void LocalFirstReadService::startRefresh(QCoro::Task<T> refresh, QString what) {
    ++*_running;
    fireAndForget(counted<T>(std::move(refresh), _running), kLocalFirstTag, what);
}

QCoro::Task<std::pair<bool, std::optional<MemberRoleGameScope>>> LocalFirstReadService::currentGameScope() {
    const PreferencesStore &preferences = *_deps.preferences;
    if (preferenceText(preferences, QStringLiteral("account_type")) == QLatin1String("private")) {
        co_return std::make_pair(true, std::optional<MemberRoleGameScope>());
    }
    const QString memberId = preferenceText(preferences, QStringLiteral("member_id"));
    const QString organizationUuid = preferenceText(preferences, QStringLiteral("organization_uuid"));
    const QString viewer = viewerId().value_or(QString());
    if (memberId.isEmpty() || organizationUuid.isEmpty() || viewer.isEmpty()) {
        co_return std::make_pair(false, std::optional<MemberRoleGameScope>());
    }
    const QString key = viewer + QLatin1Char(':') + organizationUuid + QLatin1Char(':') + memberId;
    if (key != _scopeKey) {
        _scopeKey = key;
        _scopeCheckedAtMillis.reset();
        _scope = _scopeCache.read(viewer, memberId, organizationUuid);
    }
    const qint64 now = _clock.now().millisSinceEpoch();
    const bool checkDue = !_scopeCheckedAtMillis || now - *_scopeCheckedAtMillis > kScopeCheckInterval.count();
    if (!shouldSkipRemoteSync() && checkDue) {
        std::optional<MemberRoleGameScope> fetched;
        try {
            auto asking = withTimeLimit<MemberRoleGameScope>(_deps.remote->getMemberRoleGameScope(memberId),
                                                             kRemoteLimit, _clock, kLocalFirstTag);
            fetched = co_await asking;
            _scopeCache.save(viewer, organizationUuid, *fetched);
        } catch (...) {
        }
        // Another identity may have taken the memo during the wait; its scope stays its own.
        if (_scopeKey == key) {
            if (fetched) {
                _scope = fetched;
            }
            _scopeCheckedAtMillis = _clock.now().millisSinceEpoch();
        }
    }
    co_return std::make_pair(false, _scopeKey == key ? _scope : std::nullopt);
}

QCoro::Task<bool> LocalFirstReadService::canReadGame(QString gameId) {
    auto scoping = currentGameScope();
    const auto [all, scope] = co_await scoping;
    co_return all || (scope && scope->allowsGame(gameId));
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::filterGamesByScope(std::vector<Game> games) {
    auto scoping = currentGameScope();
    const auto [all, scope] = co_await scoping;
    if (all) {
        co_return games;
    }
    std::vector<Game> readable;
    if (!scope) {
        co_return readable;
    }
    for (Game &game : games) {
        if (scope->allowsGame(game.id)) {
            readable.push_back(std::move(game));
        }
    }
    co_return readable;
}

QCoro::Task<bool> LocalFirstReadService::_isGameScopedTableComplete(QString viewerId, QString gameId,
                                                                    QString tableName) {
    auto reading = _deps.localDb->readCachedEntityForViewer(gameId, QStringLiteral("games"), viewerId);
    const std::optional<Json> gameRow = co_await reading;
    const QString organizationId = gameRow ? readTextOf(*gameRow, "organization_id") : QString();
    if (!organizationId.isEmpty()) {
        auto checking = _deps.localDb->isEntityTableComplete(organizationId, tableName, viewerId);
        co_return co_await checking;
    }
    auto checking = _deps.localDb->hasCompletedEntityTableForViewer(tableName, viewerId);
    co_return co_await checking;
}

QCoro::Task<std::vector<Json>> LocalFirstReadService::pendingOperations(DbContext db) {
    auto listing = _deps.outbox->getPending(std::move(db));
    co_return co_await listing;
}

QCoro::Task<bool> LocalFirstReadService::_hasPendingGameMutation(QString gameId, const QSet<QString> *types) {
    auto listing = pendingOperations();
    const std::vector<Json> operations = co_await listing;
    for (const Json &operation : operations) {
        if (!hasType(operation, *types)) {
            continue;
        }
        if (readTextOf(operation, "aggregateId") == gameId ||
            readTextOf(outbox::payloadOf(operation), "gameId") == gameId) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> LocalFirstReadService::_hasPendingOrganizationMutation(QString organizationId,
                                                                         const QSet<QString> *types, DbContext db) {
    auto listing = pendingOperations(std::move(db));
    const std::vector<Json> operations = co_await listing;
    for (const Json &operation : operations) {
        if (hasType(operation, *types) &&
            readTextOf(outbox::payloadOf(operation), "organizationId") == organizationId) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> LocalFirstReadService::_hasAnyPendingMutation() {
    auto listing = pendingOperations();
    const std::vector<Json> operations = co_await listing;
    co_return std::any_of(operations.begin(), operations.end(),
                          [](const Json &operation) { return hasType(operation, local_first_sets::game()); });
}

QCoro::Task<void> LocalFirstReadService::_replaceGameScopedRowsForCurrentViewer(QString gameId, std::vector<Json> rows,
                                                                                QString tableName) {
    const std::optional<QString> viewer = viewerId();
    if (!viewer) {
        co_return;
    }
    auto reading = _deps.localDb->readCachedEntityForViewer(gameId, QStringLiteral("games"), *viewer);
    const std::optional<Json> gameRow = co_await reading;
    const QString organizationId = gameRow ? readTextOf(*gameRow, "organization_id") : QString();
    if (organizationId.isEmpty()) {
        co_return;
    }
    auto replacing = _replaceGameScopedEntityRows(gameId, organizationId, std::move(rows), tableName, *viewer);
    co_await replacing;
}

QCoro::Task<void> LocalFirstReadService::_replaceGameScopedEntityRows(QString gameId, QString organizationId,
                                                                      std::vector<Json> rows, QString tableName,
                                                                      QString viewerId) {
    auto reading = _deps.localDb->readCachedEntities(organizationId, tableName, viewerId);
    const std::vector<Json> cached = co_await reading;
    std::vector<Json> kept;
    kept.reserve(cached.size() + rows.size());
    for (const Json &row : cached) {
        if (readTextOf(row, "game_id") != gameId) {
            kept.push_back(row);
        }
    }
    for (Json &row : rows) {
        kept.push_back(std::move(row));
    }
    auto writing = _deps.localDb->replaceEntityPage(organizationId, true, std::move(kept), tableName, viewerId);
    co_await writing;
}

QCoro::Task<void> LocalFirstReadService::_replaceCompleteOrganizationTable(QString organizationId,
                                                                           std::vector<Json> rows, QString tableName,
                                                                           QString viewerId,
                                                                           std::optional<GameDownloadBatchStamp> stamp,
                                                                           DbContext db) {
    const qint64 count = static_cast<qint64>(rows.size());
    EntityPageOptions options;
    options.downloadStamp = std::move(stamp);
    auto writing =
        _deps.localDb->replaceEntityPage(organizationId, true, std::move(rows), tableName, viewerId, options, db);
    co_await writing;
    SyncCursorDetails details;
    details.lastFullSyncAt = _clock.now().toUtc();
    details.schemaVersion = 1;
    auto cursor = _deps.localDb->writeSyncCursor(true, QStringLiteral("0"), organizationId, count, tableName, viewerId,
                                                 details, db);
    co_await cursor;
}

// ---- one game ----

QCoro::Task<std::optional<Game>> LocalFirstReadService::getGameLocalFirst(QString gameId, Millis minSyncInterval) {
    auto readable = canReadGame(gameId);
    if (!co_await readable) {
        co_return std::nullopt;
    }
    LocalDatabaseService &db = *_deps.localDb;
    std::optional<Game> mirrored;
    bool mirrorComplete = false;
    if (const std::optional<QString> viewer = viewerId()) {
        try {
            auto reading = db.readCachedEntityForViewer(gameId, QStringLiteral("games"), *viewer);
            const std::optional<Json> row = co_await reading;
            if (row) {
                mirrored = Game::fromJson(*row);
            }
        } catch (...) {
            mirrored.reset();
        }
        auto complete = safely(db.hasCompletedEntityTableForViewer(QStringLiteral("games"), *viewer), false);
        mirrorComplete = co_await complete;
    }
    auto pendingCheck = safely(_hasPendingGameMutation(gameId, &local_first_sets::game()), false);
    const bool pending = co_await pendingCheck;
    auto typedRead = safely(db.getGameById(gameId), std::optional<Game>());
    const std::optional<Game> typed = co_await typedRead;

    std::optional<Game> answer;
    if (pending) {
        answer = typed;
    } else if (mirrored) {
        answer = mirrored;
    } else if (!mirrorComplete) {
        answer = typed;
    }
    const bool force = !answer;
    startRefresh(_syncGame(gameId, force ? Millis(0) : minSyncInterval, force), QStringLiteral("game refresh"));
    co_return answer;
}

QCoro::Task<std::optional<Game>> LocalFirstReadService::_syncGame(QString gameId, Millis interval, bool force) {
    const QString key = QStringLiteral("game:") + gameId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    LocalDatabaseService &db = *_deps.localDb;
    auto pendingBefore = _hasPendingGameMutation(gameId, &local_first_sets::game());
    if (co_await pendingBefore) {
        auto reading = db.getGameById(gameId);
        co_return co_await reading;
    }
    auto stamping = db.captureGameDownloadBatchStamp();
    const GameDownloadBatchStamp stamp = co_await stamping;
    LocalFirstRemote *remote = _deps.remote;
    std::function<QCoro::Task<Game>()> fetch = [remote, gameId] { return remote->getGame(gameId); };
    auto fetching = remoteOrNull<Game>(fetch);
    const std::optional<Game> fetched = co_await fetching;
    if (!fetched) {
        co_return std::nullopt;
    }
    auto pendingAfter = _hasPendingGameMutation(gameId, &local_first_sets::game());
    if (co_await pendingAfter) {
        auto reading = db.getGameById(gameId);
        co_return co_await reading;
    }
    auto storing = db.upsertGames({*fetched}, stamp);
    co_await storing;
    auto readingBack = db.getGameById(gameId);
    const std::optional<Game> stored = co_await readingBack;
    const std::optional<QString> user = sessionUser();
    if (user && stored) {
        bool stale = false;
        try {
            EntityPageOptions options;
            options.downloadStamp = stamp;
            auto mirroring = db.replaceEntityPage(fetched->organizationId, false, {stored->toJson()},
                                                  QStringLiteral("games"), *user, options);
            co_await mirroring;
        } catch (const GameDownloadInvalidated &) {
            stale = true;
        }
        if (stale) {
            auto reading = db.getGameById(gameId);
            co_return co_await reading;
        }
    }
    markSynced(key);
    co_return stored;
}

// ---- entries, to-dos, chat ----

template <typename T>
QCoro::Task<std::vector<T>> LocalFirstReadService::readGameRows(std::shared_ptr<const GameRowsSource<T>> source,
                                                                QString gameId, Millis interval,
                                                                OnFresh<std::vector<T>> onFresh) {
    auto readable = canReadGame(gameId);
    if (!co_await readable) {
        co_return std::vector<T>();
    }
    LocalDatabaseService &db = *_deps.localDb;
    const std::optional<QString> viewer = viewerId();
    auto pendingCheck = safely(_hasPendingGameMutation(gameId, source->pendingSet), false);
    const bool pending = co_await pendingCheck;
    auto typedRead = safely(source->readTyped(db, gameId), std::vector<T>());
    const std::vector<T> typed = co_await typedRead;
    bool complete = false;
    std::vector<T> mirrored;
    // The mirror only decides when the typed table has nothing to show.
    if (viewer && !pending && typed.empty()) {
        auto checking = safely(_isGameScopedTableComplete(*viewer, gameId, source->mirrorTable), false);
        complete = co_await checking;
        auto reading = safely(mirroredGameRows<T>(&db, source->mirrorTable, *viewer, gameId), std::vector<T>());
        mirrored = co_await reading;
    }
    std::vector<T> chosen = preferOperationalEntities(pending, complete, mirrored, typed);

    if (source->seedsTypedTable && !pending && typed.empty() && !mirrored.empty()) {
        try {
            auto seeding = source->replaceTyped(db, gameId, mirrored, std::nullopt);
            co_await seeding;
        } catch (...) {
            // The mirror still answers; the next refresh fills the typed table.
        }
    }
    const bool force = chosen.empty() && !hasConfirmedCache(source->keyPrefix + gameId);
    startRefresh(syncGameRows<T>(source, gameId, force ? Millis(0) : interval, onFresh, force),
                 source->keyPrefix + QStringLiteral(" refresh"));
    co_return chosen;
}

template <typename T>
QCoro::Task<std::optional<std::vector<T>>>
LocalFirstReadService::syncGameRows(std::shared_ptr<const GameRowsSource<T>> source, QString gameId, Millis interval,
                                    OnFresh<std::vector<T>> onFresh, bool force) {
    const QString key = source->keyPrefix + gameId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    LocalDatabaseService &db = *_deps.localDb;
    try {
        if (source->checksPendingInRefresh) {
            auto pendingCheck = _hasPendingGameMutation(gameId, source->pendingSet);
            if (co_await pendingCheck) {
                auto reading = source->readTyped(db, gameId);
                const std::vector<T> local = co_await reading;
                deliver(onFresh, local);
                co_return local;
            }
        }
        auto stamping = db.captureGameDownloadStamp(gameId);
        const GameDownloadStamp stamp = co_await stamping;
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<std::vector<T>>()> fetch = [source, remote, gameId] {
            return source->fetch(*remote, gameId);
        };
        auto fetching = remoteOrNull<std::vector<T>>(fetch);
        std::optional<std::vector<T>> fetched = co_await fetching;
        if (!fetched) {
            co_return std::nullopt;
        }
        if (source->checksPendingInRefresh) {
            auto pendingCheck = _hasPendingGameMutation(gameId, source->pendingSet);
            if (co_await pendingCheck) {
                auto reading = source->readTyped(db, gameId);
                const std::vector<T> local = co_await reading;
                deliver(onFresh, local);
                co_return local;
            }
        }
        auto replacing = source->replaceTyped(db, gameId, std::move(*fetched), stamp);
        co_await replacing;
        auto readingBack = source->readTyped(db, gameId);
        const std::vector<T> stored = co_await readingBack;
        auto mirroring = _replaceGameScopedRowsForCurrentViewer(gameId, jsonRows(stored), source->mirrorTable);
        co_await mirroring;
        markSynced(key);
        auto readingAgain = source->readTyped(db, gameId);
        const std::vector<T> fresh = co_await readingAgain;
        deliver(onFresh, fresh);
        co_return fresh;
    } catch (...) {
    }
    co_return std::nullopt;
}

namespace {

std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameLog>> logsSource() {
    static const auto source = [] {
        auto s = std::make_shared<LocalFirstReadService::GameRowsSource<GameLog>>();
        s->keyPrefix = QStringLiteral("logs:");
        s->mirrorTable = QStringLiteral("game_logs");
        s->pendingSet = &local_first_sets::gameLog();
        s->seedsTypedTable = true;
        s->checksPendingInRefresh = false;
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.getGameLogs(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameLog> logs,
                             std::optional<GameDownloadStamp> stamp) {
            return db.replaceGameLogs(gameId, std::move(logs), stamp);
        };
        s->fetch = [](LocalFirstRemote &remote, QString gameId) { return remote.getGameLogs(gameId); };
        return std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameLog>>(s);
    }();
    return source;
}

QCoro::Task<std::vector<GameTodo>> fetchTodos(LocalFirstRemote &remote, QString gameId) {
    auto fetching = remote.getGameTodos(gameId);
    const QList<GameTodo> todos = co_await fetching;
    co_return toVector(todos);
}

QCoro::Task<std::vector<GameChatMessage>> fetchChat(LocalFirstRemote &remote, QString gameId) {
    auto fetching = remote.getChatMessages(gameId);
    const QList<GameChatMessage> messages = co_await fetching;
    co_return toVector(messages);
}

std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameTodo>> todosSource() {
    static const auto source = [] {
        auto s = std::make_shared<LocalFirstReadService::GameRowsSource<GameTodo>>();
        s->keyPrefix = QStringLiteral("todos:");
        s->mirrorTable = QStringLiteral("game_todos");
        s->pendingSet = &local_first_sets::todo();
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.getGameTodos(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameTodo> todos,
                             std::optional<GameDownloadStamp> stamp) {
            return db.replaceGameTodos(gameId, std::move(todos), stamp);
        };
        s->fetch = &fetchTodos;
        return std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameTodo>>(s);
    }();
    return source;
}

std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameChatMessage>> chatSource() {
    static const auto source = [] {
        auto s = std::make_shared<LocalFirstReadService::GameRowsSource<GameChatMessage>>();
        s->keyPrefix = QStringLiteral("chat:");
        s->mirrorTable = QStringLiteral("game_chat_messages");
        s->pendingSet = &local_first_sets::chat();
        s->readTyped = [](LocalDatabaseService &db, QString gameId) { return db.getChatMessages(gameId); };
        s->replaceTyped = [](LocalDatabaseService &db, QString gameId, std::vector<GameChatMessage> messages,
                             std::optional<GameDownloadStamp> stamp) {
            return db.replaceChatMessages(gameId, std::move(messages), stamp);
        };
        s->fetch = &fetchChat;
        return std::shared_ptr<const LocalFirstReadService::GameRowsSource<GameChatMessage>>(s);
    }();
    return source;
}

} // namespace

QCoro::Task<std::vector<GameLog>> LocalFirstReadService::getGameLogsLocalFirst(QString gameId, Millis minSyncInterval,
                                                                               OnFresh<std::vector<GameLog>> onFresh) {
    auto reading = readGameRows<GameLog>(logsSource(), gameId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<GameTodo>>
LocalFirstReadService::getGameTodosLocalFirst(QString gameId, OnFresh<std::vector<GameTodo>> onFresh) {
    auto reading = readGameRows<GameTodo>(todosSource(), gameId, Millis(10000), std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<GameChatMessage>>
LocalFirstReadService::getGameChatMessagesLocalFirst(QString gameId, OnFresh<std::vector<GameChatMessage>> onFresh) {
    auto reading = readGameRows<GameChatMessage>(chatSource(), gameId, Millis(5000), std::move(onFresh));
    co_return co_await reading;
}

// ---- unit assignments ----

namespace {
QCoro::Task<std::vector<GameUnit>> fetchGameUnits(LocalFirstRemote *remote, QString gameId) {
    auto fetching = remote->getGameUnits(gameId);
    const QList<GameUnit> list = co_await fetching;
    co_return toVector(list);
}
} // namespace

QCoro::Task<std::vector<GameUnit>> LocalFirstReadService::getGameUnitsLocalFirst(QString gameId, QString organizationId,
                                                                                 Millis minSyncInterval,
                                                                                 OnFresh<std::vector<GameUnit>> onFresh,
                                                                                 bool requireConfirmedSnapshot) {
    auto readable = canReadGame(gameId);
    if (!co_await readable) {
        co_return std::vector<GameUnit>();
    }
    LocalDatabaseService &db = *_deps.localDb;
    auto typedRead = safely(db.getGameUnits(gameId), std::vector<GameUnit>());
    const std::vector<GameUnit> typed = co_await typedRead;
    auto pendingCheck = safely(_hasPendingGameMutation(gameId, &local_first_sets::gameUnit()), false);
    const bool pending = co_await pendingCheck;
    bool complete = false;
    std::vector<GameUnit> mirrored;
    const std::optional<QString> viewer = viewerId();
    // The mirror only decides when the typed table has nothing to show.
    if (viewer && !pending && typed.empty()) {
        auto checking = safely(db.isEntityTableComplete(organizationId, QStringLiteral("game_units"), *viewer), false);
        complete = co_await checking;
        auto reading = safely(_readMirroredGameUnits(gameId, organizationId, *viewer), std::vector<GameUnit>());
        mirrored = co_await reading;
    }
    std::vector<GameUnit> chosen = preferOperationalEntities(pending, complete, mirrored, typed);

    if (chosen.empty() && !hasConfirmedCache(QStringLiteral("gameUnits:") + gameId)) {
        if (requireConfirmedSnapshot) {
            auto refreshing = _syncGameUnits(gameId, Millis(0), onFresh, organizationId, true);
            std::optional<std::vector<GameUnit>> fresh = co_await refreshing;
            if (!fresh) {
                throw StateError(kSnapshotUnavailable);
            }
            co_return std::move(*fresh);
        }
        startRefresh(_syncGameUnits(gameId, Millis(0), onFresh, organizationId, true),
                     QStringLiteral("unit assignment refresh"));
        co_return chosen;
    }
    startRefresh(_syncGameUnits(gameId, minSyncInterval, onFresh, organizationId, false),
                 QStringLiteral("unit assignment refresh"));
    co_return chosen;
}

QCoro::Task<std::vector<GameUnit>> LocalFirstReadService::_readMirroredGameUnits(QString gameId, QString organizationId,
                                                                                 QString viewerId) {
    LocalDatabaseService &db = *_deps.localDb;
    auto readingAssignments = db.readCachedEntities(organizationId, QStringLiteral("game_units"), viewerId);
    const std::vector<Json> assignments = co_await readingAssignments;
    auto readingUnits = db.readCachedEntities(organizationId, QStringLiteral("units"), viewerId);
    const std::vector<Json> unitRows = co_await readingUnits;
    auto readingLayouts = db.readCachedEntities(organizationId, QStringLiteral("game_unit_layouts"), viewerId);
    const std::vector<Json> layouts = co_await readingLayouts;

    QHash<QString, qint64> positions;
    for (const Json &layout : layouts) {
        const Json *position = json::find(layout, "position");
        const QString unitId = readTextOf(layout, "unit_id");
        if (readTextOf(layout, "game_id") == gameId && !unitId.isEmpty() && position && position->is_number()) {
            positions.insert(unitId, static_cast<qint64>(position->get<double>()));
        }
    }
    QHash<QString, Unit> units;
    for (const Json &row : unitRows) {
        units.insert(readTextOf(row, "id"), Unit::fromJson(row));
    }
    std::vector<GameUnit> gameUnits;
    for (const Json &row : assignments) {
        if (readTextOf(row, "game_id") != gameId) {
            continue;
        }
        GameUnit gameUnit = GameUnit::fromJson(row);
        if (const auto unit = units.constFind(gameUnit.unitId); unit != units.constEnd()) {
            gameUnit.unit = *unit;
        }
        if (const auto position = positions.constFind(gameUnit.unitId); position != positions.constEnd()) {
            gameUnit.position = *position;
        }
        gameUnits.push_back(std::move(gameUnit));
    }
    // Unplaced assignments go after every placed one.
    const auto sortPosition = [](const GameUnit &g) { return g.position.value_or(999); };
    const auto unitName = [](const GameUnit &g) { return g.unit ? g.unit->name : QString(); };
    std::stable_sort(gameUnits.begin(), gameUnits.end(), [&](const GameUnit &a, const GameUnit &b) {
        if (sortPosition(a) != sortPosition(b)) {
            return sortPosition(a) < sortPosition(b);
        }
        return unitName(a) < unitName(b);
    });
    co_return gameUnits;
}

QCoro::Task<std::optional<std::vector<GameUnit>>>
LocalFirstReadService::_syncGameUnits(QString gameId, Millis interval, OnFresh<std::vector<GameUnit>> onFresh,
                                      QString organizationId, bool force) {
    const QString key = QStringLiteral("gameUnits:") + gameId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    LocalDatabaseService &db = *_deps.localDb;
    try {
        auto pendingBefore = _hasPendingGameMutation(gameId, &local_first_sets::gameUnit());
        bool pending = co_await pendingBefore;
        std::optional<std::vector<GameUnit>> fetched;
        if (!pending) {
            auto stamping = db.captureGameDownloadStamp(gameId);
            const GameDownloadStamp stamp = co_await stamping;
            LocalFirstRemote *remote = _deps.remote;
            std::function<QCoro::Task<std::vector<GameUnit>>()> fetch = [remote, gameId] {
                return fetchGameUnits(remote, gameId);
            };
            auto fetching = remoteOrNull<std::vector<GameUnit>>(fetch, kGameUnitsRemoteLimit);
            fetched = co_await fetching;
            if (!fetched) {
                co_return std::nullopt;
            }
            auto pendingAfter = _hasPendingGameMutation(gameId, &local_first_sets::gameUnit());
            pending = co_await pendingAfter;
            if (!pending) {
                auto replacing = db.replaceGameUnits(gameId, std::move(*fetched), stamp);
                co_await replacing;
            }
        }
        auto reading = db.getGameUnits(gameId);
        const std::vector<GameUnit> stored = co_await reading;
        if (!pending) {
            if (const std::optional<QString> user = sessionUser()) {
                auto mirroring = _replaceGameScopedEntityRows(gameId, organizationId, jsonRows(stored),
                                                              QStringLiteral("game_units"), *user);
                co_await mirroring;
            }
            markSynced(key);
        }
        deliver(onFresh, stored);
        co_return stored;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- cup tie ----

QCoro::Task<std::optional<TwoLegGameTieResult>>
LocalFirstReadService::getTwoLegGameTieLocalFirst(QString organizationId, QString tieId) {
    const std::optional<QString> user = sessionUser();
    if (!user) {
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<std::optional<TwoLegGameTieResult>>()> fetch = [remote, tieId] {
            return remote->getTwoLegGameTie(tieId);
        };
        auto fetching = remoteOrNull<std::optional<TwoLegGameTieResult>>(fetch);
        const std::optional<std::optional<TwoLegGameTieResult>> fetched = co_await fetching;
        co_return fetched ? *fetched : std::nullopt;
    }
    LocalDatabaseService &db = *_deps.localDb;
    auto reading =
        safely(db.readCachedEntities(organizationId, QStringLiteral("game_ties"), *user), std::vector<Json>());
    const std::vector<Json> ties = co_await reading;
    const auto row =
        std::find_if(ties.begin(), ties.end(), [&](const Json &t) { return readTextOf(t, "id") == tieId; });
    if (row == ties.end()) {
        co_return std::nullopt;
    }
    const GameTie tie = GameTie::fromJson(*row);
    if (!tie.firstLegId || !tie.secondLegId) {
        co_return std::nullopt;
    }
    auto readingFirst = db.readCachedEntityForViewer(*tie.firstLegId, QStringLiteral("games"), *user);
    const std::optional<Json> first = co_await readingFirst;
    auto readingSecond = db.readCachedEntityForViewer(*tie.secondLegId, QStringLiteral("games"), *user);
    const std::optional<Json> second = co_await readingSecond;
    if (!first || !second) {
        co_return std::nullopt;
    }
    co_return TwoLegGameTieResult{tie, Game::fromJson(*first), Game::fromJson(*second)};
}

// ---- organisation ----

QCoro::Task<std::optional<Organization>>
LocalFirstReadService::getOrganizationLocalFirst(QString organizationId, bool awaitRemoteOnCacheMiss,
                                                 Millis minSyncInterval, OnFresh<Organization> onFresh,
                                                 std::optional<QString> organizationUuid) {
    LocalDatabaseService &db = *_deps.localDb;
    const QString uuid = organizationUuid.value_or(QString());
    const std::optional<QString> viewer = viewerId();
    std::vector<Json> rows;
    if (viewer) {
        auto reading =
            safely(db.readCachedEntitiesForViewer(QStringLiteral("organizations"), *viewer), std::vector<Json>());
        rows = co_await reading;
    }
    for (const Json &row : rows) {
        const QString id = readTextOf(row, "id");
        if ((!uuid.isEmpty() && id == uuid) || id == organizationId ||
            readTextOf(row, "organization_id") == organizationId) {
            std::optional<Organization> found;
            try {
                found = Organization::fromJson(row);
            } catch (...) {
                continue; // an unreadable mirrored row counts as missing
            }
            startRefresh(_syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                         QStringLiteral("organisation refresh"));
            co_return found;
        }
    }
    bool mirrorComplete = false;
    if (viewer) {
        auto checking = safely(db.hasCompletedEntityTableForViewer(QStringLiteral("organizations"), *viewer), false);
        mirrorComplete = co_await checking;
    }
    if (!mirrorComplete) {
        std::optional<Organization> typed;
        if (!uuid.isEmpty()) {
            auto reading = safely(db.getOrganizationByUuid(uuid), std::optional<Organization>());
            typed = co_await reading;
        }
        if (!typed) {
            auto reading = safely(db.getOrganizationByTextId(organizationId), std::optional<Organization>());
            typed = co_await reading;
        }
        if (typed) {
            startRefresh(_syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                         QStringLiteral("organisation refresh"));
            co_return typed;
        }
        if (!awaitRemoteOnCacheMiss) {
            startRefresh(_syncOrganization(Millis(0), onFresh, organizationId, uuid, true),
                         QStringLiteral("organisation refresh"));
            co_return std::nullopt;
        }
    } else if (!awaitRemoteOnCacheMiss) {
        startRefresh(_syncOrganization(minSyncInterval, onFresh, organizationId, uuid, false),
                     QStringLiteral("organisation refresh"));
        co_return std::nullopt;
    }
    auto refreshing = _syncOrganization(Millis(0), onFresh, organizationId, uuid, true);
    co_return co_await refreshing;
}

QCoro::Task<std::optional<Organization>> LocalFirstReadService::_syncOrganization(Millis interval,
                                                                                  OnFresh<Organization> onFresh,
                                                                                  QString organizationId, QString uuid,
                                                                                  bool force) {
    const QString key = QStringLiteral("organization:") + (uuid.isEmpty() ? organizationId : uuid);
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    try {
        const std::optional<QString> user = sessionUser();
        auto pinning = _deps.localDb->database();
        const DbContext db = co_await pinning;
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<Organization>()> fetch = [remote, uuid, organizationId] {
            return uuid.isEmpty() ? remote->getOrganization(organizationId) : remote->getOrganizationByUuid(uuid);
        };
        auto fetching = remoteOrNull<Organization>(fetch);
        const std::optional<Organization> fetched = co_await fetching;
        if (!fetched) {
            co_return std::nullopt;
        }
        auto storing = _deps.localDb->upsertOrganization(*fetched, db);
        co_await storing;
        if (user) {
            auto mirroring = _replaceCompleteOrganizationTable(
                fetched->id, {fetched->toJson()}, QStringLiteral("organizations"), *user, std::nullopt, db);
            co_await mirroring;
        }
        markSynced(key);
        deliver(onFresh, *fetched);
        co_return fetched;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- members ----

QCoro::Task<std::vector<Member>> LocalFirstReadService::getMembersLocalFirst(QString organizationId,
                                                                             Millis minSyncInterval,
                                                                             OnFresh<std::vector<Member>> onFresh) {
    const QString debug = debugId(organizationId);
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    appLog(kMembersDebug + QStringLiteral("getMembersLocalFirst start org=") + debug + QStringLiteral(" skipRemote=") +
           flag(shouldSkipRemoteSync()));
    LocalDatabaseService &db = *_deps.localDb;
    bool complete = false;
    std::vector<Member> members;
    if (const std::optional<QString> viewer = viewerId()) {
        auto checking = safely(db.isEntityTableComplete(organizationId, QStringLiteral("members"), *viewer), false);
        complete = co_await checking;
        try {
            auto reading = db.readCachedEntities(organizationId, QStringLiteral("members"), *viewer);
            const std::vector<Json> rows = co_await reading;
            members = recordsOf<Member>(rows, &Member::fromJson);
        } catch (...) {
            members.clear();
        }
    }
    if (!complete && members.empty()) {
        auto reading = safely(db.getMembersByOrganization(organizationId), std::vector<Member>());
        members = co_await reading;
    }
    appLog(kMembersDebug + QStringLiteral("local members org=") + debug + QStringLiteral(" count=") +
           QString::number(members.size()));
    const bool force = members.empty() && !hasConfirmedCache(QStringLiteral("members:") + organizationId);
    startRefresh(_syncMembers(organizationId, force ? Millis(0) : minSyncInterval, onFresh, force),
                 QStringLiteral("member refresh"));
    co_return members;
}

QCoro::Task<std::optional<std::vector<Member>>>
LocalFirstReadService::_syncMembers(QString organizationId, Millis interval, OnFresh<std::vector<Member>> onFresh,
                                    bool force) {
    const QString debug = debugId(organizationId);
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString key = QStringLiteral("members:") + organizationId;
    if (!force && !shouldSync(key, interval)) {
        appLog(kMembersDebug + QStringLiteral("remote sync skipped by interval org=") + debug +
               QStringLiteral(" minSync=") +
               QString::number(std::chrono::duration_cast<std::chrono::seconds>(interval).count()) +
               QStringLiteral("s"));
        co_return std::nullopt;
    }
    appLog(kMembersDebug + QStringLiteral("remote sync start org=") + debug + QStringLiteral(" force=") + flag(force) +
           QStringLiteral(" skipRemote=") + flag(shouldSkipRemoteSync()));
    try {
        const std::optional<QString> user = sessionUser();
        auto pinning = _deps.localDb->database();
        const DbContext db = co_await pinning;
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<QList<Member>>()> fetch = [remote, organizationId] {
            return remote->getMembers(organizationId);
        };
        auto fetching = remoteOrNull<QList<Member>>(fetch);
        const std::optional<QList<Member>> fetched = co_await fetching;
        if (!fetched) {
            appLog(kMembersDebug + QStringLiteral("remote sync returned null org=") + debug);
            co_return std::nullopt;
        }
        const std::vector<Member> members = toVector(*fetched);
        appLog(kMembersDebug + QStringLiteral("remote sync result org=") + debug + QStringLiteral(" count=") +
               QString::number(members.size()));
        std::exception_ptr writeFailure;
        try {
            auto replacing = _deps.localDb->replaceMembersForOrganization(organizationId, members, db);
            co_await replacing;
            if (user) {
                auto mirroring = _replaceCompleteOrganizationTable(organizationId, jsonRows(members),
                                                                   QStringLiteral("members"), *user, std::nullopt, db);
                co_await mirroring;
            }
            appLog(kMembersDebug + QStringLiteral("local members cache replaced org=") + debug +
                   QStringLiteral(" count=") + QString::number(members.size()));
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure) {
            appLog(kMembersDebug + QStringLiteral("local members cache write failed; using remote data anyway org=") +
                   debug + QStringLiteral(" error=") + errorText(writeFailure));
        }
        markSynced(key);
        deliver(onFresh, members);
        co_return members;
    } catch (...) {
        appLog(kMembersDebug + QStringLiteral("remote sync failed org=") + debug + QStringLiteral(" error=") +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// ---- units ----

QCoro::Task<std::vector<Unit>> LocalFirstReadService::getUnitsLocalFirst(QString organizationId,
                                                                         Millis minSyncInterval) {
    LocalDatabaseService &db = *_deps.localDb;
    bool complete = false;
    if (const std::optional<QString> viewer = viewerId()) {
        auto checking = safely(db.isEntityTableComplete(organizationId, QStringLiteral("units"), *viewer), false);
        complete = co_await checking;
    }
    auto reading = safely(db.getUnitsByOrganization(organizationId), std::vector<Unit>());
    const std::vector<Unit> units = co_await reading;
    const bool force = units.empty() && !complete && !hasConfirmedCache(QStringLiteral("units:") + organizationId);
    startRefresh(_syncUnits(organizationId, force ? Millis(0) : minSyncInterval, force),
                 QStringLiteral("unit refresh"));
    co_return units;
}

QCoro::Task<std::optional<std::vector<Unit>>> LocalFirstReadService::_syncUnits(QString organizationId, Millis interval,
                                                                                bool force) {
    const QString key = QStringLiteral("units:") + organizationId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    LocalDatabaseService &localDb = *_deps.localDb;
    try {
        const std::optional<QString> user = sessionUser();
        auto pinning = localDb.database();
        const DbContext db = co_await pinning;
        auto pendingBefore = _hasPendingOrganizationMutation(organizationId, &local_first_sets::unit(), db);
        if (co_await pendingBefore) {
            auto reading = localDb.getUnitsByOrganization(organizationId, db);
            co_return co_await reading;
        }
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<QList<Unit>>()> fetch = [remote, organizationId] {
            return remote->getUnits(organizationId);
        };
        auto fetching = remoteOrNull<QList<Unit>>(fetch);
        const std::optional<QList<Unit>> fetched = co_await fetching;
        if (!fetched) {
            co_return std::nullopt;
        }
        auto pendingAfter = _hasPendingOrganizationMutation(organizationId, &local_first_sets::unit(), db);
        if (co_await pendingAfter) {
            auto reading = localDb.getUnitsByOrganization(organizationId, db);
            co_return co_await reading;
        }
        const std::vector<Unit> units = toVector(*fetched);
        auto replacing = localDb.replaceUnitsForOrganization(organizationId, units, db);
        co_await replacing;
        if (user) {
            auto mirroring = _replaceCompleteOrganizationTable(organizationId, jsonRows(units), QStringLiteral("units"),
                                                               *user, std::nullopt, db);
            co_await mirroring;
        }
        markSynced(key);
        co_return units;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- competitions ----

QCoro::Task<std::vector<Competition>> LocalFirstReadService::mirroredCompetitions(QString organizationId,
                                                                                  QString viewerId, DbContext db) {
    auto reading = _deps.localDb->readCachedEntities(organizationId, QStringLiteral("competitions"), viewerId, db);
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<Competition>(rows, &Competition::fromJson);
}

QCoro::Task<std::vector<Competition>>
LocalFirstReadService::getCompetitionsLocalFirst(QString organizationId, Millis minSyncInterval,
                                                 OnFresh<std::vector<Competition>> onFresh) {
    std::vector<Competition> competitions;
    if (const std::optional<QString> user = sessionUser()) {
        // Not guarded: a broken mirror fails the read.
        auto reading = mirroredCompetitions(organizationId, *user);
        competitions = co_await reading;
    }
    const bool force = competitions.empty();
    startRefresh(_syncCompetitions(force, force ? Millis(0) : minSyncInterval, onFresh, organizationId),
                 QStringLiteral("competition refresh"));
    co_return competitions;
}

QCoro::Task<std::optional<std::vector<Competition>>>
LocalFirstReadService::_syncCompetitions(bool force, Millis interval, OnFresh<std::vector<Competition>> onFresh,
                                         QString organizationId) {
    const QString key = QStringLiteral("competitions:") + organizationId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    const std::optional<QString> viewer = viewerId();
    // Errors are not caught here: they end the refresh and reach the background launcher's log.
    auto pinning = _deps.localDb->database();
    const DbContext db = co_await pinning;
    auto pendingBefore = pendingCompetitions(organizationId, viewer, db);
    if (std::optional<std::vector<Competition>> local = co_await pendingBefore) {
        deliver(onFresh, *local);
        co_return local;
    }
    LocalFirstRemote *remote = _deps.remote;
    std::function<QCoro::Task<QList<Competition>>()> fetch = [remote, organizationId] {
        return remote->getCompetitions(organizationId);
    };
    auto fetching = remoteOrNull<QList<Competition>>(fetch);
    const std::optional<QList<Competition>> fetched = co_await fetching;
    if (!fetched) {
        co_return std::nullopt;
    }
    const std::vector<Competition> competitions = toVector(*fetched);
    if (viewer) {
        auto pendingAfter = pendingCompetitions(organizationId, viewer, db);
        if (std::optional<std::vector<Competition>> local = co_await pendingAfter) {
            deliver(onFresh, *local);
            co_return local;
        }
        auto mirroring = _replaceCompleteOrganizationTable(organizationId, jsonRows(competitions),
                                                           QStringLiteral("competitions"), *viewer, std::nullopt, db);
        co_await mirroring;
    }
    markSynced(key);
    deliver(onFresh, competitions);
    co_return competitions;
}

QCoro::Task<std::optional<std::vector<Competition>>>
LocalFirstReadService::pendingCompetitions(QString organizationId, std::optional<QString> viewer, DbContext db) {
    if (!viewer) {
        co_return std::nullopt;
    }
    auto pendingCheck = _hasPendingOrganizationMutation(organizationId, &local_first_sets::competition(), db);
    if (!co_await pendingCheck) {
        co_return std::nullopt;
    }
    auto reading = mirroredCompetitions(organizationId, *viewer, db);
    co_return co_await reading;
}

QCoro::Task<std::optional<Competition>> LocalFirstReadService::getCompetitionLocalFirst(QString competitionId,
                                                                                        QString organizationId) {
    auto reading = getCompetitionsLocalFirst(organizationId);
    const std::vector<Competition> competitions = co_await reading;
    for (const Competition &competition : competitions) {
        if (competition.id == competitionId) {
            co_return competition;
        }
    }
    co_return std::nullopt;
}

// ---- seasons ----

QCoro::Task<std::vector<GameSeason>> LocalFirstReadService::mirroredSeasons(QString organizationId, QString viewerId,
                                                                            DbContext db) {
    auto reading = _deps.localDb->readCachedEntities(organizationId, QStringLiteral("game_seasons"), viewerId, db);
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<GameSeason>(rows, &GameSeason::fromJson);
}

QCoro::Task<std::vector<GameSeason>>
LocalFirstReadService::getGameSeasonsLocalFirst(QString organizationId, OnFresh<std::vector<GameSeason>> onFresh,
                                                bool awaitRemoteOnCacheMiss) {
    const std::optional<QString> viewer = viewerId();
    std::vector<GameSeason> seasons;
    const auto newestFirst = [](std::vector<GameSeason> &list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const GameSeason &a, const GameSeason &b) { return a.createdAt > b.createdAt; });
    };
    if (viewer) {
        auto reading = safely(mirroredSeasons(organizationId, *viewer), std::vector<GameSeason>());
        seasons = co_await reading;
        newestFirst(seasons);
    }
    if (seasons.empty() && awaitRemoteOnCacheMiss) {
        // The viewer of the account signed in at the call, which the sync pins its database to.
        auto syncing = _syncGameSeasons(onFresh, organizationId, viewer);
        std::optional<std::vector<GameSeason>> fetched = co_await syncing;
        if (fetched) {
            newestFirst(*fetched);
            co_return std::move(*fetched);
        }
        co_return seasons;
    }
    // The viewer of the account signed in now, which the refresh pins its database to.
    startRefresh(_syncGameSeasons(onFresh, organizationId, viewerId()), QStringLiteral("season refresh"));
    co_return seasons;
}

QCoro::Task<std::optional<std::vector<GameSeason>>>
LocalFirstReadService::_syncGameSeasons(OnFresh<std::vector<GameSeason>> onFresh, QString organizationId,
                                        std::optional<QString> viewer) {
    auto pinning = _deps.localDb->database();
    const DbContext db = co_await pinning;
    auto before = pendingSeasons(organizationId, viewer, db);
    if (std::optional<std::vector<GameSeason>> local = co_await before) {
        deliver(onFresh, *local);
        co_return local;
    }
    LocalFirstRemote *remote = _deps.remote;
    std::function<QCoro::Task<QList<GameSeason>>()> fetch = [remote, organizationId] {
        return remote->getGameSeasonsByUuid(organizationId);
    };
    auto fetching = remoteOrNull<QList<GameSeason>>(fetch);
    const std::optional<QList<GameSeason>> fetched = co_await fetching;
    if (!fetched) {
        co_return std::nullopt;
    }
    const std::vector<GameSeason> seasons = toVector(*fetched);
    if (viewer) {
        auto after = pendingSeasons(organizationId, viewer, db);
        if (std::optional<std::vector<GameSeason>> local = co_await after) {
            deliver(onFresh, *local);
            co_return local;
        }
        auto mirroring = _replaceCompleteOrganizationTable(organizationId, jsonRows(seasons),
                                                           QStringLiteral("game_seasons"), *viewer, std::nullopt, db);
        co_await mirroring;
    }
    deliver(onFresh, seasons);
    co_return seasons;
}

QCoro::Task<std::optional<std::vector<GameSeason>>>
LocalFirstReadService::pendingSeasons(QString organizationId, std::optional<QString> viewer, DbContext db) {
    if (!viewer) {
        co_return std::nullopt;
    }
    auto pendingCheck = _hasPendingOrganizationMutation(organizationId, &local_first_sets::season(), db);
    if (!co_await pendingCheck) {
        co_return std::nullopt;
    }
    auto reading = mirroredSeasons(organizationId, *viewer, db);
    co_return co_await reading;
}

// ---- game lists ----

QCoro::Task<std::vector<Game>>
LocalFirstReadService::getOrganizationGamesLocalFirst(QString organizationId, Millis minSyncInterval,
                                                      OnFresh<std::vector<Game>> onFresh) {
    static const auto source = std::make_shared<const GameListSource>(GameListSource{QStringLiteral("org:"), false});
    auto reading = readGameList(source, organizationId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::getSeasonGamesLocalFirst(QString seasonId, Millis minSyncInterval,
                                                                               OnFresh<std::vector<Game>> onFresh) {
    static const auto source = std::make_shared<const GameListSource>(GameListSource{QStringLiteral("season:"), true});
    auto reading = readGameList(source, seasonId, minSyncInterval, std::move(onFresh));
    co_return co_await reading;
}

QCoro::Task<bool> LocalFirstReadService::_isGameSeasonMirrorComplete(QString viewerId, QString seasonId) {
    auto reading = _deps.localDb->readCachedEntitiesForViewer(QStringLiteral("game_seasons"), viewerId);
    const std::vector<Json> seasons = co_await reading;
    const auto season = std::find_if(seasons.begin(), seasons.end(),
                                     [&](const Json &row) { return readTextOf(row, "id") == seasonId; });
    const QString organizationId = season != seasons.end() ? readTextOf(*season, "organization_id") : QString();
    if (!organizationId.isEmpty()) {
        auto checking = _deps.localDb->isEntityTableComplete(organizationId, QStringLiteral("games"), viewerId);
        co_return co_await checking;
    }
    auto checking = _deps.localDb->hasCompletedEntityTableForViewer(QStringLiteral("games"), viewerId);
    co_return co_await checking;
}

namespace {

QCoro::Task<std::vector<Game>> typedGames(LocalDatabaseService *db, bool season, QString id) {
    auto reading = season ? db->getGamesBySeason(id) : db->getGamesByOrganization(id);
    co_return co_await reading;
}

QCoro::Task<std::vector<Game>> mirroredGames(LocalDatabaseService *db, bool season, QString id, QString viewerId) {
    std::vector<Json> rows;
    if (season) {
        auto reading = db->readCachedEntitiesForViewer(QStringLiteral("games"), viewerId);
        const std::vector<Json> all = co_await reading;
        for (const Json &row : all) {
            if (readTextOf(row, "season_id") == id) {
                rows.push_back(row);
            }
        }
    } else {
        auto reading = db->readCachedEntities(id, QStringLiteral("games"), viewerId);
        rows = co_await reading;
    }
    co_return recordsOf<Game>(rows, &Game::fromJson);
}

} // namespace

QCoro::Task<std::vector<Game>> LocalFirstReadService::readGameList(std::shared_ptr<const GameListSource> source,
                                                                   QString id, Millis interval,
                                                                   OnFresh<std::vector<Game>> onFresh) {
    std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh =
        [this, onFresh](std::vector<Game> games) -> QCoro::Task<void> {
        if (!onFresh) {
            co_return;
        }
        auto filtering = filterGamesByScope(std::move(games));
        const std::vector<Game> readable = co_await filtering;
        onFresh(readable);
    };
    LocalDatabaseService *db = _deps.localDb;
    bool complete = false;
    std::vector<Game> games;
    if (const std::optional<QString> viewer = viewerId()) {
        if (source->season) {
            auto checking = safely(_isGameSeasonMirrorComplete(*viewer, id), false);
            complete = co_await checking;
        } else {
            auto checking = safely(db->isEntityTableComplete(id, QStringLiteral("games"), *viewer), false);
            complete = co_await checking;
        }
        auto reading = safely(mirroredGames(db, source->season, id, *viewer), std::vector<Game>());
        games = co_await reading;
    }
    if (!complete && games.empty()) {
        auto reading = safely(typedGames(db, source->season, id), std::vector<Game>());
        games = co_await reading;
    }
    const QString key = source->keyPrefix + id;
    if (games.empty() && !hasConfirmedCache(key)) {
        startRefresh(syncGameList(source, id, Millis(0), scopedOnFresh, true), QStringLiteral("game list refresh"));
        auto filtering = filterGamesByScope(std::move(games));
        co_return co_await filtering;
    }
    if (!games.empty() && interval.count() == 0 && !shouldSkipRemoteSync()) {
        auto refreshing = syncGameList(source, id, Millis(0), scopedOnFresh, true);
        std::optional<std::vector<Game>> fresh = co_await refreshing;
        if (fresh) {
            auto filtering = filterGamesByScope(std::move(*fresh));
            co_return co_await filtering;
        }
    }
    startRefresh(syncGameList(source, id, interval, scopedOnFresh, false), QStringLiteral("game list refresh"));
    auto filtering = filterGamesByScope(std::move(games));
    co_return co_await filtering;
}

QCoro::Task<std::optional<std::vector<Game>>>
LocalFirstReadService::syncGameList(std::shared_ptr<const GameListSource> source, QString id, Millis interval,
                                    std::function<QCoro::Task<void>(std::vector<Game>)> scopedOnFresh, bool force) {
    const QString key = source->keyPrefix + id;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    LocalDatabaseService *db = _deps.localDb;
    const bool season = source->season;
    try {
        auto anyPending = _hasAnyPendingMutation();
        if (co_await anyPending) {
            auto reading = typedGames(db, season, id);
            const std::vector<Game> local = co_await reading;
            auto delivering = scopedOnFresh(local);
            co_await delivering;
            co_return local;
        }
        auto stamping = db->captureGameDownloadBatchStamp();
        const GameDownloadBatchStamp stamp = co_await stamping;
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<std::vector<Game>>()> fetch = [remote, season, id] {
            return season ? remote->getSeasonGames(id) : remote->getAllOrganizationGamesByUuid(id);
        };
        auto fetching = remoteOrNull<std::vector<Game>>(fetch);
        std::optional<std::vector<Game>> fetched = co_await fetching;
        if (!fetched) {
            co_return std::nullopt;
        }
        auto readingLocal = typedGames(db, season, id);
        std::vector<Game> local = co_await readingLocal;
        auto merging = mergePendingGames(std::move(local), std::move(*fetched));
        std::vector<Game> merged = co_await merging;
        if (season) {
            auto replacing = db->replaceGamesForSeason(id, std::move(merged), stamp);
            co_await replacing;
        } else {
            auto replacing = db->replaceGamesForOrganization(id, std::move(merged), stamp);
            co_await replacing;
        }
        auto readingBack = typedGames(db, season, id);
        const std::vector<Game> stored = co_await readingBack;
        if (const std::optional<QString> user = sessionUser()) {
            if (!season) {
                auto mirroring =
                    _replaceCompleteOrganizationTable(id, jsonRows(stored), QStringLiteral("games"), *user, stamp);
                co_await mirroring;
            } else if (!stored.empty()) {
                const QString organizationId = stored.front().organizationId;
                auto reading = db->readCachedEntities(organizationId, QStringLiteral("games"), *user);
                const std::vector<Json> cached = co_await reading;
                std::vector<Json> rows;
                for (const Json &row : cached) {
                    if (readTextOf(row, "season_id") != id) {
                        rows.push_back(row);
                    }
                }
                for (Json &row : jsonRows(stored)) {
                    rows.push_back(std::move(row));
                }
                EntityPageOptions options;
                options.downloadStamp = stamp;
                auto mirroring = db->replaceEntityPage(organizationId, true, std::move(rows), QStringLiteral("games"),
                                                       *user, options);
                co_await mirroring;
            }
        }
        markSynced(key);
        auto delivering = scopedOnFresh(stored);
        co_await delivering;
        co_return stored;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<Game>> LocalFirstReadService::mergePendingGames(std::vector<Game> localGames,
                                                                        std::vector<Game> fetchedGames) {
    auto listing = pendingOperations();
    const std::vector<Json> operations = co_await listing;
    QStringList pendingIds;
    for (const Json &operation : operations) {
        if (!hasType(operation, local_first_sets::game())) {
            continue;
        }
        const Json &payload = outbox::payloadOf(operation);
        QString gameId = readTextOf(payload, "gameId");
        if (gameId.isEmpty()) {
            gameId = readTextOf(operation, "aggregateId");
        }
        if (!gameId.isEmpty() && !pendingIds.contains(gameId)) {
            pendingIds << gameId;
        }
    }
    if (pendingIds.isEmpty()) {
        co_return fetchedGames;
    }
    QHash<QString, const Game *> localById;
    for (const Game &game : localGames) {
        localById.insert(game.id, &game);
    }
    const QSet<QString> pending(pendingIds.begin(), pendingIds.end());
    std::vector<Game> merged;
    QSet<QString> present;
    for (Game &game : fetchedGames) {
        if (!pending.contains(game.id)) {
            present.insert(game.id);
            merged.push_back(std::move(game));
        } else if (const Game *local = localById.value(game.id)) {
            present.insert(local->id);
            merged.push_back(*local);
        }
    }
    for (const QString &id : pendingIds) {
        if (const Game *local = localById.value(id); local && !present.contains(id)) {
            present.insert(id);
            merged.push_back(*local);
        }
    }
    co_return merged;
}

// ---- stadium locations ----

QCoro::Task<std::vector<StadiumLocation>>
LocalFirstReadService::mirroredStadiumLocations(QString organizationId, QString viewerId, DbContext db) {
    auto reading = _deps.localDb->readCachedEntities(organizationId, QStringLiteral("stadium_locations"), viewerId, db);
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<StadiumLocation>(rows, &StadiumLocation::fromMap);
}

QCoro::Task<std::vector<StadiumLocation>>
LocalFirstReadService::getStadiumLocationsLocalFirst(QString organizationId,
                                                     OnFresh<std::vector<StadiumLocation>> onFresh) {
    std::vector<StadiumLocation> locations;
    bool complete = false;
    if (const std::optional<QString> viewer = viewerId()) {
        // Not guarded: a broken mirror fails the read.
        auto reading = mirroredStadiumLocations(organizationId, *viewer);
        locations = co_await reading;
        auto checking = safely(
            _deps.localDb->isEntityTableComplete(organizationId, QStringLiteral("stadium_locations"), *viewer), false);
        complete = co_await checking;
    }
    startRefresh(_syncStadiumLocations(complete ? Millis(45000) : Millis(0), onFresh, organizationId, !complete),
                 QStringLiteral("stadium location refresh"));
    co_return locations;
}

QCoro::Task<std::optional<std::vector<StadiumLocation>>>
LocalFirstReadService::_syncStadiumLocations(Millis interval, OnFresh<std::vector<StadiumLocation>> onFresh,
                                             QString organizationId, bool force) {
    const QString key = QStringLiteral("stadium:") + organizationId;
    if (!force && !shouldSync(key, interval)) {
        co_return std::nullopt;
    }
    try {
        const std::optional<QString> user = sessionUser();
        auto pinning = _deps.localDb->database();
        const DbContext db = co_await pinning;
        if (user) {
            auto pendingCheck =
                _hasPendingOrganizationMutation(organizationId, &local_first_sets::stadiumLocation(), db);
            if (co_await pendingCheck) {
                auto reading = mirroredStadiumLocations(organizationId, *user, db);
                const std::vector<StadiumLocation> local = co_await reading;
                deliver(onFresh, local);
                co_return local;
            }
        }
        LocalFirstRemote *remote = _deps.remote;
        std::function<QCoro::Task<QList<StadiumLocation>>()> fetch = [remote, organizationId] {
            return remote->getStadiumLocations(organizationId);
        };
        auto fetching = remoteOrNull<QList<StadiumLocation>>(fetch);
        const std::optional<QList<StadiumLocation>> fetched = co_await fetching;
        if (!fetched) {
            co_return std::nullopt;
        }
        const std::vector<StadiumLocation> locations = toVector(*fetched);
        if (user) {
            auto pendingCheck =
                _hasPendingOrganizationMutation(organizationId, &local_first_sets::stadiumLocation(), db);
            if (co_await pendingCheck) {
                auto reading = mirroredStadiumLocations(organizationId, *user, db);
                const std::vector<StadiumLocation> local = co_await reading;
                deliver(onFresh, local);
                co_return local;
            }
            auto mirroring = _replaceCompleteOrganizationTable(
                organizationId, jsonRows(locations), QStringLiteral("stadium_locations"), *user, std::nullopt, db);
            co_await mirroring;
        }
        markSynced(key);
        deliver(onFresh, locations);
        co_return locations;
    } catch (...) {
    }
    co_return std::nullopt;
}

// ---- roles and permissions ----

QCoro::Task<std::vector<Permission>> LocalFirstReadService::getPermissionsFromMirror(QString organizationId) {
    const std::optional<QString> viewer = viewerId();
    if (!viewer) {
        co_return std::vector<Permission>();
    }
    auto reading = safely(_deps.localDb->readCachedEntities(organizationId, QStringLiteral("permissions"), *viewer),
                          std::vector<Json>());
    const std::vector<Json> rows = co_await reading;
    co_return recordsOf<Permission>(rows, &Permission::fromJson);
}

QCoro::Task<std::vector<Role>> LocalFirstReadService::getRolesFromMirror(QString organizationId) {
    const std::optional<QString> viewer = viewerId();
    if (!viewer) {
        co_return std::vector<Role>();
    }
    LocalDatabaseService &db = *_deps.localDb;
    auto readingRoles =
        safely(db.readCachedEntities(organizationId, QStringLiteral("roles"), *viewer), std::vector<Json>());
    const std::vector<Json> roleRows = co_await readingRoles;
    auto readingPermissions =
        safely(db.readCachedEntities(organizationId, QStringLiteral("permissions"), *viewer), std::vector<Json>());
    const std::vector<Json> permissionRows = co_await readingPermissions;
    auto readingGrants =
        safely(db.readCachedEntities(organizationId, QStringLiteral("role_permissions"), *viewer), std::vector<Json>());
    const std::vector<Json> grantRows = co_await readingGrants;

    QHash<QString, Permission> permissions;
    for (const Json &row : permissionRows) {
        if (const std::optional<QString> id = outbox::textOf(row, "id")) {
            permissions.insert(*id, Permission::fromJson(row));
        }
    }
    QHash<QString, QStringList> grants;
    for (const Json &row : grantRows) {
        const std::optional<QString> roleId = outbox::textOf(row, "role_id");
        const std::optional<QString> permissionId = outbox::textOf(row, "permission_id");
        if (roleId && permissionId) {
            grants[*roleId].push_back(*permissionId);
        }
    }
    std::vector<Role> roles;
    roles.reserve(roleRows.size());
    for (const Json &row : roleRows) {
        Json granted = Json::array();
        for (const QString &permissionId : grants.value(readTextOf(row, "id"))) {
            if (const auto permission = permissions.constFind(permissionId); permission != permissions.constEnd()) {
                granted.push_back(permission->toJson());
            }
        }
        Json role = row;
        role["permissions"] = std::move(granted);
        roles.push_back(Role::fromJson(role));
    }
    co_return roles;
}

} // namespace quorvel
