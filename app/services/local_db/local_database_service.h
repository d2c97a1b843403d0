#pragma once

#include "services/local_db/change_key_broadcaster.h"
#include "services/local_db/db_context.h"
#include "services/local_db/game_download_stamp.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

struct LocalDatabaseOptions {
    QString folder;         // default: the application support folder
    Clock *clock = nullptr; // default: Clock::system()
};

class CatalogueStore;
class EntityCacheStore;
class GameChatStore;
class GameLogStore;
class GameStore;
class GameTaskStore;
class OrganizationStore;
class PermissionSnapshotStore;
class PreferencesStore;
class PurgeStore;
class SyncStateStore;
class UnitStore;
struct Game;
struct GameChatMessage;
struct GameLog;
struct GameTodo;
struct GameUnit;
struct Member;
struct Organization;
struct Unit;

// What the user must hear about an account's file.
struct LocalDatabaseNotice {
    enum class Kind {
        // The file was damaged: it was kept as damagedCopy and a new, empty file took its place.
        // The queued operations that can still be read are recovered on request.
        damagedFile,
        // A newer version of the application wrote the file. It stays untouched, and the account
        // has no local database in this version.
        newerSchema,
    };
    Kind kind = Kind::damagedFile;
    QString scope;
    QString path;
    QString damagedCopy;
};

// The device's local database: one SQLite file per signed-in account, opened on first use and
// kept open for the rest of the process, its schema, its change keys and its tables. The account
// follows the preference "auth_user_id", read anew on every access, so a sign-in or sign-out moves
// the next access to the other account's file. Work that must stay on one account's file takes
// the context of database() once and passes it to every call (the trailing DbContext argument);
// an unbound context means "the current account's file now".
class LocalDatabaseService final {
public:
    using Options = LocalDatabaseOptions;

    // preferences holds the signed-in account ("auth_user_id") and the legacy file's owner.
    explicit LocalDatabaseService(PreferencesStore &preferences, Options options = {});
    ~LocalDatabaseService();
    LocalDatabaseService(const LocalDatabaseService &) = delete;
    LocalDatabaseService &operator=(const LocalDatabaseService &) = delete;

    // " ab/c:d.e " → "ab_c_d_e"; missing or blank → "anonymous".
    static QString deriveScope(const std::optional<QString> &authUserId);

    // The database of the account signed in now. Concurrent first calls share one open; a failed
    // open reaches every waiting caller and the next call tries again.
    QCoro::Task<DbContext> database();
    // context when bound, else database().
    QCoro::Task<DbContext> resolve(DbContext context);
    // Runs action with the database of the account signed in at its start.
    QCoro::Task<void> withCurrentDatabase(std::function<QCoro::Task<void>(DbContext)> action);

    // Notices of damaged and refused files. The listener gets the notices kept so far, in order,
    // then each new one as it happens; until one is set (and after an empty one), they are kept.
    using NoticeListener = std::function<void(const LocalDatabaseNotice &)>;
    void setNoticeListener(NoticeListener listener);
    // Copies every queued operation, with its media uploads, that SQLite can still read from the
    // damaged copy into the outbox of the notice's account (not necessarily the one signed in
    // now). Operations already there are kept as they are. Answers how many it copied.
    QCoro::Task<qint64> recoverQueuedOperations(LocalDatabaseNotice notice);

    QString folder() const { return _folder; }
    // The database worker, for stores with a file of their own.
    const std::shared_ptr<SqliteWorker> &worker() const { return _worker; }
    Clock &clock() const { return *_clock; }

    // Change keys.
    ChangeKeyBroadcaster &changeEvents() { return _changes; }
    void notifyOutboxChanged();
    // The keys that follow an acknowledged outbox operation (its map form).
    void notifyOutboxOperationCompleted(const Json &operation);

    // The stores, one per aggregate, over this file, thread and change keys.
    GameStore &games() { return *_games; }
    GameLogStore &logs() { return *_logs; }
    GameTaskStore &tasks() { return *_tasks; }
    GameChatStore &chat() { return *_chat; }
    UnitStore &units() { return *_units; }
    OrganizationStore &organizations() { return *_organizations; }
    EntityCacheStore &entityCache() { return *_entityCache; }
    SyncStateStore &syncState() { return *_syncState; }
    PermissionSnapshotStore &permissionSnapshots() { return *_permissionSnapshots; }
    CatalogueStore &catalogue() { return *_catalogue; }
    PurgeStore &purge() { return *_purge; }

    // Makes sure the compatibility steps have run on context's handle since it last became
    // current (a handle that comes back after a switch runs them once more).
    QCoro::Task<void> ensureCompatibilitySchema(DbContext context);

    // Lets the database work already started finish, and its callers resume, while everything
    // they resume into still exists; the owner calls it before taking the services down. Runs
    // the event loop for at most limit and returns whether the work ended.
    bool settle(std::chrono::milliseconds limit);

private:
    QString resolveDatabaseScope() const;
    // The handle of scope, or of the account signed in now when none is given; only the latter
    // becomes the current handle.
    QCoro::Task<DbContext> databaseOf(std::optional<QString> scope);
    void noteOpenFailure(const QString &scope, const std::exception_ptr &failure);
    QCoro::Task<std::shared_ptr<Database>> switchDatabaseScope(QString scope);
    QCoro::Task<std::shared_ptr<Database>> openDatabase(QString scope);
    // File work that needs no connection, on the worker thread.
    QCoro::Task<void> runOnWorker(std::function<void()> fn);
    void emitKeys(const QStringList &keys);

    PreferencesStore *_preferences;
    QString _folder;
    Clock *_clock;
    std::shared_ptr<SqliteWorker> _worker;
    std::shared_ptr<Database> _current;
    QString _currentScope;
    std::shared_ptr<Completion<std::shared_ptr<Database>>> _pendingOpen;
    QHash<QString, std::shared_ptr<Database>> _handlesByScope;
    Database *_compatibilityReady = nullptr;
    std::shared_ptr<Completion<void>> _pendingCompatibility;
    ChangeKeyBroadcaster _changes;
    std::unique_ptr<GameStore> _games;
    std::unique_ptr<GameLogStore> _logs;
    std::unique_ptr<GameTaskStore> _tasks;
    std::unique_ptr<GameChatStore> _chat;
    std::unique_ptr<UnitStore> _units;
    std::unique_ptr<OrganizationStore> _organizations;
    std::unique_ptr<EntityCacheStore> _entityCache;
    std::unique_ptr<SyncStateStore> _syncState;
    std::unique_ptr<PermissionSnapshotStore> _permissionSnapshots;
    std::unique_ptr<CatalogueStore> _catalogue;
    std::unique_ptr<PurgeStore> _purge;
    std::vector<LocalDatabaseNotice> _keptNotices;
    NoticeListener _noticeListener;
    // A newer file is refused on every access; its notice goes out once.
    QSet<QString> _refusedNewerPaths;
};

} // namespace quorvel
