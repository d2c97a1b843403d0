/*
 * Prepares a support or contact request: it works out which organisation and member the form may
 * use, checks the e-mail, and builds the JSON body. The identity is resolved by comparing the
 * page's organisation reference with the stored one, and a mismatch drops the stored name and the
 * member. These functions keep no state and send nothing.
 */
#include "services/help/support_request.h"

#include "services/accounts/auth_facade.h"

#include <QRegularExpression>

namespace quorvel {

QString supportRequestTypeName(SupportRequestType type) {
    return type == SupportRequestType::support ? QStringLiteral("support") : QStringLiteral("contact");
}

SupportRouteIdentity resolveSupportRouteIdentity(const std::optional<QString> &storedMemberId,
                                                 const std::optional<QString> &storedOrganizationId,
                                                 const std::optional<QString> &storedOrganizationName,
                                                 const std::optional<QString> &storedOrganizationUuid,
                                                 const std::optional<QString> &routeMemberId,
                                                 const QString &routeOrganizationId) {
    static const QRegularExpression uuidPattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const QString route = routeOrganizationId.trimmed();
    const bool active = routeMatchesActiveOrganization(storedOrganizationId, storedOrganizationUuid, route);

    SupportRouteIdentity identity;
    const QString storedUuid = storedOrganizationUuid.value_or(QString()).trimmed();
    // The stored UUID is used only when the page belongs to the active organisation. Otherwise, or
    // when none is stored, the page's own reference serves if it has the form of a UUID; failing
    // that, the field stays empty.
    if (active && !storedUuid.isEmpty()) {
        identity.organizationUuid = storedUuid;
    } else if (uuidPattern.match(route).hasMatch()) {
        identity.organizationUuid = route;
    }
    identity.organizationName = storedOrganizationName.value_or(QString()).trimmed();
    const QString routeMember = routeMemberId.value_or(QString()).trimmed();
    // A member named by the page wins over the stored one; the last check below may still clear
    // either.
    identity.memberId = !routeMember.isEmpty() ? routeMember : storedMemberId.value_or(QString()).trimmed();
    // For another organisation the stored name would be the wrong one, so the page's reference is
    // shown in its place, as it is when no name is stored.
    if (!active || identity.organizationName.isEmpty()) {
        identity.organizationName = route;
    }
    // Being active is not enough: without a UUID there is nothing to check the member's
    // organisation against. An active page with reference "club-7" and no stored UUID keeps the
    // stored name but loses the member.
    if (!active || !identity.organizationUuid) {
        identity.memberId.clear();
    }
    return identity;
}

SupportEmailCheck checkSupportEmail(const QString &email) {
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty()) {
        return SupportEmailCheck::missing;
    }
    // Both characters are needed, in any position: "anna@host" is invalid for want of a dot, while
    // "a.b@host" passes.
    if (!trimmed.contains(QLatin1Char('@')) || !trimmed.contains(QLatin1Char('.'))) {
        return SupportEmailCheck::invalid;
    }
    return SupportEmailCheck::ok;
}

Json supportRequestBody(const SupportRequest &request) {
    Json body = Json::object();
    body["requestType"] = supportRequestTypeName(request.type).toStdString();
    // Sent exactly as the page gave it, unlike the typed texts below, which are trimmed.
    body["organizationId"] = request.organizationId.toStdString();
    body["organizationName"] = request.organizationName.trimmed().toStdString();
    body["contactName"] = request.contactName.trimmed().toStdString();
    body["contactEmail"] = request.contactEmail.trimmed().toStdString();
    body["memberNumber"] = request.memberNumber.trimmed().toStdString();
    body["message"] = request.message.trimmed().toStdString();
    const QString version = request.appVersion.trimmed();
    body["appVersion"] = (version.isEmpty() ? QStringLiteral("-") : version).toStdString();
    body["platform"] = "windows";
    return body;
}

} // namespace quorvel
