#pragma once

namespace quorvel {

// What an offline repository needs of the sync worker: a drain started after a local write,
// never awaited, so the worker's failures never reach the screen that wrote.
class OfflineWriteWake {
public:
    virtual ~OfflineWriteWake() = default;
    virtual void requestDrain() = 0;
};

// Forwards to the worker once it registered, so repositories built before keep reaching it.
class OfflineWriteWakeRelay final : public OfflineWriteWake {
public:
    void setTarget(OfflineWriteWake *target) { _target = target; }
    void requestDrain() override {
        if (_target) {
            _target->requestDrain();
        }
    }

private:
    OfflineWriteWake *_target = nullptr;
};

} // namespace quorvel
