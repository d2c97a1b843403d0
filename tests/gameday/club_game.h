#pragma once

// The game most screen and state tests open: a club's match between two named teams.

#include "models/game.h"

#include <QString>

#include <optional>
#include <utility>

namespace quorvel::test {

// Each test adds the scores, times or settings its case needs.
inline Game clubGame(QString id, QString organization, QString home = {}, QString guest = {},
                     std::optional<QString> status = std::nullopt) {
    return {.id = std::move(id),
            .organizationId = std::move(organization),
            .homeTeam = std::move(home),
            .guestTeam = std::move(guest),
            .status = std::move(status)};
}

} // namespace quorvel::test
