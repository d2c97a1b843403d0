#pragma once

// Records that many tests and benchmarks build with only a few fields that matter to them: each
// caller passes those and sets whatever else its case needs on the copy it gets back.

#include "models/competition.h"
#include "models/game.h"
#include "models/game_log.h"
#include "models/game_todo.h"
#include "models/member.h"
#include "models/unit.h"

#include <QString>

#include <optional>
#include <utility>

namespace quorvel::test {

// A game with what every stored game has, of season "s", created at createdAt.
inline Game sampleGame(const QString &id, const QString &org, const Timestamp &createdAt) {
    Game g;
    g.id = id;
    g.organizationId = org;
    g.seasonId = QStringLiteral("s");
    g.homeTeam = QStringLiteral("Heim");
    g.guestTeam = QStringLiteral("Gast");
    g.createdAt = createdAt;
    return g;
}

// A unit's log entry, written and dated at at.
inline GameLog sampleLog(const QString &id, const QString &gameId, const QString &message, const Timestamp &at) {
    GameLog log;
    log.id = id;
    log.gameId = gameId;
    log.eventType = QStringLiteral("unit_log");
    log.message = message;
    log.createdAt = at;
    log.occurredAt = at;
    return log;
}

// A unit of the organisation with the built-in shield icon.
inline Unit sampleUnit(const QString &id, const QString &org, const QString &name, const Timestamp &createdAt) {
    Unit u;
    u.id = id;
    u.organizationId = org;
    u.name = name;
    u.icon = QStringLiteral("shield");
    u.createdAt = createdAt;
    return u;
}

// A member as lists and protocols name them: by id and name only.
inline Member namedMember(QString id, QString first, QString last) {
    return {.id = std::move(id), .firstName = std::move(first), .lastName = std::move(last)};
}

// A unit of the club as pickers, tiles and protocols name it.
inline Unit clubUnit(QString id, QString name) {
    return {.id = std::move(id), .name = std::move(name)};
}

// A season of the club, marked as the current one by hand when current.
inline GameSeason clubSeason(QString id, QString organization, QString label, bool current = false) {
    return {.id = std::move(id),
            .organizationId = std::move(organization),
            .season = std::move(label),
            .isCurrentOverride = current};
}

// A task of a game, open unless done, with its assignee, privacy and author as the task rules read them.
inline GameTodo gameTodo(QString id, QString gameId, QString text, bool done = false,
                         std::optional<QString> assignee = std::nullopt, bool isPrivate = false,
                         std::optional<QString> creator = std::nullopt) {
    return {.id = std::move(id),
            .gameId = std::move(gameId),
            .text = std::move(text),
            .done = done,
            .assignedMemberId = std::move(assignee),
            .createdByMemberId = std::move(creator),
            .isPrivate = isPrivate};
}

} // namespace quorvel::test
