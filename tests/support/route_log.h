#pragma once

// Named routes in a screen test: the screen sits in a navigator, as in the app's window, and the
// routes it opens are answered by the test, which records each open.
//
//   screen = placeInNavigator<MyScreen>(window, size, ...);
//   routes.answer<GameDayRoute>(navigator(window), [](const GameDayRoute &r) { return r.game.id; });

#include "screens/core/app_navigator.h"

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace quorvel::test {

// Replaces window by a navigator of the given size whose only page is a new Screen built from args.
template <typename Screen, typename... Args>
Screen *placeInNavigator(std::unique_ptr<QWidget> &window, QSize size, Args &&...args) {
    auto navigator = std::make_unique<AppNavigator>();
    navigator->resize(size);
    navigator->setAnimationsEnabled(false);
    auto *screen = new Screen(std::forward<Args>(args)..., nullptr);
    screen->resize(size);
    navigator->push(screen);
    window = std::move(navigator);
    return screen;
}

inline AppNavigator &navigator(const std::unique_ptr<QWidget> &window) {
    return *static_cast<AppNavigator *>(window.get());
}

struct RouteLog {
    // Each open of Args's route in navigator is recorded as describe says; the page is page's
    // (none: an empty page).
    template <RouteArguments Args>
    void answer(AppNavigator &navigator, std::function<QString(const Args &)> describe,
                std::function<QWidget *(const Args &)> page = {}) {
        navigator.addRoute<Args>([this, describe = std::move(describe), page = std::move(page)](const Args &args) {
            opened << describe(args);
            return page ? page(args) : new QWidget;
        });
    }
    QStringList opened;
};

} // namespace quorvel::test
