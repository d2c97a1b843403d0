/*
 * Turns stored game rows into the arguments of a backend write, one overload of toArgs for creates
 * and one for edits. Both hand the shared values to one helper and then add what differs: a create
 * insists on season and teams and settles an id, an edit may hold a comment alone.
 */
#include "services/outbox/payloads/game_args.h"

#include <QUuid>

namespace quorvel::outbox::payloads {

namespace {

// The fields a game's create and its update share, but for the teams, which the create needs.
template <class Args> void takeStoredGameFields(const GameFields &game, Args &args) {
    // The match day is stored as text and becomes an instant here; the texts pass through filled,
    // so a blank one counts as not given.
    args.gameDate = instant(game.gameDate, "gameDate");
    args.gameTime = filled(game.gameTime);
    args.location = filled(game.location);
    args.totalSpectators = game.totalSpectators;
    args.guestSpectators = game.guestSpectators;
    args.homeAbbreviation = filled(game.homeAbbreviation);
    args.guestAbbreviation = filled(game.guestAbbreviation);
    args.referee = filled(game.referee);
    args.assistant1 = filled(game.assistant1);
    args.assistant2 = filled(game.assistant2);
    args.fourthOfficial = filled(game.fourthOfficial);
    args.competitionId = filled(game.competitionId);
    args.homeScore = game.homeScore;
    args.guestScore = game.guestScore;
}

} // namespace

CreateGameArgs toArgs(const CreateGame &p) {
    const GameFields &game = p.game;
    CreateGameArgs args;
    args.organizationId = p.organizationId;
    args.seasonId = need(p.seasonId, "seasonId");
    args.homeTeam = need(game.homeTeam, "homeTeam");
    args.guestTeam = need(game.guestTeam, "guestTeam");
    // The id is settled in order: gameId, then id, then a new UUID. The value_or folds an absent
    // gameId and a stored null into one case, so a row with only id "a1" keeps "a1".
    args.id = filled(p.gameId.value_or(std::nullopt));
    if (!args.id) {
        args.id = filled(p.id);
    }
    if (!args.id) {
        args.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    takeStoredGameFields(game, args);
    // Only a create falls back to "home"; an edit without a side leaves it empty.
    args.ownTeamSide = filled(p.ownTeamSide).value_or(QStringLiteral("home"));
    args.securityCategory = GameSecurityCategory::fromValue(p.securityCategory);
    args.radioPartnerLayoutId = filled(p.radioPartnerLayoutId);
    return args;
}

UpdateGameArgs toArgs(const UpdateGame &p) {
    UpdateGameArgs args;
    // A save of the gameday comment alone has no changes, so the game's arguments keep their
    // initial values.
    if (p.changes) {
        const GameEdit &c = *p.changes;
        const GameFields &game = c.game;
        takeStoredGameFields(game, args);
        args.homeTeam = filled(game.homeTeam);
        args.guestTeam = filled(game.guestTeam);
        args.homeGoals = c.homeGoals.value_or(std::nullopt);
        args.guestGoals = c.guestGoals.value_or(std::nullopt);
        args.notes = filled(c.notes.value_or(std::nullopt));
        args.status = filled(c.status);
        args.checkinCode = filled(c.checkinCode);
        args.ownTeamSide = filled(c.ownTeamSide);
        args.securityCategory = GameSecurityCategory::fromValue(c.securityCategory);
        args.updateSecurityCategory = c.updateSecurityCategory;
        args.clearedFields = textList(c.clearedFields, "clearedFields").value_or(QStringList());
    }
    args.gamedayComment = filled(p.gamedayComment);
    args.updateGamedayComment = p.updateGamedayComment;
    return args;
}

} // namespace quorvel::outbox::payloads
