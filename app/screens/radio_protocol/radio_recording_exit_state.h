#pragma once

#include "screens/auth/sign_in_context.h"

#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

class RadioProtocolRecordingService;

// The question a running recording asks before the account is left.
class RadioRecordingExitPrompts {
public:
    virtual ~RadioRecordingExitPrompts() = default;
    // Over context: stop the recording to sign out or switch? True when the user confirmed.
    virtual QCoro::Task<bool> confirmStopRecording(QWidget *context, LiveLocationExitGuard::Action action) = 0;
};

// Signing out and switching accounts ask first while a radio recording runs, and then stop it,
// so that it is saved and later sent under the account that recorded it; the guard behind it
// (the live share's) has its say after that.
class RadioRecordingExitState : public LiveLocationExitGuard {
public:
    RadioRecordingExitState(RadioProtocolRecordingService &recording, LiveLocationExitGuard &next,
                            RadioRecordingExitPrompts &prompts)
        : _recording(recording), _next(next), _prompts(prompts) {}

    // True when the caller may go on: nothing recorded (or the user confirmed and it stopped),
    // and the next guard let it go on.
    QCoro::Task<bool> confirmAndStopIfNeeded(QWidget *context, Action action) override;
    QCoro::Task<void> stopIfNeeded() override;

private:
    RadioProtocolRecordingService &_recording;
    LiveLocationExitGuard &_next;
    RadioRecordingExitPrompts &_prompts;
};

} // namespace quorvel
