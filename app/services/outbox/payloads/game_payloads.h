#pragma once

// Outbox payloads of a game's own record: its creation, removal and the two games of a tie.

#include "services/outbox/payloads/payload_codec.h"

#include <QString>

#include <optional>

namespace quorvel::outbox::payloads {

struct DeleteGame : Payload<DeleteGame> {
    std::optional<QString> mutationId;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGame;
        return std::tuple{nullable("mutationId", &S::mutationId), required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// The fields a game's create and its update share, null when not given.
struct GameFields {
    std::optional<QString> gameDate;
    std::optional<QString> gameTime;
    std::optional<QString> location;
    std::optional<qint64> totalSpectators;
    std::optional<qint64> guestSpectators;
    std::optional<QString> homeTeam;
    std::optional<QString> homeAbbreviation;
    std::optional<QString> guestTeam;
    std::optional<QString> guestAbbreviation;
    std::optional<QString> referee;
    std::optional<QString> assistant1;
    std::optional<QString> assistant2;
    std::optional<QString> fourthOfficial;
    std::optional<QString> competitionId;
    std::optional<qint64> homeScore;
    std::optional<qint64> guestScore;

    static constexpr auto fields() {
        using S = GameFields;
        return std::tuple{nullable("gameDate", &S::gameDate),
                          nullable("gameTime", &S::gameTime),
                          nullable("location", &S::location),
                          nullable("totalSpectators", &S::totalSpectators),
                          nullable("guestSpectators", &S::guestSpectators),
                          nullable("homeTeam", &S::homeTeam),
                          nullable("homeAbbreviation", &S::homeAbbreviation),
                          nullable("guestTeam", &S::guestTeam),
                          nullable("guestAbbreviation", &S::guestAbbreviation),
                          nullable("referee", &S::referee),
                          nullable("assistant1", &S::assistant1),
                          nullable("assistant2", &S::assistant2),
                          nullable("fourthOfficial", &S::fourthOfficial),
                          nullable("competitionId", &S::competitionId),
                          nullable("homeScore", &S::homeScore),
                          nullable("guestScore", &S::guestScore)};
    }
};

// Rows queued before the game's id moved to "gameId" name it "id".
struct CreateGame : Payload<CreateGame> {
    std::optional<QString> mutationId;
    std::optional<QString> id;
    std::optional<QString> gameId;
    QString organizationId;
    QString seasonId;
    GameFields game;
    std::optional<QString> ownTeamSide;
    // The category as stored; the replay reads it through the category's own reader.
    Json securityCategory;
    std::optional<QString> createdAt;
    // Read by the local write that queues the row.
    Json baseRevision;

    static constexpr auto fields() {
        using S = CreateGame;
        return std::tuple{whenSet("mutationId", &S::mutationId),    whenSet("id", &S::id),
                          nullable("gameId", &S::gameId),           required("organizationId", &S::organizationId),
                          required("seasonId", &S::seasonId),       flat(&S::game),
                          nullable("ownTeamSide", &S::ownTeamSide), nullable("securityCategory", &S::securityCategory),
                          nullable("createdAt", &S::createdAt),     whenSet("baseRevision", &S::baseRevision)};
    }
};

// The changes of a full game edit; a save of the gameday comment alone stores none of them.
struct GameEdit {
    GameFields game;
    // Stored by older rows only.
    std::optional<qint64> homeGoals;
    std::optional<qint64> guestGoals;
    std::optional<QString> notes;
    std::optional<QString> status;
    std::optional<QString> checkinCode;
    std::optional<QString> ownTeamSide;
    // The category as stored; the replay reads it through the category's own reader.
    Json securityCategory;
    bool updateSecurityCategory = false;

    static constexpr auto fields() {
        using S = GameEdit;
        return std::tuple{flat(&S::game),
                          whenSet("homeGoals", &S::homeGoals),
                          whenSet("guestGoals", &S::guestGoals),
                          whenSet("notes", &S::notes),
                          nullable("status", &S::status),
                          nullable("checkinCode", &S::checkinCode),
                          nullable("ownTeamSide", &S::ownTeamSide),
                          nullable("securityCategory", &S::securityCategory),
                          nullable("updateSecurityCategory", &S::updateSecurityCategory)};
    }
};

struct UpdateGame : Payload<UpdateGame> {
    std::optional<QString> mutationId;
    QString gameId;
    std::optional<QString> organizationId;
    std::optional<GameEdit> changes;
    std::optional<QString> gamedayComment;
    bool updateGamedayComment = false;
    // Read by the local write that queues the row.
    Json baseRevision;

    static constexpr auto fields() {
        using S = UpdateGame;
        return std::tuple{
            whenSet("mutationId", &S::mutationId),          required("gameId", &S::gameId),
            whenSet("organizationId", &S::organizationId),  flat(&S::changes),
            nullable("gamedayComment", &S::gamedayComment), nullable("updateGamedayComment", &S::updateGamedayComment),
            whenSet("baseRevision", &S::baseRevision)};
    }
};

// Both legs stay the maps the planning screen gave; the backend creates the two games at once.
struct TwoLegGameTie : Payload<TwoLegGameTie> {
    QString organizationId;
    QString seasonId;
    QString competitionId;
    Json firstLeg = Json::object();
    Json secondLeg = Json::object();
    std::optional<QString> clientRequestId;

    static constexpr auto fields() {
        using S = TwoLegGameTie;
        return std::tuple{
            required("organizationId", &S::organizationId), required("seasonId", &S::seasonId),
            required("competitionId", &S::competitionId),   required("firstLeg", &S::firstLeg),
            required("secondLeg", &S::secondLeg),           nullable("clientRequestId", &S::clientRequestId)};
    }
};

} // namespace quorvel::outbox::payloads
