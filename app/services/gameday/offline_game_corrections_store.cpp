/*
 * Hands a game correction to an offline repository built for that one call from the current write
 * context, then awaits its task and returns the resulting game. Clearing the chat takes the same
 * route through the chat repository, while ending a live location goes through the callback given
 * at construction.
 */
#include "services/gameday/offline_game_corrections_store.h"

#include "services/repositories/offline_game_day_repositories.h"

namespace quorvel {

QCoro::Task<Game> OfflineGameCorrectionsStore::setTimeSetup(Game game, QString status, GameTimeSetupArgs args) {
    // The repository lives in this coroutine's frame and so outlasts the awaited task; returning
    // the task without awaiting it would destroy the repository while the task may still use it.
    OfflineGameRepository repository(_context());
    auto setting = repository.setTimeSetup(std::move(game), std::move(status), args);
    co_return co_await setting;
}

QCoro::Task<Game> OfflineGameCorrectionsStore::setCustomGameTime(Game game, bool secondHalf, qint64 minutes,
                                                                 qint64 seconds) {
    OfflineGameRepository repository(_context());
    auto setting = repository.setCustomGameTime(std::move(game), secondHalf, minutes, seconds);
    co_return co_await setting;
}

QCoro::Task<Game> OfflineGameCorrectionsStore::update(Game game, GameUpdateArgs args) {
    OfflineGameRepository repository(_context());
    auto updating = repository.update(std::move(game), std::move(args));
    co_return co_await updating;
}

QCoro::Task<Game> OfflineGameCorrectionsStore::fullReset(Game game) {
    OfflineGameRepository repository(_context());
    auto resetting = repository.fullReset(std::move(game));
    co_return co_await resetting;
}

QCoro::Task<void> OfflineGameCorrectionsStore::clearChat(QString gameId, QString organizationId) {
    OfflineChatRepository repository(_context());
    auto clearing = repository.clear(std::move(gameId), std::move(organizationId));
    co_await clearing;
}

QCoro::Task<void> OfflineGameCorrectionsStore::stopLiveLocationForFinishedGame(QString gameId) {
    // Calling an empty std::function throws, so a store built without the callback skips this.
    if (_stopLiveLocation) {
        auto stopping = _stopLiveLocation(std::move(gameId));
        co_await stopping;
    }
}

} // namespace quorvel
