/*
 * Turns JSON rows into invite codes, guest access entries, direct invitations and invite targets,
 * and derives the names, numbers and status to show for them. The fromJson methods store the
 * fields the records keep and also run checks on some keys whose values are dropped. Guest
 * permissions go through one shared reader, whether they come from the row itself or from a joined
 * invite code. An invitation's status stays as stored; expiry is worked out on demand from that
 * status, the expiry time and the caller's clock, so an unchanged record can give a different
 * answer later.
 */
#include "models/invitation.h"

#include "models/member.h"
#include "models/record_fields.h"
#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace {

const auto kInviteTargetFields = record_fields::fieldTable<GameInviteTarget>(
    record_fields::field("member_id", &GameInviteTarget::memberId),
    record_fields::field("member_number", &GameInviteTarget::memberNumber),
    record_fields::field("first_name", &GameInviteTarget::firstName, record_fields::TextOr{}),
    record_fields::field("last_name", &GameInviteTarget::lastName, record_fields::TextOr{}));

// Without a usable "permissions" object the map is empty. An entry counts as granted only if it is
// the JSON boolean true: {"a": true, "b": 1, "c": "true"} gives a = true, while b and c stay in
// the map as false.
GuestPermissions readPermissions(const Json &json) {
    GuestPermissions permissions;
    const Json *value = present(json, "permissions");
    if (!value || !value->is_object()) {
        return permissions;
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        // The kind is tested first because get<bool>() throws for a value that is not a boolean.
        permissions.insert(QString::fromStdString(it.key()), it->is_boolean() && it->get<bool>());
    }
    return permissions;
}

QString joinNames(const std::optional<QString> &first, const std::optional<QString> &last) {
    // Trimming removes the joining blank when one side is absent: no first name and "Meier" give
    // "Meier". Two absent names give an empty text, which the callers use as the sign to show
    // their placeholder.
    return (first.value_or(QString()) + QLatin1Char(' ') + last.value_or(QString())).trimmed();
}

} // namespace

GameInviteCode GameInviteCode::fromJson(const Json &json) {
    GameInviteCode code;
    code.permissions = readPermissions(json);
    code.id = requireText(json, "id");
    // Called for its check alone; the record has no field for the game's id.
    checkText(json, "game_id");
    // Outer blanks are dropped, so " AB12 " is held as "AB12". GameGuestAccessEntry keeps its code
    // untrimmed, so compare the two with care.
    code.code = textOr(json, "code", QString()).trimmed();
    code.maxUses = truncatedOr(json, "max_uses", 1);
    code.usesCount = truncatedOr(json, "uses_count", 0);
    code.isActive = flagOr(json, "is_active", true);
    return code;
}

GameGuestAccessEntry GameGuestAccessEntry::fromJson(const Json &json) {
    GameGuestAccessEntry entry;
    entry.memberId = requireText(json, "member_id");
    entry.memberNumber = textOr(json, "member_number", QString());
    entry.firstName = textOr(json, "first_name", QString());
    entry.lastName = textOr(json, "last_name", QString());
    entry.email = optText(json, "email");
    entry.inviteCodeId = requireText(json, "invite_code_id");
    entry.code = textOr(json, "code", QString());
    entry.isDirectInvitation = isTrue(json, "is_direct_invitation");
    entry.joinedAt = lenientTime(json, "joined_at");
    entry.permissions = readPermissions(json);
    return entry;
}

QString GameGuestAccessEntry::fullName() const {
    const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
    return name.isEmpty() ? QStringLiteral("Private account") : name;
}

QString GameGuestAccessEntry::displayMemberNumber() const {
    if (memberNumber == QLatin1String("999")) {
        return QStringLiteral("[PK]");
    }
    // The hyphen is part of the test, so "9991" is returned unchanged. mid(3) drops only the three
    // digits and keeps the hyphen.
    if (memberNumber.startsWith(QLatin1String("999-"))) {
        return QStringLiteral("[PK]") + memberNumber.mid(3);
    }
    return memberNumber;
}

GameMemberInvitation GameMemberInvitation::fromJson(const Json &json) {
    // A join that is missing or no map reads as an empty one, so the reads from it further down
    // leave their fields unset and the invitation itself can still be read.
    const Json invitedMember = objectOrEmpty(json, "invited_member");
    const Json invitedByMember = objectOrEmpty(json, "invited_by_member");
    const Json organization = objectOrEmpty(json, "organization");
    const Json inviteCode = objectOrEmpty(json, "invite_code");
    const Json game = objectOrEmpty(json, "game");

    GameMemberInvitation invitation;
    invitation.id = requireText(json, "id");
    checkText(json, "game_id");
    checkText(json, "invite_code_id");
    invitation.invitedMemberId = requireText(json, "invited_member_id");
    checkOptText(json, "invited_by_member_id");
    checkText(json, "organization_id");
    // The fallback is the value the struct starts with, "pending", so the default is defined only
    // in the struct.
    invitation.status = textOr(json, "status", invitation.status);
    invitation.message = optText(json, "message");
    invitation.expiresAt = lenientTime(json, "expires_at");
    invitation.acceptedAt = lenientTime(json, "accepted_at");
    invitation.declinedAt = lenientTime(json, "declined_at");
    invitation.revokedAt = lenientTime(json, "revoked_at");
    // createdAt is not optional: without a readable time it keeps the struct's start value, zero
    // microseconds since the epoch.
    invitation.createdAt = lenientTime(json, "created_at").value_or(invitation.createdAt);
    invitation.invitedFirstName = optText(invitedMember, "first_name");
    invitation.invitedLastName = optText(invitedMember, "last_name");
    invitation.invitedMemberNumber = optText(invitedMember, "member_number");
    invitation.invitedEmail = optText(invitedMember, "email");
    invitation.invitedByFirstName = optText(invitedByMember, "first_name");
    invitation.invitedByLastName = optText(invitedByMember, "last_name");
    invitation.invitedByMemberNumber = optText(invitedByMember, "member_number");
    checkOptText(invitedByMember, "email");
    invitation.organizationName = optText(organization, "name");
    invitation.organizationNumber = optText(organization, "organization_id");
    if (!game.empty()) {
        // A joined game that is no valid game row fails the whole read.
        invitation.game = Game::fromJson(game);
    }
    // The permissions belong to the joined invite code, not to the invitation row. Without that
    // join the map is empty.
    invitation.permissions = readPermissions(inviteCode);
    return invitation;
}

// A stored "expired" wins whatever expiresAt says. Otherwise only a pending invitation with an
// expiry time can run out, so an accepted one stays accepted after that time has passed.
bool GameMemberInvitation::isExpired(const Timestamp &now) const {
    if (status == QLatin1String("expired")) {
        return true;
    }
    if (status != QLatin1String("pending") || !expiresAt) {
        return false;
    }
    // The limit itself counts as expired: with an expiry of 12:00:00 the invitation is open at
    // 11:59:59 and expired at 12:00:00.
    return !(*expiresAt > now);
}

// Replaces the stored status only when the invitation has expired; all other values, unknown ones
// included, pass through as stored.
QString GameMemberInvitation::effectiveStatus(const Timestamp &now) const {
    return isExpired(now) ? QStringLiteral("expired") : status;
}

// The overloads without an argument read the clock on each call. Pass one now to several queries
// when their answers must agree around the expiry time.
bool GameMemberInvitation::isPending(const Timestamp &now) const {
    return status == QLatin1String("pending") && !isExpired(now);
}

QString GameMemberInvitation::invitedFullName() const {
    const QString name = joinNames(invitedFirstName, invitedLastName);
    return name.isEmpty() ? QStringLiteral("Private account") : name;
}

QString GameMemberInvitation::invitedByFullName() const {
    const QString name = joinNames(invitedByFirstName, invitedByLastName);
    return name.isEmpty() ? QStringLiteral("Unbekanntes Mitglied") : name;
}

// Trims the number, unlike GameGuestAccessEntry::displayMemberNumber(); an absent number gives an
// empty text.
QString GameMemberInvitation::invitedDisplayMemberNumber() const {
    return Member::formatMemberNumber(invitedMemberNumber);
}

QString GameMemberInvitation::invitedByDisplayMemberNumber() const {
    return Member::formatMemberNumber(invitedByMemberNumber);
}

GameInviteTarget GameInviteTarget::fromJson(const Json &json) {
    GameInviteTarget target = kInviteTargetFields.read(json);
    // Checked but not kept, as the target has no e-mail field.
    checkOptText(json, "email");
    return target;
}

// Has no placeholder: two empty names give an empty text, which the caller has to handle.
QString GameInviteTarget::fullName() const {
    return (firstName + QLatin1Char(' ') + lastName).trimmed();
}

QString GameInviteTarget::displayMemberNumber() const {
    return Member::formatMemberNumber(memberNumber);
}

} // namespace quorvel
