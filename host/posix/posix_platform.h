#pragma once
// The host on Linux: Qt owns the window and the event loop; the hand-over goes through a
// per-user local socket; the URL scheme is registered only when the user installs the desktop
// entry (quorvel --install-desktop-entry), never as a side effect of a start. One instance runs
// per user: a second start without a link brings it to the front, since two windows would write
// over each other's preferences and local data.

#include "core/deep_link_channel.h"
#include "core/host_platform.h"
#include "local_hand_over.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::host {

class PosixHostPlatform : public HostPlatform {
public:
    // arguments: the process's argv as it was before Qt took its own options out.
    PosixHostPlatform(std::vector<std::string> arguments, EngineFactory engineFactory,
                      QString serverName = defaultHandOverServerName(), int handOverTimeoutMs = 5000);
    ~PosixHostPlatform() override;

    void setUpConsole() override {}
    void initializeUiThread() override {}
    void uninitializeUiThread() override {}
    CommandLine commandLine() override;
    std::filesystem::path executableDirectory() override;
    bool handOverToRunningInstance(const HandOverRecord &record) override;
    bool activateRunningInstance() override;
    void registerUrlScheme() override {}
    bool createWindow(EngineProject project) override;
    void runMessageLoop() override;
    void destroyWindow() override;

protected:
    // Starts receiving the records of later starts, each handed to onLink (empty link: a start
    // without one). Here a per-user local socket; the Windows program receives window messages.
    virtual void startHandOverReceiver(std::function<void(const std::u16string &link)> onLink);
    virtual void stopHandOverReceiver() { _server.reset(); }
    int handOverTimeoutMs() const { return _handOverTimeoutMs; }

private:
    std::vector<std::string> _arguments;
    EngineFactory _engineFactory;
    QString _serverName;
    int _handOverTimeoutMs;
    std::unique_ptr<Engine> _engine;
    std::unique_ptr<DeepLinkChannel> _channel;
    std::unique_ptr<HandOverServer> _server;
};

} // namespace quorvel::host
