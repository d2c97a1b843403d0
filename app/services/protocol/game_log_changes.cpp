/*
 * Folds a batch of backend rows into the final state of one game's entries: what to insert or
 * replace, and what to remove. Both entry points feed a Collector row by row in the given order,
 * and the last usable row of an id wins. Rows that can't be applied set incomplete instead of
 * raising, while the rest of the batch is still collected.
 */
#include "services/protocol/game_log_changes.h"

#include <QHash>

namespace quorvel {

namespace {

QString textAt(const Json &row, std::string_view key) {
    return json::lenientString(row, key).value_or(QString());
}

// A key holding JSON null counts as absent, so a null "deleted_at" does not mark an entry as
// removed.
bool present(const Json &row, std::string_view key) {
    const auto found = row.find(key);
    return found != row.end() && !found->is_null();
}

class Collector {
public:
    explicit Collector(QString gameId) : _gameId(std::move(gameId)) {}

    void row(const Json &row, bool deleted) {
        if (!row.is_object()) {
            _out.incomplete = true;
            return;
        }
        const QString id = textAt(row, "id");
        if (id.isEmpty()) {
            _out.incomplete = true;
            return;
        }
        // A delete's old row may carry only its key: its game is the one the channel follows.
        const QString game = textAt(row, "game_id");
        if (!game.isEmpty() && game != _gameId) {
            return;
        }
        if (!deleted && game.isEmpty()) {
            _out.incomplete = true;
            return;
        }
        // Read before the row is sorted into removals or upserts, so removals, and rows that later
        // fail to parse, move newestChange forward too. Rows of other games have already returned.
        if (const std::optional<Timestamp> at = Timestamp::tryParse(textAt(row, "sync_updated_at"))) {
            if (!_out.newestChange || _out.newestChange->microsSinceEpoch() < at->microsSinceEpoch()) {
                _out.newestChange = at;
            }
        }
        // Clears what earlier rows said about this id, so it never stands in both lists: a delete
        // followed by an insert ends as an upsert only.
        forget(id);
        if (deleted || present(row, "deleted_at") || present(row, "sync_deleted_at")) {
            _out.removedIds.append(id);
            return;
        }
        try {
            // Parsing comes before the place is recorded, so a row that raises leaves no index
            // pointing at a missing element.
            GameLog entry = GameLog::fromJson(row);
            _places.insert(id, _out.upserts.size());
            _out.upserts.push_back(std::move(entry));
        } catch (...) {
            _out.incomplete = true;
        }
    }

    // Moves the result out, so a Collector serves one batch only.
    GameLogChanges take() { return std::move(_out); }

private:
    void forget(const QString &id) {
        _out.removedIds.removeAll(id);
        const auto place = _places.find(id);
        if (place == _places.end()) {
            return;
        }
        const std::size_t at = place.value();
        _places.erase(place);
        _out.upserts.erase(_out.upserts.begin() + qsizetype(at));
        // Erasing closes the gap, so each later index drops by one. With A, B, C at 0, 1, 2, a new
        // row for A moves B to 0 and C to 1, and A is then appended at 2.
        for (auto it = _places.begin(); it != _places.end(); ++it) {
            if (it.value() > at) {
                --it.value();
            }
        }
    }

    QString _gameId;
    GameLogChanges _out;
    // Maps an entry id to its index in _out.upserts; both must change together.
    QHash<QString, std::size_t> _places;
};

} // namespace

GameLogChanges GameLogChanges::fromRows(const std::vector<Json> &rows, const QString &gameId) {
    Collector collect(gameId);
    for (const Json &row : rows) {
        collect.row(row, false);
    }
    return collect.take();
}

GameLogChanges GameLogChanges::fromFeed(const std::vector<RealtimeChannelSource::RowChange> &changes,
                                        const QString &gameId) {
    Collector collect(gameId);
    // Carries the flag for change types that never reach the Collector; it is merged into the
    // result at the end.
    GameLogChanges unusable;
    for (const RealtimeChannelSource::RowChange &change : changes) {
        if (change.table != QLatin1String("game_logs")) {
            continue;
        }
        if (change.type == QLatin1String("DELETE")) {
            // A delete is read from the old record, and may lack a game id without making the
            // batch incomplete.
            collect.row(change.oldRecord, true);
        } else if (change.type == QLatin1String("INSERT") || change.type == QLatin1String("UPDATE")) {
            collect.row(change.record, false);
        } else {
            unusable.incomplete = true;
        }
    }
    GameLogChanges out = collect.take();
    out.incomplete = out.incomplete || unusable.incomplete;
    return out;
}

} // namespace quorvel
