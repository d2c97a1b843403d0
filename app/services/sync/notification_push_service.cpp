/*
 * Sends push messages through one backend function and keeps a member's notification settings over
 * the REST interface. The notify methods only build a JSON body whose "type" names the event and
 * hand it to send, which skips the push while writes are being queued and logs a failure instead
 * of passing it on. A caller therefore cannot learn whether a push went out. Reading settings is
 * just as lenient, whereas saving throws, and SessionMutationInterrupted passes through wherever a
 * request is made. The methods share only the gateway.
 */
#include "services/sync/notification_push_service.h"

#include "services/connectivity/connectivity_service.h"
#include "services/core/service_errors.h"
#include "utils/app_log.h"
#include "utils/errors.h"

namespace quorvel {

namespace {
// toStdString gives UTF-8, which nlohmann's JSON needs to serialise a string. A null QString comes
// out as "", not as a JSON null.
std::string pushText(const QString &text) {
    return text.toStdString();
}
// A value the body carries as null when the caller has none.
Json pushNullableText(const QString &text) {
    // Both branches are Json, so the null stays a JSON null and is not converted to a string. The
    // key stays in the body: "" gives null, "m1" gives "m1".
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}
Json pushNullableText(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? Json(text->toStdString()) : Json(nullptr);
}
const QString kPreferencesTable = QStringLiteral("notification_preferences");
} // namespace

// Without a connectivity service the device counts as online, so requests are tried; with one,
// each state other than online counts as offline.
bool NotificationPushService::isOnline() const {
    const ConnectivityService *connectivity = _gateway.connectivity();
    return !connectivity || connectivity->state() == AppConnectivityState::online;
}

QCoro::Task<void> NotificationPushService::send(Json body, SessionScopePtr scope, QString errorLabel) {
    if (_gateway.shouldQueueWritesNow()) {
        // Nothing is queued: a push skipped offline is not sent later.
        appLog(QStringLiteral("[NotificationPushService] Skip %1 push: offline (connectivity bar active)")
                   .arg(QString::fromStdString(body.value("type", std::string()))));
        co_return;
    }
    try {
        auto functions = _gateway.functions(scope);
        auto invoking = functions.invoke(kFunction, body);
        co_await invoking;
    } catch (const SessionMutationInterrupted &) {
        // Caught ahead of the general handler, which would log it and let the caller carry on with
        // an interrupted session.
        throw;
    } catch (...) {
        // A failed push ends here, so the work that triggered it is not reported as failed.
        appLog(QStringLiteral("[NotificationPushService] ") + errorLabel + errorText(std::current_exception()));
    }
}

// The guest score comes before the home score in the parameters but after it in the body. Both are
// qint64, so the compiler cannot notice swapped arguments. A 2:1 home lead is passed as guestScore
// 1, homeScore 2 and is sent as numbers, not text.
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
                 {"actorMemberId", pushNullableText(actorMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Goal notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyOrganization(Json data, QString organizationId, QString subtitle,
                                                              QString title, SessionScopePtr scope) {
    // An empty subtitle is sent as null but an empty title as "". The message text is the same for
    // each call, so what differs has to be in the title, subtitle or data.
    Json body = {{"type", "org_notification"},
                 {"organizationId", pushText(organizationId)},
                 {"title", pushText(title)},
                 {"subtitle", pushNullableText(subtitle)},
                 {"message", "Spielstatus aktualisiert"},
                 {"data", data}};
    auto sending = send(std::move(body), scope, QStringLiteral("Org notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyCheckinEvent(QString actorMemberId, bool checkedIn, QString eventId,
                                                              QString gameId, QString gameName, QString organizationId,
                                                              QString positionName, QString source,
                                                              SessionScopePtr scope) {
    // The same type is sent for either value of checkedIn, so a receiver has to read that flag.
    // The position goes out by name, and its number is null in each body.
    Json body = {{"type", "gameday_checkin"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"positionName", pushText(positionName)},
                 {"checkedIn", checkedIn},
                 {"actorMemberId", pushNullableText(actorMemberId)},
                 {"positionNumber", nullptr},
                 {"source", pushText(source)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Check-in notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyGameInvitation(QString gameId, QString gameName, QString invitationId,
                                                                QString invitedMemberId, QString organizationId,
                                                                SessionScopePtr scope) {
    // None of these ids is turned into null: an empty one is sent as "", so the caller has to
    // supply them all.
    Json body = {{"type", "game_invitation"},
                 {"organizationId", pushText(organizationId)},
                 {"invitationId", pushText(invitationId)},
                 {"gameId", pushText(gameId)},
                 {"invitedMemberId", pushText(invitedMemberId)},
                 {"gameName", pushText(gameName)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Game invitation error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyGamedayFinished(QString actorMemberId, QString gameId,
                                                                 QString gameName, QString organizationId,
                                                                 SessionScopePtr scope) {
    // Only the acting member may be unknown here: an empty id is sent as null, while the other
    // fields keep "".
    Json body = {{"type", "gameday_finish"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"actorMemberId", pushNullableText(actorMemberId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Gameday finish notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyProtocolEntry(QString createdByMemberId, QString eventId,
                                                               QString eventType, QString gameId, QString gameName,
                                                               QString organizationId, std::optional<QString> unitName,
                                                               SessionScopePtr scope) {
    // eventType is tested with isNull(), not isEmpty(): a null QString gives null, but "" stays
    // "". unitName works likewise: an absent optional gives null and an empty text stays "".
    // pushNullableText would turn both empty texts into null.
    Json body = {{"type", "gameday_protocol_entry"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"eventType", eventType.isNull() ? Json(nullptr) : Json(pushText(eventType))},
                 {"unitName", unitName ? Json(pushText(*unitName)) : Json(nullptr)},
                 {"gameName", pushText(gameName)},
                 {"createdByMemberId", pushText(createdByMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Protocol entry error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyChatMessage(QString eventId, QString gameId, QString gameName,
                                                             QString messagePreview, QString organizationId,
                                                             QString senderMemberId, QString senderName,
                                                             SessionScopePtr scope) {
    // The preview is sent as it comes, so any shortening is up to the caller. An empty sender id
    // or name goes out as "", not as null.
    Json body = {{"type", "gameday_chat"},
                 {"gameId", pushText(gameId)},
                 {"organizationId", pushText(organizationId)},
                 {"gameName", pushText(gameName)},
                 {"senderName", pushText(senderName)},
                 {"messagePreview", pushText(messagePreview)},
                 {"senderMemberId", pushText(senderMemberId)},
                 {"eventId", pushText(eventId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Chat notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyBetaEvent(QString body, QString organizationId, QString title,
                                                           std::optional<QString> triggeredByMemberId,
                                                           SessionScopePtr scope) {
    // Named push because the parameter body holds the message text. A present but empty
    // triggeredByMemberId is sent as "", unlike in notifyMemberEvent, which sends null for it.
    Json push = {{"type", "beta_event"},
                 {"organizationId", pushText(organizationId)},
                 {"title", pushText(title)},
                 {"body", pushText(body)},
                 {"triggeredByMemberId", triggeredByMemberId ? Json(pushText(*triggeredByMemberId)) : Json(nullptr)}};
    auto sending = send(std::move(push), scope, QStringLiteral("Beta notification error: "));
    co_await sending;
}

QCoro::Task<void> NotificationPushService::notifyMemberEvent(QString eventType, QString memberName,
                                                             QString organizationId,
                                                             std::optional<QString> organizationName,
                                                             std::optional<QString> triggeredByMemberId,
                                                             SessionScopePtr scope) {
    Json body = {{"type", "member_event"},
                 {"organizationId", pushText(organizationId)},
                 {"organizationName", pushNullableText(organizationName)},
                 {"eventType", pushText(eventType)},
                 {"memberName", pushText(memberName)},
                 {"triggeredByMemberId", pushNullableText(triggeredByMemberId)}};
    auto sending = send(std::move(body), scope, QStringLiteral("Member event notification error: "));
    co_await sending;
}

// Returns nothing in three cases that look alike to the caller: offline, no row for the member,
// and a failed read or conversion. Only the log tells the first and last from the second.
QCoro::Task<std::optional<NotificationPreference>> NotificationPushService::getPreferences(QString memberId) {
    if (!isOnline()) {
        appLog(QStringLiteral("[NotificationPushService] Preferences remote read skipped: offline"));
        co_return std::nullopt;
    }
    try {
        auto query =
            _gateway.rest().from(kPreferencesTable).select().eq(QStringLiteral("member_id"), memberId).maybeSingle();
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        // maybeSingle() allows for no row; the data is then no object, and control falls through
        // to the empty result at the end.
        if (response.data.is_object()) {
            co_return NotificationPreference::fromJson(response.data);
        }
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[NotificationPushService] Get preferences error: ") +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<NotificationPreference> NotificationPushService::savePreferences(QString memberId,
                                                                             NotificationSettingsSelection flags,
                                                                             bool allNotificationsDisabled) {
    // A skipped save would lose the member's choice unnoticed, so being offline throws here, while
    // getPreferences just returns nothing. The test stands before the try and is thus not logged
    // as a failed save.
    if (!isOnline()) {
        throw StateError(QStringLiteral("No verified network connection"), QStringLiteral("no_verified_connection"));
    }
    // Stored in UTC: a time without its zone would be read in the server's zone.
    const QString now = Timestamp::nowUtc().toIso8601();
    // A save writes all ten settings, not just the changed ones, so flags must carry the member's
    // complete selection. The overall switch is a column of its own: with allNotificationsDisabled
    // and gamedayGoal both true, both are stored as true, and the goal choice survives while the
    // switch is on.
    Json values = {{"gameday_start", flags.gamedayStart},
                   {"gameday_protocol_entry", flags.gamedayProtocolEntry},
                   {"gameday_chat_message", flags.gamedayChatMessage},
                   {"gameday_goal", flags.gamedayGoal},
                   {"gameday_checkin", flags.gamedayCheckin},
                   {"gameday_todo_assignment", flags.gamedayTodoAssignment},
                   {"gameday_access_assignment", flags.gamedayAccessAssignment},
                   {"settings_member_added", flags.settingsMemberAdded},
                   {"settings_member_removed", flags.settingsMemberRemoved},
                   {"all_notifications_disabled", allNotificationsDisabled}};
    try {
        auto reading = getPreferences(memberId);
        const std::optional<NotificationPreference> existing = co_await reading;
        supabase::PostgrestResponse response;
        if (existing) {
            Json update = {{"updated_at", pushText(now)}};
            update.update(values);
            // select() asks for the changed row back and single() for exactly one, so an update
            // that matched no row does not pass as a stored one.
            auto query = _gateway.rest()
                             .from(kPreferencesTable)
                             .update(update)
                             .eq(QStringLiteral("member_id"), memberId)
                             .select()
                             .single();
            auto running = query.execute();
            response = co_await running;
        } else {
            // A new row also needs its owner, and both times come from the same now, so they start
            // out equal.
            Json insert = {{"member_id", pushText(memberId)}};
            insert.update(values);
            insert["created_at"] = pushText(now);
            insert["updated_at"] = pushText(now);
            auto query = _gateway.rest().from(kPreferencesTable).insert(insert).select().single();
            auto running = query.execute();
            response = co_await running;
        }
        // Built from the server's answer, not from flags, so the caller sees what was stored.
        co_return NotificationPreference::fromJson(response.data);
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[NotificationPushService] Save preferences error: ") +
               errorText(std::current_exception()));
        // A bare throw passes on the same exception with its type; this handler only adds the log
        // line, as the caller has to know that the save was not confirmed.
        throw;
    }
}

// Makes no isOnline() test, unlike the settings methods, so the request is tried even offline. An
// unknown member, a value that is not text and a failed request all give the same empty result.
QCoro::Task<std::optional<QString>> NotificationPushService::getMemberAccountType(QString memberId) {
    try {
        auto query = _gateway.rest()
                         .from(QStringLiteral("members"))
                         .select(QStringLiteral("account_type"))
                         .eq(QStringLiteral("id"), memberId)
                         .maybeSingle();
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        // The order matters: operator[] on a const JSON object requires the key to exist, so
        // contains() has to come first. A null account_type fails is_string() and gives the empty
        // result.
        if (response.data.is_object() && response.data.contains("account_type") &&
            response.data["account_type"].is_string()) {
            co_return QString::fromStdString(response.data["account_type"].get<std::string>());
        }
    } catch (const SessionMutationInterrupted &) {
        throw;
    } catch (...) {
        appLog(QStringLiteral("[NotificationPushService] Account type lookup error: ") +
               errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace quorvel
