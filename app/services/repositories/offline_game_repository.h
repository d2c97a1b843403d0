#pragma once

#include "models/game_security_category.h"
#include "services/repositories/offline_write_context.h"

#include <optional>

namespace quorvel {

// The fields of a new game; an empty one goes to the backend as null.
struct GameCreateArgs {
    QString organizationId{};
    QString seasonId{};
    std::optional<Timestamp> gameDate{};
    std::optional<QString> gameTime{};
    std::optional<QString> location{};
    std::optional<qint64> totalSpectators{};
    std::optional<qint64> guestSpectators{};
    QString homeTeam{};
    std::optional<QString> homeAbbreviation{};
    QString guestTeam{};
    std::optional<QString> guestAbbreviation{};
    std::optional<QString> referee{};
    std::optional<QString> assistant1{};
    std::optional<QString> assistant2{};
    std::optional<QString> fourthOfficial{};
    std::optional<QString> competitionId{};
    std::optional<qint64> homeScore{};
    std::optional<qint64> guestScore{};
    std::optional<QString> ownTeamSide{};
    std::optional<GameSecurityCategory> securityCategory{};
    // The saved layout whose units the new game gets; the game names it as its layout.
    std::optional<QString> radioPartnerLayoutId{};
};

// The changes of a game; an empty field stays as it is. The category counts only with
// updateSecurityCategory (without a category it clears it), the comment only with
// updateGamedayComment.
struct GameUpdateArgs {
    std::optional<Timestamp> gameDate{};
    std::optional<QString> gameTime{};
    std::optional<QString> location{};
    std::optional<qint64> totalSpectators{};
    std::optional<qint64> guestSpectators{};
    std::optional<QString> homeTeam{};
    std::optional<QString> homeAbbreviation{};
    std::optional<QString> guestTeam{};
    std::optional<QString> guestAbbreviation{};
    std::optional<QString> referee{};
    std::optional<QString> assistant1{};
    std::optional<QString> assistant2{};
    std::optional<QString> fourthOfficial{};
    std::optional<QString> competitionId{};
    std::optional<qint64> homeScore{};
    std::optional<qint64> guestScore{};
    std::optional<QString> status{};
    std::optional<QString> checkinCode{};
    std::optional<QString> ownTeamSide{};
    std::optional<GameSecurityCategory> securityCategory{};
    std::optional<QString> gamedayComment{};
    bool updateSecurityCategory = false;
    bool updateGamedayComment = false;
    // The payload keys of the values the write clears (a none above leaves its value); the
    // caller hands update a game with these values already empty.
    QStringList clearedFields{};
};

struct GameTimeSetupArgs {
    std::optional<qint64> currentGameSeconds{};
    std::optional<Timestamp> occurredAt{}; // the reference time; now when empty
    bool resetScores = false;
};

// A game's own data written offline: the lease check first, then the game and its queued
// operation in one local transaction, then the worker is woken. The caller gets the new local
// state at once.
class OfflineGameRepository {
public:
    explicit OfflineGameRepository(OfflineWriteContext context) : _context(std::move(context)) {}

    QCoro::Task<Game> create(GameCreateArgs args);
    QCoro::Task<Game> update(Game game, GameUpdateArgs args);
    // status is "scheduled", "preparation", "first_half", "halftime", "second_half" or
    // "fulltime"; the phase times follow from a 45-minute half and a 15-minute break. A clock
    // correction ("first_half", "second_half") moves only the running half's start: a first half
    // played to its end keeps its times, and recorded markers keep their ids and texts.
    QCoro::Task<Game> setTimeSetup(Game game, QString status, GameTimeSetupArgs args = {});
    QCoro::Task<Game> setCustomGameTime(Game game, bool secondHalf, qint64 minutes, qint64 seconds);
    QCoro::Task<Game> fullReset(Game game);
    QCoro::Task<void> updateGamedayComment(Game game, QString comment);
    // The cached comment, trimmed; nullopt when there is none. Reads only the local cache.
    QCoro::Task<std::optional<QString>> readGamedayComment(Game game);

private:
    QCoro::Task<std::optional<Json>> cachedGameRow(Game game);
    OfflineWriteContext _context;
};

} // namespace quorvel
