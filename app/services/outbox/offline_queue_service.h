#pragma once

#include "platform/preferences_store.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_queue.h"
#include "services/outbox/queued_operation.h"
#include "utils/async_lock.h"
#include "utils/clock.h"
#include "utils/completion.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// The outbox: the device's durable queue of backend changes the backend has not confirmed yet,
// over the local database of the signed-in account. Operations travel as maps (see
// outbox_operation.h). Every change the store makes runs on one write chain, in the order asked
// for, so that a claim, a failure record, a retry and an edit never interleave; reads run outside
// it and see what is committed. Work pinned to one account's file passes that file's context.
class OfflineQueueService final : public OutboxQueue {
public:
    struct Dependencies {
        LocalDatabaseService *localDb = nullptr; // required
        PreferencesStore *preferences = nullptr; // the legacy queue; required
        Clock *clock = nullptr;                  // default: the local database's
        // The signed-in backend user; an operation belongs to the account that queued it.
        std::function<std::optional<QString>()> currentViewerId;
        // Shared by every store over the same local database; default: a chain of its own.
        std::shared_ptr<AsyncLock> writeChain;
    };

    static inline const QString kLegacyQueueKey = QStringLiteral("offline_queue_ops_v1");
    static inline const QString kLegacyMigratedKey = QStringLiteral("offline_queue_ops_v1_migrated_to_sqlite_v1");
    // The text of a legacy operation that names no account, kept as a dead letter.
    static inline const QString kLegacyWithoutAccountError =
        QStringLiteral("Queued before accounts were recorded; check it before sending it again");

    explicit OfflineQueueService(Dependencies deps);

    const Dependencies &dependencies() const { return _deps; }

    // Queues a new "pending" operation unless one of the de-duplicated types is queued already for
    // the same game (and member); emits "outbox" either way once stored.
    QCoro::Task<void> add(outbox::QueuedPayload payload) override;
    // The same into the file of context for viewerId, whoever is signed in now: work of a sync run
    // queues for the run's account.
    QCoro::Task<void> add(outbox::QueuedPayload payload, DbContext context, QString viewerId);
    QCoro::Task<int> pendingCount() override;
    QCoro::Task<qint64> pendingCount(DbContext context);

    // Operations that are not dead letters, in the order stored.
    QCoro::Task<std::vector<Json>> getPending(DbContext context = {});
    QCoro::Task<std::vector<Json>> getDeadLetters(DbContext context = {});
    // The queued operations of one game (by the payload's game, its entry or the game itself) in
    // the order stored, dead letters apart: read through the outbox's indexed columns, so a
    // screen of one game does not read the whole queue.
    struct GameOperations {
        std::vector<Json> pending;
        std::vector<Json> deadLetters;
    };
    QCoro::Task<GameOperations> getGameOperations(QString gameId, DbContext context = {});
    // getPending and getDeadLetters read for a person: newest first, operations without a readable
    // time last.
    QCoro::Task<std::vector<QueuedOperation>> getPendingForDisplay(DbContext context = {});
    QCoro::Task<std::vector<QueuedOperation>> getDeadLettersForDisplay(DbContext context = {});
    // Deletes the operation and its media row and closes its open conflicts.
    // `deferred` suits an acknowledgement whose loss only resends an operation the backend
    // already recognises (see CommitDurability).
    QCoro::Task<void> removeById(QString id, DbContext context = {},
                                 CommitDurability durability = CommitDurability::synced);

    // At most limit operations that may be sent now, in sending order: per record and per game
    // only the oldest queued one, once its back-off has passed; lower priorities first.
    QCoro::Task<std::vector<Json>> getDue(int limit, DbContext context = {});
    // A sender's acknowledgement and its next batch in one call to the database and one synced
    // commit: removeById, then getDue(limit) as it stands after the removal, then the claim of the
    // first due operation.
    struct NextBatch {
        bool read = false; // whether due was read; if not, the sender reads it itself
        std::vector<Json> due;
        bool claimTried = false;     // whether due.front() was claimed here
        std::optional<Json> claimed; // that claim's result
    };
    QCoro::Task<NextBatch> removeByIdThenClaimNext(QString id, int limit, DbContext context = {});
    // While the operation inFlight is being sent: the batch that follows its acknowledgement
    // (getDue(limit) as it will stand without it) with its first operation claimed, in one synced
    // commit. Nothing is removed; the claim's causal test counts inFlight as gone, so the sender
    // must send the claimed operation only after inFlight is acknowledged, and give the claim
    // back with releaseClaim otherwise. Not read inside a transaction (read stays false).
    QCoro::Task<NextBatch> claimNextAhead(QString inFlight, int limit, DbContext context = {});
    // removeById, then the operation then as it is stored now if it is still "sending" (else
    // none), in one call: a claim taken ahead is sent as the removed operation's follow-ups may
    // have rewritten it.
    QCoro::Task<std::optional<Json>> removeByIdThenRead(QString id, QString then, DbContext context,
                                                        CommitDurability durability);
    // Gives back a claim that was never sent: the operation, if still "sending", takes the status
    // it had when it was claimed ("pending" or "retrying") again.
    QCoro::Task<void> releaseClaim(QString id, QString previousStatus, DbContext context = {});
    // The operation marked "sending", or none when it is gone, dead, waiting for its back-off or
    // held back by an earlier operation of its record or game. A synced commit: a claim that a
    // power cut undid would leave a sent operation looking never sent, and a later edit would
    // fold into a create the backend already has, and be lost.
    QCoro::Task<std::optional<Json>> claimForSending(QString id, DbContext context = {});
    // Makes the outbox's changes committed without waiting for the disk last (a checkpoint).
    QCoro::Task<void> flushToDisk(DbContext context = {});

    // Counts a failed attempt: "retrying" after the back-off, or a dead letter when permanent.
    QCoro::Task<void> markFailure(QString id, QString lastError, bool permanent = false, DbContext context = {});
    static bool isPermissionDeniedFailure(const std::optional<QString> &lastError);
    // Every "retrying" operation becomes "pending" and due now; attempt counts stay.
    QCoro::Task<void> resumeRetryingOperations(DbContext context = {});
    // The operation becomes "pending", never attempted and due now, unless it is being sent.
    QCoro::Task<void> retryDeadLetter(QString id, DbContext context = {});
    // Replaces the payload of an operation not yet attempted (or of a dead letter); for a create
    // of a log entry or chat message already in flight it queues a follow-up update instead.
    // Throws StateError (German, for the person) when neither is possible.
    QCoro::Task<void> updatePayload(QString id, Json payload, DbContext context = {});
    // The same with a typed payload, which must be of the operation's type (ArgumentError else).
    QCoro::Task<void> updatePayload(QString id, outbox::QueuedPayload payload, DbContext context = {});

private:
    QCoro::Task<void> replacePayload(QString id, Json payload, std::optional<OperationType> type, DbContext context);
    template <typename T> QCoro::Task<T> serializedWrite(std::function<QCoro::Task<T>()> action);
    // One queue write at a time, on the file of context with its legacy queue taken over.
    template <typename T>
    QCoro::Task<T> serializedQueueWrite(DbContext context, std::function<QCoro::Task<T>(DbContext)> step);
    // context unbound: the current account's file; viewerId none: the current account.
    QCoro::Task<void> addOperation(QString type, Json payload, DbContext context, std::optional<QString> viewerId);
    QCoro::Task<void> migrateLegacyQueueIfNeeded(DbContext context);
    // The file of context with its share of the legacy queue taken over: where every queue step reads and writes.
    QCoro::Task<DbContext> queueFile(DbContext context);
    QCoro::Task<void> runLegacyMigration(DbContext context);
    QCoro::Task<std::vector<Json>> loadOperations(QString where, Json args, DbContext context);
    QCoro::Task<bool> rewriteOperation(QString id, std::function<void(Json &)> change, DbContext context);
    QString nowText() const;
    Timestamp now() const;

    Dependencies _deps;
    std::shared_ptr<Completion<void>> _legacyMigration;
    // Account scopes whose share of the legacy queue has been taken over (or was empty).
    QSet<QString> _legacyScopesDone;
};

template <typename T> QCoro::Task<T> OfflineQueueService::serializedWrite(std::function<QCoro::Task<T>()> action) {
    std::shared_ptr<AsyncLock> chain = _deps.writeChain;
    auto guard = co_await chain->lock();
    // The guard releases the chain whether the action succeeds or fails.
    auto running = action();
    co_return co_await running;
}

template <typename T>
QCoro::Task<T> OfflineQueueService::serializedQueueWrite(DbContext context,
                                                         std::function<QCoro::Task<T>(DbContext)> step) {
    std::function<QCoro::Task<T>()> opened = [this, context, step]() -> QCoro::Task<T> {
        auto opening = queueFile(context);
        const DbContext db = co_await opening;
        auto running = step(db);
        co_return co_await running;
    };
    auto running = serializedWrite<T>(opened);
    co_return co_await running;
}

} // namespace quorvel
