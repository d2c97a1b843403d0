/*
 * Supplies the Windows steps of a host start for RunHostMain to drive. The command-line helpers
 * split the process's command line by Windows' quoting rules and pass the result to the portable
 * functions of the same names. Win32HostPlatform keeps the engine factory until createWindow
 * builds the window, which is set to quit when closed; that quit message ends runMessageLoop, and
 * destroyWindow releases the window.
 */
#include "win32_host.h"

#include "core/geometry.h"
#include "core/host_constants.h"
#include "core/text.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace quorvel::host {

namespace {

const wchar_t *wide(std::u16string_view text) {
    return reinterpret_cast<const wchar_t *>(text.data());
}

} // namespace

CommandLine SplitCommandLine(const wchar_t *commandLine) {
    int count = 0;
    // Quotes group words: app.exe "a b" c gives three arguments, the second being a b. The strings
    // and their array are one allocation, so they are copied out first and then freed with a
    // single LocalFree.
    wchar_t **arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return std::nullopt;
    std::vector<std::u16string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.emplace_back(reinterpret_cast<const char16_t *>(arguments[i]));
    LocalFree(arguments);
    return result;
}

std::wstring FindDeepLinkArgument() {
    // The argument picks the portable overload, not this function again. The result is copied unit
    // by unit, as both character types are 16 bits wide.
    const std::u16string link = quorvel::host::FindDeepLinkArgument(SplitCommandLine(GetCommandLineW()));
    return std::wstring(link.begin(), link.end());
}

std::vector<std::string> CommandLineArgumentsUtf8() {
    return quorvel::host::CommandLineArgumentsUtf8(SplitCommandLine(GetCommandLineW()));
}

std::string Utf16ToUtf8(const wchar_t *text) {
    return quorvel::host::Utf16ToUtf8(reinterpret_cast<const char16_t *>(text));
}

void OpenDebugConsole() {
    if (!AllocConsole())
        return;
    if (!std::freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    // If stderr cannot be reopened, descriptor 2 becomes a copy of stdout's, so both go to the
    // same place.
    if (!std::freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

Win32HostPlatform::Win32HostPlatform(Win32EngineFactory engineFactory, UINT handOverTimeoutMs)
    : engine_factory_(std::move(engineFactory)), hand_over_timeout_ms_(handOverTimeoutMs) {}

Win32HostPlatform::~Win32HostPlatform() = default;

void Win32HostPlatform::setUpConsole() {
    // Attaching fails when the parent has no console, as with a start from the desktop. A console
    // of its own is then opened only under a debugger.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A GUI program starts without standard streams; point those that are missing at the
        // console it was started from (streams redirected to a file stay as they are).
        if (_fileno(stdout) < 0)
            std::freopen("CONOUT$", "w", stdout);
        if (_fileno(stderr) < 0)
            std::freopen("CONOUT$", "w", stderr);
        std::ios::sync_with_stdio();
    } else if (IsDebuggerPresent()) {
        OpenDebugConsole();
    }
}

void Win32HostPlatform::initializeUiThread() {
    // The UI thread becomes a single-threaded apartment; uninitializeUiThread must run on this
    // same thread to balance it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Win32HostPlatform::uninitializeUiThread() {
    CoUninitialize();
}

CommandLine Win32HostPlatform::commandLine() {
    return SplitCommandLine(GetCommandLineW());
}

std::filesystem::path Win32HostPlatform::executableDirectory() {
    // Much larger than MAX_PATH, so long paths fit. A length that reaches the buffer size means a
    // cut path, and the result is then empty.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    // Drops the unused zeros, which would otherwise become part of the path.
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

bool Win32HostPlatform::handOverToRunningInstance(const HandOverRecord &record) {
    return SendHandOverRecord(record, hand_over_timeout_ms_);
}

bool Win32HostPlatform::createWindow(EngineProject project) {
    window_ = std::make_unique<AppHostWindow>(std::move(project), engine_factory_);
    const WindowGeometry g = kInitialWindowGeometry;
    if (!window_->Create(std::wstring(wide(kWindowTitle), kWindowTitle.size()), g.x, g.y, g.width, g.height))
        return false;
    // Reached only after Create succeeded. After a failure window_ still holds the object until
    // destroyWindow or the destructor releases it.
    window_->SetQuitWhenClosed(true);
    return true;
}

void Win32HostPlatform::runMessageLoop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; comparing with 0 ends the loop for
    // both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32HostPlatform::destroyWindow() {
    window_.reset();
}

int RunWin32Host(Win32EngineFactory engineFactory) {
    Win32HostPlatform platform(std::move(engineFactory));
    return RunHostMain(platform);
}

} // namespace quorvel::host
