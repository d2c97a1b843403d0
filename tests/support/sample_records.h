#pragma once

#include "models/game.h"
#include "models/game_log.h"
#include "models/member.h"
#include "models/unit.h"

#include <QString>

namespace quorvel::test {

// The records tests and benchmarks build again and again, with what every one of them needs;
// a caller sets what its case is about on the copy it gets.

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

// A member known by id and name only.
inline Member namedMember(const QString &id, const QString &first, const QString &last) {
    Member m;
    m.id = id;
    m.firstName = first;
    m.lastName = last;
    return m;
}

} // namespace quorvel::test
