/*
 * Hands out the SQLite connection of the account signed in now and keeps every handle it has
 * opened for reuse. A request goes through databaseOf, which answers from the current handle,
 * waits for an open already running, or starts one through switchDatabaseScope and openDatabase.
 * File work is posted to the worker, and its outcome comes back through a Completion that wakes
 * the awaiting coroutines. _pendingOpen and _pendingCompatibility let callers that arrive
 * meanwhile share one run, and both are cleared before their waiters resume. The rest reports
 * failed opens as notices and turns finished outbox operations into change keys.
 */
#include "services/local_db/local_database_service.h"

#include "platform/preferences_store.h"
#include "services/core/service_errors.h"
#include "services/local_db/catalogue_store.h"
#include "services/local_db/entity_cache_store.h"
#include "services/local_db/game_chat_store.h"
#include "services/local_db/game_log_store.h"
#include "services/local_db/game_store.h"
#include "services/local_db/game_task_store.h"
#include "services/local_db/local_database_errors.h"
#include "services/local_db/local_database_schema_part.h"
#include "services/local_db/local_db_platform_factory_io.h"
#include "services/local_db/organization_store.h"
#include "services/local_db/permission_snapshot_store.h"
#include "services/local_db/purge_store.h"
#include "services/local_db/sync_state_store.h"
#include "services/local_db/unit_store.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace quorvel {

namespace {

const QString kAuthUserIdKey = QStringLiteral("auth_user_id");
const QString kLegacyOwnerKey = QStringLiteral("offline_legacy_database_owner_v1");
const QString kAnonymousScope = QStringLiteral("anonymous");

struct LegacyFile {
    bool exists = false;
    // The account scopes whose rows the file holds; empty when it records none.
    QSet<QString> viewerScopes;
};

// The viewers that the legacy file's own rows name, read without changing the file.
LegacyFile inspectLegacyFile(const QString &path) {
    LegacyFile legacy;
    legacy.exists = QFileInfo::exists(path);
    if (!legacy.exists) {
        return legacy;
    }
    try {
        // mode=ro keeps SQLite from creating or writing the file, and immutable=1 makes it skip
        // locking and change checks, so the inspection leaves no side files next to it.
        const QString uri =
            QStringLiteral("file:") + QFileInfo(path).absoluteFilePath() + QStringLiteral("?mode=ro&immutable=1");
        std::unique_ptr<SqliteConnection> db = SqliteConnection::open(uri);
        // The tables present are asked for first: a SELECT on a table that the file lacks would
        // throw and end the inspection before the remaining tables were read.
        const SqlRows tables = db->query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('offline_outbox', "
                           "'offline_entity_cache', 'offline_permission_snapshots')"));
        for (const Json &table : tables) {
            const QString name = QString::fromStdString(table["name"].get<std::string>());
            for (const Json &row : db->query(QStringLiteral("SELECT DISTINCT viewer_id FROM ") +
                                             SqliteConnection::quoteIdentifier(name))) {
                const Json &viewer = row["viewer_id"];
                if (!viewer.is_string()) {
                    continue;
                }
                const QString id = QString::fromStdString(viewer.get<std::string>()).trimmed();
                // Signed-out rows name no owner. A file whose rows all say "anonymous" therefore
                // gives an empty set, the same as a file with no rows, and openDatabase lets the
                // first signed-in account claim it.
                if (!id.isEmpty() && id != kAnonymousScope && id != QStringLiteral("_")) {
                    // Stored in scope form, because openDatabase compares the set with a scope and
                    // not with a raw id: "a.b" is kept as "a_b".
                    legacy.viewerScopes.insert(LocalDatabaseService::deriveScope(id));
                }
            }
        }
    } catch (const std::exception &error) {
        // A file that cannot be read records no owner; its open will report what is wrong.
        appLog(QStringLiteral("[LocalDatabase] Legacy database unreadable: ") + QString::fromUtf8(error.what()));
    }
    // After a failure this still carries the scopes gathered up to that point, so a partly
    // readable file can still turn away an account it does not name.
    return legacy;
}

} // namespace

// Opens no file; the first database() call does. Members are built in the order the header
// declares them, so the stores, which receive *this half built, can rely on _worker, _clock and
// _changes but not on _keptNotices, _noticeListener or _refusedNewerPaths, which come later. The
// preferences and a clock passed in are held by plain pointer and must outlive the service.
LocalDatabaseService::LocalDatabaseService(PreferencesStore &preferences, Options options)
    : _preferences(&preferences),
      _folder(options.folder.isEmpty() ? local_db_io::defaultDatabaseFolder() : options.folder),
      _clock(options.clock ? options.clock : &Clock::system()), _worker(std::make_shared<SqliteWorker>()),
      _games(std::make_unique<GameStore>(*this)), _logs(std::make_unique<GameLogStore>(*this)),
      _tasks(std::make_unique<GameTaskStore>(*this)), _chat(std::make_unique<GameChatStore>(*this)),
      _units(std::make_unique<UnitStore>(*this)), _organizations(std::make_unique<OrganizationStore>(*this)),
      _entityCache(std::make_unique<EntityCacheStore>(*this)), _syncState(std::make_unique<SyncStateStore>(*this)),
      _permissionSnapshots(std::make_unique<PermissionSnapshotStore>(*this)),
      _catalogue(std::make_unique<CatalogueStore>(*this)), _purge(std::make_unique<PurgeStore>(*this)) {}

// Defined here because the header only forward-declares the stores, and unique_ptr needs their
// complete types to delete them.
LocalDatabaseService::~LocalDatabaseService() = default;

// The limit is tested before each 5 ms slice, so a limit of zero answers at once: true with no
// open work, false otherwise. While it waits, other events of this thread are handled too, so the
// caller must be ready for unrelated handlers to run inside the call.
bool LocalDatabaseService::settle(std::chrono::milliseconds limit) {
    QElapsedTimer waited;
    waited.start();
    while (_worker->openWork() > 0) {
        if (waited.elapsed() >= limit.count()) {
            appLog(QStringLiteral("[LocalDatabase] %1 database calls were still open at shutdown")
                       .arg(_worker->openWork()));
            return false;
        }
        // A short nested loop, so the answers run as they arrive without spinning.
        QEventLoop loop;
        // This timer is what ends the loop; without it exec() would not return when the last
        // answer arrives, and the limit would never be tested again.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The result holds only ASCII letters, digits, "_" and "-", which lets it become part of a file
// name. Trimming has to come before the replacement, or the outer blanks of " x " would survive as
// "_x_".
QString LocalDatabaseService::deriveScope(const std::optional<QString> &authUserId) {
    static const QRegularExpression notAllowed(QStringLiteral("[^a-zA-Z0-9_-]"));
    const QString trimmed = authUserId ? authUserId->trimmed() : QString();
    if (trimmed.isEmpty()) {
        return kAnonymousScope;
    }
    QString scope = trimmed;
    scope.replace(notAllowed, QStringLiteral("_"));
    return scope;
}

QString LocalDatabaseService::resolveDatabaseScope() const {
    return deriveScope(_preferences->getString(kAuthUserIdKey));
}

QCoro::Task<DbContext> LocalDatabaseService::database() {
    auto opening = databaseOf(std::nullopt);
    co_return co_await opening;
}

QCoro::Task<DbContext> LocalDatabaseService::databaseOf(std::optional<QString> wanted) {
    QString scope;
    // Every pass reads the account again, since a sign-in or sign-out may have happened while this
    // call waited for someone else's open.
    for (;;) {
        scope = wanted ? *wanted : resolveDatabaseScope();
        if (_current && _currentScope == scope) {
            co_return DbContext(_current);
        }
        // Only a call for a named scope may take a kept handle here. A call for the signed-in
        // account goes on to the code below even when its handle is kept, because that is where
        // the handle becomes current.
        if (wanted) {
            if (auto it = _handlesByScope.constFind(scope); it != _handlesByScope.constEnd()) {
                co_return DbContext(it.value());
            }
        }
        // One open runs at a time, whatever its scope. Nothing suspends between this test and the
        // assignment of _pendingOpen below, so two calls cannot both leave the loop and open the
        // same file twice.
        if (!_pendingOpen) {
            break;
        }
        auto pending = _pendingOpen;
        co_await Completion<std::shared_ptr<Database>>::wait(pending);
    }
    auto pending = std::make_shared<Completion<std::shared_ptr<Database>>>();
    _pendingOpen = pending;
    // The failure is caught as a value so that the steps below, which release _pendingOpen and
    // wake the waiters, run in either case.
    auto watched = caughtResult<std::shared_ptr<Database>>([this, scope] { return switchDatabaseScope(scope); });
    const auto [handle, failure] = co_await watched;
    // Cleared before the waiters are woken: they resume inside setValue or setError, and one that
    // needs another scope goes round the loop again and must not find this finished open still
    // pending.
    if (_pendingOpen == pending) {
        _pendingOpen.reset();
    }
    if (failure) {
        noteOpenFailure(scope, failure);
        pending->setError(failure);
        std::rethrow_exception(failure);
    }
    // Set before setValue, so that a resumed waiter for the same account returns at the first test
    // of its loop. The scope is the one read when the open began; if the account has changed
    // since, the next call sees the difference and switches.
    if (!wanted) {
        _current = handle;
        _currentScope = scope;
    }
    pending->setValue(handle);
    co_return DbContext(handle);
}

// Rethrows the failure to sort it by type. Only a damaged file that was moved aside and the first
// refusal of a newer file at a given path make a notice; other failures reach just the callers.
void LocalDatabaseService::noteOpenFailure(const QString &scope, const std::exception_ptr &failure) {
    LocalDatabaseNotice notice;
    try {
        std::rethrow_exception(failure);
    } catch (const LocalDatabaseException &error) {
        if (error.code() == LocalDatabaseException::Code::corruptFile && !error.movedAsideTo().isEmpty()) {
            notice.kind = LocalDatabaseNotice::Kind::damagedFile;
            notice.damagedCopy = error.movedAsideTo();
        } else if (error.code() == LocalDatabaseException::Code::newerSchema &&
                   !_refusedNewerPaths.contains(error.path())) {
            _refusedNewerPaths.insert(error.path());
            notice.kind = LocalDatabaseNotice::Kind::newerSchema;
        } else {
            return;
        }
        notice.scope = scope;
        notice.path = error.path();
    } catch (...) {
        return;
    }
    if (_noticeListener) {
        _noticeListener(notice);
    } else {
        _keptNotices.push_back(std::move(notice));
    }
}

void LocalDatabaseService::setNoticeListener(NoticeListener listener) {
    _noticeListener = std::move(listener);
    if (!_noticeListener) {
        return;
    }
    // A listener may set another one; what it has not seen yet stays for that one.
    while (!_keptNotices.empty() && _noticeListener) {
        // Taken out of the list before the call, because a listener that sets another one starts
        // this loop again from within. With two notices kept, the first listener gets one, its
        // replacement gets the second in the nested call, and the outer loop then finds the list
        // empty.
        LocalDatabaseNotice notice = std::move(_keptNotices.front());
        _keptNotices.erase(_keptNotices.begin());
        // A copy is called, since replacing _noticeListener during the call would otherwise
        // destroy the function that is still running.
        NoticeListener current = _noticeListener;
        current(notice);
    }
}

QCoro::Task<DbContext> LocalDatabaseService::resolve(DbContext context) {
    if (context.isBound()) {
        co_return context;
    }
    auto opening = database();
    DbContext bound = co_await opening;
    // An unbound context can still carry a background turn; it is passed on to the bound one so
    // that the caller's lower priority is not lost.
    co_return context.turn() == LockTurn::background ? bound.inBackground() : bound;
}

QCoro::Task<void> LocalDatabaseService::withCurrentDatabase(std::function<QCoro::Task<void>(DbContext)> action) {
    auto opening = database();
    const DbContext context = co_await opening;
    // action is a by-value parameter and so lives in this coroutine's frame until the await ends,
    // which keeps the captures of a coroutine lambda valid while it is suspended.
    auto running = action(context);
    co_await running;
}

QCoro::Task<std::shared_ptr<Database>> LocalDatabaseService::switchDatabaseScope(QString scope) {
    if (_current && !_currentScope.isEmpty()) {
        _handlesByScope.insert(_currentScope, _current);
    }
    // A scope opened before gets its old handle back, so its file is not opened a second time. A
    // failed open adds nothing to the map, which is why the next call tries again.
    if (auto it = _handlesByScope.constFind(scope); it != _handlesByScope.constEnd()) {
        co_return it.value();
    }
    auto opening = openDatabase(scope);
    std::shared_ptr<Database> handle = co_await opening;
    _handlesByScope.insert(scope, handle);
    co_return handle;
}

QCoro::Task<std::shared_ptr<Database>> LocalDatabaseService::openDatabase(QString scope) {
    const QString path = local_db_io::getDatabasePath(_folder, local_db_io::scopedDatabaseFileName(scope));
    const QString legacyPath =
        local_db_io::getDatabasePath(_folder, QString::fromLatin1(local_db_io::kLegacyDatabaseFileName));

    QString owner = _preferences->getString(kLegacyOwnerKey).value_or(QString()).trimmed();
    if (owner.isEmpty() && scope != kAnonymousScope) {
        // The legacy file goes to the account that owned it. When its rows name their viewers,
        // an account that is not among them is not the owner and leaves the file for the one
        // that is; a file that names nobody goes to the first account that signs in.
        auto inspection = std::make_shared<LegacyFile>();
        // Runs on the worker so that reading the file does not block this thread. The result is
        // shared with the job and read only after the wait below.
        std::function<void()> inspect = [inspection, legacyPath] { *inspection = inspectLegacyFile(legacyPath); };
        auto inspecting = runOnWorker(std::move(inspect));
        co_await inspecting;
        // If the rows name only "u1", an open for "u2" records nothing and starts without the
        // legacy data; the later open for "u1" records itself and adopts the file. A missing file
        // also gives an empty set, so the first signed-in account is recorded then as well.
        if (inspection->viewerScopes.isEmpty() || inspection->viewerScopes.contains(scope)) {
            _preferences->setString(kLegacyOwnerKey, scope);
            owner = scope;
        }
    }
    // With no recorded owner the text is empty and matches no scope, so a signed-out session does
    // not take the legacy file.
    const bool adopt = owner == scope;

    auto done = std::make_shared<Completion<std::shared_ptr<SqliteConnection>>>();
    const Timestamp now = _clock->now();
    SqliteWorker *worker = _worker.get();
    // The job captures the worker by plain pointer, so a queued job does not own the worker that
    // holds it; the other captures are copies that stay valid while this coroutine is suspended.
    _worker->post([worker, done, path, legacyPath, adopt, now] {
        try {
            if (adopt) {
                // The copy has to come before the open, which works on whatever file is at path by
                // then.
                local_db_io::copyDatabaseIfMissing(legacyPath, path);
            }
            local_db_io::checkSqliteLibrary();
            std::shared_ptr<SqliteConnection> connection = local_db_io::openDatabaseFile(path, now);
            worker->reply([done, connection] { done->setValue(connection); });
        } catch (...) {
            // The exception is carried back as a value: if it left the job, done would never be
            // settled and the awaiting open would hang.
            auto error = std::current_exception();
            worker->reply([done, error] { done->setError(error); });
        }
    });
    std::shared_ptr<SqliteConnection> connection = co_await Completion<std::shared_ptr<SqliteConnection>>::wait(done);
    auto handle = std::make_shared<Database>(_worker, connection, scope);
    // A newly opened handle counts as ready, so ensureCompatibilitySchema does nothing for it. The
    // pointer serves only for comparison, and one handle is remembered at a time: opening another
    // scope makes the previous handle run the repeatable steps again when it is next checked.
    _compatibilityReady = handle.get();
    co_return handle;
}

QCoro::Task<void> LocalDatabaseService::runOnWorker(std::function<void()> fn) {
    auto done = std::make_shared<Completion<void>>();
    SqliteWorker *worker = _worker.get();
    _worker->post([worker, done, fn = std::move(fn)] {
        try {
            fn();
            worker->reply([done] { done->setValue(); });
        } catch (...) {
            auto error = std::current_exception();
            worker->reply([done, error] { done->setError(error); });
        }
    });
    co_await Completion<void>::wait(done);
}

QCoro::Task<void> LocalDatabaseService::ensureCompatibilitySchema(DbContext context) {
    Database *handle = context.database().get();
    if (handle == _compatibilityReady) {
        co_return;
    }
    if (_pendingCompatibility) {
        auto pending = _pendingCompatibility;
        co_await Completion<void>::wait(pending);
        // The run just awaited may have been for another handle, so readiness is tested again
        // before a new run starts.
        if (handle == _compatibilityReady) {
            co_return;
        }
    }
    auto pending = std::make_shared<Completion<void>>();
    _pendingCompatibility = pending;
    auto watched = caughtFailure([context] {
        std::function<void(SqliteConnection &)> steps = [](SqliteConnection &db) {
            local_db_schema::runCompatibilitySchema(db);
        };
        return context.run<void>(std::move(steps));
    });
    const std::exception_ptr failure = co_await watched;
    if (_pendingCompatibility == pending) {
        _pendingCompatibility.reset();
    }
    // Waiters resume inside the settling and look at this first.
    if (!failure) {
        _compatibilityReady = handle;
    }
    settleAndRethrow(*pending, failure);
}

void LocalDatabaseService::emitKeys(const QStringList &keys) {
    for (const QString &key : keys) {
        _changes.emitKey(key);
    }
}

void LocalDatabaseService::notifyOutboxChanged() {
    _changes.emitKey(QStringLiteral("outbox"));
}

// Keys are chosen by case-sensitive parts of the type text, and several tests may match. A type
// containing "GameLog" and none of the other parts, for game "g1" and organisation "o1", emits
// game_logs:g1, game:g1, games, organization:o1 and outbox.
void LocalDatabaseService::notifyOutboxOperationCompleted(const Json &operation) {
    auto textOf = [](const Json &map, const char *key) -> std::optional<QString> {
        if (!map.is_object()) {
            return std::nullopt;
        }
        auto it = map.find(key);
        if (it == map.end() || it->is_null()) {
            return std::nullopt;
        }
        // dump() would put quotes around a string, so strings are read directly; a numeric id such
        // as 42 becomes "42".
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    };
    const QString type = textOf(operation, "type").value_or(QString());
    Json payload = Json::object();
    if (operation.is_object() && operation.contains("payload") && operation["payload"].is_object()) {
        payload = operation["payload"];
    }
    const std::optional<QString> gameId = outbox::payloadGameOf(payload);
    std::optional<QString> organizationId = textOf(operation, "organizationId");
    if (!organizationId) {
        organizationId = textOf(payload, "organizationId");
    }
    QStringList keys;
    if (gameId && !gameId->isEmpty()) {
        const QString &id = *gameId;
        if (type == outbox::typeText(OperationType::fullGameReset)) {
            keys << QStringLiteral("game_logs:") + id << QStringLiteral("game_todos:") + id
                 << QStringLiteral("game_chat:") + id;
        } else if (type.contains(QStringLiteral("GameLog")) || type.contains(QStringLiteral("Audio")) ||
                   type.contains(QStringLiteral("GameFile"))) {
            keys << QStringLiteral("game_logs:") + id;
        }
        if (type.contains(QStringLiteral("GameTodo"))) {
            keys << QStringLiteral("game_todos:") + id;
        }
        if (type.contains(QStringLiteral("GameChat"))) {
            keys << QStringLiteral("game_chat:") + id;
        }
        if (type == outbox::typeText(OperationType::assignGameUnits)) {
            keys << QStringLiteral("game_units:") + id;
        }
        // Any operation that names a game refreshes that game and the list, even when its type
        // matched none of the tests above.
        keys << QStringLiteral("game:") + id << QStringLiteral("games");
    }
    if (organizationId && !organizationId->isEmpty()) {
        if (type.contains(QStringLiteral("Unit"))) {
            keys << QStringLiteral("units:") + *organizationId;
        }
        keys << QStringLiteral("organization:") + *organizationId;
    }
    // Emitted even when the operation names neither a game nor an organisation, since its
    // completion changes the queue itself.
    keys << QStringLiteral("outbox");
    emitKeys(keys);
}

// --- forwarders to the stores

} // namespace quorvel
