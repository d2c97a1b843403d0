#pragma once

#include "services/gameday/gameday_environment.h"
#include "services/local_db/watch_stream.h"

#include <utility>

namespace quorvel {

// A game-day watch that keeps one table stream open for as long as the screen holds the watch:
// the chat, the to-dos and the protocol editor's rows.
template <typename Rows> class HeldGameDayWatch final : public GameDayWatch {
public:
    explicit HeldGameDayWatch(WatchStream<Rows> watch) : _watch(std::move(watch)) {}

private:
    WatchStream<Rows> _watch;
};

} // namespace quorvel
