/*
 * Sends audit entries to the backend's two logging procedures. Both entry points first settle
 * which organisation the entry belongs to, then build the named parameters, make the call and log
 * a failure instead of passing it on. The organisation comes from the first source that gives a
 * well-formed UUID: the caller's value, the member's row, then the signed-in user's member row.
 * Since a wait may outlast the service, a lifetime token taken beforehand is tested before the
 * backend is used again.
 */
#include "services/audit/audit_log_service.h"

#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

Json auditTextOrNull(const std::optional<QString> &text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

} // namespace

std::optional<QString> AuditLogService::_normalizeUuid(const std::optional<QString> &text) {
    // The pattern is anchored at both ends, hence the trimming before the match. An id whose third
    // group starts with 7 is refused, because only 1 to 5 may stand there.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return uuid.match(trimmed).hasMatch() ? std::optional<QString>(trimmed) : std::nullopt;
}

// Without a session, or with a user id that is no UUID, the entry names no actor.
std::optional<QString> AuditLogService::actorUserId() const {
    const auto session = _backend.currentSession();
    return session ? _normalizeUuid(session->userId()) : std::nullopt;
}

QCoro::Task<std::optional<QString>> AuditLogService::organizationOfMember(QString column, QString value, int admitted) {
    // One more row than admitted is asked for, so that a user with a member row in several clubs
    // is told apart from one with a single row.
    auto reading = _backend.select(QStringLiteral("members"), QStringLiteral("organization_id"),
                                   {{column, RowFilter::Op::eq, value}}, admitted + 1);
    const Json rows = co_await reading;
    // Exactly one row counts, whatever admitted is. With admitted 1 up to two rows are asked for,
    // and a user found in two clubs yields none rather than an arbitrary one.
    if (!rows.is_array() || rows.size() != 1 || !rows[0].is_object() || !rows[0].contains("organization_id")) {
        co_return std::nullopt;
    }
    const Json &organization = rows[0]["organization_id"];
    co_return organization.is_string() ? _normalizeUuid(QString::fromStdString(organization.get<std::string>()))
                                       : std::nullopt;
}

QCoro::Task<std::optional<QString>> AuditLogService::_resolveOrganizationId(std::optional<QString> memberId,
                                                                            std::optional<QString> organizationId) {
    // A usable value from the caller wins without any read; a malformed one is treated as if none
    // were given.
    if (const auto given = _normalizeUuid(organizationId)) {
        co_return given;
    }
    const auto alive = _lifetime.token();
    if (const auto member = _normalizeUuid(memberId)) {
        try {
            auto reading = organizationOfMember(QStringLiteral("id"), *member, 1);
            if (const auto found = co_await reading) {
                co_return found;
            }
        } catch (...) {
            // A failed member lookup is not final: the signed-in user's own row is tried next.
            appLog(QStringLiteral("[AuditLogService] member organisation lookup failed: ") +
                   errorText(std::current_exception()));
        }
        // The user lookup below reads the session through the backend, so it may only run while
        // the service still exists.
        if (!alive) {
            co_return std::nullopt;
        }
    }
    const auto actor = actorUserId();
    if (!actor) {
        co_return std::nullopt;
    }
    try {
        auto reading = organizationOfMember(QStringLiteral("auth_user_id"), *actor, 1);
        co_return co_await reading;
    } catch (...) {
        appLog(QStringLiteral("[AuditLogService] user organisation lookup failed: ") +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> AuditLogService::logAction(QString action, QString category, QString entityId, QString entityType,
                                             std::optional<QString> organizationId, std::optional<QString> memberId,
                                             Json context) {
    const auto alive = _lifetime.token();
    try {
        auto resolving = _resolveOrganizationId(memberId, organizationId);
        const std::optional<QString> organization = co_await resolving;
        if (!alive) {
            co_return;
        }
        Json params = Json::object();
        params["p_action"] = action.toStdString();
        params["p_category"] = category.toStdString();
        params["p_entity_type"] = entityType.toStdString();
        // Only a null id is sent as null; an empty but non-null one goes out as empty text.
        params["p_entity_id"] = entityId.isNull() ? Json(nullptr) : Json(entityId.toStdString());
        params["p_organization_id"] = auditTextOrNull(organization);
        // A member id that is no UUID is sent as null, whereas the entity id above goes out
        // unchecked.
        params["p_member_id"] = auditTextOrNull(_normalizeUuid(memberId));
        params["p_actor_user_id"] = auditTextOrNull(actorUserId());
        params["p_success"] = true;
        params["p_source"] = kSource.toStdString();
        // A context that is not a JSON object, such as a list or null, is replaced by an empty
        // object.
        params["p_context"] = context.is_object() ? context : Json::object();
        auto calling = _backend.rpc(QStringLiteral("log_activity"), params);
        co_await calling;
    } catch (...) {
        appLog(QStringLiteral("[AuditLogService] logAction failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> AuditLogService::logPageView(QString pageName, std::optional<QString> memberId) {
    const auto alive = _lifetime.token();
    try {
        // A page view carries no organisation of its own, so it is found through the member or the
        // signed-in user.
        auto resolving = _resolveOrganizationId(memberId, std::nullopt);
        const std::optional<QString> organization = co_await resolving;
        if (!alive) {
            co_return;
        }
        Json params = Json::object();
        params["p_page_name"] = pageName.toStdString();
        params["p_organization_id"] = auditTextOrNull(organization);
        params["p_member_id"] = auditTextOrNull(_normalizeUuid(memberId));
        params["p_actor_user_id"] = auditTextOrNull(actorUserId());
        params["p_source"] = kSource.toStdString();
        params["p_context"] = Json::object();
        auto calling = _backend.rpc(QStringLiteral("log_page_view"), params);
        co_await calling;
    } catch (...) {
        appLog(QStringLiteral("[AuditLogService] logPageView failed: ") + errorText(std::current_exception()));
    }
}

} // namespace quorvel
