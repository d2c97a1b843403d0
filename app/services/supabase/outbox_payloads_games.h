#pragma once

#include "models/game_security_category.h"
#include "services/outbox/payloads/game_payloads.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The values of a new game; everything but the organisation may be empty. The match day
// (gameDate) is its local date-time.
struct CreateGameArgs : outbox::payloads::GameValues<Timestamp> {
    std::optional<QString> id; // a new version 4 UUID when empty
    QString organizationId;    // the organisation's UUID or its text code
    std::optional<QString> seasonId;
    std::optional<QString> ownTeamSide;
    std::optional<GameSecurityCategory> securityCategory;
    std::optional<QString> radioPartnerLayoutId;
};

// A change of a game: empty values are left alone, except the security category and the
// game-day comment, which are written (and may be cleared) only when their flag is set.
struct UpdateGameArgs : outbox::payloads::GameValues<Timestamp> {
    std::optional<qint64> homeGoals;
    std::optional<qint64> guestGoals;
    std::optional<QString> notes;
    std::optional<QString> status;
    std::optional<QString> checkinCode;
    std::optional<QString> ownTeamSide;
    std::optional<GameSecurityCategory> securityCategory;
    bool updateSecurityCategory = false;
    std::optional<QString> gamedayComment;
    bool updateGamedayComment = false;
    // The payload keys of the values to clear; a none above leaves its column as it is.
    QStringList clearedFields;
};

// Outbox payloads of the game writes. The outbox worker replays them, so every key is present
// (null when empty) and the keys are camelCase.

// "createGame": id is the game's final id, createdAt the time of the call.
outbox::payloads::CreateGame createGamePayload(const CreateGameArgs &args, const QString &id,
                                               const Timestamp &createdAt);
// "updateGame".
outbox::payloads::UpdateGame updateGamePayload(const QString &gameId, const UpdateGameArgs &args);

} // namespace quorvel
