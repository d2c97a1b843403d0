/*
 * Carries a record between two processes as a WM_COPYDATA message. The sender finds its receiver
 * by window class and title, grants it the foreground and waits a bounded time for the answer.
 * HandOverWindow registers under those same names, checks what arrives in its window procedure,
 * replies, and then runs the callback. Separately, the registry keys written here let Windows
 * start this executable for a link.
 */
#include "win32_hand_over.h"

#include "core/host_constants.h"

namespace quorvel::host {

namespace {

// wchar_t and char16_t are both 16 bits on Windows. The length is dropped, so the text must be
// null-terminated.
const wchar_t *wide(std::u16string_view text) {
    return reinterpret_cast<const wchar_t *>(text.data());
}

bool setString(HKEY key, const wchar_t *name, const std::wstring &value) {
    // The size is in bytes and includes the terminator: "ab" takes (2 + 1) * 2 = 6.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

HKEY createKey(const wchar_t *path) {
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise creates it with its missing parents. The caller
    // must close a non-null result.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

void RegisterUrlScheme() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that filled the buffer may be cut short; better no registration than a wrong one.
    if (length == 0 || length >= MAX_PATH)
        return;
    if (HKEY key = createKey(L"Software\\Classes\\qorv")) {
        // A null name writes the key's default value.
        setString(key, nullptr, L"URL:Qorv Protocol");
        // Windows recognises a URL scheme by the presence of a value with this name.
        setString(key, L"URL Protocol", L"");
        RegCloseKey(key);
    }
    if (HKEY key = createKey(L"Software\\Classes\\qorv\\shell\\open\\command")) {
        // The quotes keep a path with spaces in one piece, and Windows puts the link in place of
        // %1: C:\My Apps\a.exe becomes "C:\My Apps\a.exe" "%1".
        setString(key, nullptr, L"\"" + std::wstring(path, length) + L"\" \"%1\"");
        RegCloseKey(key);
    }
}

bool SendHandOverRecord(const HandOverRecord &record, UINT timeoutMs) {
    HWND running = FindWindowW(wide(kWindowClassName), wide(kWindowTitle));
    if (!running)
        return false;
    // This start is the user's foreground program; it lets the running one take the front.
    DWORD process = 0;
    if (GetWindowThreadProcessId(running, &process) && process)
        AllowSetForegroundWindow(process);
    COPYDATASTRUCT data{};
    data.dwData = record.tag;
    data.cbData = static_cast<DWORD>(record.data.size());
    // lpData is not const, but Windows gives the receiver a copy. The send is synchronous, so the
    // record need only live until it returns.
    data.lpData = const_cast<std::uint8_t *>(record.data.data());
    // A window that hangs must not hang this start too; the link then opens a new window.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, timeoutMs,
                             &result))
        return false;
    // A HandOverWindow is not visible and must stay so, hence the check. A minimized window is
    // restored first, because SetForegroundWindow alone leaves it minimized.
    if (IsWindowVisible(running)) {
        if (IsIconic(running))
            ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
        BringWindowToTop(running);
    }
    return true;
}

HandOverWindow::HandOverWindow(std::function<void(const std::u16string &)> onLink) : on_link_(std::move(onLink)) {}

HandOverWindow::~HandOverWindow() {
    // The window goes first: a class cannot be unregistered while one of its windows exists.
    // registered_ is set only if this object registered the class, so a class owned by other code
    // is left alone.
    if (window_)
        DestroyWindow(window_);
    if (registered_)
        UnregisterClassW(wide(kWindowClassName), GetModuleHandleW(nullptr));
}

bool HandOverWindow::create() {
    if (window_)
        return true;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &HandOverWindow::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = wide(kWindowClassName);
    // Registration fails if this module already has a class of that name, so a second
    // HandOverWindow gets false here.
    registered_ = RegisterClassW(&windowClass) != 0;
    if (!registered_)
        return false;
    // A top-level window that is never shown: FindWindowW finds it, the user never sees it.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, wide(kWindowClassName), wide(kWindowTitle), WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, windowClass.hInstance, this);
    return window_ != nullptr;
}

LRESULT CALLBACK HandOverWindow::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        // Stores the object that create() passed as the last argument, for later messages to find.
        // WM_NCCREATE then still goes to DefWindowProcW, whose result lets the creation continue.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
        auto *self = reinterpret_cast<HandOverWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto *record = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        // Tag and pointer are checked before the content is read; a record that does not match
        // falls through to the default handling.
        if (self && record && record->dwData == kHandOverTag && record->lpData) {
            if (const auto link =
                    readHandOverRecord(static_cast<std::uint32_t>(record->dwData), record->lpData, record->cbData)) {
                // Answered first: the sender waits for this message, and the link opens a screen.
                ReplyMessage(1);
                if (self->on_link_)
                    self->on_link_(*link);
                return 1;
            }
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace quorvel::host
