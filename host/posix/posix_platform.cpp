/*
 * Runs the host on Qt: createWindow builds the engine, ties a deep-link channel to it, starts
 * receiving records from later starts and asks for a first frame, whose callback shows the window.
 * These callbacks share the engine and the channel and test the pointers before using them. A
 * later start uses the sending side instead, with the same server name.
 */
#include "posix_platform.h"

#include "core/text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace quorvel::host {

PosixHostPlatform::PosixHostPlatform(std::vector<std::string> arguments, EngineFactory engineFactory,
                                     QString serverName, int handOverTimeoutMs)
    : _arguments(std::move(arguments)), _engineFactory(std::move(engineFactory)), _serverName(std::move(serverName)),
      _handOverTimeoutMs(handOverTimeoutMs) {}

// In a destructor the virtual stopHandOverReceiver resolves to this class's version, so a subclass
// has to stop a receiver of its own itself.
PosixHostPlatform::~PosixHostPlatform() {
    destroyWindow();
}

CommandLine PosixHostPlatform::commandLine() {
    std::vector<std::u16string> result;
    result.reserve(_arguments.size());
    for (const std::string &argument : _arguments)
        result.push_back(nativeArgumentToUtf16(argument));
    return result;
}

std::filesystem::path PosixHostPlatform::executableDirectory() {
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return {};
    return std::filesystem::path(dir.toStdString());
}

bool PosixHostPlatform::handOverToRunningInstance(const HandOverRecord &record) {
    return sendHandOverRecord(_serverName, record, _handOverTimeoutMs);
}

bool PosixHostPlatform::activateRunningInstance() {
    // The record without a link only asks the running instance to come to the front.
    return sendHandOverRecord(_serverName, makeHandOverRecord(u""), _handOverTimeoutMs);
}

bool PosixHostPlatform::createWindow(EngineProject project) {
    destroyWindow();
    // Qt places and sizes windows in device-independent pixels and scales them for the
    // screen itself, so the engine gets the logical geometry.
    _engine = _engineFactory ? _engineFactory(project, kInitialWindowGeometry) : nullptr;
    if (!_engine)
        return false;
    _channel = std::make_unique<DeepLinkChannel>(*_engine);
    _engine->setChannelListenedCallback([this](const std::string &channel) {
        if (_channel)
            _channel->onChannelListened(channel);
    });
    // Started after the channel exists, so that an arriving link can be forwarded; an empty link
    // only raises the window.
    startHandOverReceiver([this](const std::u16string &link) {
        if (_channel && !link.empty())
            _channel->forwardDeepLink(link);
        if (_engine)
            _engine->show();
    });
    _engine->setNextFrameCallback([this] {
        if (_engine)
            _engine->show();
    });
    // Comes after the callback is set, or the frame that shows the window could pass unnoticed.
    _engine->forceRedraw();
    return true;
}

void PosixHostPlatform::startHandOverReceiver(std::function<void(const std::u16string &)> onLink) {
    _server = std::make_unique<HandOverServer>(_serverName, std::move(onLink));
    _server->listen();
}

void PosixHostPlatform::runMessageLoop() {
    QCoreApplication::exec();
}

void PosixHostPlatform::destroyWindow() {
    // The receiver goes first so that no link arrives during the teardown, and the channel goes
    // before the engine it was built on.
    stopHandOverReceiver();
    _channel.reset();
    _engine.reset();
}

} // namespace quorvel::host
