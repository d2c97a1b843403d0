#pragma once

#include "services/accounts/accounts_backend.h"
#include "services/audit_log.h"

namespace quorvel {

// Audit entries through the backend's "log_activity" procedure. The backend records the acting
// user from the session; a failure is logged and never reaches the caller.
class ActivityAuditLog final : public AuditLog {
public:
    static inline const QString source = QStringLiteral("quorvel_desktop");

    explicit ActivityAuditLog(AccountsBackend &backend) : _backend(backend) {}

    QCoro::Task<void> logAction(QString action, QString category, QString entityId, QString entityType,
                                std::optional<QString> organizationId, std::optional<QString> memberId,
                                Json context) override;

private:
    AccountsBackend &_backend;
};

} // namespace quorvel
