#pragma once
// The application's window: starts the engine for the project when the window is created,
// embeds its view, shows the window with the first frame, offers every message to the engine
// and passes links handed over by a second start to the application.

#include "core/deep_link_channel.h"
#include "win32_engine.h"
#include "win32_window.h"

#include <memory>

namespace quorvel::host {

class AppHostWindow : public Win32Window {
public:
    AppHostWindow(EngineProject project, Win32EngineFactory engineFactory);
    ~AppHostWindow() override;

    void ForwardDeepLinkToApp(const wchar_t *link);

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreate() override;
    void OnDestroy() override;

private:
    EngineProject project_;
    Win32EngineFactory engine_factory_;
    std::unique_ptr<Win32Engine> engine_;
    std::unique_ptr<DeepLinkChannel> deep_link_channel_;
};

} // namespace quorvel::host
