#pragma once

// The console's screen tests: the kit answers in the test's language (a test may switch it) and
// the keyboard paths are installed, as the running program installs them.

#include "screens/core/app_navigator.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

namespace quorvel::test {

class AdminScreenTest : public ::testing::Test {
protected:
    explicit AdminScreenTest(QString firstLanguage) : language(std::move(firstLanguage)) {}

    void SetUp() override {
        widgets::KitEnvironment::setLanguageProvider([this] { return language; });
        widgets::installKeyboardAccess(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    }
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    QString language;
};

// page pushed onto root, which is sized and shown as the console's window hosts its pages.
template <typename Page> Page *shownOn(AppNavigator &root, Page *page, QSize size = {1280, 720}) {
    root.resize(size);
    root.push(page);
    root.show();
    return page;
}

// Lets the screens' queued loads and timers run until done holds or limit has passed.
inline bool screensUntil(const std::function<bool()> &done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

} // namespace quorvel::test
