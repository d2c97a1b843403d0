#include "services/supabase/outbox_payloads_games.h"

namespace quorvel {

namespace {

Json isoOrNull(const std::optional<Timestamp> &time) {
    return time ? Json(time->toIso8601()) : Json(nullptr);
}

Json categoryOrNull(const std::optional<GameSecurityCategory> &category) {
    return category ? Json(category->value()) : Json(nullptr);
}

} // namespace

Json createGamePayload(const CreateGameArgs &args, const QString &id, const Timestamp &createdAt) {
    Json p = Json::object();
    p["id"] = id;
    p["organizationId"] = args.organizationId;
    p["seasonId"] = args.seasonId;
    p["gameDate"] = isoOrNull(args.gameDate);
    p["gameTime"] = args.gameTime;
    p["location"] = args.location;
    p["totalSpectators"] = args.totalSpectators;
    p["guestSpectators"] = args.guestSpectators;
    p["homeTeam"] = args.homeTeam;
    p["homeAbbreviation"] = args.homeAbbreviation;
    p["guestTeam"] = args.guestTeam;
    p["guestAbbreviation"] = args.guestAbbreviation;
    p["referee"] = args.referee;
    p["assistant1"] = args.assistant1;
    p["assistant2"] = args.assistant2;
    p["fourthOfficial"] = args.fourthOfficial;
    p["competitionId"] = args.competitionId;
    p["homeScore"] = args.homeScore;
    p["guestScore"] = args.guestScore;
    p["ownTeamSide"] = args.ownTeamSide;
    p["securityCategory"] = categoryOrNull(args.securityCategory);
    p["createdAt"] = createdAt.toUtc().toIso8601();
    return p;
}

Json updateGamePayload(const QString &gameId, const UpdateGameArgs &args) {
    Json p = Json::object();
    p["gameId"] = gameId;
    p["gameDate"] = isoOrNull(args.gameDate);
    p["gameTime"] = args.gameTime;
    p["location"] = args.location;
    p["totalSpectators"] = args.totalSpectators;
    p["guestSpectators"] = args.guestSpectators;
    p["homeTeam"] = args.homeTeam;
    p["homeAbbreviation"] = args.homeAbbreviation;
    p["guestTeam"] = args.guestTeam;
    p["guestAbbreviation"] = args.guestAbbreviation;
    p["referee"] = args.referee;
    p["assistant1"] = args.assistant1;
    p["assistant2"] = args.assistant2;
    p["fourthOfficial"] = args.fourthOfficial;
    p["competitionId"] = args.competitionId;
    p["homeScore"] = args.homeScore;
    p["guestScore"] = args.guestScore;
    p["homeGoals"] = args.homeGoals;
    p["guestGoals"] = args.guestGoals;
    p["notes"] = args.notes;
    p["status"] = args.status;
    p["checkinCode"] = args.checkinCode;
    p["ownTeamSide"] = args.ownTeamSide;
    p["securityCategory"] = categoryOrNull(args.securityCategory);
    p["updateSecurityCategory"] = args.updateSecurityCategory;
    p["gamedayComment"] = args.gamedayComment;
    p["updateGamedayComment"] = args.updateGamedayComment;
    return p;
}

} // namespace quorvel
