#include "app_engine.h"

#include "core/host_constants.h"
#include "core/method_codec.h"
#include "main_entry.h"
#include "services/core/deep_link_service.h"
#include "startup/app_services.h"

#include <QTimer>

namespace quorvel::host {

AppEngine::AppEngine(const EngineProject &project, const WindowGeometry &geometry)
    : _geometry(geometry), _services(std::make_unique<AppServices>()) {
    // The start link stays among the arguments; the application takes it as its initial link.
    for (const std::string &argument : project.entryPointArguments) {
        if (argument.rfind(std::string("qorv://"), 0) == 0) {
            _services->deepLinks().setInitialLink(QString::fromStdString(argument));
            break;
        }
    }
    QObject::connect(&_services->deepLinks(), &DeepLinkService::channelListened, &_services->deepLinks(),
                     [this](const QString &channel) {
                         if (_channelListened) {
                             _channelListened(channel.toStdString());
                         }
                     });
    // The root window appears only after the start-up steps; until then the host waits for the
    // first frame, which is the root window being ready.
    _application = std::make_unique<ApplicationShell>(*_services, [this](MainWindow *window) { rootReady(window); });
    _application->start();
}

AppEngine::~AppEngine() {
    QObject::disconnect(&_services->deepLinks(), &DeepLinkService::channelListened, nullptr, nullptr);
}

void AppEngine::rootReady(MainWindow *root) {
    // The size the user left the window at, else the first one.
    if (!root->restoreSavedGeometry()) {
        root->setGeometry(_geometry.x, _geometry.y, _geometry.width, _geometry.height);
    }
    if (_showRequested) {
        show();
    }
    forceRedraw();
}

MainWindow *AppEngine::window() const {
    return _application ? _application->window() : nullptr;
}

bool AppEngine::send(const std::string &channel, const std::vector<std::uint8_t> &message) {
    if (channel != kDeepLinkChannel) {
        return false;
    }
    const std::optional<MethodCall> call = decodeMethodCall(message);
    if (!call) {
        return true; // not a method call: nothing the application could act on
    }
    std::optional<QString> argument;
    if (call->argument) {
        argument = QString::fromStdString(*call->argument);
    }
    return _services->deepLinks().deliverMethodCall(QString::fromStdString(std::string(channel)),
                                                    QString::fromStdString(call->method), argument);
}

void AppEngine::setChannelListenedCallback(std::function<void(const std::string &)> callback) {
    _channelListened = std::move(callback);
}

void AppEngine::setNextFrameCallback(std::function<void()> callback) {
    _nextFrame = std::move(callback);
}

void AppEngine::forceRedraw() {
    if (!window()) {
        return; // rootReady asks again once the window exists
    }
    QTimer::singleShot(0, window(), [this] {
        if (auto callback = std::exchange(_nextFrame, nullptr)) {
            callback();
        }
    });
}

void AppEngine::show() {
    if (!window()) {
        _showRequested = true;
        return;
    }
    if (window()->isMinimized()) {
        window()->showNormal();
    } else {
        window()->show();
    }
    window()->raise();
    window()->activateWindow();
}

std::unique_ptr<Engine> createAppEngine(const EngineProject &project, const WindowGeometry &geometry) {
    return std::make_unique<AppEngine>(project, geometry);
}

} // namespace quorvel::host
