#include "windows_host_platform.h"

#include <cstdio>

namespace quorvel::host {

WindowsHostPlatform::WindowsHostPlatform(std::vector<std::string> arguments, EngineFactory engineFactory,
                                         int handOverTimeoutMs)
    : PosixHostPlatform(std::move(arguments), std::move(engineFactory), QString(), handOverTimeoutMs) {}

WindowsHostPlatform::~WindowsHostPlatform() {
    // Before the engine goes: a record arriving now has nobody to go to.
    _window.reset();
}

bool WindowsHostPlatform::handOverToRunningInstance(const HandOverRecord &record) {
    return SendHandOverRecord(record, static_cast<UINT>(handOverTimeoutMs()));
}

bool WindowsHostPlatform::activateRunningInstance() {
    // The record without a link only asks the running instance to come to the front.
    return SendHandOverRecord(makeHandOverRecord(u""), static_cast<UINT>(handOverTimeoutMs()));
}

void WindowsHostPlatform::startHandOverReceiver(std::function<void(const std::u16string &)> onLink) {
    _window = std::make_unique<HandOverWindow>(std::move(onLink));
    if (!_window->create())
        std::fputs("quorvel: links of later starts cannot be received (no hand-over window)\n", stderr);
}

} // namespace quorvel::host
