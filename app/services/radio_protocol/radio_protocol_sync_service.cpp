/*
 * Sends what the local store still holds for the signed-in account to the backend, in passes:
 * first sessions, then their segments, then the requests for the final analysis. syncNow lets one
 * pass run at a time and remembers a request made meanwhile; runPass ends early when a step
 * returns false. Refused items are set aside, while other failures start a back-off timer or wait
 * for the network. After each await the service may be gone or the account changed, hence the
 * lifetime tokens and the repeated stillSignedIn checks.
 */
#include "services/radio_protocol/radio_protocol_sync_service.h"

#include "utils/fire_and_forget.h"

#include <supabase/errors.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace quorvel {

namespace {

const QString kRadioSyncTag = QStringLiteral("RadioProtocolSync");

// A segment whose file is gone will never upload: it is set aside instead of retried.
bool isLostSegmentFile(const std::exception_ptr &error) {
    // Rethrowing is how the type behind an exception_ptr can be examined. The pointer must not be
    // null, so this is called only once a failure has been caught.
    try {
        std::rethrow_exception(error);
    } catch (const StateError &e) {
        return e.code() == radio_protocol_errors::kSegmentFileMissing ||
               e.code() == radio_protocol_errors::kSegmentNoLocalFile;
    } catch (...) {
        return false;
    }
}

} // namespace

// Tells whether sending the same row again is pointless. Sessions and segments refused this way
// leave the queue, so a wrong true here would stop an item that could still go through.
bool RadioProtocolSyncService::isPermanentRefusal(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        // An expired or missing session is no answer about the row; the next sign-in sends it.
        if (e.source() == supabase::ErrorSource::Auth || e.code() == QLatin1String("PGRST301")) {
            return false;
        }
        const int status = e.effectiveStatus();
        // Client errors are final except 401 (sign-in), 408 (time-out) and 429 (too many
        // requests), which can pass later. So 403 and 422 give true, while 429 and 503 give false.
        return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
    } catch (...) {
        return false; // transport, time-outs and our own refusals are retried
    }
}

RadioProtocolSyncService::RadioProtocolSyncService(Environment environment, Progress progress, QObject *parent)
    : QObject(parent), _env(std::move(environment)), _progress(std::move(progress)) {
    // Delayed to the event loop, so the owner has finished constructing the service before the
    // pass asks for its account or reports progress. With this as context the call is dropped if
    // the service is destroyed first.
    QTimer::singleShot(0, this, [this] { fireAndForget(syncNow(), kRadioSyncTag, QStringLiteral("first pass")); });
}

RadioProtocolSyncService::~RadioProtocolSyncService() {
    cancelRetry();
}

bool RadioProtocolSyncService::canUseNetwork() const {
    // Without a callback the network counts as unavailable, and no pass runs.
    return _env.canUseNetwork && _env.canUseNetwork();
}

void RadioProtocolSyncService::onConnectivityChanged() {
    if (!canUseNetwork()) {
        return;
    }
    // A usable network makes the remaining wait pointless. Cancelled here as well as in syncNow,
    // because syncNow returns before its own cancel when a pass is already running.
    cancelRetry();
    fireAndForget(syncNow(), kRadioSyncTag, QStringLiteral("pass on connectivity"));
}

QCoro::Task<void> RadioProtocolSyncService::syncNow() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!canUseNetwork()) {
        co_return;
    }
    // Requests during a pass are merged: three calls while one runs lead to a single further pass.
    // Such a caller returns at once, before its items have been sent.
    if (_running) {
        _requested = true;
        co_return;
    }
    cancelRetry();
    _running = true;
    _requested = false;
    ++_passes;
    std::exception_ptr failure;
    try {
        auto pass = guarded(alive, runPass());
        co_await pass;
    } catch (const CancelledException &) {
        throw; // the service is gone: nothing of it may be touched
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, because the exception was held back; a flag left
    // set would turn every later call into a mere request.
    _running = false;
    if (_requested && canUseNetwork()) {
        _requested = false;
        scheduleAnotherPass();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The order matters: a segment needs its session on the backend, and the final analysis needs the
// session's segments dealt with. Without an account nothing is read or sent.
QCoro::Task<void> RadioProtocolSyncService::runPass() {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString account = _env.accountId ? _env.accountId() : QString();
    if (account.isEmpty()) {
        co_return;
    }
    auto sessions = guarded(alive, syncSessions(account));
    if (!co_await sessions) {
        co_return;
    }
    auto segments = guarded(alive, syncSegments(account));
    if (!co_await segments) {
        co_return;
    }
    auto finalizations = guarded(alive, syncFinalizations(account));
    if (!co_await finalizations) {
        co_return;
    }
    // A pass that still left an item for the back-off keeps counting towards the longer delays.
    if (_retryTimer == 0) {
        _attempt = 0;
    }
}

bool RadioProtocolSyncService::stillSignedIn(const QString &account) const {
    return _env.accountId && _env.accountId() == account;
}

QCoro::Task<bool> RadioProtocolSyncService::syncSessions(QString account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env.store.sessionsPendingRemote(account));
    const std::vector<Json> rows = co_await reading;
    bool retry = false;
    // Rebuilt in each pass, so a session that failed last time holds back its segments only if it
    // fails again.
    _unsent.clear();
    for (const Json &row : rows) {
        if (!stillSignedIn(account)) {
            co_return false; // quietly: the account's next sign-in starts a pass
        }
        const QString sessionId = QString::fromStdString(row.value("id", std::string()));
        std::exception_ptr failure;
        try {
            auto sending = guarded(alive, sendSession(row));
            co_await sending;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // Sorted out after the handler because the refusal path awaits the store, which a catch
        // block does not permit.
        if (!failure) {
            continue;
        }
        const QString text = errorText(failure);
        if (!stillSignedIn(account)) {
            co_return false; // refused under the account signed in since: says nothing of the row
        }
        if (isPermanentRefusal(failure)) {
            // The backend will never take this row as it is (a title over its limit, a game gone,
            // a member removed): it leaves the queue with the refusal, and the others go on.
            appLog(QStringLiteral("[%1] session %2 set aside: %3").arg(kRadioSyncTag, sessionId, text));
            auto settingAside = guarded(alive, _env.store.setSessionAside(sessionId, text));
            co_await settingAside;
            auto told = guarded(alive, notify(sessionId, false, text));
            co_await told;
            continue;
        }
        appLog(QStringLiteral("[%1] session not sent: %2").arg(kRadioSyncTag, text));
        if (!canUseNetwork()) {
            co_return false;
        }
        // The others still go; this one, and its segments, come back after the back-off.
        retry = true;
        _unsent.insert(sessionId);
    }
    if (retry) {
        scheduleRetry();
    }
    co_return true;
}

// Marked as sent only after the backend took it. If the marking fails, the session can be sent
// again, which RadioProtocolRepository answers with an update instead of a second insert.
QCoro::Task<void> RadioProtocolSyncService::sendSession(Json row) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const RadioProtocolSession session = RadioProtocolSession::fromJson(row);
    auto ensuring = guarded(alive, _env.remote.ensureSession(session));
    co_await ensuring;
    auto marking = guarded(alive, _env.store.markSessionRemote(session.id));
    co_await marking;
}

QCoro::Task<void> RadioProtocolSyncService::startFinalization(QString sessionId) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto requesting = guarded(alive, _env.remote.requestFinalization(sessionId, false));
    // The mark must follow the request; set earlier, a failed request would leave a session marked
    // whose analysis was never asked for.
    co_await requesting;
    auto marking = guarded(alive, _env.store.markSessionFinalizing(sessionId));
    co_await marking;
}

// Uploads the pending segments one after another. A refused or lost one is settled and the loop
// goes on; any other failure marks it "retry", starts the back-off and ends the pass, so no
// analysis is requested in that pass.
QCoro::Task<bool> RadioProtocolSyncService::syncSegments(QString account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env.store.pendingSegments(account));
    const QList<RadioProtocolSegment> segments = co_await reading;
    for (const RadioProtocolSegment &segment : segments) {
        if (!canUseNetwork()) {
            co_return false; // quietly: the next connectivity change starts a pass
        }
        if (!stillSignedIn(account)) {
            co_return false;
        }
        if (_unsent.contains(segment.sessionId)) {
            continue; // its session is not on the backend yet
        }
        auto before = guarded(alive, notify(segment.sessionId, true, std::nullopt));
        co_await before;
        std::exception_ptr failure;
        try {
            auto uploading = guarded(alive, _env.remote.uploadSegment(segment));
            co_await uploading;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // The local audio is deleted only after the upload returned without error, and
            // settleSegment then clears its path in the store. In the failure branches the path is
            // kept.
            if (segment.localPath && QFile::exists(*segment.localPath)) {
                QFile::remove(*segment.localPath);
            }
            auto settling = guarded(alive, settleSegment(segment, QStringLiteral("uploaded"), true, std::nullopt));
            co_await settling;
            continue;
        }
        const QString text = errorText(failure);
        if (!stillSignedIn(account)) {
            co_return false;
        }
        if (isPermanentRefusal(failure)) {
            appLog(QStringLiteral("[%1] segment %2 refused: %3").arg(kRadioSyncTag, segment.id, text));
            auto settling =
                guarded(alive, settleSegment(segment, RadioProtocolLocalStore::kSegmentRefused, false, text));
            co_await settling;
            continue;
        }
        if (isLostSegmentFile(failure)) {
            // Nothing can bring the audio back; the segments behind it and the session's final
            // analysis go on without it.
            appLog(QStringLiteral("[%1] segment %2 set aside: %3").arg(kRadioSyncTag, segment.id, text));
            auto settling =
                guarded(alive, settleSegment(segment, RadioProtocolLocalStore::kSegmentMissing, false, text));
            co_await settling;
            continue;
        }
        auto settling = guarded(alive, settleSegment(segment, QStringLiteral("retry"), false, text));
        co_await settling;
        scheduleRetry();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> RadioProtocolSyncService::syncFinalizations(QString account) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto reading = guarded(alive, _env.store.sessionsAwaitingFinalization(account));
    const QList<RadioProtocolSession> sessions = co_await reading;
    bool retry = false;
    for (const RadioProtocolSession &session : sessions) {
        auto counting = guarded(alive, _env.store.pendingCount(session.id));
        // Segments still pending would be absent from the analysis, so the session waits for a
        // later pass; that is no failure and starts no back-off.
        if (co_await counting > 0) {
            continue;
        }
        if (!stillSignedIn(account)) {
            co_return false;
        }
        std::exception_ptr failure;
        try {
            auto starting = guarded(alive, startFinalization(session.id));
            co_await starting;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            continue;
        }
        appLog(QStringLiteral("[%1] final analysis not started: %2").arg(kRadioSyncTag, errorText(failure)));
        if (!stillSignedIn(account) || !canUseNetwork()) {
            co_return false;
        }
        // The other sessions' analyses still start; this one is asked for again after the back-off.
        retry = true;
    }
    if (retry) {
        scheduleRetry();
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> RadioProtocolSyncService::settleSegment(RadioProtocolSegment segment, QString status, bool clearPath,
                                                          std::optional<QString> error) {
    const LifetimeGuard::Token alive = _lifetime.token();
    // Marked before notify counts, so the reported number already reflects the new status.
    auto marking = guarded(alive, _env.store.markSegment(segment.id, status, clearPath, error));
    co_await marking;
    auto after = guarded(alive, notify(segment.sessionId, false, error));
    co_await after;
}

// The count is read from the store for each report instead of being kept here, so it also includes
// segments the recording has added meanwhile.
QCoro::Task<void> RadioProtocolSyncService::notify(QString sessionId, bool uploading, std::optional<QString> error) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto counting = guarded(alive, _env.store.pendingCount(sessionId));
    const int count = co_await counting;
    if (_progress) {
        _progress(sessionId, count, uploading, error);
    }
}

// Starts at most one timer, so several failures in a pass lengthen the delay by one step only.
// Without network nothing is scheduled, as onConnectivityChanged starts the next pass.
void RadioProtocolSyncService::scheduleRetry() {
    if (!canUseNetwork() || _retryTimer != 0) {
        return;
    }
    // The index climbs from 0 to 4 over the first five retries and then stays at 4, so the last
    // delay repeats. kRetryDelays therefore needs at least five entries.
    const auto delay = kRetryDelays[std::clamp(_attempt, 0, 4)];
    if (_attempt < 4) {
        ++_attempt;
    }
    // The timer belongs to the clock, not to this object, so the callback checks that the service
    // still exists.
    QPointer<RadioProtocolSyncService> self(this);
    _retryTimer = _env.clock.startTimer(delay, [self] {
        if (!self) {
            return;
        }
        // Cleared before the pass starts, since 0 means that no timer is set: otherwise syncNow
        // would cancel a timer that has already fired.
        self->_retryTimer = 0;
        if (self->canUseNetwork()) {
            fireAndForget(self->syncNow(), kRadioSyncTag, QStringLiteral("retry pass"));
        }
    });
}

void RadioProtocolSyncService::cancelRetry() {
    if (_retryTimer != 0) {
        _env.clock.cancelTimer(_retryTimer);
        _retryTimer = 0;
    }
}

void RadioProtocolSyncService::scheduleAnotherPass() {
    // Runs from the event loop after the current syncNow has returned, so passes do not nest
    // inside each other.
    QTimer::singleShot(0, this, [this] { fireAndForget(syncNow(), kRadioSyncTag, QStringLiteral("requested pass")); });
}

} // namespace quorvel
