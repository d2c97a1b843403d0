#pragma once

// The demo club's application in a real window, as most window tests start it: the seed run
// (QUORVEL_DEMO_SEED of the test target), a temporary folder, the window on the suite's gateway
// or on one of the test's own, and at the end a moment for the window's pending work before it
// closes. A fixture changes the start in its constructor (language, size, own gateway, file picker)
// and adds its rows by overriding seed().

#include "backend_harness.h"
#include "own_gateway.h"
#include "window_app.h"

#include "support/coro_test.h"

#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

class DemoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        seed();
        if (withOwnGateway) {
            // A gateway of the test's own keeps the uploaded objects and can be taken away.
            own = std::make_unique<OwnGateway>(b, dir.filePath(QStringLiteral("storage")));
        }
        app = std::make_unique<WindowApp>(
            b, WindowApp::Options{dir.path(), own ? own->url() : QString(), language, size, filePicker});
    }
    void TearDown() override {
        drainEvents(closeAfter);
        app.reset();
        own.reset();
    }
    virtual void seed() { runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED)); }

    // The first column of the first row the backend answers, none without a row.
    std::optional<std::string> backendValue(const std::string &sql, std::vector<std::optional<std::string>> args = {}) {
        const auto rows = b.sql(sql, args);
        return rows.empty() ? std::nullopt : rows[0][0];
    }

    QString language = QStringLiteral("de");
    QSize size{1280, 720};
    bool withOwnGateway = false;
    std::shared_ptr<FilePicker> filePicker;
    std::chrono::milliseconds closeAfter{1000};

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    std::unique_ptr<OwnGateway> own;
    std::unique_ptr<WindowApp> app;
};

} // namespace quorvel::test
