#pragma once

#include "models/game_log.h"
#include "services/supabase/game_log_args.h"
#include "services/supabase/game_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/lifetime_guard.h"
#include "utils/timestamp.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// What the game log needs of the push-notification service: the protocol-entry push, sent under
// the scope of the write it announces. The notification subsystem provides it; it catches its own
// failures but a changed session.
class ProtocolEntryNotifier {
public:
    virtual ~ProtocolEntryNotifier() = default;
    virtual QCoro::Task<void> notifyProtocolEntry(QString createdByMemberId, QString eventId, QString eventType,
                                                  QString gameId, QString gameName, QString organizationId,
                                                  std::optional<QString> unitName, SessionScopePtr scope) = 0;
};

// The game log operations of the gateway. They talk to the backend directly and queue nothing.
class GameLogOperations {
public:
    GameLogOperations(SupabaseService &gateway, GameOperations &games, ProtocolEntryNotifier *notifier = nullptr,
                      Clock *clock = nullptr);

    // Live entries of a game in the order they happened.
    QCoro::Task<std::vector<GameLog>> getGameLogs(QString gameId);
    // The game's rows changed from since on, in the order they changed, removed ones (archived,
    // tombstones) included: what a protocol that follows the game missed.
    QCoro::Task<std::vector<Json>> getGameLogRowsChangedSince(QString gameId, Timestamp since);
    QCoro::Task<bool> gameLogExists(QString logId);
    // Whether the signed-in caller may open the game's audit: only the backend's exact answer true.
    QCoro::Task<bool> canViewGameAudit(QString gameId);
    // Member id -> name of those who wrote the game's entries (guests included), as far as the
    // caller may read the protocol; fails with the backend's error.
    QCoro::Task<QHash<QString, QString>> getGameReporterNames(QString gameId);
    // gameLogExists as a value the outbox worker can hold.
    std::function<QCoro::Task<bool>(QString)> gameLogExistsFunction();

    // Inserts the entry as the draft gives it: a new id when it has none, the match time computed
    // from the game's phases (the draft's own only when the game cannot be read), the backend's
    // creation time. Announces nothing: the sender of the write sends its push.
    QCoro::Task<GameLog> createGameLog(GameLog draft, SessionScopePtr scope = nullptr);
    // The club's push of a new entry, its game and unit read and the push sent under scope, so that
    // it goes as the writer or not at all. A match event ("game_event") sends none. Failures are
    // logged; only SessionMutationInterrupted passes.
    QCoro::Task<void> notifyProtocolEntryCreated(GameLog entry, SessionScopePtr scope);
    QCoro::Task<GameLog> updateGameLog(QString logId, UpdateGameLogArgs args, SessionScopePtr scope = nullptr);
    // Archives the entry (it leaves the lists) through the backend's archive procedure.
    QCoro::Task<void> deleteGameLog(QString logId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> restoreGameLog(QString logId, SessionScopePtr scope = nullptr);
    // Archives every live entry of the game, one after another; the first failure stops.
    // Archives the game's live entries, only those of logIds when given (unknown ids are skipped).
    QCoro::Task<void> clearGameLogs(QString gameId, SessionScopePtr scope = nullptr,
                                    std::optional<QStringList> logIds = std::nullopt);
    QCoro::Task<void> updateGameLogDescription(QString logId, QString message, SessionScopePtr scope = nullptr);
    // Replaces the text only while it still equals expected; true when it was replaced.
    QCoro::Task<bool> updateGameLogDescriptionIfUnchanged(QString logId, QString expected, QString message,
                                                          SessionScopePtr scope = nullptr);
    // Brings the stored match time of the game's automatic entries in line with its phase
    // timestamps. Never fails: errors are logged.
    QCoro::Task<void> recalculateAutomaticGameLogTimes(QString gameId);
    void recalculateAutomaticGameLogTimesInBackground(QString gameId);

    // The row createGameLog inserts: the entry's row without the times the backend keeps.
    static Json createGameLogRow(const GameLog &draft, std::optional<qint64> gameTimeSeconds);

private:
    QCoro::Task<std::optional<qint64>> calculateGameTimeSecondsForLog(std::optional<qint64> fallback, QString gameId,
                                                                      Timestamp at);
    QCoro::Task<GameLog> insertGameLog(GameLog draft, Json row, SessionScopePtr scope);
    QCoro::Task<void> notifyProtocolEntrySteps(GameLog entry, SessionScopePtr scope);
    QCoro::Task<GameLog> getGameLog(QString logId);
    QCoro::Task<void> recalculateSteps(QString gameId);

    SupabaseService &_gateway;
    GameOperations &_games;
    ProtocolEntryNotifier *_notifier;
    Clock *_clock;
    // The recomputation runs detached and stops when this object is gone.
    LifetimeGuard _lifetime;
};

} // namespace quorvel
