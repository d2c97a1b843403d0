#pragma once

#include "screens/radio_protocol/radio_recording_exit_state.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class RadioProtocolRecordingService;

// The exit guard of a running recording with its question as a confirmation dialog. The prompts
// come first among the bases, so that they are there when the state is handed them.
class RadioRecordingExitGuard final : private RadioRecordingExitPrompts, public RadioRecordingExitState {
public:
    RadioRecordingExitGuard(RadioProtocolRecordingService &recording, LiveLocationExitGuard &next)
        : RadioRecordingExitState(recording, next, *this) {}

private:
    QCoro::Task<bool> confirmStopRecording(QWidget *context, LiveLocationExitGuard::Action action) override;
};

} // namespace quorvel
