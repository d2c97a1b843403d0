/*
 * Ties an engine to a top-level window. OnCreate builds the engine to the size of the client area,
 * connects the deep-link channel, embeds the engine's view and asks for a first frame, which shows
 * the window. HandleMessage then takes link records for itself before the engine and the base
 * class get their turn.
 */
#include "app_host_window.h"

#include "core/hand_over.h"
#include "core/host_constants.h"

#include <cstdio>

namespace quorvel::host {

AppHostWindow::AppHostWindow(EngineProject project, Win32EngineFactory engineFactory)
    : project_(std::move(project)), engine_factory_(std::move(engineFactory)) {}

AppHostWindow::~AppHostWindow() {
    // The channel was built on the engine, so it is released before it.
    deep_link_channel_.reset();
    engine_.reset();
}

bool AppHostWindow::OnCreate() {
    if (!Win32Window::OnCreate())
        return false;
    const RECT frame = GetClientRectangle();
    deep_link_channel_.reset();
    engine_ = engine_factory_ ? engine_factory_(project_, {0, 0, frame.right - frame.left, frame.bottom - frame.top})
                              : nullptr;
    if (!engine_) {
        std::fputs("Failed to create view controller.\n", stderr);
        return false;
    }
    // Without a view there is nothing to embed; returning false makes the window's creation fail.
    if (!engine_->viewHandle())
        return false;

    deep_link_channel_ = std::make_unique<DeepLinkChannel>(*engine_);
    engine_->setChannelListenedCallback([this](const std::string &channel) {
        if (deep_link_channel_)
            deep_link_channel_->onChannelListened(channel);
    });
    EmbedChildWindow(reinterpret_cast<HWND>(engine_->viewHandle()));
    // Shown with the application's first frame already drawn.
    engine_->setNextFrameCallback([this] { Show(); });
    engine_->forceRedraw();
    return true;
}

void AppHostWindow::OnDestroy() {
    deep_link_channel_.reset();
    engine_.reset();
}

void AppHostWindow::ForwardDeepLinkToApp(const wchar_t *link) {
    if (!deep_link_channel_ || !link || !*link)
        return;
    // wchar_t holds one UTF-16 unit on Windows, so only the pointer type changes.
    deep_link_channel_->forwardDeepLink(reinterpret_cast<const char16_t *>(link));
}

LRESULT AppHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto *record = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        if (record && record->dwData == kHandOverTag && record->lpData) {
            if (const auto link =
                    readHandOverRecord(static_cast<std::uint32_t>(record->dwData), record->lpData, record->cbData)) {
                ForwardDeepLinkToApp(reinterpret_cast<const wchar_t *>(link->c_str()));
                // 1 tells the sender that the record was understood, even when the link was empty
                // and nothing was forwarded.
                return 1;
            }
        }
    }
    if (engine_) {
        // A result from the engine ends the handling; an empty one passes the message on to the
        // base class.
        if (const auto result = engine_->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && engine_)
        engine_->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace quorvel::host
