#pragma once

// The closing tests' screens whose action waits: closed while it waits, then let go on.

#include "support/coro_test.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <utility>

namespace quorvel::test {

// close() closes the screen, release() lets its action go on, and after() says what was written,
// read or shown after the close.
struct HeldAction {
    std::function<void()> close;
    std::function<void()> release;
    std::function<QStringList()> after;
};

// A held action whose release lets it go on and then runs the events for 20 ms, so that what it
// waited for has answered before after() looks.
inline HeldAction heldAction(std::function<void()> close, std::function<void()> letGo,
                             std::function<QStringList()> after) {
    return {std::move(close),
            [letGo = std::move(letGo)] {
                letGo();
                drainEvents(std::chrono::milliseconds(20));
            },
            std::move(after)};
}

// One row of a closing test: which screen, which action waits, how it starts, what follows.
struct HeldCase {
    const char *screen;
    const char *action;
    std::function<HeldAction()> start;
    QStringList expected;
};

// What happened after the screen was closed while its action waited and the action then went on;
// settle: how long the events run after the release before the look.
inline QStringList afterClosingWhileHeld(const HeldAction &held,
                                         std::chrono::milliseconds settle = std::chrono::milliseconds(0)) {
    held.close();
    drainEvents(std::chrono::milliseconds(5));
    held.release();
    if (settle.count() > 0) {
        drainEvents(settle);
    }
    return held.after();
}

} // namespace quorvel::test
