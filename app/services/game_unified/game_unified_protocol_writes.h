#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>
#include <vector>

namespace quorvel {

class EditGameLogEnvironment;

// One score correction as the workspace asks for it: the new scores, the scores it started from
// (a stored score that differs refuses the write), the goal entries to remove and the goals to add
// ({"team_side", "occurred_at", "message"}).
struct GameUnifiedScoreCorrection {
    QString gameId;
    qint64 targetHome = 0;
    qint64 targetGuest = 0;
    qint64 expectedHome = 0;
    qint64 expectedGuest = 0;
    std::optional<QString> memberId;
    QStringList removeLogIds;
    std::vector<Json> additions;
};

// The protocol writes of the game workspace, each stored locally with its queued operation by
// the offline log repository; the composition root implements it, tests give a fake. Every write
// that fails raises.
class GameUnifiedProtocolWrites {
public:
    virtual ~GameUnifiedProtocolWrites() = default;

    // The repository assigns the id, stores the time in UTC and computes the match time.
    virtual QCoro::Task<GameLog> createLog(GameLog draft, Game game) = 0;
    // Only the occurred time changes; the match time follows it.
    virtual QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString organizationId) = 0;
    // A phase marker's time: the game's phase time moves with it.
    virtual QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) = 0;
    virtual QCoro::Task<void> deleteLog(GameLog entry, QString organizationId) = 0;
    // The corrected game.
    virtual QCoro::Task<Game> correctScore(GameUnifiedScoreCorrection correction) = 0;
    // What the full entry editor works with; none where it cannot open.
    virtual EditGameLogEnvironment *editor() { return nullptr; }
};

} // namespace quorvel
