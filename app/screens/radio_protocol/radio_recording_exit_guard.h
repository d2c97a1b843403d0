#pragma once

#include "screens/auth/sign_in_context.h"

namespace quorvel {

class RadioProtocolRecordingService;

// Signing out and switching accounts ask first while a radio recording runs, and then stop it,
// so that it is saved and later sent under the account that recorded it; the guard behind it
// (the live share's) has its say after that.
class RadioRecordingExitGuard final : public LiveLocationExitGuard {
public:
    RadioRecordingExitGuard(RadioProtocolRecordingService &recording, LiveLocationExitGuard &next)
        : _recording(recording), _next(next) {}

    // True when the caller may go on: nothing recorded (or the user confirmed and it stopped),
    // and the next guard let it go on.
    QCoro::Task<bool> confirmAndStopIfNeeded(QWidget *context, Action action) override;
    QCoro::Task<void> stopIfNeeded() override;

private:
    RadioProtocolRecordingService &_recording;
    LiveLocationExitGuard &_next;
};

} // namespace quorvel
