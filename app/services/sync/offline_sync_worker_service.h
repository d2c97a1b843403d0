#pragma once

#include "platform/preferences_store.h"
#include "services/accounts/session_mutation_scope.h"
#include "services/connectivity/connectivity_service.h"
#include "services/local_db/local_database_service.h"
#include "services/outbox/offline_conflict_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/offline_write_wake.h"
#include "services/outbox/outbox_media_cleanup.h"
#include "services/supabase/supabase_service.h"
#include "services/sync/global_data_refresh.h"
#include "services/sync/outbox_operation_dispatcher.h"
#include "services/sync/refused_write.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"

#include <qcoro/qcorotask.h>

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AccountSession;

// What the offline repositories and the sync coordinator need of the worker: ask for a drain
// after queueing something, or run until nothing is due.
class OutboxDrain {
public:
    virtual ~OutboxDrain() = default;
    // Starts one drain run without waiting for it.
    virtual void requestDrain() = 0;
    // Runs drain runs one after another until no operation is due now (operations waiting for
    // their back-off stay), the run could not send (offline, no session) or deadline passed.
    // True when nothing is due any more.
    virtual QCoro::Task<bool> drainUntilIdle(std::chrono::milliseconds deadline) = 0;
};

// The one component that sends queued outbox operations to the backend. A run is bound to the
// account, token and member current at its start and stops as soon as any of them changes, so an
// operation is never sent with another account's credentials; it stays queued for its own.
class OfflineSyncWorkerService final : public QObject, public OutboxDrain, public OfflineWriteWake {
    Q_OBJECT
public:
    static constexpr int kDefaultLimit = 25;
    static constexpr int kRestrictedLimit = 3;
    static constexpr std::chrono::seconds kTick{10};

    struct Dependencies {
        OfflineQueueService *queue = nullptr;
        OfflineConflictService *conflicts = nullptr;
        SupabaseService *gateway = nullptr;
        ConnectivityService *connectivity = nullptr;
        LocalDatabaseService *localDb = nullptr;
        PreferencesStore *preferences = nullptr;
        const AccountSession *account = nullptr; // the member a run starts under
        OutboxOperationDispatcher *dispatcher = nullptr;
        GlobalDataRefresh *dataRefresh = nullptr; // none: no refresh notices
        SyncLocalFollowUps *followUps = nullptr;  // none: a rejected game delete is not restored
        // Whether a request may be made with the current session (refreshing it when needed).
        std::function<QCoro::Task<bool>()> ensureUsableSession;
        OutboxMediaFolders mediaFolders;
        Clock *clock = nullptr;
    };

    explicit OfflineSyncWorkerService(Dependencies deps, QObject *parent = nullptr);
    ~OfflineSyncWorkerService() override;

    // Connectivity listener, change-key subscription and the 10 s tick; a second call does nothing.
    void start();
    bool isStarted() const { return _started; }
    bool isBusy() const { return _busy; }

    // One drain run: batch after batch until nothing is due, the run cannot go on (offline, session
    // no longer usable or changed) or a batch could send nothing. While one runs, asks for
    // exactly one more after it.
    QCoro::Task<void> processNow(int limit = kDefaultLimit);

    void requestDrain() override;
    QCoro::Task<bool> drainUntilIdle(std::chrono::milliseconds deadline) override;

    // Whether the backend still shows the game to the current session.
    static QCoro::Task<bool> serverGameReadableForDeleteRecovery(SupabaseService &gateway, QString gameId,
                                                                 SessionScopePtr scope = nullptr);

    // The last error stored for a failure, and whether it is permanent; exposed for the tests of
    // the classification table. Authentication failures report requiresAuthentication.
    struct Classification {
        QString lastError;
        bool permanent = false;
        bool conflict = false;
        bool requiresAuthentication = false;
        bool restoreGameDelete = false;
    };
    static Classification classify(std::exception_ptr error);
    static bool isAuthenticationFailure(std::exception_ptr error);

signals:
    // An operation became a dead letter; sent once its row is marked.
    void writeRefused(const quorvel::RefusedWrite &refused);

private:
    struct Run;
    bool canSync() const;
    void onConnectivityChanged();
    QCoro::Task<void> resumeAfterConnectivityRestored();
    // What a run did, for the drain that started it (a run started right after by the
    // one-more-run flag has its own).
    struct RunOutcome {
        int handled = 0;
        bool idle = false; // nothing was due at its end and it was not interrupted
    };
    QCoro::Task<RunOutcome> drainRun(int limit, std::optional<QDeadlineTimer> until);
    QCoro::Task<RunOutcome> runOnce(int limit, std::optional<QDeadlineTimer> until);
    // What the last acknowledgement of a batch found: whether a further batch may follow, and if
    // so that batch.
    struct FollowingBatch {
        bool mayGoOn = false;
        OfflineQueueService::NextBatch batch;
    };
    QCoro::Task<void> runBatches(std::shared_ptr<Run> run, DbContext context);
    int batchSize(const Run &run) const;
    QCoro::Task<bool> mayTakeAnotherBatch(const Run &run);
    static bool isSessionInterruption(std::exception_ptr error);

    class ClaimAhead;
    // What sending one operation left for the batch loop: whether the run goes on, and for the
    // last operation of a batch, the checks and the batch its acknowledgement made and took.
    struct SendResult {
        bool goOn = true;
        std::optional<FollowingBatch> next;
    };
    // What the backend made of a claimed operation, with the claim taken ahead meanwhile.
    struct Execution;
    // Claims (unless claimed holds a claim's result already), sends and acknowledges due. The last
    // operation of a batch also has its successor claimed while it is on its way, and its
    // acknowledgement makes the checks for a further batch and takes it.
    QCoro::Task<SendResult> sendOne(std::shared_ptr<Run> run, Json due, DbContext context, bool lastOfBatch,
                                    std::optional<std::optional<Json>> claimed = std::nullopt);
    // The steps of sendOne. The claim: the operation marked "sending", or none when it may not go.
    QCoro::Task<std::optional<Json>> claim(QString id, DbContext context, std::optional<std::optional<Json>> claimed);
    // The send under the run's scope, with the follow-ups writing into the run's account.
    QCoro::Task<Execution> execute(std::shared_ptr<Run> run, QString id, Json claimed, DbContext context,
                                   bool claimNextAhead);
    // Whether a further batch may follow the last operation of this one; a failed check says no.
    QCoro::Task<bool> checkBeforeNextBatch(std::shared_ptr<Run> run);
    // Removes the acknowledged operation; with takeNext, takes the next batch in the same call.
    QCoro::Task<OfflineQueueService::NextBatch> removeAcknowledged(std::shared_ptr<Run> run, QString id, Json claimed,
                                                                   DbContext context, bool takeNext, ClaimAhead &ahead);
    // The count and the notices of an acknowledged operation.
    void completeAcknowledged(Run &run, const Json &claimed);
    // Records a failed send (conflict, retry or dead letter) and its follow-ups; false when the
    // run has to stop.
    QCoro::Task<bool> recordFailure(std::shared_ptr<Run> run, QString id, Json claimed, std::exception_ptr failure,
                                    DbContext context);
    QCoro::Task<void> restoreRejectedGameDelete(QString operationId, Json operation, std::shared_ptr<Run> run,
                                                DbContext context);
    void scheduleProcess(int limit);

    Dependencies _deps;
    Clock &_clock;
    bool _started = false;
    bool _busy = false;
    bool _again = false;
    bool _lastCanSync = false;
    QTimer _tick;
    ChangeKeyBroadcaster::Subscription _changes;
    QMetaObject::Connection _connectivityConnection;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
