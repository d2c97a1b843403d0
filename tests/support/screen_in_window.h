#pragma once

// The frame a screen test shows its screen in: the look it is checked in and a fresh top-level
// window of the screen's size.

#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QSize>
#include <QWidget>

#include <memory>
#include <utility>

namespace quorvel::test {

// The light theme and German texts, as most screen tests look at a screen.
inline void useLightGermanLook() {
    theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
}

// Replaces window by a new top-level window of the given size holding a new Screen of that size,
// built from args with the window as its parent. Not shown yet, so a test can connect to it first.
template <typename Screen, typename... Args>
Screen *placeInWindow(std::unique_ptr<QWidget> &window, QSize size, Args &&...args) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto *screen = new Screen(std::forward<Args>(args)..., window.get());
    screen->resize(size);
    return screen;
}

} // namespace quorvel::test
