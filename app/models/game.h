#pragma once

#include "models/game_security_category.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The match-day phases in the order a match day passes through them.
enum class GameStatus {
    scheduled,
    preparation,
    firstHalf,
    halftime,
    secondHalf,
    regularTimeEnded,
    extraTimeFirstHalf,
    extraTimeHalftime,
    extraTimeSecondHalf,
    extraTimeEnded,
    penaltyShootout,
    fulltime,
    gamedayFinish,
};

// "scheduled", "first_half", ... as the backend stores them.
QString gameStatusText(GameStatus status);
std::optional<GameStatus> gameStatusFromText(const QString &text);

// Arguments of Game::copyWith; a field left empty keeps the game's current value.
struct GameChanges {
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
    std::optional<Timestamp> kickoffAt{};
    std::optional<Timestamp> firstHalfEndAt{};
    std::optional<Timestamp> secondHalfStartAt{};
    std::optional<Timestamp> fullTimeAt{};
    std::optional<QString> status{};
    std::optional<qint64> homeScore{};
    std::optional<qint64> guestScore{};
    std::optional<QString> checkinCode{};
    std::optional<QString> ownTeamSide{};
    std::optional<GameSecurityCategory> securityCategory{};
    std::optional<Timestamp> regularTimeEndAt{};
    std::optional<Timestamp> extraTimeFirstHalfStartAt{};
    std::optional<Timestamp> extraTimeFirstHalfEndAt{};
    std::optional<Timestamp> extraTimeSecondHalfStartAt{};
    std::optional<Timestamp> extraTimeEndAt{};
    std::optional<Timestamp> penaltyShootoutStartAt{};
    std::optional<Timestamp> penaltyShootoutEndAt{};
    std::optional<qint64> homePenaltyScore{};
    std::optional<qint64> guestPenaltyScore{};
};

// One match of the organisation's club: a row of the backend table "games", of the local games
// table and of the cached game lists. A value: changes make a new game.
struct Game {
    QString id;
    QString organizationId;
    QString seasonId;
    std::optional<Timestamp> gameDate;
    std::optional<QString> gameTime;
    std::optional<QString> location;
    std::optional<qint64> totalSpectators;
    std::optional<qint64> guestSpectators;
    QString homeTeam;
    std::optional<QString> homeAbbreviation;
    QString guestTeam;
    std::optional<QString> guestAbbreviation;
    std::optional<QString> referee;
    std::optional<QString> assistant1;
    std::optional<QString> assistant2;
    std::optional<QString> fourthOfficial;
    std::optional<QString> competitionId;
    Timestamp createdAt;
    std::optional<Timestamp> kickoffAt;
    std::optional<Timestamp> firstHalfEndAt;
    std::optional<Timestamp> secondHalfStartAt;
    std::optional<Timestamp> fullTimeAt;
    // Kept as stored, also when it is no known phase.
    std::optional<QString> status;
    std::optional<qint64> homeScore;
    std::optional<qint64> guestScore;
    std::optional<QString> checkinCode;
    QString ownTeamSide = QStringLiteral("home");
    std::optional<GameSecurityCategory> securityCategory;
    std::optional<QString> radioPartnerLayoutId;
    std::optional<QString> gameTieId;
    std::optional<qint64> legNumber;
    std::optional<QString> tieBreakMode;
    bool awayGoalsRule = false;
    std::optional<Timestamp> regularTimeEndAt;
    std::optional<Timestamp> extraTimeFirstHalfStartAt;
    std::optional<Timestamp> extraTimeFirstHalfEndAt;
    std::optional<Timestamp> extraTimeSecondHalfStartAt;
    std::optional<Timestamp> extraTimeEndAt;
    std::optional<Timestamp> penaltyShootoutStartAt;
    std::optional<Timestamp> penaltyShootoutEndAt;
    qint64 homePenaltyScore = 0;
    qint64 guestPenaltyScore = 0;

    static Game fromJson(const Json &json);
    // All 42 keys in backend column order; null for empty values.
    Json toJson() const;
    // toJson with "away_goals_rule" as 1/0, the form of the cached lists and the local table.
    Json toMap() const;
    // Never clears a field; clear one by editing toJson() and reading it back.
    Game copyWith(const GameChanges &changes) const;

    bool isHomeGame() const { return ownTeamSide == QLatin1String("home"); }
    bool isAwayGame() const { return ownTeamSide == QLatin1String("away"); }
    bool isInExtraTime() const;
    bool isPenaltyShootout() const { return status == QLatin1String("penalty_shootout"); }
    // The status as a known phase, or nullopt for an empty or unknown value.
    std::optional<GameStatus> phase() const;

    bool operator==(const Game &other) const = default;
};

} // namespace quorvel
