/*
 * Reads one guest entry from JSON and derives the name and member number shown for it. The display
 * texts are computed on each call from the stored fields, which stay as they were read.
 */
#include "models/game_guest_access_entry.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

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
    const Json *permissions = present(json, "permissions");
    if (permissions && permissions->is_object()) {
        for (auto it = permissions->begin(); it != permissions->end(); ++it) {
            // Only a JSON true grants the permission. A value such as 1 or "true" is stored as
            // false, but its key is kept.
            entry.permissions.insert(QString::fromStdString(it.key()), it->is_boolean() && it->get<bool>());
        }
    }
    return entry;
}

QString GameGuestAccessEntry::fullName() const {
    // Trimming drops the joining space when one name is missing.
    const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
    return name.isEmpty() ? QStringLiteral("Private account") : name;
}

QString GameGuestAccessEntry::displayMemberNumber() const {
    if (memberNumber == QLatin1String("999")) {
        return QStringLiteral("[PK]");
    }
    if (memberNumber.startsWith(QLatin1String("999-"))) {
        // Cuts the three digits but keeps the hyphen. "9991" lacks the hyphen, so it passes
        // through unchanged.
        return QStringLiteral("[PK]") + memberNumber.mid(3);
    }
    return memberNumber;
}

} // namespace quorvel
