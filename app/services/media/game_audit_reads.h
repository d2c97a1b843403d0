#pragma once

#include "utils/json_utils.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

class SupabaseService;

// The photos and recordings an entry names, by their storage paths.
struct GameAuditAttachments {
    QStringList photoPaths;
    QStringList audioPaths;
    bool empty() const { return photoPaths.isEmpty() && audioPaths.isEmpty(); }
    bool operator==(const GameAuditAttachments &) const = default;
};

// One entry of a game's change history, read from a row of "list_game_audit" through one field
// table. The data before and after stay as the backend stored them: the screen shows them as
// they are.
struct GameAuditEntry {
    // The entry's identity; none when the row has none.
    std::optional<QString> id;
    // Text as stored; another kind of value in its printed form, a missing one empty.
    QString tableName;
    QString operation;
    // The changed row's key (the log entry a restore brings back).
    std::optional<QString> rowKey;
    QString createdAt;
    // Null when the row has none.
    Json oldData;
    Json newData;
    // Only the boolean true.
    bool restorableFlag = false;
    // The row's attachments, or its data before's when the row has none.
    GameAuditAttachments attachments;

    static GameAuditEntry fromJson(const Json &row);
};

// One page of the history: the entries, and how many rows the backend answered (rows that were
// no maps count, as they decide whether older rows follow).
struct GameAuditPage {
    std::vector<GameAuditEntry> entries;
    int answered = 0;
};

// A game's change history on the backend, newest first.
class GameAuditReads {
public:
    explicit GameAuditReads(SupabaseService &gateway) : _gateway(gateway) {}

    // Fails when the backend refuses or answers something other than a list.
    QCoro::Task<GameAuditPage> listGameAudit(QString gameId, int offset, int limit);

    // The page of a list answer.
    static GameAuditPage pageOf(const Json &rows);

private:
    SupabaseService &_gateway;
};

} // namespace quorvel
