#pragma once

#include <QString>

namespace quorvel {

// A queued write the backend refused for good: it is a dead letter now (with a conflict when the
// backend answered), and the screen that made it says so.
struct RefusedWrite {
    QString operationType;
    QString gameId; // empty when the write belongs to no game
    // Refused for a missing right; otherwise stale, invalid or of a kind the backend does not take.
    bool permission = false;

    // The catalogue key of what the screen says.
    const char *messageKey() const { return permission ? "refusedWritePermission" : "refusedWriteOther"; }
};

} // namespace quorvel
