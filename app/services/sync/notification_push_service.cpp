#include "services/sync/notification_push_service.h"

#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

namespace {
std::string pushText(const QString &text) {
    return text.toStdString();
}
} // namespace

QCoro::Task<void> NotificationPushService::send(Json body, SessionScopePtr scope) {
    if (_gateway.shouldQueueWritesNow()) {
        co_return; // pushes are not worth queueing
    }
    try {
        auto functions = _gateway.functions(scope);
        auto invoking = functions.invoke(kFunction, body);
        co_await invoking;
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[NotificationPushService] push failed: %1").arg(errorText(std::current_exception())));
    }
}

QCoro::Task<void> NotificationPushService::notifyGoal(QString actorMemberId, QString eventId, QString gameId,
                                                      QString gameName, qint64 guestScore, qint64 homeScore,
                                                      QString organizationId, QString team, SessionScopePtr scope) {
    Json body = {{"type", "gameday_goal"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"team", pushText(team)},
                 {"homeScore", homeScore},
                 {"guestScore", guestScore},
                 {"actorMemberId", pushText(actorMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyOrganization(Json data, QString organizationId, QString subtitle,
                                                              QString title, SessionScopePtr scope) {
    Json body = {
        {"type", "org_notification"},     {"organizationId", pushText(organizationId)}, {"title", pushText(title)},
        {"subtitle", pushText(subtitle)}, {"message", "Spielstatus aktualisiert"},      {"data", data}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyCheckinEvent(QString actorMemberId, bool checkedIn, QString eventId,
                                                              QString gameId, QString gameName, QString organizationId,
                                                              QString positionName, QString source,
                                                              SessionScopePtr scope) {
    Json body = {{"type", "gameday_checkin"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"positionName", pushText(positionName)},
                 {"checkedIn", checkedIn},
                 {"actorMemberId", pushText(actorMemberId)},
                 {"positionNumber", nullptr},
                 {"source", pushText(source)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyGameInvitation(QString gameId, QString gameName, QString invitationId,
                                                                QString invitedMemberId, QString organizationId,
                                                                SessionScopePtr scope) {
    Json body = {{"type", "game_invitation"},
                 {"organizationId", pushText(organizationId)},
                 {"invitationId", pushText(invitationId)},
                 {"gameId", pushText(gameId)},
                 {"invitedMemberId", pushText(invitedMemberId)},
                 {"gameName", pushText(gameName)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyGamedayFinished(QString actorMemberId, QString gameId,
                                                                 QString gameName, QString organizationId,
                                                                 SessionScopePtr scope) {
    Json body = {{"type", "gameday_finish"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"actorMemberId", pushText(actorMemberId)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyProtocolEntry(QString createdByMemberId, QString eventId,
                                                               QString eventType, QString gameId, QString gameName,
                                                               QString organizationId,
                                                               std::optional<QString> unitName) {
    Json body = {{"type", "gameday_protocol_entry"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"eventType", eventType.isNull() ? Json(nullptr) : Json(pushText(eventType))},
                 {"unitName", unitName ? Json(pushText(*unitName)) : Json(nullptr)},
                 {"gameName", pushText(gameName)},
                 {"createdByMemberId", pushText(createdByMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), nullptr);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyChatMessage(QString eventId, QString gameId, QString gameName,
                                                             QString messagePreview, QString organizationId,
                                                             QString senderMemberId, QString senderName) {
    Json body = {{"type", "gameday_chat"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"senderName", pushText(senderName)},
                 {"messagePreview", pushText(messagePreview)},
                 {"senderMemberId", pushText(senderMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), nullptr);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyBetaEvent(QString body, QString organizationId, QString title,
                                                           std::optional<QString> triggeredByMemberId,
                                                           SessionScopePtr scope) {
    Json push = {{"type", "beta_event"},
                 {"organizationId", pushText(organizationId)},
                 {"title", pushText(title)},
                 {"body", pushText(body)},
                 {"triggeredByMemberId", triggeredByMemberId ? Json(pushText(*triggeredByMemberId)) : Json(nullptr)}};
    auto sending = send(std::move(push), scope);
    co_await sending;
}

} // namespace quorvel
