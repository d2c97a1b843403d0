#include "placeholder_engine.h"

#include "core/host_constants.h"
#include "core/method_codec.h"
#include "core/text.h"

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

namespace quorvel::host {

PlaceholderEngine::PlaceholderEngine(const EngineProject &, const WindowGeometry &geometry) {
    // Here the application's entry is called once it exists: it builds the root window from
    // the project's arguments and listens on the deep-link channel.
    _window = new QMainWindow;
    _window->setAttribute(Qt::WA_DeleteOnClose, false);
    _window->setWindowTitle(QString::fromUtf16(kWindowTitle.data(), static_cast<qsizetype>(kWindowTitle.size())));
    _label = new QLabel(_window);
    _label->setAlignment(Qt::AlignCenter);
    _label->setText(QStringLiteral("quorvel"));
    _window->setCentralWidget(_label);
    _window->setGeometry(geometry.x, geometry.y, geometry.width, geometry.height);
}

PlaceholderEngine::~PlaceholderEngine() {
    delete _window.data();
}

bool PlaceholderEngine::send(const std::string &channel, const std::vector<std::uint8_t> &message) {
    if (channel != kDeepLinkChannel || !_label)
        return false;
    const auto call = decodeMethodCall(message);
    if (call && call->method == kDeepLinkMethod && call->argument)
        _label->setText(QString::fromStdString(*call->argument));
    return true;
}

void PlaceholderEngine::setChannelListenedCallback(std::function<void(const std::string &)>) {}

void PlaceholderEngine::setNextFrameCallback(std::function<void()> callback) {
    _nextFrame = std::move(callback);
}

void PlaceholderEngine::forceRedraw() {
    // The placeholder has nothing to draw ahead of being shown; its "frame" is ready at once.
    QTimer::singleShot(0, [this, guard = QPointer<QMainWindow>(_window)] {
        if (!guard || !_nextFrame)
            return;
        auto callback = std::move(_nextFrame);
        _nextFrame = nullptr;
        callback();
    });
}

void PlaceholderEngine::show() {
    if (!_window)
        return;
    if (_window->isMinimized())
        _window->showNormal();
    else
        _window->show();
    _window->raise();
    _window->activateWindow();
}

std::unique_ptr<Engine> createPlaceholderEngine(const EngineProject &project, const WindowGeometry &geometry) {
    return std::make_unique<PlaceholderEngine>(project, geometry);
}

} // namespace quorvel::host
