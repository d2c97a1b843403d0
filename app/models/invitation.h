#pragma once

#include "models/game.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// Guest permission keys mapped to whether they are granted.
using GuestPermissions = QMap<QString, bool>;

// An invite code of a game, a row of "game_invite_codes".
struct GameInviteCode {
    GuestPermissions permissions;
    QString id;
    QString code;
    qint64 maxUses = 1;
    qint64 usesCount = 0;
    bool isActive = true;

    static GameInviteCode fromJson(const Json &json);

    bool operator==(const GameInviteCode &) const = default;
};

// One guest access of a game as the staff's guest list reads it.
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

    static GameGuestAccessEntry fromJson(const Json &json);

    // "Private account" (in both languages) when both names are empty.
    QString fullName() const;
    // The private member number rule without trimming: 999 -> [PK], 999-42 -> [PK]-42.
    QString displayMemberNumber() const;

    bool operator==(const GameGuestAccessEntry &) const = default;
};

// A direct invitation of a private account to a game, a row of "game_member_invitations" with
// its joined invited member, inviting member, organisation, invite code and game.
struct GameMemberInvitation {
    QString id;
    QString invitedMemberId;
    QString status = QStringLiteral("pending");
    std::optional<QString> message;
    std::optional<Timestamp> expiresAt;
    std::optional<Timestamp> acceptedAt;
    std::optional<Timestamp> declinedAt;
    std::optional<Timestamp> revokedAt;
    Timestamp createdAt = Timestamp::fromMicrosSinceEpoch(0, false);
    std::optional<QString> invitedFirstName;
    std::optional<QString> invitedLastName;
    std::optional<QString> invitedMemberNumber;
    std::optional<QString> invitedEmail;
    std::optional<QString> invitedByFirstName;
    std::optional<QString> invitedByLastName;
    std::optional<QString> invitedByMemberNumber;
    std::optional<QString> organizationName;
    std::optional<QString> organizationNumber; // the organisation's own identifier, not its UUID
    // The joined game, present only when the row's "game" is a non-empty map.
    std::optional<Game> game;
    GuestPermissions permissions;

    static GameMemberInvitation fromJson(const Json &json);

    bool isExpired(const Timestamp &now) const;
    bool isExpired() const { return isExpired(Timestamp::nowUtc()); }
    QString effectiveStatus(const Timestamp &now) const;
    QString effectiveStatus() const { return effectiveStatus(Timestamp::nowUtc()); }
    bool isPending(const Timestamp &now) const;
    bool isPending() const { return isPending(Timestamp::nowUtc()); }
    bool isAccepted() const { return status == QLatin1String("accepted"); }

    QString invitedFullName() const;
    QString invitedByFullName() const;
    QString invitedDisplayMemberNumber() const;
    QString invitedByDisplayMemberNumber() const;

    bool operator==(const GameMemberInvitation &) const = default;
};

// The private account an e-mail address or private member number resolves to.
struct GameInviteTarget {
    QString memberId;
    QString memberNumber;
    QString firstName;
    QString lastName;

    static GameInviteTarget fromJson(const Json &json);

    QString fullName() const;
    QString displayMemberNumber() const;

    bool operator==(const GameInviteTarget &) const = default;
};

} // namespace quorvel
