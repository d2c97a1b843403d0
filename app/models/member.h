#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// A person of an organisation, or a person with a private account: a row of "members".
struct Member {
    QString id;
    QString organizationId;
    QString memberNumber;
    QString firstName;
    QString lastName;
    std::optional<QString> email;
    std::optional<QString> phoneE164;
    std::optional<Timestamp> phoneVerifiedAt;
    std::optional<QString> avatarPath;
    std::optional<QString> description;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;
    QString accountType = QStringLiteral("club");

    // The system administrator's member number; within a club, number 1 is the owner.
    static inline const QString systemAdminMemberNumber = QStringLiteral("0-0");

    static Member fromJson(const Json &json);
    Json toJson() const;

    QString fullName() const { return firstName + QLatin1Char(' ') + lastName; }
    QString displayMemberNumber() const { return formatMemberNumber(memberNumber); }
    bool isPrivateAccount() const { return accountType == QLatin1String("private"); }
    bool isSystemAdmin() const { return isSystemAdminNumber(memberNumber); }
    bool isOwner() const { return isOwnerNumber(memberNumber); }

    // Private account numbers "999-<digits>" show as "[PK]-<digits>"; others come back trimmed.
    static QString formatMemberNumber(const std::optional<QString> &memberNumber);
    // The digits a user types for a private member number, trimmed; nullopt unless only ASCII digits.
    static std::optional<QString> normalizePrivateMemberNumberSuffix(const QString &text);
    // "0-0", blanks around it allowed.
    static bool isSystemAdminNumber(const QString &memberNumber);
    // "<club>-1" of a club (not a private account, not the system administrator); blanks allowed.
    static bool isOwnerNumber(const QString &memberNumber);

    bool operator==(const Member &) const = default;
};

} // namespace quorvel
