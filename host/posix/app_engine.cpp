#include "app_engine.h"

#include "core/host_constants.h"
#include "core/method_codec.h"
#include "main_entry.h"
#include "screens/core/my_app.h"
#include "screens/startup/shell_hooks.h"
#include "services/deep_link_service.h"

#include <QTimer>

namespace quorvel::host {

AppEngine::AppEngine(const EngineProject &project, const WindowGeometry &geometry) : _geometry(geometry) {
    // The start link stays among the arguments; the application takes it as its initial link.
    for (const std::string &argument : project.entryPointArguments) {
        if (argument.rfind(std::string("qorv://"), 0) == 0) {
            DeepLinkService::instance().setInitialLink(QString::fromStdString(argument));
            break;
        }
    }
    QObject::connect(&DeepLinkService::instance(), &DeepLinkService::channelListened, &DeepLinkService::instance(),
                     [this](const QString &channel) {
                         if (_channelListened) {
                             _channelListened(channel.toStdString());
                         }
                     });
    MyAppHooks hooks;
    installShellStartHooks(hooks);
    // The root window appears only after the start-up steps; until then the host waits for the
    // first frame, which is the root window being ready.
    startApplication(
        defaultStartupSteps(), hooks, [this](MyApp *root) { rootReady(root); }, &_root);
}

AppEngine::~AppEngine() {
    QObject::disconnect(&DeepLinkService::instance(), &DeepLinkService::channelListened, nullptr, nullptr);
}

void AppEngine::rootReady(MyApp *root) {
    root->setGeometry(_geometry.x, _geometry.y, _geometry.width, _geometry.height);
    if (_showRequested) {
        show();
    }
    forceRedraw();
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
    return DeepLinkService::instance().deliverMethodCall(QString::fromStdString(std::string(channel)),
                                                         QString::fromStdString(call->method), argument);
}

void AppEngine::setChannelListenedCallback(std::function<void(const std::string &)> callback) {
    _channelListened = std::move(callback);
}

void AppEngine::setNextFrameCallback(std::function<void()> callback) {
    _nextFrame = std::move(callback);
}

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
