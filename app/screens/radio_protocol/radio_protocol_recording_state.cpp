/*
 * Mirrors one radio recording and drives its start, pause, stop and renewed final analysis. The
 * recording service's stateChanged signal, a repeating timer and the repository's live channel
 * each lead to loadEntries, which reads the backend and emits changed. _recorder copies the
 * recording service's state, while _entries, _progress and _backendSession hold what the
 * repository last returned. The coroutines take a lifetime token before their first await, and the
 * destructor invalidates it before releasing the timer and the channel.
 */
#include "screens/radio_protocol/radio_protocol_recording_state.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "services/core/service_errors.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

namespace quorvel {

namespace {

// Rethrows the stored exception so that the catch clauses can sort it by type. An AppException
// with another code leaves its handler without returning and gets the general text at the end, as
// does any other type. The pointer must not be null, because std::rethrow_exception requires a
// real exception.
QString radioStartFailureText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &error) {
        if (error.code() == radio_protocol_errors::kAlreadyRecording) {
            return rpText("radioLogAlreadyRecording");
        }
        if (error.code() == radio_protocol_errors::kMicrophonePermission) {
            return rpText("radioLogMicrophoneRefused");
        }
    } catch (...) {
    }
    return rpText("radioLogStartFailed");
}

} // namespace

// The context parameter is moved from, so _recorder is seeded through _ctx, which the class
// declares earlier and which is therefore already set. The prompts are held by reference and must
// outlive this object.
RadioProtocolRecordingScreenState::RadioProtocolRecordingScreenState(
    std::shared_ptr<RadioProtocolScreenContext> context, RadioProtocolRecordingArguments arguments,
    RadioProtocolPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(std::move(context)), _args(std::move(arguments)), _prompts(prompts),
      _recorder(_ctx->recording.currentState()) {
    connect(&_ctx->recording, &RadioProtocolRecordingService::stateChanged, this,
            [this](const RadioProtocolRecordingState &state) { onRecorder(state); });
    schedulePoll();
    // _recorder has to be filled before this check, since startsOnShow reads it. When a recording
    // is due to start on show, there is no first load here; the load follows from onRecorder or
    // the poll.
    if (!startsOnShow()) {
        fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("entries"));
    }
}

RadioProtocolRecordingScreenState::~RadioProtocolRecordingScreenState() {
    _lifetime.invalidate();
    // Zero means that no timer is armed.
    if (_pollTimer) {
        _ctx->clock.cancelTimer(_pollTimer);
    }
    if (_channel) {
        fireAndForget(_ctx->repository.unsubscribe(_channel), kRadioScreensTag, QStringLiteral("close channel"));
    }
}

QString RadioProtocolRecordingScreenState::title() const {
    return _recorder.session ? _recorder.session->title : _args.title.value_or(rpText("radioLogRecordingTitle"));
}

// Each tick arms the next one before it loads, so a slow or failed load does not stop the polling.
// With kPoll at 3000 ms a load is requested about every three seconds; without a session
// loadEntries returns at once.
void RadioProtocolRecordingScreenState::schedulePoll() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _pollTimer = _ctx->clock.startTimer(kPoll, [this, alive] {
        if (!alive) {
            return;
        }
        _pollTimer = 0;
        schedulePoll();
        fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("poll"));
    });
}

void RadioProtocolRecordingScreenState::onRecorder(const RadioProtocolRecordingState &state) {
    _recorder = state;
    emit changed();
    // The state just reported may be the first one with a session, which is when the channel can
    // be opened.
    ensureLiveUpdates();
    fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("entries"));
}

// Runs once at a time: _starting turns a second call into a no-op until the first has ended.
// Success and failure both reach the lines after the try block, while a cancellation is rethrown
// before they touch any member.
QCoro::Task<void> RadioProtocolRecordingScreenState::start() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (_starting) {
        co_return;
    }
    _starting = true;
    emit changed();
    try {
        // The three values dereferenced below must be present; gameId and autoStopAfter may stay
        // empty. The exception thrown here ends in the handlers below and reaches the user as a
        // message.
        if (!_args.organizationId || !_args.memberId || !_args.title) {
            throw StateError(QStringLiteral("missing recording arguments"));
        }
        auto starting = guarded(alive, _ctx->recording.start(_args.autoStopAfter, _args.gameId, *_args.memberId,
                                                             *_args.organizationId, *_args.title));
        co_await starting;
        ensureLiveUpdates();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _prompts.error(radioStartFailureText(std::current_exception()));
    }
    _starting = false;
    _recorder = _ctx->recording.currentState();
    emit changed();
}

// Opens at most one channel for the life of this object. Calling it repeatedly is harmless: it
// returns while there is no session and again once _channel is set.
void RadioProtocolRecordingScreenState::ensureLiveUpdates() {
    const RadioProtocolRecordingState &state = _ctx->recording.currentState();
    if (!state.session || _channel) {
        return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    _channel = _ctx->repository.subscribeToSession(state.session->id, [this, alive] {
        if (alive) {
            fireAndForget(loadEntries(), kRadioScreensTag, QStringLiteral("live change"));
        }
    });
}

QCoro::Task<void> RadioProtocolRecordingScreenState::loadEntries() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // A copy, because the recorder's state can change while the reads below are awaited.
    const std::optional<RadioProtocolSession> session = _ctx->recording.currentState().session;
    if (!session) {
        co_return;
    }
    // Overlapping calls are merged: if three arrive during a running pass, they just set the flag,
    // and the loop makes one further pass for all three.
    if (_entriesLoading) {
        _reloadRequested = true;
        co_return;
    }
    _entriesLoading = true;
    try {
        do {
            _reloadRequested = false;
            // Both reads are created before the first is awaited, so neither has to wait for the
            // other to be requested.
            auto readingEntries = _ctx->repository.getEntries(session->id);
            auto readingProgress = _ctx->repository.getProcessingProgress(session->id);
            auto entriesRead = guarded(alive, std::move(readingEntries));
            QList<RadioProtocolEntry> entries = co_await entriesRead;
            auto progressRead = guarded(alive, std::move(readingProgress));
            const RadioProtocolProcessingProgress progress = co_await progressRead;
            // The session row is optional: if reading it fails, the new entries and progress are
            // still published and _backendSession keeps its earlier value.
            std::optional<RadioProtocolSession> backend;
            try {
                auto readingSession = guarded(alive, _ctx->repository.getSession(session->id));
                backend = co_await readingSession;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
            }
            _entries = std::move(entries);
            _progress = progress;
            if (backend) {
                _backendSession = backend;
            }
            emit changed();
        } while (_reloadRequested);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Silent: the last values stay and the next poll tries again.
    }
    _entriesLoading = false;
}

// loadEntries swallows its own failures apart from cancellation, so the error prompt here stands
// for a refused request and not for a failed reload.
QCoro::Task<void> RadioProtocolRecordingScreenState::retryFinalization() {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!_recorder.session || _retrying) {
        co_return;
    }
    _retrying = true;
    emit changed();
    try {
        auto asking = guarded(alive, _ctx->repository.requestFinalization(_recorder.session->id, true));
        co_await asking;
        auto loading = guarded(alive, loadEntries());
        co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _prompts.error(rpText("radioLogFinalizationRefused"));
    }
    _retrying = false;
    emit changed();
}

// Decides by the mirrored _recorder and does not change it; the new paused state arrives through
// onRecorder. Failures pass to the caller.
QCoro::Task<void> RadioProtocolRecordingScreenState::togglePause() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto changing = guarded(alive, _recorder.paused ? _ctx->recording.resume() : _ctx->recording.pause());
    co_await changing;
}

QCoro::Task<void> RadioProtocolRecordingScreenState::stop() {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto stopping = guarded(alive, _ctx->recording.stop());
    co_await stopping;
    _recorder = _ctx->recording.currentState();
    emit changed();
}

} // namespace quorvel
