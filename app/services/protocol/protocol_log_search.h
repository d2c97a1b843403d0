#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "services/repositories/offline_game_media_repository.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

// Media counts of a game's protocol: entry id to its numbers of files and recordings.
using ProtocolMediaCounts = QHash<QString, GameLogMediaCount>;

// The time of day in local time, "HH:mm".
QString protocolClockTime(const Timestamp &time);

// Trimmed, lower case, umlauts and their two-letter spellings folded ("Müller", "Mueller" and
// "MÜLLER" all give "muller"; "Straße" gives "strasse").
QString normalizeProtocolSearchText(const QString &text);

// Whether the entry's message, unit name, reporter name, clock time "HH:mm" and match time,
// joined by blanks, contain the query (both normalised). An empty query matches every entry.
bool protocolLogMatchesSearch(const Game &game, const GameLog &entry, const std::optional<QString> &reporterName,
                              const QString &query, const std::optional<QString> &unitName);
// The same with a query normalised once by the caller, for filtering a whole list.
bool protocolLogMatchesNormalizedQuery(const Game &game, const GameLog &entry,
                                       const std::optional<QString> &reporterName, const QString &normalizedQuery,
                                       const std::optional<QString> &unitName);

// The text a query is looked for in: the parts joined by single blanks, a missing one empty.
QString protocolSearchText(const QString &message, const std::optional<QString> &unitName,
                           const std::optional<QString> &reporterName, const QString &clockTime,
                           const std::optional<QString> &matchTime);

// Whether freshly loaded data equal what a screen shows, so that it can skip a rebuild.
class GameLogSnapshotEquality {
public:
    GameLogSnapshotEquality() = delete;
    // Entry by entry, in order, every field; times by instant and UTC flag.
    static bool logs(const std::vector<GameLog> &a, const std::vector<GameLog> &b);
    static bool mediaCounts(const ProtocolMediaCounts &a, const ProtocolMediaCounts &b);
};

} // namespace quorvel
