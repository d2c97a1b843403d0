// In-process checks of the Windows host, run under wine: the window and its engine, the
// hand-over record as the window receives it, the registry values and the command line.
//   host_win32_tests            runs every check, prints one line each, exit code = failures
//   host_win32_tests --close    asks the running host window to close (for the two-process test)
//   host_win32_tests --hang     opens a window with the host's identity that never answers
#include "core/host_constants.h"
#include "core/method_codec.h"
#include "core/text.h"
#include "deep_link_message_fixture.h"
#include "test_engine.h"
#include "win32_host.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quorvel::host;
using namespace quorvel::host::test;

namespace {

// Counts failed CHECKs, not failed cases, so one case can add several.
int g_failures = 0;
std::string g_current;

// Records a failure and returns, so the case goes on after it. That is why the cases test a list's
// size again before they index into it.
void check(bool ok, const char *what, int line) {
    if (!ok) {
        ++g_failures;
        std::printf("  FAILED %s: %s (line %d)\n", g_current.c_str(), what, line);
    }
}
#define CHECK(x) check((x), #x, __LINE__)

// Compares the failure count before and after the body, so a case passes only if none of its own
// checks failed.
void run(const char *name, const std::function<void()> &body) {
    g_current = name;
    const int before = g_failures;
    body();
    std::printf("%s %s\n", g_failures == before ? "[PASS]" : "[FAIL]", name);
    std::fflush(stdout);
}

void pumpMessages() {
    MSG message;
    // Handles what is queued at the moment and returns when the queue is empty, where GetMessageW
    // would block.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Only the pointer type changes, which works because wchar_t is 16 bits wide on Windows. The text
// has to end in a NUL where it goes to a Win32 call that takes a plain string.
const wchar_t *wide(const char16_t *text) {
    return reinterpret_cast<const wchar_t *>(text);
}

// SendMessageW returns only after the window has handled the message, so the record can live on
// the stack and callers can check the effects at once, without pumping.
LRESULT sendRecord(HWND window, ULONG_PTR tag, const void *data, DWORD bytes) {
    COPYDATASTRUCT record{tag, bytes, const_cast<void *>(data)};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

// A null name reads the key's default value. A value that is absent, not a string or too long for
// the buffer gives "<missing>", which keeps it apart from a stored empty string; bytes includes
// the terminating NUL.
std::wstring readString(const wchar_t *key, const wchar_t *name, DWORD *bytes = nullptr) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<missing>";
    if (bytes)
        *bytes = size;
    return buffer;
}

std::wstring modulePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// engine is declared before window so that it is already set to null when its address goes to the
// factory. It does not own the engine: the window does, so the pointer is of no use once the
// window is destroyed.
struct HostWindow {
    TestEngine *engine = nullptr;
    AppHostWindow window;
    explicit HostWindow(TestEngineOptions options = {})
        : window(EngineProject{}, testEngineFactory(options, &engine)) {}
};

int closeRunningHost() {
    HWND running = FindWindowW(wide(kWindowClassName.data()), wide(kWindowTitle.data()));
    if (!running)
        return 1;
    // Only queues the request: exit code 0 means that a window was found, not that it has closed
    // yet.
    PostMessageW(running, WM_CLOSE, 0, 0);
    return 0;
}

// A first instance that has stopped handling messages.
int hangWithHostWindow() {
    WNDCLASSW windowClass{};
    // The class and title are the host's own, so a search for a running host finds this window.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = wide(kWindowClassName.data());
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, wide(kWindowTitle.data()), WS_OVERLAPPEDWINDOW, 0, 0,
                                  200, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return 1;
    // Printed and flushed only once the window exists, so a process reading this output knows when
    // it can start its part.
    std::printf("hung\n");
    std::fflush(stdout);
    // The thread never fetches messages again, so a message sent from another process stays
    // unanswered.
    Sleep(INFINITE);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    // Both switches act on or as another process's window, so they return before any check runs.
    if (argc > 1 && std::wstring(argv[1]) == L"--close")
        return closeRunningHost();
    if (argc > 1 && std::wstring(argv[1]) == L"--hang")
        return hangWithHostWindow();

    run("window stays hidden until the first frame, at the scaled place and size", [] {
        HostWindow host;
        CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
        HWND hwnd = host.window.GetHandle();
        CHECK(hwnd != nullptr);
        CHECK(!IsWindowVisible(hwnd));
        // The window is shown by the frame callback set in OnCreate, which the test engine
        // delivers through the message queue.
        pumpMessages();
        CHECK(IsWindowVisible(hwnd));
        RECT frame{};
        GetWindowRect(hwnd, &frame);
        // Takes the monitor at the point given to Create, since its DPI decides the scaling.
        const unsigned dpi = Win32Window::DpiForMonitor(MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST));
        // The literals passed to Create have to match kInitialWindowGeometry, because the expected
        // rectangle is computed from the constant.
        const WindowGeometry expected = scaleForDpi(kInitialWindowGeometry, dpi);
        std::printf("  monitor at %u DPI: window at (%ld, %ld) size %ld x %ld\n", dpi, frame.left, frame.top,
                    frame.right - frame.left, frame.bottom - frame.top);
        CHECK(frame.left == expected.x && frame.top == expected.y);
        CHECK(frame.right - frame.left == expected.width && frame.bottom - frame.top == expected.height);
        // The engine's view fills the client area.
        RECT client = host.window.GetClientRectangle();
        RECT view{};
        GetClientRect(reinterpret_cast<HWND>(host.engine->viewHandle()), &view);
        CHECK(GetParent(reinterpret_cast<HWND>(host.engine->viewHandle())) == hwnd);
        // Client rectangles start at (0, 0), so equal right and bottom edges mean equal sizes.
        CHECK(view.right == client.right && view.bottom == client.bottom);
    });

    run("resizing keeps the view filling the client area; a DPI change applies the suggested rectangle", [] {
        HostWindow host;
        CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
        HWND hwnd = host.window.GetHandle();
        // 120 DPI is 125 percent of 96, so 1280 x 720 becomes 1600 x 900; with the origin at (40,
        // 50) the far corner is (1640, 950).
        RECT suggested{40, 50, 40 + 1600, 50 + 900};
        // The message carries the new DPI in both halves of wparam and a pointer to the suggested
        // rectangle in lparam.
        SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        RECT frame{};
        GetWindowRect(hwnd, &frame);
        std::printf("  after the DPI change: (%ld, %ld) to (%ld, %ld)\n", frame.left, frame.top, frame.right,
                    frame.bottom);
        CHECK(frame.left == 40 && frame.top == 50 && frame.right == 1640 && frame.bottom == 950);
        RECT client = host.window.GetClientRectangle();
        RECT view{};
        GetClientRect(reinterpret_cast<HWND>(host.engine->viewHandle()), &view);
        CHECK(view.right == client.right && view.bottom == client.bottom);
    });

    run("a handed-over link reaches the application as the fixture's message", [] {
        HostWindow host;
        CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
        const HandOverRecord record = makeHandOverRecord(fixture::kDeepLinkUtf16);
        // The record holds the terminating NUL too, at two bytes a unit: a link of 8 characters
        // takes (8 + 1) * 2 = 18 bytes.
        CHECK(record.data.size() == (std::char_traits<char16_t>::length(fixture::kDeepLinkUtf16) + 1) * 2);
        CHECK(sendRecord(host.window.GetHandle(), kHandOverTag, record.data.data(), DWORD(record.data.size())) == 1);
        // One record has to give exactly one message, with nothing sent for the window's creation.
        CHECK(host.engine->sent.size() == 1);
        if (!host.engine->sent.empty()) {
            CHECK(host.engine->sent[0].first == "qorv/deep_link");
            CHECK(host.engine->sent[0].second == fixture::kDeepLinkMessage);
        }
    });

    run("records that are not links, and empty links", [] {
        HostWindow host;
        CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
        HWND hwnd = host.window.GetHandle();
        const HandOverRecord record = makeHandOverRecord(u"qorv://x");
        CHECK(sendRecord(hwnd, 0x802B, record.data.data(), DWORD(record.data.size())) == 0); // another tag
        CHECK(sendRecord(hwnd, kHandOverTag, nullptr, 0) == 0);                              // no data
        const char16_t empty[] = u"";
        // The data is a lone NUL of two bytes. It reads as a valid, empty link, so the window
        // answers 1, but ForwardDeepLinkToApp drops it.
        CHECK(sendRecord(hwnd, kHandOverTag, empty, sizeof(empty)) == 1); // handled, nothing sent
        // Read up to the byte count even without a NUL inside it.
        const char16_t unterminated[] = u"qorv://abcdef";
        CHECK(sendRecord(hwnd, kHandOverTag, unterminated, 9 * 2) == 1);
        // Of the four records only the last one reaches the engine.
        CHECK(host.engine->sent.size() == 1);
        if (host.engine->sent.size() == 1)
            CHECK(host.engine->sent[0].second == encodeMethodCall("deepLink", "qorv://ab"));
    });

    run("a link that arrives before the application listens is delivered when it does", [] {
        TestEngineOptions options;
        // The engine starts without a listener on the channel, so the link has to wait in the
        // window's DeepLinkChannel.
        options.listening = false;
        HostWindow host(options);
        CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
        const HandOverRecord record = makeHandOverRecord(u"qorv://early");
        // The answer is 1 although nothing has been sent yet: the sender learns that the record
        // was taken, not that the application has it.
        CHECK(sendRecord(host.window.GetHandle(), kHandOverTag, record.data.data(), DWORD(record.data.size())) == 1);
        CHECK(host.engine->sent.empty());
        // Sets off the callback from OnCreate, which tells the channel that it can deliver what it
        // kept.
        host.engine->listen("qorv/deep_link");
        CHECK(host.engine->sent.size() == 1);
        if (host.engine->sent.size() == 1)
            CHECK(host.engine->sent[0].second == encodeMethodCall("deepLink", "qorv://early"));
    });

    run("an engine without a view fails the window's creation", [] {
        TestEngineOptions options;
        options.createView = false;
        HostWindow host(options);
        CHECK(!host.window.Create(L"quorvel", 10, 10, 1280, 720));
        // Covers the other way OnCreate can fail: the factory gives no engine at all.
        AppHostWindow noEngine(EngineProject{}, [](const EngineProject &, const WindowGeometry &) {
            return std::unique_ptr<Win32Engine>();
        });
        CHECK(!noEngine.Create(L"quorvel", 10, 10, 1280, 720));
    });

    run("closing the window ends the loop; the class goes with the last window object", [] {
        {
            HostWindow host;
            CHECK(host.window.Create(L"quorvel", 10, 10, 1280, 720));
            // Set only on this window, so that closing it ends the loop while the other window is
            // still open.
            host.window.SetQuitWhenClosed(true);
            HostWindow other;
            CHECK(other.window.Create(L"other", 10, 10, 640, 480));
            // Posted, not sent, so the closing happens inside the loop below.
            PostMessageW(host.window.GetHandle(), WM_CLOSE, 0, 0);
            MSG message;
            int dispatched = 0;
            // GetMessageW returns 0 for WM_QUIT. The cap ends the loop if messages keep coming
            // without one, and the check after it then fails.
            while (GetMessageW(&message, nullptr, 0, 0) > 0 && ++dispatched < 100000)
                DispatchMessageW(&message);
            CHECK(message.message == WM_QUIT);
            CHECK(host.window.GetHandle() == nullptr);
            CHECK(Win32Window::IsClassRegistered()); // the other window object still lives
        }
        // Holds only if no window object of an earlier case is left, so each case keeps its
        // windows in its own scope.
        CHECK(!Win32Window::IsClassRegistered());
    });

    run("the hidden hand-over window of the Qt program takes records and is found as the host", [] {
        std::vector<std::u16string> links;
        {
            HandOverWindow receiver([&](const std::u16string &link) { links.push_back(link); });
            // The receiver object exists, but its window does not until create, so there is nobody
            // to answer.
            CHECK(!SendHandOverRecord(makeHandOverRecord(u"qorv://game/1"), 1000)); // nobody yet
            CHECK(receiver.create());
            CHECK(!IsWindowVisible(receiver.handle()));
            // A second start looks for the host by class and title, so the hidden window has to
            // carry both.
            CHECK(FindWindowW(wide(kWindowClassName.data()), wide(kWindowTitle.data())) == receiver.handle());
            CHECK(SendHandOverRecord(makeHandOverRecord(u"qorv://game/d0000000-0000-4000-8000-000000000701"), 1000));
            // Unlike the application's window, this one passes an empty link on, as a start
            // without a link.
            CHECK(SendHandOverRecord(makeHandOverRecord(u""), 1000));
            // Another tag is no record of ours.
            const wchar_t other[] = L"qorv://game/2";
            CHECK(sendRecord(receiver.handle(), 0x1234, other, sizeof(other)) == 0);
            CHECK(!IsWindowVisible(receiver.handle()));
        }
        // Exactly the two accepted records, in order: the early attempt and the foreign tag left
        // nothing behind.
        CHECK(links == (std::vector<std::u16string>{u"qorv://game/d0000000-0000-4000-8000-000000000701", u""}));
        // Gone with its object, class and all.
        CHECK(FindWindowW(wide(kWindowClassName.data()), wide(kWindowTitle.data())) == nullptr);
        CHECK(!SendHandOverRecord(makeHandOverRecord(u"qorv://game/3"), 1000));
    });

    run("the URL scheme is registered for the running executable", [] {
        // Starts without the key, so that values from an earlier run cannot satisfy the checks.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\qorv");
        RegisterUrlScheme();
        DWORD bytes = 0;
        CHECK(readString(L"Software\\Classes\\qorv", nullptr) == L"URL:Qorv Protocol");
        CHECK(readString(L"Software\\Classes\\qorv", L"URL Protocol", &bytes) == L"");
        // Two bytes are just the terminating NUL, so the value is there and empty.
        CHECK(bytes == 2);
        // Windows puts the link in place of %1; both parts are quoted so that spaces do not split
        // them.
        CHECK(readString(L"Software\\Classes\\qorv\\shell\\open\\command", nullptr) ==
              L"\"" + modulePath() + L"\" \"%1\"");
    });

    run("the title bar follows AppsUseLightTheme", [] {
        const wchar_t *key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
        HKEY handle = nullptr;
        CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) ==
              ERROR_SUCCESS);
        // The three states are checked in turn: 0 gives a dark title bar, 1 a light one, and a
        // missing value gives no preference.
        DWORD value = 0;
        RegSetValueExW(handle, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<BYTE *>(&value), sizeof(value));
        CHECK(Win32Window::ReadDarkTitleBarPreference() == std::optional<bool>(true));
        value = 1;
        RegSetValueExW(handle, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<BYTE *>(&value), sizeof(value));
        CHECK(Win32Window::ReadDarkTitleBarPreference() == std::optional<bool>(false));
        RegDeleteValueW(handle, L"AppsUseLightTheme");
        CHECK(Win32Window::ReadDarkTitleBarPreference() == std::nullopt);
        RegCloseKey(handle);
    });

    run("the command line is split as Windows splits it", [] {
        const CommandLine line =
            SplitCommandLine(L"\"C:\\qorv:\\quorvel.exe\" --x \"qorv://game/1 a\" qorv://game/2 QORV://c");
        // Five arguments: the program, --x, the quoted link with its space kept, and two more
        // links.
        CHECK(line && line->size() == 5);
        // The first link after the program wins, although the program's own path contains "qorv:".
        CHECK(quorvel::host::FindDeepLinkArgument(line) == u"qorv://game/1 a");
        // The first position is the program even when it looks like a link, so nothing is found.
        CHECK(quorvel::host::FindDeepLinkArgument(SplitCommandLine(L"qorv://quorvel.exe")) == u"");
    });

    run("the strict UTF-8 conversion agrees with WideCharToMultiByte", [] {
        // Besides plain, accented and paired-surrogate text, three inputs hold an unpaired
        // surrogate: a high one at the end, a low one alone, and a high one before an ordinary
        // letter.
        const std::vector<std::wstring> inputs = {L"",           L"qorv://a",       L"\u00e4\u20ac",
                                                  L"\U0001F600", L"a\xD800",        std::wstring(1, L'\xDC00'),
                                                  L"\xD800z",    L"qorv://g/\x00fc"};
        for (const std::wstring &input : inputs) {
            std::string windows;
            const int size =
                WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, input.c_str(), -1, nullptr, 0, nullptr, nullptr);
            // The length -1 makes the size include the NUL: the two characters of 2 and 3 bytes
            // give 6, and an empty string gives 1, which needs no second call.
            if (size > 1) {
                windows.resize(size_t(size - 1));
                // Here the length is explicit, so no NUL is written and size - 1 bytes are exactly
                // enough.
                if (!WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, input.c_str(), int(input.size()),
                                         windows.data(), size - 1, nullptr, nullptr))
                    windows.clear();
            }
            CHECK(Utf16ToUtf8(input.c_str()) == windows);
        }
        // A null pointer is accepted and gives an empty string.
        CHECK(Utf16ToUtf8(static_cast<const wchar_t *>(nullptr)).empty());
    });

    std::printf("%d failure(s)\n", g_failures);
    return g_failures;
}
