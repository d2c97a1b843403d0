#pragma once

// The audit trail as the services under test write it: every call, with all it was given, kept
// in order for the test to check.

#include "services/audit/audit_log.h"

#include <vector>

namespace quorvel::test {

class RecordingAuditLog final : public AuditLog {
public:
    struct Entry {
        QString action;
        QString category;
        QString entityId;
        QString entityType;
        std::optional<QString> organizationId;
        std::optional<QString> memberId;
        Json context;
    };
    QCoro::Task<void> logAction(QString action, QString category, QString entityId, QString entityType,
                                std::optional<QString> organizationId, std::optional<QString> memberId,
                                Json context) override {
        entries.push_back({action, category, entityId, entityType, organizationId, memberId, context});
        co_return;
    }
    std::vector<Entry> entries;
};

} // namespace quorvel::test
