/*
 * Reads games from the backend, streams them, and writes them either at once or through the
 * outbox. Create and update each build an outbox payload and a closure for the direct write and
 * hand both to the gateway's writeWithOutboxFallback; the closure leads to the matching Online
 * method, which sends the request first and records the audit entry after it. The id of a new game
 * is fixed before that split, so the queued payload, the direct insert and the locally built game
 * all name the same game. The caller's session scope travels with each write down to the REST
 * client that sends it.
 */
#include "services/supabase/game_operations.h"
#include "services/supabase/postgrest_answer.h"

#include "generated_l10n/app_localizations.h"
#include "services/outbox/outbox_operation_types.h"
#include "services/supabase/realtime_adapters.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QHash>
#include <QUuid>

namespace quorvel {

namespace {

// Cuts the ISO text at the T, so 2024-05-04T13:30:00Z becomes 2024-05-04. The day is the one that
// text shows, so a time near midnight yields the day of whatever zone toIso8601 prints.
QString datePart(const Timestamp &time) {
    return time.toIso8601().section(QLatin1Char('T'), 0, 0);
}

// The null stands for "not given"; createGameOnline drops such columns from the row before it
// inserts.
Json dateOrNull(const std::optional<Timestamp> &time) {
    return time ? Json(datePart(*time)) : Json(nullptr);
}

Json rowCategoryOrNull(const std::optional<GameSecurityCategory> &category) {
    return category ? Json(category->value()) : Json(nullptr);
}

// Rethrowing is the way to learn the type behind an exception_ptr. 23505 is PostgreSQL's unique
// violation; a backend error with another code, or an exception of another type, counts as no
// duplicate.
bool isDuplicateKey(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const supabase::BackendException &e) {
        return e.code() == QLatin1String("23505");
    } catch (...) {
        return false;
    }
}

// An empty optional adds no key, so the update leaves that column as stored. A given value is
// written even when it is 0 or an empty text; clearing a column to null takes a different route in
// gameChangeMap.
template <typename T> void setIfGiven(Json &changes, const char *column, const std::optional<T> &value) {
    if (value) {
        changes[column] = *value;
    }
}

} // namespace

GameOperations::GameOperations(SupabaseService &gateway, OrganizationResolver resolveOrganization, Clock *clock,
                               TableStreamSource *streams)
    : _gateway(gateway), _resolveOrganization(std::move(resolveOrganization)), _clock(clock ? clock : &Clock::system()),
      _streams(streams) {
    // _streams is the pointer in use in both cases, while _ownedStreams is filled only for the
    // default source and keeps it alive as long as this object. A source passed in stays the
    // caller's and must outlive this object. The lambda holds the gateway by reference and asks
    // for its REST client anew on each call.
    if (!_streams) {
        _ownedStreams = std::make_unique<SupabaseTableStreamSource>(gateway.client().realtime(),
                                                                    [&gateway] { return gateway.rest(); });
        _streams = _ownedStreams.get();
    }
}

std::unique_ptr<TableStreamSource::Subscription>
GameOperations::streamGamesByUuid(QString organizationId, std::function<void(std::vector<Game>)> onGames,
                                  std::function<void(std::exception_ptr)> onError) {
    TableStreamSource::Request request;
    request.table = QStringLiteral("games");
    request.primaryKey = QStringLiteral("id");
    request.filterColumn = QStringLiteral("organization_id");
    request.filterValue = organizationId;
    return _streams->stream(
        request,
        [onGames, onError](const Json &rows) {
            std::vector<Game> games;
            // The list is delivered whole or not at all: one row that cannot be parsed sends the
            // exception to onError and skips onGames for this delivery. onGames is called outside
            // the try, so an exception it throws is not reported as a parse failure.
            try {
                for (const auto &row : rows) {
                    games.push_back(Game::fromJson(row));
                }
            } catch (...) {
                if (onError) {
                    onError(std::current_exception());
                }
                return;
            }
            if (onGames) {
                onGames(std::move(games));
            }
        },
        onError);
}

QCoro::Task<Game> GameOperations::getGame(QString gameId) {
    // single() asks for exactly one row, which is why the answer can go to Game::fromJson as an
    // object rather than a list.
    auto query = liveRows(_gateway.rest(), QStringLiteral("games")).eq(QStringLiteral("id"), gameId).single();
    const auto response = co_await query.execute();
    co_return Game::fromJson(response.data);
}

// Shared by the list reads, which differ only in filter column and sort column. The false asks for
// descending order. A row that fails to parse fails the whole read instead of being left out.
QCoro::Task<std::vector<Game>> GameOperations::readGames(QString column, QString value, QString orderColumn) {
    auto query = liveRows(_gateway.rest(), QStringLiteral("games")).eq(column, value).order(orderColumn, false);
    const auto response = co_await query.execute();
    std::vector<Game> games;
    for (const auto &row : response.data) {
        games.push_back(Game::fromJson(row));
    }
    co_return games;
}

QCoro::Task<std::vector<Game>> GameOperations::getGames(QString seasonId) {
    return readGames(QStringLiteral("season_id"), seasonId, QStringLiteral("game_date"));
}

QCoro::Task<std::vector<Game>> GameOperations::getAllOrganizationGames(QString organizationId) {
    return readGames(QStringLiteral("organization_id"), organizationId, QStringLiteral("created_at"));
}

QCoro::Task<std::vector<Game>> GameOperations::getAllOrganizationGamesByUuid(QString organizationId) {
    return getAllOrganizationGames(organizationId);
}

// Must follow createGameOnline in what it fills, since callers get this game in place of the
// stored row when the create is queued. The organisation id is the one the caller gave; no
// resolver runs here.
Game GameOperations::locallyBuiltGame(const CreateGameArgs &args, const QString &id, const Timestamp &createdAt) {
    Game game;
    game.id = id;
    game.organizationId = args.organizationId;
    game.seasonId = args.seasonId.value_or(QString());
    game.gameDate = args.gameDate;
    game.gameTime = args.gameTime;
    game.location = args.location;
    game.totalSpectators = args.totalSpectators;
    game.guestSpectators = args.guestSpectators;
    game.homeTeam = args.homeTeam.value_or(QString());
    game.homeAbbreviation = args.homeAbbreviation;
    game.guestTeam = args.guestTeam.value_or(QString());
    game.guestAbbreviation = args.guestAbbreviation;
    game.referee = args.referee;
    game.assistant1 = args.assistant1;
    game.assistant2 = args.assistant2;
    game.fourthOfficial = args.fourthOfficial;
    game.competitionId = args.competitionId;
    game.createdAt = createdAt;
    game.homeScore = args.homeScore;
    game.guestScore = args.guestScore;
    // Assigned only when given, so that otherwise the default of the Game type remains.
    if (args.ownTeamSide) {
        game.ownTeamSide = *args.ownTeamSide;
    }
    game.securityCategory = args.securityCategory;
    game.radioPartnerLayoutId = args.radioPartnerLayoutId;
    game.awayGoalsRule = false;
    game.homePenaltyScore = 0;
    game.guestPenaltyScore = 0;
    return game;
}

QCoro::Task<Game> GameOperations::createGame(CreateGameArgs args, SessionScopePtr scope) {
    // An empty id counts as none. Choosing the id here instead of leaving it to the backend lets a
    // repeated insert collide with its own earlier row, which createGameOnline recognises.
    const QString id = args.id && !args.id->isEmpty() ? *args.id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Timestamp createdAt = _clock->now().toUtc();
    const outbox::payloads::CreateGame payload = createGamePayload(args, id, createdAt);
    // The lambda is no coroutine itself: it returns the task of createGameOnline, which takes its
    // parameters by value into its own frame. The task therefore does not depend on the lambda's
    // captures, but this object must outlive it.
    std::function<QCoro::Task<Game>()> direct = [this, args, id, scope]() { return createGameOnline(args, id, scope); };
    std::function<Game()> optimistic = [args, id, createdAt]() { return locallyBuiltGame(args, id, createdAt); };
    auto writing = _gateway.writeWithOutboxFallback<Game>(payload, direct, optimistic, {}, scope);
    Game game = co_await writing;
    co_return game;
}

QCoro::Task<Game> GameOperations::createGameOnline(CreateGameArgs args, QString id, SessionScopePtr scope) {
    appLog(QStringLiteral("[DEBUG] createGame - organizationId: ") + args.organizationId);
    appLog(QStringLiteral("[DEBUG] createGame - seasonId: ") + args.seasonId.value_or(QStringLiteral("null")));
    // Resolving comes first because the row needs the organisation's id, while the arguments may
    // carry a text code. If it throws, no insert has been sent.
    auto resolving = _resolveOrganization(args.organizationId);
    const Organization organization = co_await resolving;
    appLog(QStringLiteral("[DEBUG] createGame - Organization found: ") + organization.id);

    Json row = Json::object();
    row["id"] = id;
    row["organization_id"] = organization.id;
    row["season_id"] = args.seasonId;
    row["game_date"] = dateOrNull(args.gameDate);
    row["game_time"] = args.gameTime;
    row["location"] = args.location;
    row["total_spectators"] = args.totalSpectators;
    row["guest_spectators"] = args.guestSpectators;
    row["home_team"] = args.homeTeam;
    row["home_abbreviation"] = args.homeAbbreviation;
    row["guest_team"] = args.guestTeam;
    row["guest_abbreviation"] = args.guestAbbreviation;
    row["referee"] = args.referee;
    row["assistant1"] = args.assistant1;
    row["assistant2"] = args.assistant2;
    row["fourth_official"] = args.fourthOfficial;
    row["competition_id"] = args.competitionId;
    row["home_score"] = args.homeScore;
    row["guest_score"] = args.guestScore;
    row["own_team_side"] = args.ownTeamSide;
    row["security_category"] = rowCategoryOrNull(args.securityCategory);
    row["radio_partner_layout_id"] = args.radioPartnerLayoutId;
    // An empty value leaves the column to its default: teams and scores are NOT NULL with a
    // default, and an explicit null would refuse the whole game.
    for (auto it = row.begin(); it != row.end();) {
        // erase returns the entry after the removed one, so the loop steps forward itself only
        // when it keeps an entry. With season_id null and home_score 0, season_id is removed and
        // home_score stays, because 0 is not null.
        it = it.value().is_null() ? row.erase(it) : std::next(it);
    }

    Json created;
    std::exception_ptr failure;
    // C++ forbids co_await inside a catch handler, and the duplicate case has to read the stored
    // game. The exception is therefore kept and dealt with after the block.
    try {
        auto query = _gateway.rest(scope).from(QStringLiteral("games")).insert(row).select().maybeSingle();
        const auto response = co_await query.execute();
        created = response.data;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The outbox delivers at least once: an insert whose answer was lost comes back as a
        // duplicate of its own id. The stored game is the answer then, not a failure forever.
        if (!isDuplicateKey(failure)) {
            // Other errors go on unchanged, so that writeWithOutboxFallback can tell a
            // network-like failure, which it queues, from a refusal.
            std::rethrow_exception(failure);
        }
        // getGame sees live rows only, so a duplicate id whose game is no longer live fails here.
        // This path returns before the audit call and records no game_created entry.
        auto reading = getGame(id);
        Game existing = co_await reading;
        co_return existing;
    }
    // maybeSingle() accepts an answer without a row, so a missing row has to be caught here before
    // Game::fromJson reads it.
    if (!created.is_object()) {
        throw AppException(activeText("serviceGameNotCreated"));
    }
    Game game = Game::fromJson(created);
    _gateway.logAuditAsync(QStringLiteral("game_created"), QStringLiteral("game"), game.id, QStringLiteral("game"),
                           organization.id);
    co_return game;
}

// A column reaches the map in three ways: a given optional, an update flag that also permits null,
// or a name in clearedFields. The clears are applied last, so they win: a location given together
// with "location" in clearedFields ends as null.
Json GameOperations::gameChangeMap(const UpdateGameArgs &args) {
    Json changes = Json::object();
    if (args.gameDate) {
        changes["game_date"] = datePart(*args.gameDate);
    }
    setIfGiven(changes, "game_time", args.gameTime);
    setIfGiven(changes, "location", args.location);
    setIfGiven(changes, "total_spectators", args.totalSpectators);
    setIfGiven(changes, "guest_spectators", args.guestSpectators);
    setIfGiven(changes, "home_team", args.homeTeam);
    setIfGiven(changes, "home_abbreviation", args.homeAbbreviation);
    setIfGiven(changes, "guest_team", args.guestTeam);
    setIfGiven(changes, "guest_abbreviation", args.guestAbbreviation);
    setIfGiven(changes, "referee", args.referee);
    setIfGiven(changes, "assistant1", args.assistant1);
    setIfGiven(changes, "assistant2", args.assistant2);
    setIfGiven(changes, "fourth_official", args.fourthOfficial);
    setIfGiven(changes, "competition_id", args.competitionId);
    setIfGiven(changes, "home_score", args.homeScore);
    setIfGiven(changes, "guest_score", args.guestScore);
    setIfGiven(changes, "home_goals", args.homeGoals);
    setIfGiven(changes, "guest_goals", args.guestGoals);
    setIfGiven(changes, "notes", args.notes);
    setIfGiven(changes, "status", args.status);
    setIfGiven(changes, "checkin_code", args.checkinCode);
    setIfGiven(changes, "own_team_side", args.ownTeamSide);
    // The flag tells "leave it" from "clear it", which an empty optional alone cannot: set with no
    // category it writes null, unset it ignores the category altogether.
    if (args.updateSecurityCategory) {
        changes["security_category"] = rowCategoryOrNull(args.securityCategory);
    }
    // The comment is stored trimmed, and one that is missing or holds only spaces becomes null
    // rather than an empty text.
    if (args.updateGamedayComment) {
        const QString comment = args.gamedayComment.value_or(QString()).trimmed();
        changes["gameday_comment"] = comment.isEmpty() ? Json(nullptr) : Json(comment);
    }
    // Only the columns that may be empty; a key outside the list clears nothing.
    static const QHash<QString, const char *> clearable{
        {QStringLiteral("gameTime"), "game_time"},
        {QStringLiteral("homeAbbreviation"), "home_abbreviation"},
        {QStringLiteral("guestAbbreviation"), "guest_abbreviation"},
        {QStringLiteral("location"), "location"},
        {QStringLiteral("totalSpectators"), "total_spectators"},
        {QStringLiteral("guestSpectators"), "guest_spectators"},
        {QStringLiteral("referee"), "referee"},
        {QStringLiteral("assistant1"), "assistant1"},
        {QStringLiteral("assistant2"), "assistant2"},
        {QStringLiteral("fourthOfficial"), "fourth_official"},
    };
    // Keys are the camelCase names, not the column names: "gameTime" clears game_time, while
    // "game_time" finds nothing. For an unknown key value() returns a null pointer, so the key is
    // skipped.
    for (const QString &key : args.clearedFields) {
        if (const char *column = clearable.value(key)) {
            changes[column] = nullptr;
        }
    }
    return changes;
}

QCoro::Task<void> GameOperations::updateGame(QString gameId, UpdateGameArgs args, SessionScopePtr scope) {
    const outbox::payloads::UpdateGame payload = updateGamePayload(gameId, args);
    std::function<QCoro::Task<void>()> direct = [this, gameId, args, scope]() {
        return updateGameOnline(gameId, args, scope);
    };
    // The two empty arguments leave out the optimistic result and the other optional hook, as an
    // update has no value to answer with.
    auto writing = _gateway.writeWithOutboxFallback<void>(payload, direct, {}, {}, scope);
    co_await writing;
}

QCoro::Task<void> GameOperations::updateGameOnline(QString gameId, UpdateGameArgs args, SessionScopePtr scope) {
    const Json changes = gameChangeMap(args);
    auto writing = updateGameOrThrow(gameId, changes, scope);
    // Awaited before the audit call, so an update that fails leaves no game_updated entry. The
    // entry lists the names of the changed columns, not their values.
    co_await writing;
    QStringList fields;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        fields << QString::fromStdString(it.key());
    }
    _gateway.logAuditAsync(QStringLiteral("game_updated"), QStringLiteral("game"), gameId, QStringLiteral("game"),
                           std::nullopt, std::nullopt, Json{{"updated_fields", fields}});
}

// Writes directly and never queues; updateGameOnline and GamePhaseOperations::writePhase both rely
// on it. Nulls in the map are sent as they are and clear their columns.
QCoro::Task<void> GameOperations::updateGameOrThrow(QString gameId, Json changes, SessionScopePtr scope) {
    if (changes.empty()) {
        co_return;
    }
    // A deleted game takes no changes; the verified update then reports it.
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("games"))
                     .update(changes)
                     .eq(QStringLiteral("id"), gameId)
                     .is(QStringLiteral("sync_deleted_at"), nullptr);
    auto updating = verifiedUpdate(query, QStringLiteral("Update game"), gameId);
    co_await updating;
}

QCoro::Task<void> GameOperations::deleteGame(QString gameId) {
    Q_UNUSED(gameId);
    throw supabase::BackendException(supabase::ErrorSource::Rest, 403, QStringLiteral("42501"),
                                     activeText("serviceGameDeletionSuspended"));
    // Never reached, but it makes this function a coroutine. The exception is thereby stored in
    // the task and surfaces where the caller awaits it, not at the call itself.
    co_return;
}

QCoro::Task<void> GameOperations::dismissGameForUser(QString gameId, QString organizationId, QString userIdentifier,
                                                     SessionScopePtr scope) {
    const Json row = {{"organization_id", organizationId},
                      {"user_identifier", userIdentifier},
                      {"game_id", gameId},
                      {"dismissed_at", _clock->now().toUtc().toIso8601()}};
    // The conflict columns make organisation, user and game the key: dismissing the same game
    // twice refreshes dismissed_at instead of adding a second row.
    auto query = _gateway.rest(scope)
                     .from(QStringLiteral("dashboard_dismissed_games"))
                     .upsert(row, QStringLiteral("organization_id,user_identifier,game_id"));
    co_await query.execute();
}

QCoro::Task<void> GameOperations::undismissGameForUser(QString gameId, QString organizationId, QString userIdentifier,
                                                       SessionScopePtr scope) {
    // The filter uses the same three columns as the upsert in dismissGameForUser, so the
    // identifiers must be passed in the same form for the row to be found.
    auto removing = deleteMatching(_gateway.rest(scope), QStringLiteral("dashboard_dismissed_games"),
                                   {{QStringLiteral("organization_id"), organizationId},
                                    {QStringLiteral("user_identifier"), userIdentifier},
                                    {QStringLiteral("game_id"), gameId}});
    co_await removing;
}

} // namespace quorvel
