/*
 * Ties a top-level window to an object and manages the window class they share. Create scales the
 * geometry for the monitor's DPI, and StaticWindowProc stores the object at WM_NCCREATE, so later
 * messages reach HandleMessage. The end can come from Destroy or from the window itself through
 * WM_DESTROY; both ways call OnDestroy and try to drop the class once no objects remain. An
 * embedded child is kept at the size of the client area and given the focus.
 */
#include "win32_window.h"

#include "core/geometry.h"
#include "core/host_constants.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace quorvel::host {

namespace {

// HandOverWindow registers the same class name, so a later start's FindWindowW can find either
// kind of window.
const wchar_t *const kClassName = reinterpret_cast<const wchar_t *>(kWindowClassName.data());

// Process-wide, touched only on the UI thread.
int g_active_window_count = 0;

struct WindowClassRegistrar {
    bool registered = false;
};

WindowClassRegistrar &classRegistrar() {
    // Not deleted, so the flag stays usable while static objects are destroyed at exit.
    static auto *registrar = new WindowClassRegistrar;
    return *registrar;
}

void registerClassOnce() {
    WindowClassRegistrar &registrar = classRegistrar();
    if (registrar.registered)
        return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    // Marked even when the call failed, so a failing registration is not retried per window.
    registrar.registered = true;
}

void unregisterClassIfUnused() {
    // Counts Win32Window objects, not open windows: with two objects and one closed window the
    // count is still 2 and the class stays.
    if (g_active_window_count != 0)
        return;
    UnregisterClassW(kClassName, nullptr);
    classRegistrar().registered = false;
}

void enableNonClientDpiScaling(HWND window) {
    // Looked up at run time, so the program also starts on a Windows whose User32 lacks the
    // function. FreeLibrary only gives back the reference taken here.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// The DWM attribute for a dark title bar. Where Windows does not know it, the call fails and the
// title bar stays as it was.
constexpr DWORD kUseImmersiveDarkMode = 20;

} // namespace

Win32Window::Win32Window() {
    ++g_active_window_count;
}

Win32Window::~Win32Window() {
    // Lowered before Destroy, so the last object sees a count of 0 there and the class is
    // unregistered.
    --g_active_window_count;
    Destroy();
}

unsigned Win32Window::DpiForMonitor(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    // 96 DPI is 100% scaling, the fallback when there is no monitor or the query fails.
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return 96;
    return dpiX;
}

bool Win32Window::IsClassRegistered() {
    return classRegistrar().registered;
}

bool Win32Window::Create(const std::wstring &title, int x, int y, int width, int height) {
    // Lets Create be called again on the same object: the earlier window goes first. The class
    // survives this, because the object itself is still counted.
    Destroy();
    registerClassOnce();

    const POINT origin{static_cast<LONG>(x), static_cast<LONG>(y)};
    // The monitor is chosen from the unscaled origin, since the scale is not known until the
    // monitor is.
    const unsigned dpi = DpiForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST));
    const WindowGeometry scaled = scaleForDpi({x, y, width, height}, dpi);

    HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.x, scaled.y, scaled.width,
                                  scaled.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplySystemTheme(window);
    // StaticWindowProc has already set window_handle_ during CreateWindowExW, so OnCreate can use
    // it. If OnCreate returns false, the window still exists until Destroy.
    return OnCreate();
}

void Win32Window::Destroy() {
    // Runs while the handle is still valid. DestroyWindow then sends WM_DESTROY, whose handler
    // calls OnDestroy again, and Create gets here before any window exists, so OnDestroy must
    // tolerate repeated calls and a null handle.
    OnDestroy();
    if (window_handle_) {
        DestroyWindow(window_handle_);
        window_handle_ = nullptr;
    }
    unregisterClassIfUnused();
}

bool Win32Window::Show() {
    // ShowWindow reports whether the window was visible before, not success: the first call on a
    // hidden window returns false.
    return ShowWindow(window_handle_, SW_SHOWNORMAL);
}

void Win32Window::EmbedChildWindow(HWND content) {
    child_content_ = content;
    SetParent(content, window_handle_);
    const RECT frame = GetClientRectangle();
    // The client area starts at 0,0, so one of 800 by 600 puts the child at 0,0 with that same
    // size. WM_SIZE repeats this later.
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child_content_);
}

RECT Win32Window::GetClientRectangle() const {
    RECT frame{};
    GetClientRect(window_handle_, &frame);
    return frame;
}

std::optional<bool> Win32Window::ReadDarkTitleBarPreference() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    // Without a readable value there is no preference, and ApplySystemTheme then leaves the title
    // bar alone.
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return light == 0;
}

void Win32Window::ApplySystemTheme(HWND window) {
    const std::optional<bool> dark = ReadDarkTitleBarPreference();
    if (!dark)
        return;
    // The attribute is read as a four-byte BOOL, so a C++ bool with its own size would not do.
    const BOOL enable = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &enable, sizeof(enable));
}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Takes effect only when called during WM_NCCREATE.
        enableNonClientDpiScaling(window);
        self->window_handle_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Zero for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, and for those
    // after WM_DESTROY; these get the default handling.
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared before OnDestroy, so a Destroy call from there, or the one that led here, does
        // not act on the dying handle again.
        window_handle_ = nullptr;
        // The window is going; later messages must not reach this object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        OnDestroy();
        unregisterClassIfUnused();
        // Makes GetMessageW return 0, which ends the message loop.
        if (quit_on_close_)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests a rectangle already sized for the new DPI, so no scaling is done here.
        // A changed size brings a WM_SIZE, which fits the child.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (child_content_) {
            const RECT frame = GetClientRectangle();
            MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Hands the keyboard on to the child; otherwise keys would go to the frame window.
        if (child_content_)
            SetFocus(child_content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        // Reads the preference again, so a theme switch shows while the window is open.
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace quorvel::host
