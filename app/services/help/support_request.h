#pragma once

#include "utils/json_utils.h"

#include <QString>

#include <optional>

namespace quorvel {

// Which operators' queue a request goes to; the form starts with contact.
enum class SupportRequestType { contact, support };

// "contact" or "support", as the server function reads it.
QString supportRequestTypeName(SupportRequestType type);

// Who the form may speak for: the organisation name shown and sent, the member whose name and
// number may be filled in (or empty), and the organisation that member must belong to.
struct SupportRouteIdentity {
    QString organizationName;
    QString memberId;
    std::optional<QString> organizationUuid;

    bool operator==(const SupportRouteIdentity &) const = default;
};

// Decides whether the page the form was opened from belongs to the organisation signed in on this
// device, so that a name and member number are only filled in for a member of that organisation.
// Reads nothing itself.
SupportRouteIdentity resolveSupportRouteIdentity(const std::optional<QString> &storedMemberId,
                                                 const std::optional<QString> &storedOrganizationId,
                                                 const std::optional<QString> &storedOrganizationName,
                                                 const std::optional<QString> &storedOrganizationUuid,
                                                 const std::optional<QString> &routeMemberId,
                                                 const QString &routeOrganizationId);

// The e-mail check of the form: not blank, and an at sign and a dot somewhere in it.
enum class SupportEmailCheck { ok, missing, invalid };
SupportEmailCheck checkSupportEmail(const QString &email);

// What the form sends; texts are taken as typed and trimmed here.
struct SupportRequest {
    SupportRequestType type = SupportRequestType::contact;
    QString organizationId; // the opening page's reference, unchanged
    QString organizationName;
    QString contactName;
    QString contactEmail;
    QString memberNumber;
    QString message;
    QString appVersion; // "-" when unknown
};

// The body of "send-contact-support-request": every value a text.
Json supportRequestBody(const SupportRequest &request);

// The longest texts the form takes, in characters; the backend's limits are in bytes, which these
// keep under for any text (at most three bytes a character here).
inline constexpr int kSupportMessageMaxLength = 4000;
inline constexpr int kSupportNameMaxLength = 60;
inline constexpr int kSupportEmailMaxLength = 100;

} // namespace quorvel
