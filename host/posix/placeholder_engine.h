#pragma once
// The engine of the Linux program until the application's entry is wired in: a plain main
// window that stands where the application's root window will be.

#include "core/engine.h"

#include <QPointer>

class QLabel;
class QMainWindow;

namespace quorvel::host {

class PlaceholderEngine : public Engine {
public:
    PlaceholderEngine(const EngineProject &project, const WindowGeometry &geometry);
    ~PlaceholderEngine() override;

    bool send(const std::string &channel, const std::vector<std::uint8_t> &message) override;
    void setChannelListenedCallback(std::function<void(const std::string &)> callback) override;
    void setNextFrameCallback(std::function<void()> callback) override;
    void forceRedraw() override;
    void show() override;

private:
    QPointer<QMainWindow> _window;
    QPointer<QLabel> _label;
    std::function<void()> _nextFrame;
};

std::unique_ptr<Engine> createPlaceholderEngine(const EngineProject &project, const WindowGeometry &geometry);

} // namespace quorvel::host
