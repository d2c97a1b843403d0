#pragma once

// Outbox payloads of a game's own record: its creation, removal and the two games of a tie.

#include "models/game_security_category.h"
#include "services/outbox/payloads/queued_payload.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::outbox::payloads {

struct DeleteGame : Payload<DeleteGame> {
    static constexpr OperationType kType = OperationType::deleteGame;

    std::optional<QString> mutationId;
    QString gameId;
    QString organizationId;

    static constexpr auto fields() {
        using S = DeleteGame;
        return std::tuple{nullable("mutationId", &S::mutationId), required("gameId", &S::gameId),
                          nullable("organizationId", &S::organizationId)};
    }
};

// The values a game's create and its update share, null when not given. The payload stores the
// match day as text; the direct write's arguments hold it as an instant.
template <class Date> struct GameValues {
    std::optional<Date> gameDate;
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
        using S = GameValues;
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

using GameFields = GameValues<QString>;

// The shared fields of a game write's arguments; the caller gives the stored text of its date.
template <class Args> GameFields gameFieldsOf(const Args &a, std::optional<QString> gameDate) {
    GameFields f;
    f.gameDate = std::move(gameDate);
    f.gameTime = a.gameTime;
    f.location = a.location;
    f.totalSpectators = a.totalSpectators;
    f.guestSpectators = a.guestSpectators;
    f.homeTeam = a.homeTeam;
    f.homeAbbreviation = a.homeAbbreviation;
    f.guestTeam = a.guestTeam;
    f.guestAbbreviation = a.guestAbbreviation;
    f.referee = a.referee;
    f.assistant1 = a.assistant1;
    f.assistant2 = a.assistant2;
    f.fourthOfficial = a.fourthOfficial;
    f.competitionId = a.competitionId;
    f.homeScore = a.homeScore;
    f.guestScore = a.guestScore;
    return f;
}

// The local create stores "gameId" and a mutation id; the direct write's fallback stores "id",
// as rows queued before the id moved to "gameId" do, and may leave the season null, which the
// replay refuses.
struct CreateGame : Payload<CreateGame> {
    static constexpr OperationType kType = OperationType::createGame;

    std::optional<QString> mutationId;
    std::optional<QString> id;
    std::optional<std::optional<QString>> gameId;
    QString organizationId;
    std::optional<QString> seasonId;
    GameFields game;
    std::optional<QString> ownTeamSide;
    // The category as stored; the replay reads it through the category's own reader.
    Json securityCategory;
    std::optional<QString> createdAt;
    // Left out when the game has no layout, as creates queued before games named theirs.
    std::optional<QString> radioPartnerLayoutId;
    // Read by the local write that queues the row.
    Json baseRevision;

    static constexpr auto fields() {
        using S = CreateGame;
        return std::tuple{whenSet("mutationId", &S::mutationId),
                          whenSet("id", &S::id),
                          whenSet("gameId", &S::gameId),
                          required("organizationId", &S::organizationId),
                          nullable("seasonId", &S::seasonId),
                          flat(&S::game),
                          nullable("ownTeamSide", &S::ownTeamSide),
                          nullable("securityCategory", &S::securityCategory),
                          nullable("createdAt", &S::createdAt),
                          whenSet("radioPartnerLayoutId", &S::radioPartnerLayoutId),
                          whenSet("baseRevision", &S::baseRevision)};
    }
};

// The stored value of a security category: its number, null when none.
inline Json categoryValue(const std::optional<GameSecurityCategory> &category) {
    return category ? Json(category->value()) : Json(nullptr);
}

// The create of a game write's arguments, without its ids; the caller gives the stored texts of
// its date and of the time of the call.
template <class Args> CreateGame createGameOf(const Args &a, std::optional<QString> gameDate, QString createdAt) {
    CreateGame created;
    created.organizationId = a.organizationId;
    created.seasonId = a.seasonId;
    created.game = gameFieldsOf(a, std::move(gameDate));
    created.ownTeamSide = a.ownTeamSide;
    created.securityCategory = categoryValue(a.securityCategory);
    created.createdAt = std::move(createdAt);
    if (a.radioPartnerLayoutId && !a.radioPartnerLayoutId->isEmpty()) {
        created.radioPartnerLayoutId = a.radioPartnerLayoutId;
    }
    return created;
}

// The changes of a full game edit; a save of the gameday comment alone stores none of them.
struct GameEdit {
    GameFields game;
    // The direct write's fallback stores them, null when not given; the local edit leaves them out.
    std::optional<std::optional<qint64>> homeGoals;
    std::optional<std::optional<qint64>> guestGoals;
    std::optional<std::optional<QString>> notes;
    std::optional<QString> status;
    std::optional<QString> checkinCode;
    std::optional<QString> ownTeamSide;
    // The category as stored; the replay reads it through the category's own reader.
    Json securityCategory;
    bool updateSecurityCategory = false;
    // The keys of the values the edit clears, as a list; left out when it clears none, which is
    // how edits queued before clearing existed read.
    Json clearedFields;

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
                          nullable("updateSecurityCategory", &S::updateSecurityCategory),
                          whenSet("clearedFields", &S::clearedFields)};
    }
};

// The edit of a game write's arguments; the caller gives the stored text of its date.
template <class Args> GameEdit gameEditOf(const Args &a, std::optional<QString> gameDate) {
    GameEdit edit;
    edit.game = gameFieldsOf(a, std::move(gameDate));
    edit.status = a.status;
    edit.checkinCode = a.checkinCode;
    edit.ownTeamSide = a.ownTeamSide;
    edit.securityCategory = categoryValue(a.securityCategory);
    edit.updateSecurityCategory = a.updateSecurityCategory;
    if (!a.clearedFields.isEmpty()) {
        edit.clearedFields = Json::array();
        for (const QString &key : a.clearedFields) {
            edit.clearedFields.push_back(key.toStdString());
        }
    }
    return edit;
}

struct UpdateGame : Payload<UpdateGame> {
    static constexpr OperationType kType = OperationType::updateGame;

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
    static constexpr OperationType kType = OperationType::createTwoLegGameTie;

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
