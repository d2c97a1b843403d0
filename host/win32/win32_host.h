#pragma once
// The host's start on Windows: console, command line, URL-scheme registration, the hand-over
// to a running window and the message loop.

#include "app_host_window.h"
#include "core/host_platform.h"
#include "win32_hand_over.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::host {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows host reads UTF-16 command lines");

// A command line split as CommandLineToArgvW does; none when it cannot be split.
CommandLine SplitCommandLine(const wchar_t *commandLine);

std::wstring FindDeepLinkArgument();
std::vector<std::string> CommandLineArgumentsUtf8();
std::string Utf16ToUtf8(const wchar_t *text);

void OpenDebugConsole();

class Win32HostPlatform : public HostPlatform {
public:
    // handOverTimeoutMs bounds the wait for a running window that does not answer.
    explicit Win32HostPlatform(Win32EngineFactory engineFactory, UINT handOverTimeoutMs = 5000);
    ~Win32HostPlatform() override;

    void setUpConsole() override;
    void initializeUiThread() override;
    void uninitializeUiThread() override;
    CommandLine commandLine() override;
    std::filesystem::path executableDirectory() override;
    bool handOverToRunningInstance(const HandOverRecord &record) override;
    void registerUrlScheme() override { RegisterUrlScheme(); }
    bool createWindow(EngineProject project) override;
    void runMessageLoop() override;
    void destroyWindow() override;

    AppHostWindow *window() const { return window_.get(); }

private:
    Win32EngineFactory engine_factory_;
    UINT hand_over_timeout_ms_;
    std::unique_ptr<AppHostWindow> window_;
};

// The program: RunHostMain on this platform with the given engine.
int RunWin32Host(Win32EngineFactory engineFactory);

} // namespace quorvel::host
