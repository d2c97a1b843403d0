#pragma once

#include "models/organization.h"
#include "services/admin/admin_figures.h"
#include "services/outbox/payloads/organization_payloads.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {
class OrganizationBrandingCache;
}

namespace quorvel::admin {

// How a change of the console reached the backend: sent, or queued in the outbox to be sent when
// the device is online again.
struct AdminWriteOutcome {
    bool queued = false;
};

// What the console's organisation, game and member screens read and change beyond the
// cross-club reads: the figures, the club's record local-first, and the organisation and member
// writes (through the outbox, as everywhere in the app).
class AdminRecords {
public:
    virtual ~AdminRecords() = default;

    virtual AdminFiguresService &figures() = 0;
    virtual QDateTime nowUtc() const = 0;
    // The club as the device holds it, read from the backend on a miss.
    virtual QCoro::Task<std::optional<Organization>> organizationLocalFirst(QString organizationId,
                                                                            QString organizationUuid) = 0;
    // Where the clubs' logos are loaded and kept; null shows the initials only.
    virtual OrganizationBrandingCache *branding() = 0;
    virtual QCoro::Task<AdminWriteOutcome> updateOrganization(QString organizationId,
                                                              outbox_org::OrganizationChanges changes) = 0;
    virtual QCoro::Task<AdminWriteOutcome> updateMember(QString memberId, outbox_org::MemberChanges changes) = 0;
    virtual QCoro::Task<AdminWriteOutcome> deleteMember(QString memberId) = 0;
    virtual QCoro::Task<void> sendPasswordReset(QString email) = 0;
};

} // namespace quorvel::admin
