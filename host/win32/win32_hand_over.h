#pragma once
// The Windows side of a start that is not the first: the URL scheme written for the running
// executable, the hand-over record sent to the running window, and a window that only receives
// records, for a program whose visible window is not a host window of its own.

#include "core/hand_over.h"

#include <windows.h>

#include <functional>
#include <string>

namespace quorvel::host {

// Writes the per-user "qorv" URL scheme for the running executable; failures are ignored.
void RegisterUrlScheme();

// Hands the record to the running window (class APP_HOST_WIN32_WINDOW, title "quorvel") and
// lets it come to the front. False when there is none or it did not answer within timeoutMs.
bool SendHandOverRecord(const HandOverRecord &record, UINT timeoutMs);

// A hidden window with the host's identity that passes every hand-over record it receives to
// onLink (the link may be empty: a start without one). Only one may exist per process.
class HandOverWindow {
public:
    explicit HandOverWindow(std::function<void(const std::u16string &link)> onLink);
    ~HandOverWindow();
    HandOverWindow(const HandOverWindow &) = delete;
    HandOverWindow &operator=(const HandOverWindow &) = delete;

    // False when the window could not be created; a second start then opens its own window.
    bool create();
    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::function<void(const std::u16string &)> on_link_;
    HWND window_ = nullptr;
    bool registered_ = false;
};

} // namespace quorvel::host
