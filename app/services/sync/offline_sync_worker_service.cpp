#include "services/sync/offline_sync_worker_service.h"

#include "services/accounts/account_session.h"
#include "services/core/service_errors.h"
#include "services/local_db/local_database_writes.h"
#include "services/outbox/outbox_operation.h"
#include "services/outbox/outbox_operation_types.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "utils/time_limit.h"

#include <supabase/errors.h>
#include <supabase/functions.h>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <algorithm>

#include <stdexcept>

namespace quorvel {

namespace {

// Set while a run holds the database for its batch; one batch at a time in the process.
bool g_draining = false;

const QString kWorkerTag = QStringLiteral("[OfflineSyncWorker]");

bool containsAuthWords(const QString &text) {
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("jwt expired")) || lower.contains(QLatin1String("invalid jwt")) ||
           lower.contains(QLatin1String("not authenticated"));
}

QString restErrorText(const supabase::BackendException &e) {
    return QStringLiteral("%1 (code: %2, details: %3, hint: %4)").arg(e.message(), e.code(), e.details(), e.hint());
}

QString functionErrorText(const supabase::FunctionsHttpException &e) {
    return QStringLiteral("FunctionsHttpException(status: %1, details: %2, reasonPhrase: %3)")
        .arg(e.status())
        .arg(e.bodyText(), e.message());
}

// A payload or value the code could never read: a retry would fail the same way.
bool isTypeOrFormatError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const JsonTypeError &) {
        return true;
    } catch (const FormatException &) {
        return true;
    } catch (const ArgumentError &) {
        return true;
    } catch (const RangeError &) {
        return true;
    } catch (const nlohmann::json::exception &) {
        return true;
    } catch (const std::invalid_argument &) {
        return true;
    } catch (const std::out_of_range &) {
        return true;
    } catch (...) {
        return false;
    }
}

// After an await: the worker may have gone meanwhile (the application quit), and nothing of it,
// nor of what it sends through, may be touched any more.
void throwIfWorkerGone(const LifetimeGuard::Token &alive) {
    if (!alive) {
        throw CancelledException(QStringLiteral("the sync worker was stopped"));
    }
}

} // namespace

struct OfflineSyncWorkerService::Run {
    int limit = kDefaultLimit;
    QString userId;
    QString accessToken;
    QString memberId;
    SessionScopePtr scope;
    // A drain with a deadline takes no further batch once it has passed.
    std::optional<QDeadlineTimer> until;
    int handled = 0;
    bool idle = false;
};

OfflineSyncWorkerService::OfflineSyncWorkerService(Dependencies deps, QObject *parent)
    : QObject(parent), _deps(std::move(deps)), _clock(_deps.clock ? *_deps.clock : Clock::system()) {
    _tick.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kTick));
    connect(&_tick, &QTimer::timeout, this, [this] { scheduleProcess(kDefaultLimit); });
}

OfflineSyncWorkerService::~OfflineSyncWorkerService() = default;

bool OfflineSyncWorkerService::canSync() const {
    return _deps.connectivity && _deps.connectivity->allowsBackgroundSync();
}

void OfflineSyncWorkerService::scheduleProcess(int limit) {
    fireAndForget(processNow(limit), QStringLiteral("OfflineSyncWorker"), QStringLiteral("processNow"));
}

void OfflineSyncWorkerService::requestDrain() {
    scheduleProcess(kDefaultLimit);
}

void OfflineSyncWorkerService::start() {
    if (_started) {
        return;
    }
    _started = true;
    _connectivityConnection =
        connect(_deps.connectivity, &ConnectivityService::changed, this, [this] { onConnectivityChanged(); });
    // Every outbox write and acknowledgement emits change keys, so a drain follows at once.
    _changes = _deps.localDb->changeEvents().subscribe([this, token = _lifetime.token()](const QString &) {
        if (!token || !canSync()) {
            return;
        }
        QTimer::singleShot(0, this, [this] { scheduleProcess(kDefaultLimit); });
    });
    _tick.start();
    _lastCanSync = canSync();
    if (_lastCanSync) {
        fireAndForget(resumeAfterConnectivityRestored(), QStringLiteral("OfflineSyncWorker"), QStringLiteral("resume"));
    }
    appLog(kWorkerTag + QStringLiteral(" started"));
}

void OfflineSyncWorkerService::onConnectivityChanged() {
    const bool now = canSync();
    if (!now) {
        _lastCanSync = false;
    } else if (!_lastCanSync) {
        _lastCanSync = true;
        fireAndForget(resumeAfterConnectivityRestored(), QStringLiteral("OfflineSyncWorker"), QStringLiteral("resume"));
    }
}

QCoro::Task<void> OfflineSyncWorkerService::resumeAfterConnectivityRestored() {
    auto resuming = _deps.queue->resumeRetryingOperations();
    co_await resuming;
    auto processing = processNow(kDefaultLimit);
    co_await processing;
}

QCoro::Task<void> OfflineSyncWorkerService::processNow(int limit) {
    auto running = drainRun(limit, std::nullopt);
    co_await running;
}

QCoro::Task<OfflineSyncWorkerService::RunOutcome>
OfflineSyncWorkerService::drainRun(int limit, std::optional<QDeadlineTimer> until) {
    if (_busy) {
        _again = true;
        co_return RunOutcome{};
    }
    if (!canSync()) {
        co_return RunOutcome{};
    }
    _busy = true;
    const auto alive = _lifetime.token();
    auto watched = caughtResult<RunOutcome>([this, limit, until] { return runOnce(limit, until); });
    auto [outcome, failure] = co_await watched;
    throwIfWorkerGone(alive);
    _busy = false;
    if (_again) {
        _again = false;
        scheduleProcess(limit);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return outcome;
}

QCoro::Task<OfflineSyncWorkerService::RunOutcome>
OfflineSyncWorkerService::runOnce(int limit, std::optional<QDeadlineTimer> until) {
    auto token = _lifetime.token();
    if (_deps.ensureUsableSession) {
        auto ensuring = _deps.ensureUsableSession();
        const bool usable = co_await ensuring;
        if (!token || !usable) {
            co_return RunOutcome{};
        }
    }
    if (!canSync()) {
        co_return RunOutcome{};
    }
    const auto session = _deps.gateway->client().auth().currentSession();
    if (!session) {
        co_return RunOutcome{};
    }
    auto run = std::make_shared<Run>();
    run->limit = limit;
    run->until = until;
    run->userId = session->userId();
    run->accessToken = session->accessToken;
    run->memberId = _deps.account->member().storedMemberId().value_or(QString());
    if (run->memberId.isEmpty()) {
        co_return RunOutcome{};
    }
    supabase::SupabaseClient *client = &_deps.gateway->client();
    PreferencesStore *preferences = _deps.preferences;
    const AccountSession *account = _deps.account;
    const QString origin = SessionMutationScope::originOf(client->restUrl());
    auto identity = [client, preferences, account, userId = run->userId, accessToken = run->accessToken,
                     memberId = run->memberId, origin] {
        const auto now = client->auth().currentSession();
        return now && now->userId() == userId && now->accessToken == accessToken &&
               SessionMutationScope::originOf(client->restUrl()) == origin &&
               preferences->getString(QStringLiteral("auth_user_id")).value_or(QString()) == userId &&
               account->member().storedMemberId().value_or(QString()) == memberId;
    };
    // Queue fallback off: a network failure is this worker's retry with back-off, never a copy
    // of the operation queued behind newer ones.
    run->scope = std::make_shared<const SessionMutationScope>(identity, run->accessToken, origin, false);
    if (!run->scope->isActive()) {
        co_return RunOutcome{};
    }
    if (g_draining) {
        co_return RunOutcome{};
    }
    g_draining = true;
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>()> body = [this, run]() -> QCoro::Task<void> {
            std::function<QCoro::Task<void>(DbContext)> batch = [this, run](DbContext context) {
                return runBatches(run, context);
            };
            auto pinned = _deps.localDb->withCurrentDatabase(batch);
            co_await pinned;
        };
        auto scoped = run->scope->run<void>(body);
        co_await scoped;
    } catch (const CancelledException &) {
        g_draining = false;
        throw;
    } catch (const SessionMutationInterrupted &) {
        run->idle = false;
        appLog(kWorkerTag + QStringLiteral(" paused at account/session boundary"));
    } catch (...) {
        run->idle = false;
        failure = std::current_exception();
    }
    g_draining = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return RunOutcome{run->handled, run->idle};
}

QCoro::Task<void> OfflineSyncWorkerService::runBatches(std::shared_ptr<Run> run, DbContext context) {
    // Only one operation of a game is due at a time, so a drain of one game's entries is a long
    // series of one-operation batches. Taking them in one run spares the run's set-up per batch;
    // the last acknowledgement of a batch also reads the next one and claims its first operation,
    // which spares two calls to the database per batch.
    const auto alive = _lifetime.token();
    std::optional<FollowingBatch> next;
    std::exception_ptr failure;
    try {
        while (true) {
            const int size = batchSize(*run);
            std::vector<Json> due;
            std::optional<std::optional<Json>> firstClaim;
            if (next && next->batch.read) {
                due = std::move(next->batch.due);
                if (next->batch.claimTried) {
                    firstClaim = std::move(next->batch.claimed);
                }
                // Read with a limit taken before the checks between batches.
                if (due.size() > std::size_t(size)) {
                    due.resize(std::size_t(size));
                }
            } else {
                auto reading = _deps.queue->getDue(size, context);
                due = co_await reading;
                throwIfWorkerGone(alive);
            }
            next.reset();
            if (due.empty()) {
                run->idle = true;
                break;
            }
            const int before = run->handled;
            bool goOn = true;
            for (std::size_t index = 0; goOn && index < due.size(); ++index) {
                auto sending = sendOne(run, due[index], context, index + 1 == due.size(),
                                       index == 0 ? std::move(firstClaim) : std::nullopt);
                SendResult sent = co_await sending;
                goOn = sent.goOn;
                next = std::move(sent.next);
            }
            // A batch that could claim nothing would be read again unchanged.
            if (!goOn || run->handled == before) {
                break;
            }
            // The last acknowledgement made the checks when it took the next batch.
            if (next) {
                if (!next->mayGoOn) {
                    break;
                }
                continue;
            }
            auto checking = mayTakeAnotherBatch(*run);
            const bool mayGoOn = co_await checking;
            throwIfWorkerGone(alive);
            if (!mayGoOn) {
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    throwIfWorkerGone(alive);
    // Acknowledgements with no claim behind them commit without waiting for the disk; one flush
    // at the end of the run makes them last, so that a power cut later resends none of them.
    if (run->handled > 0) {
        try {
            auto flushing = _deps.queue->flushToDisk(context);
            co_await flushing;
        } catch (...) {
            appLog(kWorkerTag + QStringLiteral(" flush after the run failed: ") + errorText(std::current_exception()));
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

int OfflineSyncWorkerService::batchSize(const Run &run) const {
    if (_deps.connectivity->state() == AppConnectivityState::restricted) {
        return std::clamp(run.limit, 1, kRestrictedLimit);
    }
    return run.limit;
}

// Before each further batch, what a new run checks before its first. A session refreshed in
// between ends the run; the next one captures the new token.
QCoro::Task<bool> OfflineSyncWorkerService::mayTakeAnotherBatch(const Run &run) {
    if (run.until && run.until->hasExpired()) {
        co_return false;
    }
    if (!canSync()) {
        co_return false;
    }
    if (_deps.ensureUsableSession) {
        auto token = _lifetime.token();
        auto ensuring = _deps.ensureUsableSession();
        const bool usable = co_await ensuring;
        if (!token || !usable) {
            co_return false;
        }
    }
    co_return canSync() && run.scope->isActive();
}

// The claim of the operation after the one on its way, taken meanwhile so that the claim's synced
// commit overlaps the network instead of following the acknowledgement. The claimed operation is
// sent only after the one before it is acknowledged, whose acknowledgement takes the batch; a
// claim that is not taken is given back.
class OfflineSyncWorkerService::ClaimAhead {
public:
    ClaimAhead() = default;
    ClaimAhead(OfflineQueueService &queue, QString inFlight, int limit, DbContext context)
        : _claiming(queue.claimNextAhead(inFlight, limit, context)) {}

    // Waits for the claim; a failed one is only logged, and the next batch is read as usual.
    QCoro::Task<void> settle() {
        if (!_claiming) {
            co_return;
        }
        try {
            _batch = co_await *_claiming;
        } catch (...) {
            appLog(kWorkerTag + QStringLiteral(" claim ahead failed: ") + errorText(std::current_exception()));
        }
        _claiming.reset();
    }
    // Whether a batch was read ahead and is still held here.
    bool holdsBatch() const { return _batch && _batch->read; }
    OfflineQueueService::NextBatch &batch() { return *_batch; }
    OfflineQueueService::NextBatch take() {
        OfflineQueueService::NextBatch taken = std::move(*_batch);
        _batch.reset();
        return taken;
    }
    // Gives back a claim that was not taken.
    QCoro::Task<void> giveBack(OfflineQueueService &queue, DbContext context) {
        if (!_batch || !_batch->claimed || _batch->due.empty()) {
            co_return;
        }
        const QString id = outbox::textOf(*_batch->claimed, "id").value_or(QString());
        const QString before = outbox::textOf(_batch->due.front(), "status").value_or(QString());
        _batch.reset();
        if (before == QLatin1String(outbox::kStatusSending)) {
            co_return; // an interrupted send, claimed again: it stays as it was
        }
        try {
            auto releasing = queue.releaseClaim(id, before, context);
            co_await releasing;
        } catch (...) {
            // Left "sending", it is taken again as an interrupted send, in its turn.
            appLog(kWorkerTag + QStringLiteral(" giving back the claim of ") + id + QStringLiteral(" failed: ") +
                   errorText(std::current_exception()));
        }
    }

private:
    std::optional<QCoro::Task<OfflineQueueService::NextBatch>> _claiming;
    std::optional<OfflineQueueService::NextBatch> _batch;
};

struct OfflineSyncWorkerService::Execution {
    std::exception_ptr failure; // none: the backend accepted the operation
    ClaimAhead ahead;
};

QCoro::Task<OfflineSyncWorkerService::SendResult>
OfflineSyncWorkerService::sendOne(std::shared_ptr<Run> run, Json due, DbContext context, bool lastOfBatch,
                                  std::optional<std::optional<Json>> claimed) {
    const auto alive = _lifetime.token();
    const SessionMutationScope &scope = *run->scope;
    scope.check();
    const QString id = outbox::textOf(due, "id").value_or(QString());
    if (id.isEmpty()) {
        co_return SendResult{};
    }
    auto claiming = claim(id, context, std::move(claimed));
    const std::optional<Json> operation = co_await claiming;
    throwIfWorkerGone(alive);
    scope.check();
    if (!operation) {
        co_return SendResult{};
    }
    auto executing = execute(run, id, *operation, context, lastOfBatch);
    Execution execution = co_await executing;
    throwIfWorkerGone(alive);

    SendResult result;
    std::exception_ptr failure = execution.failure;
    if (!failure) {
        bool removed = false;
        try {
            scope.check();
            if (lastOfBatch) {
                auto checking = checkBeforeNextBatch(run);
                result.next = FollowingBatch{};
                result.next->mayGoOn = co_await checking;
                throwIfWorkerGone(alive);
            }
            const bool takeNext = result.next && result.next->mayGoOn;
            const OutboxMediaFolders folders = _deps.mediaFolders;
            auto removing = removeAcknowledged(run, id, *operation, context, takeNext, execution.ahead);
            OfflineQueueService::NextBatch batch = co_await removing;
            removed = true;
            if (takeNext) {
                result.next->batch = std::move(batch);
            }
            deleteAcknowledgedUploadFile(*operation, id, folders);
            throwIfWorkerGone(alive);
            completeAcknowledged(*run, *operation);
        } catch (...) {
            failure = std::current_exception();
            // A further batch is taken only with an acknowledgement; a check's "no" still holds.
            if (!removed && result.next && result.next->mayGoOn) {
                result.next.reset();
            }
        }
    }
    throwIfWorkerGone(alive);
    // A claim taken ahead and not handed to the next batch goes back before anything else.
    auto givingBack = execution.ahead.giveBack(*_deps.queue, context);
    co_await givingBack;
    throwIfWorkerGone(alive);
    if (!failure) {
        co_return result;
    }
    if (isSessionInterruption(failure)) {
        std::rethrow_exception(failure); // the operation stays "sending" for its own account
    }
    auto recording = recordFailure(run, id, *operation, failure, context);
    result.goOn = co_await recording;
    co_return result;
}

QCoro::Task<std::optional<Json>> OfflineSyncWorkerService::claim(QString id, DbContext context,
                                                                 std::optional<std::optional<Json>> claimed) {
    if (!claimed) {
        auto claiming = _deps.queue->claimForSending(id, context);
        claimed = co_await claiming;
    }
    co_return std::move(*claimed);
}

QCoro::Task<OfflineSyncWorkerService::Execution> OfflineSyncWorkerService::execute(std::shared_ptr<Run> run, QString id,
                                                                                   Json claimed, DbContext context,
                                                                                   bool claimNextAhead) {
    auto executing = _deps.dispatcher->execute(claimed, run->scope, SyncRunAccount{context, run->userId});
    Execution execution;
    if (claimNextAhead) {
        execution.ahead = ClaimAhead(*_deps.queue, id, batchSize(*run), context);
    }
    try {
        co_await executing;
    } catch (...) {
        execution.failure = std::current_exception();
    }
    auto settling = execution.ahead.settle();
    co_await settling;
    co_return execution;
}

QCoro::Task<bool> OfflineSyncWorkerService::checkBeforeNextBatch(std::shared_ptr<Run> run) {
    // The checks a further batch needs come before its first send. Their failure ends the run
    // after this acknowledgement, never undoes it.
    try {
        auto checking = mayTakeAnotherBatch(*run);
        co_return co_await checking;
    } catch (...) {
        appLog(kWorkerTag + QStringLiteral(" check before the next batch failed: ") +
               errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<OfflineQueueService::NextBatch>
OfflineSyncWorkerService::removeAcknowledged(std::shared_ptr<Run> run, QString id, Json claimed, DbContext context,
                                             bool takeNext, ClaimAhead &ahead) {
    OfflineQueueService *queue = _deps.queue;
    // The acknowledgement reaches the disk with the next synced commit: the next claim's, or the
    // run's closing flush. If a power cut loses it first, the operation is resent as an
    // interrupted one and the backend recognises it. An upload's is synced at once, because its
    // file is deleted right after.
    const CommitDurability durability = outbox::isUploadType(outbox::textOf(claimed, "type").value_or(QString()))
                                            ? CommitDurability::synced
                                            : CommitDurability::deferred;
    if (takeNext && ahead.holdsBatch()) {
        OfflineQueueService::NextBatch &batch = ahead.batch();
        if (batch.claimed) {
            const QString claimedId = outbox::textOf(*batch.claimed, "id").value_or(QString());
            auto removing = queue->removeByIdThenRead(id, claimedId, context, durability);
            batch.claimed = co_await removing;
        } else {
            auto removing = queue->removeById(id, context, durability);
            co_await removing;
        }
        co_return ahead.take();
    }
    if (takeNext) {
        auto removing = queue->removeByIdThenClaimNext(id, batchSize(*run), context);
        co_return co_await removing;
    }
    auto removing = queue->removeById(id, context, durability);
    co_await removing;
    co_return OfflineQueueService::NextBatch{};
}

void OfflineSyncWorkerService::completeAcknowledged(Run &run, const Json &claimed) {
    ++run.handled;
    _deps.localDb->notifyOutboxOperationCompleted(claimed);
    if (_deps.dataRefresh) {
        _deps.dataRefresh->invalidateOutboxCompletion(claimed);
    }
}

QCoro::Task<bool> OfflineSyncWorkerService::recordFailure(std::shared_ptr<Run> run, QString id, Json claimed,
                                                          std::exception_ptr failure, DbContext context) {
    const auto alive = _lifetime.token();
    run->scope->check();
    Classification outcome = classify(failure);
    // An operation that keeps failing ends, so that none stays in the queue for good; a
    // transcription (the service may be missing altogether) sooner than the rest.
    if (!outcome.permanent && !outcome.requiresAuthentication) {
        const qint64 attempts = outbox::attemptCountOf(claimed) + 1;
        const bool transcription =
            outbox::isTranscriptionRetry(outbox::textOf(claimed, "type").value_or(QString()).toStdString());
        if (attempts >= (transcription ? outbox::kTranscriptionRetryAttempts : outbox::kSendAttempts)) {
            outcome.permanent = true;
            if (!transcription) {
                outcome.lastError =
                    QStringLiteral("Gave up after %1 attempts: %2").arg(attempts).arg(outcome.lastError);
            }
        }
    }
    const QString what = outcome.requiresAuthentication ? QStringLiteral("auth")
                         : outcome.conflict             ? QStringLiteral("conflict")
                         : outcome.permanent            ? QStringLiteral("dead-letter")
                                                        : QStringLiteral("retry");
    if (outcome.requiresAuthentication) {
        _deps.connectivity->markAuthenticationRequired();
    } else {
        appLog(QStringLiteral("%1 %2 %3: %4").arg(kWorkerTag, what, id, outcome.lastError));
    }
    if (outcome.conflict && _deps.conflicts) {
        std::optional<BackendRefusal> refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const supabase::BackendException &e) {
            const auto orNull = [](const QString &text) {
                return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
            };
            refusal = BackendRefusal{e.code(), e.message(), orNull(e.details()), orNull(e.hint())};
        } catch (...) {
        }
        if (refusal) {
            auto recording = _deps.conflicts->recordRefusal(claimed, *refusal, context);
            co_await recording;
            throwIfWorkerGone(alive);
        }
    }
    auto marking = _deps.queue->markFailure(id, outcome.lastError, outcome.permanent, context);
    co_await marking;
    throwIfWorkerGone(alive);
    ++run->handled;
    if (outcome.permanent && !outcome.requiresAuthentication) {
        RefusedWrite refused;
        refused.operationType = outbox::textOf(claimed, "type").value_or(QString());
        refused.gameId = outbox::payloadGameOf(outbox::payloadOf(claimed)).value_or(QString());
        try {
            std::rethrow_exception(failure);
        } catch (const supabase::BackendException &e) {
            refused.permission = e.code() == QLatin1String("42501");
        } catch (...) {
        }
        emit writeRefused(refused);
    }
    if (outcome.restoreGameDelete) {
        auto restoring = restoreRejectedGameDelete(id, claimed, run, context);
        co_await restoring;
        throwIfWorkerGone(alive);
    }
    co_return !outcome.requiresAuthentication;
}

bool OfflineSyncWorkerService::isSessionInterruption(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SessionMutationInterrupted &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool OfflineSyncWorkerService::isAuthenticationFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::FunctionsHttpException &e) {
        return e.status() == 401 || containsAuthWords(e.message());
    } catch (const supabase::BackendException &e) {
        return e.source() == supabase::ErrorSource::Auth || e.code() == QLatin1String("PGRST301") ||
               containsAuthWords(e.message());
    } catch (const std::exception &e) {
        return containsAuthWords(QString::fromUtf8(e.what()));
    } catch (...) {
        return false;
    }
}

OfflineSyncWorkerService::Classification OfflineSyncWorkerService::classify(std::exception_ptr error) {
    Classification result;
    if (isAuthenticationFailure(error)) {
        result.requiresAuthentication = true;
        result.lastError = errorText(error);
        return result;
    }
    try {
        std::rethrow_exception(error);
    } catch (const OutboxPermanentException &e) {
        result.lastError = e.message();
        result.permanent = true;
        result.restoreGameDelete = true;
    } catch (const supabase::FunctionsHttpException &e) {
        const int status = e.status();
        result.lastError = functionErrorText(e);
        result.permanent = status >= 400 && status <= 499 && status != 408 && status != 429;
        result.restoreGameDelete = result.permanent;
    } catch (const supabase::BackendException &e) {
        static const QStringList conflicts = {"40001", "409", "42501", "P0001"};
        static const QStringList schema = {"PGRST202", "PGRST203", "PGRST204", "42883", "42703"};
        // Storage refuses by its status (403 under HTTP 400); retried, the refused file would hold
        // back every later write of its game for good.
        const bool storageRefusal = e.source() == supabase::ErrorSource::Storage && e.effectiveStatus() == 403;
        if ((e.source() == supabase::ErrorSource::Rest && conflicts.contains(e.code())) || storageRefusal) {
            result.conflict = true;
            result.permanent = true;
            result.restoreGameDelete = true;
            result.lastError = e.code() + QStringLiteral(": ") + e.message();
        } else {
            result.permanent = schema.contains(e.code());
            result.restoreGameDelete = result.permanent;
            result.lastError = restErrorText(e);
        }
    } catch (...) {
        result.lastError = errorText(error);
        result.permanent = isTypeOrFormatError(error);
    }
    return result;
}

QCoro::Task<bool> OfflineSyncWorkerService::serverGameReadableForDeleteRecovery(SupabaseService &gateway,
                                                                                QString gameId, SessionScopePtr scope) {
    auto query = gateway.rest(scope)
                     .from(QStringLiteral("games"))
                     .select(QStringLiteral("id"))
                     .is(QStringLiteral("sync_deleted_at"), nullptr)
                     .eq("id", gameId)
                     .limit(1);
    auto reading = withTimeLimit(query.execute(), std::chrono::seconds(10));
    const auto response = co_await reading;
    co_return response.data.is_array() && !response.data.empty() && response.data[0].is_object() &&
        response.data[0].value("id", std::string()) == gameId.toStdString();
}

QCoro::Task<void> OfflineSyncWorkerService::restoreRejectedGameDelete(QString operationId, Json operation,
                                                                      std::shared_ptr<Run> run, DbContext context) {
    if (outbox::textOf(operation, "type") != outbox::typeText(OperationType::deleteGame) || !_deps.followUps) {
        co_return;
    }
    const auto gameId = outbox::textOf(outbox::payloadOf(operation), "gameId");
    if (!gameId || gameId->isEmpty()) {
        co_return;
    }
    try {
        auto checking = serverGameReadableForDeleteRecovery(*_deps.gateway, *gameId, run->scope);
        const bool readable = co_await checking;
        if (!readable) {
            co_return;
        }
        run->scope->check();
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(kWorkerTag + QStringLiteral(" Game delete recovery deferred until access is verified: ") +
               errorText(std::current_exception()));
        co_return;
    }
    auto restoring = _deps.followUps->restoreRejectedGameDelete(*gameId, operationId, context);
    co_await restoring;
}

QCoro::Task<bool> OfflineSyncWorkerService::drainUntilIdle(std::chrono::milliseconds deadline) {
    auto token = _lifetime.token();
    QElapsedTimer elapsed;
    elapsed.start();
    const QDeadlineTimer until(deadline);
    while (elapsed.elapsed() < deadline.count()) {
        if (!_busy) {
            auto processing = drainRun(kDefaultLimit, until);
            const RunOutcome outcome = co_await processing;
            if (!token) {
                co_return false;
            }
            if (outcome.idle) {
                co_return true;
            }
            auto reading = _deps.queue->getDue(1);
            const std::vector<Json> due = co_await reading;
            if (!token) {
                co_return false;
            }
            if (due.empty()) {
                co_return true;
            }
            if (outcome.handled == 0) {
                // Nothing could be sent (offline, no usable session, another account's data):
                // the caller decides when to try again.
                co_return false;
            }
            continue;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!token) {
            co_return false;
        }
    }
    co_return false;
}

} // namespace quorvel
