#pragma once

// The steps the window tests take again and again on the way to the screen they drive: the home
// page's first game into its workspace, an entry of the home frame's drawer.

#include "window_app.h"

#include "support/coro_test.h"

#include <QString>

#include <chrono>
#include <functional>
#include <type_traits>

class QPushButton;

namespace quorvel {
class GameUnifiedScreen;
namespace home {
class HomeFrame;
}
} // namespace quorvel

namespace quorvel::test {

// The first visible and enabled "game settings" button of the home page before the limit; none
// when no game showed one.
QPushButton *homeGameSettingsButton(WindowApp &app, std::chrono::milliseconds limit = std::chrono::seconds(90));

// From the home page's first game settings button to that game's workspace with its rights
// loaded; none (and a test failure naming the step) when a step did not come.
GameUnifiedScreen *openFirstGameWorkspace(WindowApp &app);

// Closes the top page, one at a time, until reached holds for the page on top; false when it did
// not before the limit.
bool popPagesUntil(WindowApp &app, const std::function<bool(QWidget &top)> &reached,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// Closes the pages over the home frame until it is on top; false when it was not before the limit.
bool backToHomeFrame(WindowApp &app, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Opens the frame's drawer and presses the named entry once it is there and enabled; false when
// it did not come before the limit.
bool pressDrawerEntry(home::HomeFrame &frame, const QString &entry,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// Signs the member in by hand and hands out the home frame once it is on top; each step asserts
// (call it under ASSERT_NO_FATAL_FAILURE).
void signInToHomeFrame(WindowApp &app, const QString &identifier, const QString &password, home::HomeFrame *&frame);

// Signs the demo club's lead in by hand, lets the first download finish and presses the named
// entry of the home frame's drawer; each step asserts (call it under ASSERT_NO_FATAL_FAILURE).
void openFromDrawerAsLead(WindowApp &app, const QString &entry, std::chrono::milliseconds limit);

// The top page as a Screen once it is one and ready holds for it; none after the limit.
template <typename Screen>
Screen *topOnceReady(WindowApp &app, const std::type_identity_t<std::function<bool(Screen &)>> &ready,
                     std::chrono::milliseconds limit) {
    Screen *screen = nullptr;
    pollUntil(
        [&] {
            screen = qobject_cast<Screen *>(app.top());
            return screen && ready(*screen);
        },
        limit);
    return screen && ready(*screen) ? screen : nullptr;
}

} // namespace quorvel::test
