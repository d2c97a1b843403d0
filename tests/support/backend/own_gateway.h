#pragma once

// A gateway of the test's own, on a port of its own, so the test can take the backend away and
// bring it back on the same address (the application keeps its address throughout).
//
//   OwnGateway own(b, dir.filePath(QStringLiteral("storage")));
//   WindowApp app(b, {dir.path(), own.url()});
//   own.stop(); ...; ASSERT_TRUE(own.restart());

#include "backend_harness.h"
#include "gateway.h"

#include <QString>

#include <memory>

namespace quorvel::test {

class OwnGateway {
public:
    // Listens at once; throws std::runtime_error when no port was free.
    OwnGateway(BackendHarness &b, const QString &storageDir);
    ~OwnGateway();
    OwnGateway(const OwnGateway &) = delete;
    OwnGateway &operator=(const OwnGateway &) = delete;

    QString url() const { return _url; }
    void stop();
    // A new gateway on the same port; false when it could not have it again.
    bool restart();

private:
    gateway::GatewayConfig _config;
    std::unique_ptr<gateway::Gateway> _gateway;
    QString _url;
};

} // namespace quorvel::test
