#pragma once

#include "services/gameday/game_corrections.h"
#include "services/repositories/offline_write_context.h"

#include <functional>

namespace quorvel {

// The corrections stored through the offline game and chat repositories, so they also work
// without a connection; the outbox sends them later. The context is read at each call: every
// step is stored for the account signed in at that moment.
class OfflineGameCorrectionsStore final : public GameCorrectionsStore {
public:
    // stopLiveLocation: the share's stop for a finished game; none stops nothing.
    using LiveLocationStop = std::function<QCoro::Task<void>(QString gameId)>;
    explicit OfflineGameCorrectionsStore(std::function<OfflineWriteContext()> context,
                                         LiveLocationStop stopLiveLocation = {})
        : _context(std::move(context)), _stopLiveLocation(std::move(stopLiveLocation)) {}

    QCoro::Task<Game> setTimeSetup(Game game, QString status, GameTimeSetupArgs args) override;
    QCoro::Task<Game> setCustomGameTime(Game game, bool secondHalf, qint64 minutes, qint64 seconds) override;
    QCoro::Task<Game> update(Game game, GameUpdateArgs args) override;
    QCoro::Task<Game> fullReset(Game game) override;
    QCoro::Task<void> clearChat(QString gameId, QString organizationId) override;
    QCoro::Task<void> stopLiveLocationForFinishedGame(QString gameId) override;

private:
    std::function<OfflineWriteContext()> _context;
    LiveLocationStop _stopLiveLocation;
};

} // namespace quorvel
