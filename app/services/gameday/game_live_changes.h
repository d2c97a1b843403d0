#pragma once

#include "services/gameday/gameday_environment.h"
#include "services/sync/global_data_refresh.h"
#include "utils/clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// Realtime changes of one game's rows, so that an open game day, workspace or chat shows what
// another member wrote within moments instead of at its next periodic pass. A burst of changes
// comes as one call; a channel that joins (again, after a lost connection) calls too, since
// changes may have been missed meanwhile. Without a realtime client nothing is called and the
// screens keep their periodic passes.
class GameLiveChanges {
public:
    using SourceProvider = std::function<RealtimeChannelSource *()>;

    // Changes closer together than this come as one call (a goal's entry and score arrive together).
    static constexpr std::chrono::milliseconds settle{50};

    // The tables a screen may follow, each filtered to the one game.
    static const QStringList &followableTables();

    // What came within one settle: the rows as the feed sent them, in order, and whether the
    // listener must read the game again (the channel joined, so changes may have been missed, or
    // a change came without its row).
    struct Batch {
        std::vector<RealtimeChannelSource::RowChange> rows;
        bool resync = false;
    };

    GameLiveChanges(SourceProvider source, Clock &clock);

    // Follows the named tables of the game until the watch is dropped. Unknown tables are refused
    // (ArgumentError); none is a watch that never calls.
    std::unique_ptr<GameDayWatch> watch(const QString &gameId, const QStringList &tables,
                                        std::function<void()> onChange);
    // As watch, with the changed rows, so that a listener can apply them instead of reading; rows
    // come without the settle (on the next turn of the event loop), a join after it.
    std::unique_ptr<GameDayWatch> watchRows(const QString &gameId, const QStringList &tables,
                                            std::function<void(Batch)> onChange);

private:
    std::unique_ptr<GameDayWatch> open(const QString &gameId, const QStringList &tables,
                                       std::function<void(Batch)> onChange, bool rowsAtOnce);

    SourceProvider _source;
    Clock &_clock;
    quint64 _sequence = 0;
};

} // namespace quorvel
