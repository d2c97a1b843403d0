#include "app_engine.h"

#include "main_entry.h"
#include "screens/core/my_app.h"

#include <QTimer>

namespace quorvel::host {

AppEngine::AppEngine(const EngineProject &, const WindowGeometry &geometry) : _geometry(geometry) {
    // The root window appears only after the start-up steps; until then the host waits for the
    // first frame, which is the root window being ready.
    startApplication(defaultStartupSteps(), MyAppHooks{}, [this](MyApp *root) { rootReady(root); }, &_root);
}

AppEngine::~AppEngine() = default;

void AppEngine::rootReady(MyApp *root) {
    root->setGeometry(_geometry.x, _geometry.y, _geometry.width, _geometry.height);
    if (_showRequested) {
        show();
    }
    forceRedraw();
}

bool AppEngine::send(const std::string &, const std::vector<std::uint8_t> &) { return false; }

void AppEngine::setChannelListenedCallback(std::function<void(const std::string &)> callback) {
    _channelListened = std::move(callback);
}

void AppEngine::setNextFrameCallback(std::function<void()> callback) { _nextFrame = std::move(callback); }

void AppEngine::forceRedraw() {
    if (!_root) {
        return; // rootReady asks again once the window exists
    }
    QTimer::singleShot(0, _root.get(), [this] {
        if (auto callback = std::exchange(_nextFrame, nullptr)) {
            callback();
        }
    });
}

void AppEngine::show() {
    if (!_root) {
        _showRequested = true;
        return;
    }
    if (_root->isMinimized()) {
        _root->showNormal();
    } else {
        _root->show();
    }
    _root->raise();
    _root->activateWindow();
}

std::unique_ptr<Engine> createAppEngine(const EngineProject &project, const WindowGeometry &geometry) {
    return std::make_unique<AppEngine>(project, geometry);
}

} // namespace quorvel::host
