#pragma once

#include "services/game_unified/game_unified_protocol_writes.h"

#include <memory>

namespace quorvel {

class AppProtocolEnvironment;
class AppServices;
class BackendServices;
class GameDayEnvironment;

// The workspace's protocol writes over the offline log repository of the running application;
// the entry editor is the match day's, over the same protocol services.
class AppGameUnifiedProtocolWrites final : public GameUnifiedProtocolWrites {
public:
    AppGameUnifiedProtocolWrites(AppServices &services, BackendServices &backend, GameDayEnvironment &device);
    ~AppGameUnifiedProtocolWrites() override;

    QCoro::Task<GameLog> createLog(GameLog draft, Game game) override;
    QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString organizationId) override;
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) override;
    QCoro::Task<void> deleteLog(GameLog entry, QString organizationId) override;
    QCoro::Task<Game> correctScore(GameUnifiedScoreCorrection correction) override;
    EditGameLogEnvironment *editor() override;

private:
    std::unique_ptr<AppProtocolEnvironment> _protocol;
};

} // namespace quorvel
