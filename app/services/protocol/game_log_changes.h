#pragma once

#include "models/game_log.h"
#include "services/sync/global_data_refresh.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel {

// What changed in one game's protocol on the backend, from the realtime feed's rows or from a
// read of the rows changed since a moment: the entries as they are now and the ids of those
// that went (archived, removed or deleted). Rows of other games are left out.
struct GameLogChanges {
    std::vector<GameLog> upserts;
    QStringList removedIds;
    // The newest change time (sync_updated_at) among the rows; the next catch-up reads from there.
    std::optional<Timestamp> newestChange;
    // A row came without what the list needs to apply it (a feed that sends only the table, a
    // row the reader may not see whole): the game is read again instead.
    bool incomplete = false;

    bool empty() const { return upserts.empty() && removedIds.isEmpty(); }

    // The backend's game_logs rows of gameId, in the order they changed; a later row of the same
    // entry replaces the earlier.
    static GameLogChanges fromRows(const std::vector<Json> &rows, const QString &gameId);
    static GameLogChanges fromFeed(const std::vector<RealtimeChannelSource::RowChange> &changes, const QString &gameId);
};

} // namespace quorvel
