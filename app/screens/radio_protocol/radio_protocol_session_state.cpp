/*
 * Holds one stored radio log and carries out its corrections, renewed analysis, PDF export and
 * deletion. The constructor subscribes to live changes and starts a first load; corrections and
 * restarts end in another load, which replaces the entries and the current session and emits
 * changed. Deletion is split in two: deleteLog does the checks and asks the user, then
 * deleteRadioSession runs the backend and device steps in order. _session stays as it was opened,
 * while _current follows the backend.
 */
#include "screens/radio_protocol/radio_protocol_session_state.h"

#include "screens/radio_protocol/radio_protocol_kit.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_pdf_service.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"

#include <supabase/functions.h>

namespace quorvel {

// The steps are taken by value so that their closures live in the coroutine frame across the
// awaits. Offline, for example, the remote step throws, staging succeeds and the result is done,
// with the pending mark left in place. Only a refusal or a failed staging gives a result that is
// not done.
QCoro::Task<RadioSessionDeletionResult> deleteRadioSession(RadioSessionDeletionSteps steps) {
    // The backend is asked first, so that a refusal leaves the device's copy (and any audio not
    // uploaded yet) in place.
    bool deletedRemotely = false;
    try {
        auto deleting = steps.deleteRemotely();
        co_await deleting;
        deletedRemotely = true;
    } catch (const CancelledException &) {
        throw;
    } catch (const supabase::FunctionsHttpException &error) {
        // These two statuses end the deletion before anything changes on the device. Another
        // status, such as 500, falls through to the local staging.
        if (error.status() == 401 || error.status() == 403) {
            co_return RadioSessionDeletionResult{false, rpText("radioLogDeleteRefused")};
        }
    } catch (...) {
        // Unreachable or failed: the deletion stays pending and the hub retries it.
    }
    // Runs whether or not the backend has confirmed. If it fails, the caller gets an error text
    // and does not announce the deletion.
    try {
        auto staging = steps.stageLocally();
        co_await staging;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        co_return RadioSessionDeletionResult{false, rpText("radioLogDeleteLocalFailed")};
    }
    // Without the backend's confirmation the mark must stay, since it is what a later retry goes
    // by.
    if (deletedRemotely) {
        try {
            auto clearing = steps.clearPending();
            co_await clearing;
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // A mark left behind is cleared by the hub's next retry (the log is gone there).
        }
    }
    co_return RadioSessionDeletionResult{true, {}};
}

// The session is copied into _session and then moved into _current, which relies on _session being
// declared first. The prompts are held by reference and must outlive this object.
RadioProtocolSessionState::RadioProtocolSessionState(std::shared_ptr<RadioProtocolScreenContext> context,
                                                     RadioProtocolSession session, std::optional<QString> memberId,
                                                     RadioProtocolPrompts &prompts, QObject *parent)
    : QObject(parent), _ctx(std::move(context)), _session(session), _current(std::move(session)),
      _memberId(std::move(memberId)), _prompts(prompts), _store(_ctx->openStore()) {
    const LifetimeGuard::Token alive = _lifetime.token();
    _channel = _ctx->repository.subscribeToSession(_session.id, [this, alive] {
        if (alive) {
            fireAndForget(load(), kRadioScreensTag, QStringLiteral("live change"));
        }
    });
    fireAndForget(load(), kRadioScreensTag, QStringLiteral("first load"));
}

RadioProtocolSessionState::~RadioProtocolSessionState() {
    // Comes first, so that a live change arriving during the teardown no longer starts a load.
    _lifetime.invalidate();
    if (_channel) {
        fireAndForget(_ctx->repository.unsubscribe(_channel), kRadioScreensTag, QStringLiteral("close channel"));
    }
    if (_store) {
        // The store's connection closes on the database worker, after the screen is gone.
        auto *store = _store.release();
        // The store is passed as a parameter and not captured: a coroutine copies its parameters
        // into its frame, whereas captures stay in the lambda object, which is gone when this
        // destructor returns. The unique_ptr inside keeps the store alive until close has
        // finished.
        auto closing = [](RadioProtocolLocalStore *owned) -> QCoro::Task<void> {
            std::unique_ptr<RadioProtocolLocalStore> keep(owned);
            auto done = keep->close();
            co_await done;
        };
        fireAndForget(closing(store), kRadioScreensTag, QStringLiteral("close store"));
    }
}

// Entries and session are stored together after both reads have succeeded, so a failure in either
// leaves the old pair intact.
QCoro::Task<void> RadioProtocolSessionState::load() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        auto readingEntries = _ctx->repository.getEntries(_session.id);
        auto readingSession = _ctx->repository.getSession(_session.id);
        auto entriesRead = guarded(alive, std::move(readingEntries));
        QList<RadioProtocolEntry> entries = co_await entriesRead;
        auto sessionRead = guarded(alive, std::move(readingSession));
        RadioProtocolSession current = co_await sessionRead;
        _entries = std::move(entries);
        _current = std::move(current);
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // Silent: the last entries and session stay.
    }
    // Also reached after a failed read, so the loading flag does not stay set when the backend
    // cannot be reached.
    _loading = false;
    emit changed();
}

// The entry is taken by value because it is needed again after the dialog has been awaited. An
// empty answer ends the call with nothing saved. load handles its own failures, so the error
// prompt concerns the saving alone.
QCoro::Task<void> RadioProtocolSessionState::correct(RadioProtocolEntry entry) {
    const LifetimeGuard::Token alive = _lifetime.token();
    auto asking = guarded(alive, _prompts.correctEntry(entry));
    const std::optional<RadioProtocolCorrection> correction = co_await asking;
    if (!correction) {
        co_return;
    }
    try {
        auto saving =
            guarded(alive, _ctx->repository.updateEntry(entry, correction->message, correction->speaker,
                                                        _memberId.value_or(QString()), correction->applyToVoice));
        co_await saving;
        auto loading = guarded(alive, load());
        co_await loading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // A refused correction must not look saved: the entry keeps its old text and the user is told.
        _prompts.error(rpText("radioLogSaveFailed"));
    }
}

QCoro::Task<void> RadioProtocolSessionState::restartAnalysis() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // guardedFailure hands the failure back as a value, so the reload below runs after a refusal
    // as well as after a success.
    auto asking = guardedFailure(alive, _ctx->repository.requestFinalization(_session.id, true));
    if (const std::exception_ptr failure = co_await asking) {
        _prompts.error(rpText("radioLogFinalizationRefused"));
    }
    auto loading = guarded(alive, load());
    co_await loading;
}

// The QPointer becomes null if the window is destroyed in the meantime. The service is a local of
// the coroutine and so lasts until sharing has ended.
QCoro::Task<void> RadioProtocolSessionState::exportPdf(QPointer<QWidget> over) {
    const LifetimeGuard::Token alive = _lifetime.token();
    if (!pdfEnabled()) {
        co_return;
    }
    try {
        RadioProtocolPdfService service(_ctx->pdfShare);
        auto sharing = guarded(alive, service.share(_entries, _current, over));
        co_await sharing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        _prompts.error(rpText("radioLogPdfFailed"));
    }
}

QCoro::Task<void> RadioProtocolSessionState::deleteLog() {
    const LifetimeGuard::Token alive = _lifetime.token();
    // The deletion belongs to the account that asked for it, whoever is signed in when it is sent.
    const QString account = _ctx->accountId ? _ctx->accountId() : QString();
    // Applies to this log alone; a recording of another session does not block the deletion.
    const auto isRunning = [this] {
        const RadioProtocolRecordingState &state = _ctx->recording.currentState();
        return state.recording && state.session && state.session->id == _session.id;
    };
    if (isRunning()) {
        _prompts.error(rpText("radioLogDeleteWhileRecording"));
        co_return;
    }
    auto asking = guarded(alive, _prompts.confirmDeletion());
    if (!co_await asking) {
        co_return;
    }
    // Checked again because the recorder's state may have changed while the confirmation was open.
    if (isRunning()) {
        _prompts.error(rpText("radioLogDeleteWhileRecording"));
        co_return;
    }
    RadioProtocolLocalStore *store = _store.get();
    RadioProtocolRepository *repository = &_ctx->repository;
    const RadioProtocolSession session = _session;
    // The closures are listed in the struct's member order, staging first; deleteRadioSession
    // decides the order in which they run and calls the remote one first.
    RadioSessionDeletionSteps steps{
        [store, id = session.id, account] { return store->stageSessionDeletion(id, account); },
        [repository, session] { return repository->deleteSession(session); },
        [store, id = session.id] { return store->clearPendingDeletion(id); },
    };
    auto deleting = guarded(alive, deleteRadioSession(std::move(steps)));
    const RadioSessionDeletionResult result = co_await deleting;
    if (!result.done) {
        _prompts.error(result.error);
        co_return;
    }
    // Stays last, since the screen answers this signal by asking to be closed.
    emit deleted();
}

} // namespace quorvel
