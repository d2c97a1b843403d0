#pragma once

// The application's object graph started against the local backend, as the service and data
// tests (and the sync benchmark) start it.

#include "backend_harness.h"
#include "seeded_club_test.h"

#include "services/connectivity/connectivity_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "startup/operation_groups.h"
#include "support/coro_test.h"
#include "support/test_app_options.h"

#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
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

// Base of the tests that run the application's object graph against a gateway of their own on
// the suite's backend, over clubs they seed; the graph is stopped before its gateway.
class AppGraphBackendTest : public SeededClubTest {
protected:
    void TearDown() override {
        services.reset();
        backend.reset();
    }

    // Builds the graph from options, connects it to its own gateway; true once it is online.
    bool startOnline(AppServices::Options options) {
        services = std::make_unique<AppServices>(std::move(options));
        backend = connectToOwnGateway(b, *services, dir, url);
        return pollUntil([&] { return services->backendServices().core().connectivity().isOnline(); },
                         std::chrono::seconds(20));
    }

    // Signs member in with its password, as the sign-in by hand does.
    void signInWithPassword(const SeededMember &member) {
        runTask(services->backendServices().operations().auth.signInWithPasswordRaw(
            QString::fromStdString(member.email), QString::fromStdString(member.password)));
    }

    QTemporaryDir dir;
    QString url;
    std::unique_ptr<gateway::Gateway> backend;
    std::unique_ptr<AppServices> services;
};

} // namespace quorvel::test
