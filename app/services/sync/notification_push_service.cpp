#include "services/sync/notification_push_service.h"

#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

namespace {
std::string s(const QString &text) {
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
    Json body = {{"type", "gameday_goal"}, {"gameId", s(gameId)},         {"organizationId", s(organizationId)},
                 {"gameName", s(gameName)}, {"team", s(team)},            {"homeScore", homeScore},
                 {"guestScore", guestScore}, {"actorMemberId", s(actorMemberId)}, {"eventId", s(eventId)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyOrganization(Json data, QString organizationId, QString subtitle,
                                                              QString title, SessionScopePtr scope) {
    Json body = {{"type", "org_notification"},
                 {"organizationId", s(organizationId)},
                 {"title", s(title)},
                 {"subtitle", s(subtitle)},
                 {"message", "Spielstatus aktualisiert"},
                 {"data", data}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyCheckinEvent(QString actorMemberId, bool checkedIn, QString eventId,
                                                              QString gameId, QString gameName,
                                                              QString organizationId, QString positionName,
                                                              QString source, SessionScopePtr scope) {
    Json body = {{"type", "gameday_checkin"},       {"gameId", s(gameId)},
                 {"organizationId", s(organizationId)}, {"gameName", s(gameName)},
                 {"positionName", s(positionName)}, {"checkedIn", checkedIn},
                 {"actorMemberId", s(actorMemberId)}, {"positionNumber", nullptr},
                 {"source", s(source)},             {"eventId", s(eventId)}};
    auto sending = send(std::move(body), scope);
    co_await sending;
}

} // namespace quorvel
