#pragma once

#include "models/invitation.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// One private account's current guest access to a game, as the game's guest list returns it.
struct GameGuestAccessEntry {
    QString memberId;
    QString memberNumber;
    QString firstName;
    QString lastName;
    std::optional<QString> email;
    QString inviteCodeId;
    QString code;
    bool isDirectInvitation = false;
    std::optional<Timestamp> joinedAt;
    GuestPermissions permissions;

    // A wrong-typed member id, code id or text field fails; the other fields fall back.
    static GameGuestAccessEntry fromJson(const Json &json);

    // First and last name, or "Private account" (the same in both languages) without one.
    QString fullName() const;
    // "999" shows as "[PK]", "999-42" as "[PK]-42"; any other number unchanged, untrimmed.
    QString displayMemberNumber() const;

    bool operator==(const GameGuestAccessEntry &) const = default;
};

} // namespace quorvel
