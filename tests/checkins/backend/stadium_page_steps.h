#pragma once

// The steward's way from the game day to the stadium page in the window tests: the game day's
// stadium tile, then the check-ins screen once it has loaded.

#include "window_app.h"

#include "screens/checkins/game_position_checkins_screen.h"
#include "support/coro_test.h"

#include <QToolButton>

#include <chrono>

namespace quorvel::test {

// Clicks the stadium tile of the game day on top once it is enabled; the check-ins screen it opens
// once that has loaded and shows its tabs, or none when a step takes longer than a minute.
inline checkins::GamePositionCheckinsScreen *openStadiumPage(WindowApp &app) {
    if (!app.waitFor("gameday_tile_stadium", 60000)) {
        return nullptr;
    }
    auto *tile = app.find<QToolButton>("gameday_tile_stadium");
    if (!pollUntil([&] { return tile->isEnabled(); }, std::chrono::seconds(60))) {
        return nullptr;
    }
    tile->click();
    checkins::GamePositionCheckinsScreen *screen = nullptr;
    const bool loaded = pollUntil(
        [&] {
            screen = qobject_cast<checkins::GamePositionCheckinsScreen *>(app.top());
            return screen && !screen->state().isLoading() && !screen->state().tabs().isEmpty();
        },
        std::chrono::seconds(60));
    return loaded ? screen : nullptr;
}

} // namespace quorvel::test
