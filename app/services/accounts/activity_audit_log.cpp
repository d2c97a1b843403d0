/*
 * Turns an action into one call of the logging procedure, first settling which organisation it
 * belongs to. The lookup and the call share one try block, so a failed lookup means no entry is
 * written.
 */
#include "services/accounts/activity_audit_log.h"

#include "services/accounts/saved_account.h"
#include "utils/app_log.h"

namespace quorvel {

QCoro::Task<void> ActivityAuditLog::logAction(QString action, QString category, QString entityId, QString entityType,
                                              std::optional<QString> organizationId, std::optional<QString> memberId,
                                              Json context) {
    try {
        const bool memberIsUuid = memberId && looksLikeAccountUuid(*memberId);
        Json organization = nullptr;
        // A uuid is used directly. Otherwise, say for organisation "17", the member's own row
        // supplies the organisation, provided the member id is a uuid; with neither, the entry
        // carries null.
        if (organizationId && looksLikeAccountUuid(*organizationId)) {
            organization = organizationId->trimmed();
        } else if (memberIsUuid) {
            auto reading = _backend.select(QStringLiteral("members"), QStringLiteral("organization_id"),
                                           {{QStringLiteral("id"), RowFilter::Op::eq, memberId->trimmed()}}, 1);
            const Json rows = co_await reading;
            if (!rows.empty() && rows.at(0).contains("organization_id")) {
                organization = rows.at(0)["organization_id"];
            }
        }
        // Read after the lookup, so the actor is whoever holds the session when the entry is sent.
        const auto session = _backend.currentSession();
        Json params = Json::object();
        params["p_action"] = action;
        params["p_category"] = category;
        params["p_entity_type"] = entityType;
        params["p_entity_id"] = entityId;
        params["p_organization_id"] = organization;
        params["p_member_id"] = memberIsUuid ? Json(memberId->trimmed()) : Json(nullptr);
        params["p_actor_user_id"] = session && !session->userId().isEmpty() ? Json(session->userId()) : Json(nullptr);
        params["p_success"] = true;
        params["p_source"] = source;
        // A context that isn't a JSON object, such as a list, is replaced by an empty object.
        params["p_context"] = context.is_object() ? context : Json::object();
        auto calling = _backend.rpc(QStringLiteral("log_activity"), params);
        co_await calling;
    } catch (...) {
        appLog(QStringLiteral("[AuditLogService] logAction failed: ") + errorText(std::current_exception()));
    }
}

} // namespace quorvel
