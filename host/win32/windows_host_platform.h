#pragma once
// The host of the Windows program: Qt owns the window and the event loop, as on Linux; the
// URL scheme is written for the running executable at every start, and a later start hands its
// link over with WM_COPYDATA to a hidden window of the host's identity, which Qt's event loop
// serves like any other window of the thread.

#include "posix/posix_platform.h"
#include "win32_hand_over.h"

#include <memory>

namespace quorvel::host {

class WindowsHostPlatform : public PosixHostPlatform {
public:
    WindowsHostPlatform(std::vector<std::string> arguments, EngineFactory engineFactory, int handOverTimeoutMs = 5000);
    ~WindowsHostPlatform() override;

    bool handOverToRunningInstance(const HandOverRecord &record) override;
    bool activateRunningInstance() override;
    void registerUrlScheme() override { RegisterUrlScheme(); }

protected:
    void startHandOverReceiver(std::function<void(const std::u16string &link)> onLink) override;
    void stopHandOverReceiver() override { _window.reset(); }

private:
    std::unique_ptr<HandOverWindow> _window;
};

} // namespace quorvel::host
