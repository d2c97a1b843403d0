#pragma once

#include "services/workspace/workspace_protocol_writes.h"

#include <memory>

namespace quorvel {

class AppProtocolEnvironment;
class AppServices;
class BackendServices;
class GameDayEnvironment;

// The workspace's protocol writes over the offline log repository of the running application;
// the entry editor is the match day's, over the same protocol services.
class AppWorkspaceProtocolWrites final : public WorkspaceProtocolWrites {
public:
    AppWorkspaceProtocolWrites(AppServices &services, BackendServices &backend, GameDayEnvironment &device);
    ~AppWorkspaceProtocolWrites() override;

    QCoro::Task<GameLog> createLog(GameLog draft, Game game) override;
    QCoro::Task<GameLog> updateLogTime(GameLog entry, Timestamp occurredAt, QString organizationId) override;
    QCoro::Task<GameLog> updateStructuredEventTime(QString logId, Timestamp occurredAt) override;
    QCoro::Task<void> deleteLog(GameLog entry, QString organizationId) override;
    QCoro::Task<Game> correctScore(WorkspaceScoreCorrection correction) override;
    EditGameLogEnvironment *editor() override;

private:
    std::unique_ptr<AppProtocolEnvironment> _protocol;
};

} // namespace quorvel
