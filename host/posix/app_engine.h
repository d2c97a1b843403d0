#pragma once
// The engine of the Linux program: runs the application's start-up inside the host's process and
// shows the application's root window where the host asks for its window.

#include "core/engine.h"

#include <memory>

namespace quorvel {
class AppServices;
class ApplicationShell;
class MainWindow;
} // namespace quorvel

namespace quorvel::host {

class AppEngine : public Engine {
public:
    AppEngine(const EngineProject &project, const WindowGeometry &geometry);
    ~AppEngine() override;

    // Hands "qorv/deep_link" calls to the application's deep-link service; false while the
    // application does not listen yet, so the host keeps the links queued.
    bool send(const std::string &channel, const std::vector<std::uint8_t> &message) override;
    void setChannelListenedCallback(std::function<void(const std::string &)> callback) override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void forceRedraw() override;
    void show() override;

private:
    void rootReady(MainWindow *root);
    MainWindow *window() const;

    WindowGeometry _geometry;
    // The services outlive the root window that uses them.
    std::unique_ptr<AppServices> _services;
    std::unique_ptr<ApplicationShell> _application;
    std::function<void()> _nextFrame;
    std::function<void(const std::string &)> _channelListened;
    bool _showRequested = false;
};

std::unique_ptr<Engine> createAppEngine(const EngineProject &project, const WindowGeometry &geometry);

} // namespace quorvel::host
