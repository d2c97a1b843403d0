/*
 * Places the recording's question in front of the next exit guard, so leaving the account passes
 * through both in turn.
 */
#include "screens/radio_protocol/radio_recording_exit_state.h"

#include "services/radio_protocol/radio_protocol_recording_service.h"

namespace quorvel {

QCoro::Task<bool> RadioRecordingExitState::confirmAndStopIfNeeded(QWidget *context, Action action) {
    if (_recording.currentState().recording) {
        auto asking = _prompts.confirmStopRecording(context, action);
        // A refusal ends here: the recording runs on and the next guard is not asked.
        if (!co_await asking) {
            co_return false;
        }
        auto stopping = _recording.stop();
        co_await stopping;
    }
    auto passing = _next.confirmAndStopIfNeeded(context, action);
    co_return co_await passing;
}

// Stops without asking, then lets the next guard do the same.
QCoro::Task<void> RadioRecordingExitState::stopIfNeeded() {
    if (_recording.currentState().recording) {
        auto stopping = _recording.stop();
        co_await stopping;
    }
    auto passing = _next.stopIfNeeded();
    co_await passing;
}

} // namespace quorvel
