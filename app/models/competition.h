#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// How a level two-leg tie is decided.
inline constexpr QLatin1String kTieBreakExtraTimeThenPenalties{"extra_time_then_penalties"};
inline constexpr QLatin1String kTieBreakDirectPenalties{"direct_penalties"};

// A league or cup of the organisation: a row of "competitions".
struct Competition {
    QString id;
    QString organizationId;
    QString name;
    Timestamp createdAt;
    // "league" or "cup".
    QString competitionType = QStringLiteral("league");
    std::optional<QString> tieBreakMode;
    bool awayGoalsRule = false;

    static Competition fromJson(const Json &json);
    // A league never carries a tie-break mode or the away goals rule; a cup without a mode
    // goes to extra time first.
    Json toJson() const;

    bool isCup() const { return competitionType == QLatin1String("cup"); }

    bool operator==(const Competition &other) const = default;
};

// A season of the organisation, named like 2025/26: a row of "game_seasons".
struct GameSeason {
    QString id;
    QString organizationId;
    QString season;
    Timestamp createdAt;
    bool isCurrentOverride = false;

    static GameSeason fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const GameSeason &other) const = default;
};

// The two legs of a cup tie: a row of "game_ties". Only read.
struct GameTie {
    QString id;
    QString organizationId;
    QString seasonId;
    QString competitionId;
    std::optional<QString> firstLegId;
    std::optional<QString> secondLegId;
    QString tieBreakMode;
    bool awayGoalsRule = false;
    Timestamp createdAt;
    Timestamp updatedAt;

    static GameTie fromJson(const Json &json);

    bool operator==(const GameTie &other) const = default;
};

// Seasons run from 1 July to 30 June; today is the local date.
QString currentGameSeasonString(QDate today = QDate::currentDate());     // 2025/26
QString currentGameSeasonLongString(QDate today = QDate::currentDate()); // 2025/2026

// The season marked current; else the first named like the current season; else nullopt.
std::optional<GameSeason> findCurrentGameSeason(const QList<GameSeason> &seasons, QDate today = QDate::currentDate());

} // namespace quorvel
