/*
 * Forwards the workspace's protocol writes to one AppProtocolEnvironment that it builds and owns.
 * The writes and the entry editor go through that same object, and results and exceptions reach
 * the awaiting caller unchanged.
 */
#include "startup/game_unified_protocol_wiring.h"

#include "startup/protocol_wiring.h"

namespace quorvel {

AppGameUnifiedProtocolWrites::AppGameUnifiedProtocolWrites(AppServices &services, BackendServices &backend,
                                                       GameDayEnvironment &device)
    : _protocol(std::make_unique<AppProtocolEnvironment>(services, backend, device)) {}

// Defined here because destroying the unique_ptr needs the full type of AppProtocolEnvironment,
// which the header only declares.
AppGameUnifiedProtocolWrites::~AppGameUnifiedProtocolWrites() = default;

QCoro::Task<GameLog> AppGameUnifiedProtocolWrites::createLog(GameLog draft, Game game) {
    auto creating = _protocol->createLog(std::move(draft), std::move(game));
    co_return co_await creating;
}

QCoro::Task<GameLog> AppGameUnifiedProtocolWrites::updateLogTime(GameLog entry, Timestamp occurredAt,
                                                               QString organizationId) {
    auto updating = _protocol->updateLogTime(std::move(entry), occurredAt, organizationId);
    co_return co_await updating;
}

QCoro::Task<GameLog> AppGameUnifiedProtocolWrites::updateStructuredEventTime(QString logId, Timestamp occurredAt) {
    auto updating = _protocol->updateStructuredEventTime(logId, occurredAt);
    co_return co_await updating;
}

QCoro::Task<void> AppGameUnifiedProtocolWrites::deleteLog(GameLog entry, QString organizationId) {
    auto removing = _protocol->deleteLog(std::move(entry), organizationId);
    co_await removing;
}

// Unpacks the correction into positional arguments, guest before home in both pairs: an expected 3
// for the guest and 2 for the home side are passed as 3, 2. A missing memberId is passed on as an
// empty string.
QCoro::Task<Game> AppGameUnifiedProtocolWrites::correctScore(GameUnifiedScoreCorrection c) {
    // The repository takes its arguments by position; each is named here once.
    auto correcting = _protocol->correctScore(c.additions, /*expectedGuest=*/c.expectedGuest,
                                              /*expectedHome=*/c.expectedHome, c.gameId, c.memberId.value_or(QString()),
                                              c.removeLogIds, /*targetGuest=*/c.targetGuest,
                                              /*targetHome=*/c.targetHome);
    co_return co_await correcting;
}

EditGameLogEnvironment *AppGameUnifiedProtocolWrites::editor() {
    return _protocol->editor();
}

} // namespace quorvel
