#pragma once
// A stand-in engine for the Windows host: a plain child window as its view, a first frame
// "drawn" on the next turn of the message loop, and channel messages kept in memory and, when
// a log file is given, written to it one line each.

#include "win32_engine.h"

#include <string>
#include <vector>

namespace quorvel::host::test {

struct TestEngineOptions {
    std::wstring logPath;   // "" for no log
    bool listening = true;  // whether the application listens on its channels from the start
    bool createView = true; // false: an engine without a view
};

class TestEngine : public Win32Engine {
public:
    explicit TestEngine(TestEngineOptions options, const EngineProject &project, const WindowGeometry &view);
    ~TestEngine() override;

    bool send(const std::string &channel, const std::vector<std::uint8_t> &message) override;
    void setChannelListenedCallback(std::function<void(const std::string &)> callback) override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void forceRedraw() override;
    std::uintptr_t viewHandle() const override { return reinterpret_cast<std::uintptr_t>(view_); }

    // The application starts listening on a channel.
    void listen(const std::string &channel);
    void drawFrame();
    void log(const std::string &line) const;

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> sent;
    bool listening;

private:
    TestEngineOptions options_;
    HWND view_ = nullptr;
    std::function<void()> next_frame_;
    std::function<void(const std::string &)> listened_;
};

// A factory that records every engine it made (the last one in *latest).
Win32EngineFactory testEngineFactory(TestEngineOptions options, TestEngine **latest = nullptr);

} // namespace quorvel::host::test
