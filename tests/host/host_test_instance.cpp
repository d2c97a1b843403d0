// A host process for the hand-over tests: the Linux platform with an engine that reports on
// standard output what the application would see ("shown", "link <text>", "args <n>").
#include "core/host_constants.h"
#include "core/method_codec.h"
#include "posix/posix_platform.h"

#include <QApplication>
#include <QTimer>

#include <utility>

#include <cstdio>

namespace {

using namespace quorvel::host;

// Each report is flushed at once. Standard output is a pipe here and would otherwise be buffered,
// so a waiting test would not see the line in time.
class ReportingEngine : public Engine {
public:
    explicit ReportingEngine(const EngineProject &project) {
        std::printf("args %zu\n", project.entryPointArguments.size());
        for (const std::string &argument : project.entryPointArguments)
            std::printf("arg %s\n", argument.c_str());
        std::fflush(stdout);
    }
    bool send(const std::string &channel, const std::vector<std::uint8_t> &message) override {
        const auto call = decodeMethodCall(message);
        std::printf("link %s %s\n", channel.c_str(),
                    call && call->method == kDeepLinkMethod && call->argument ? call->argument->c_str() : "<bad>");
        std::fflush(stdout);
        return true;
    }
    void setChannelListenedCallback(std::function<void(const std::string &)>) override {}
    void setNextFrameCallback(std::function<void()> callback) override { _next = std::move(callback); }
    void forceRedraw() override {
        // The callback runs from the event loop, not inside this call. Emptying _next first makes
        // it run once and lets it set a new callback.
        QTimer::singleShot(0, [this] {
            if (auto next = std::exchange(_next, nullptr))
                next();
        });
    }
    void show() override {
        std::printf("shown\n");
        std::fflush(stdout);
    }

private:
    std::function<void()> _next;
};

} // namespace

int main(int argc, char **argv) {
    // Copied before QApplication is built, because that removes the options it knows, such as
    // -platform, from argv.
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication app(argc, argv);
    const QString name = qEnvironmentVariable("QUORVEL_TEST_HAND_OVER_NAME");
    PosixHostPlatform platform(
        std::move(arguments),
        [](const EngineProject &project, const WindowGeometry &) { return std::make_unique<ReportingEngine>(project); },
        name, 5000);
    return RunHostMain(platform);
}
