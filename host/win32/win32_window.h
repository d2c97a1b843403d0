#pragma once
// A general top-level window: one window class per process, created scaled to its monitor's
// DPI, the title bar following the user's light or dark theme, one child window filling the
// client area, and every message routed to an overridable handler.

#include <windows.h>

#include <optional>
#include <string>

namespace quorvel::host {

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Title, origin and size in logical units at 96 DPI. True when the window exists and
    // OnCreate agreed.
    bool Create(const std::wstring &title, int x, int y, int width, int height);
    void Destroy();
    // Shows the window normally; true when it was visible before.
    bool Show();
    void EmbedChildWindow(HWND content);
    void SetQuitWhenClosed(bool quitWhenClosed) { quit_on_close_ = quitWhenClosed; }
    RECT GetClientRectangle() const;
    HWND GetHandle() const { return window_handle_; }

    static void ApplySystemTheme(HWND window);
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // True for the dark title bar, from "AppsUseLightTheme" (0 means dark); none when unreadable.
    static std::optional<bool> ReadDarkTitleBarPreference();
    // The DPI of a monitor (96 where it cannot be asked).
    static unsigned DpiForMonitor(HMONITOR monitor);
    static bool IsClassRegistered();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreate() { return true; }
    virtual void OnDestroy() {}

private:
    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};

} // namespace quorvel::host
