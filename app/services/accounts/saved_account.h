#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

inline const QString kPrivateOrganizationUuid = QStringLiteral("00000000-0000-0000-0000-000000000999");
inline const QString kSystemAdminOrganizationKey = QStringLiteral("system-admin");
inline const QString kSystemAdminMemberNumber = QStringLiteral("0-0");

// UUID versions 1 to 5 of the standard variant (the private-account organisation does not pass).
bool looksLikeAccountUuid(const QString &text);

// An account that signed in on this device; its password lives in the keychain, never here.
struct SavedAccount {
    QString identifier;
    QString organizationName;
    QString memberName;
    std::optional<QString> memberNumber;
    QString organizationId;
    std::optional<QString> organizationUuid;
    std::optional<QString> memberId;
    QString accountType = QStringLiteral("club");
    Timestamp lastUsed;
    bool isSystemAdmin = false;

    bool isPrivateAccount() const;
    QString displayName() const;

    // Keys in field order; absent optionals as null.
    Json toJson() const;
    // None when a required text is missing, a present optional has the wrong type or lastUsed
    // does not parse.
    static std::optional<SavedAccount> fromJson(const Json &json);

    bool operator==(const SavedAccount &) const = default;
};

// The key under which the store keeps at most one account.
QString savedAccountIdentityKey(const SavedAccount &account, const QString &systemAdminEmail);
bool isSystemAdminSavedAccount(const SavedAccount &account, const QString &systemAdminEmail);

// The one account that matches the stored identity, or none.
std::optional<SavedAccount> resolveCurrentSavedAccount(const std::vector<SavedAccount> &accounts,
                                                       const std::optional<QString> &memberId,
                                                       const std::optional<QString> &organizationId,
                                                       const std::optional<QString> &organizationUuid);

// Same organisation by exact id or UUID (no trimming, no case folding).
bool isSameSavedAccountOrganization(const SavedAccount &account, const std::optional<QString> &organizationId,
                                    const std::optional<QString> &organizationUuid);

} // namespace quorvel
