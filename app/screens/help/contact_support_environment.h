#pragma once

#include "models/member.h"
#include "services/accounts/signed_in_member.h"
#include "utils/clock.h"
#include "utils/json_utils.h"

#include <QString>

#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel {

// What the support form reaches of the running application.
class ContactSupportEnvironment {
public:
    virtual ~ContactSupportEnvironment() = default;
    // Who is signed in, as the account session has it now.
    virtual SignedInMember signedIn() = 0;
    // The signed-in organisation's name as the sign-in stored it.
    virtual std::optional<QString> storedOrganizationName() = 0;
    // The e-mail address of the user signed in to the backend.
    virtual std::optional<QString> currentAuthUserEmail() = 0;
    virtual QCoro::Task<std::optional<Member>> localMember(QString memberId) = 0;
    // The member's row on the backend ("first_name", "last_name", "member_number",
    // "organization_id"); raises when the read fails.
    virtual QCoro::Task<std::optional<Json>> remoteMember(QString memberId) = 0;
    // Offline mode off and the connection online.
    virtual bool hasStableConnection() = 0;
    // Calls "send-contact-support-request"; completes with the answer's status, raises on a
    // transport failure or an error status.
    virtual QCoro::Task<int> sendSupportRequest(Json body) = 0;
    virtual QString appVersion() = 0;
    virtual Clock &clock() = 0;
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, QString organizationId, std::optional<QString> memberId) = 0;
};

} // namespace quorvel
