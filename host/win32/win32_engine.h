#pragma once
// The engine as the Windows host drives it: the portable interface plus the window messages the
// engine may want to answer itself, and the font reload.

#include "core/engine.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::host {

class Win32Engine : public Engine {
public:
    // The engine's answer for a message of the top-level window, or none to let the host handle it.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) { return std::nullopt; }
    virtual void ReloadSystemFonts() {}
    void show() override {}
};

using Win32EngineFactory =
    std::function<std::unique_ptr<Win32Engine>(const EngineProject &project, const WindowGeometry &view)>;

} // namespace quorvel::host
