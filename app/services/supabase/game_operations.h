#pragma once

#include "models/game.h"
#include "models/organization.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/outbox_payloads_games.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// The game operations of the gateway: reads of games, the game create and update with their
// outbox fallback, the switched-off delete and the dashboard dismissals.
class GameOperations {
public:
    // The organisation read of the organisation operations (UUID or text code in, the organisation
    // out; throws when it cannot be resolved).
    using OrganizationResolver = std::function<QCoro::Task<Organization>(QString key)>;

    // No streams: the backend client's realtime streams.
    GameOperations(SupabaseService &gateway, OrganizationResolver resolveOrganization, Clock *clock = nullptr,
                   TableStreamSource *streams = nullptr);

    // The one visible game with this id; fails when there is not exactly one.
    QCoro::Task<Game> getGame(QString gameId);
    // Games of a season, latest match day first.
    QCoro::Task<std::vector<Game>> getGames(QString seasonId);
    // Games of an organisation, newest first.
    QCoro::Task<std::vector<Game>> getAllOrganizationGames(QString organizationId);
    QCoro::Task<std::vector<Game>> getAllOrganizationGamesByUuid(QString organizationId);
    // The organisation's games, whole, at subscription and after every change of them, in no
    // particular order; until the subscription is cancelled or dropped.
    std::unique_ptr<TableStreamSource::Subscription> streamGamesByUuid(QString organizationId,
                                                                       std::function<void(std::vector<Game>)> onGames,
                                                                       std::function<void(std::exception_ptr)> onError);

    // Online: the created row. Queued (offline, or a network-like failure): the game built from
    // the arguments. A replay of a create that already reached the backend returns the stored game.
    QCoro::Task<Game> createGame(CreateGameArgs args, SessionScopePtr scope = nullptr);
    QCoro::Task<void> updateGame(QString gameId, UpdateGameArgs args, SessionScopePtr scope = nullptr);
    // Writes changes to the games row and fails with the verification error "Update game" when
    // no row changed; an empty change map sends nothing.
    QCoro::Task<void> updateGameOrThrow(QString gameId, Json changes, SessionScopePtr scope = nullptr);
    // Deleting games is switched off: always the 42501 refusal, nothing is sent.
    QCoro::Task<void> deleteGame(QString gameId);

    QCoro::Task<void> dismissGameForUser(QString gameId, QString organizationId, QString userIdentifier,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<void> undismissGameForUser(QString gameId, QString organizationId, QString userIdentifier,
                                           SessionScopePtr scope = nullptr);

    // The column changes that updateGame sends, in column order.
    static Json gameChangeMap(const UpdateGameArgs &args);
    // The game a queued create answers with.
    static Game locallyBuiltGame(const CreateGameArgs &args, const QString &id, const Timestamp &createdAt);

private:
    QCoro::Task<Game> createGameOnline(CreateGameArgs args, QString id, SessionScopePtr scope);
    QCoro::Task<void> updateGameOnline(QString gameId, UpdateGameArgs args, SessionScopePtr scope);
    QCoro::Task<std::vector<Game>> readGames(QString column, QString value, QString orderColumn);

    SupabaseService &_gateway;
    OrganizationResolver _resolveOrganization;
    Clock *_clock;
    TableStreamSource *_streams;
    std::unique_ptr<TableStreamSource> _ownedStreams;
};

} // namespace quorvel
