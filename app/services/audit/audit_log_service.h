#pragma once

#include "services/accounts/accounts_backend.h"
#include "services/audit/audit_log.h"
#include "utils/lifetime_guard.h"

#include <optional>

namespace quorvel {

// The application's entries in the backend's activity log, through "log_activity" and
// "log_page_view". It never fails towards its callers: auditing must not break the operation it
// records, so a failed write only reaches the debug log. The actor it names is the session's
// user, and the backend records the session's user whatever a client names.
class AuditLogService final : public AuditLog {
public:
    static inline const QString kSource = QStringLiteral("quorvel_desktop");

    explicit AuditLogService(AccountsBackend &backend) : _backend(backend) {}

    QCoro::Task<void> logAction(QString action, QString category, QString entityId, QString entityType,
                                std::optional<QString> organizationId, std::optional<QString> memberId,
                                Json context) override;
    QCoro::Task<void> logPageView(QString pageName, std::optional<QString> memberId);

    // The trimmed text when it is a well-formed UUID of versions 1 to 5 with the standard variant.
    static std::optional<QString> _normalizeUuid(const std::optional<QString> &text);

private:
    QCoro::Task<std::optional<QString>> _resolveOrganizationId(std::optional<QString> memberId,
                                                               std::optional<QString> organizationId);
    QCoro::Task<std::optional<QString>> organizationOfMember(QString column, QString value, int admitted);
    std::optional<QString> actorUserId() const;

    AccountsBackend &_backend;
    // Its writes are fired and forgotten, so one may resume after the service and its backend are
    // gone (requests aborted at shutdown resume their callers).
    LifetimeGuard _lifetime;
};

} // namespace quorvel
