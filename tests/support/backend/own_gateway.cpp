/*
 * Runs a gateway on the loopback address whose first listen, on port 0, gets a free port. That
 * port is kept in the configuration, so restart() asks for it again and the URL stays valid.
 */
#include "own_gateway.h"

#include <QHostAddress>

#include <stdexcept>

namespace quorvel::test {

OwnGateway::OwnGateway(BackendHarness &b, const QString &storageDir) : _config(b.config()) {
    _config.address = QHostAddress::LocalHost;
    _config.port = 0;
    _config.storageDir = storageDir;
    _gateway = std::make_unique<gateway::Gateway>(_config);
    _config.port = _gateway->listen();
    if (_config.port == 0) {
        throw std::runtime_error("the test's gateway found no port");
    }
    _url = QStringLiteral("http://127.0.0.1:%1").arg(_config.port);
}

OwnGateway::~OwnGateway() = default;

void OwnGateway::stop() {
    _gateway.reset();
}

bool OwnGateway::restart() {
    // A gateway still running would hold the port.
    _gateway.reset();
    _gateway = std::make_unique<gateway::Gateway>(_config);
    return _gateway->listen() == _config.port;
}

} // namespace quorvel::test
