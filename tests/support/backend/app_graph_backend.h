#pragma once

// The application's object graph started against the local backend, as the service and data
// tests (and the sync benchmark) start it.

#include "backend_harness.h"

#include "services/connectivity_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/test_app_options.h"

#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace quorvel::test {

// Starts a gateway of the test's own that also stores objects under dir, connects services to it
// at url and initialises the backend side; the caller waits for the connectivity it needs.
inline std::unique_ptr<gateway::Gateway> connectToOwnGateway(BackendHarness &b, AppServices &services,
                                                             const QTemporaryDir &dir, QString &url) {
    auto config = b.config();
    config.storageDir = dir.filePath(QStringLiteral("storage"));
    auto backend = b.startGateway(config, &url);
    services.connectBackend(QUrl(url), QString::fromLatin1(b.anonKey()));
    runTask(services.backendServices().core().initialize());
    runTask(services.backendServices().core().connectivity().init());
    return backend;
}

} // namespace quorvel::test
