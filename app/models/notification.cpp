#include "models/notification.h"

#include "models/record_read.h"

namespace quorvel {

using namespace record_read;

namespace {

// The game a notification without "game_id" refers to, from its target parameters or its data.
std::optional<QString> gameIdFrom(const Json &row) {
    for (const char *key : {"target_params", "data"}) {
        const Json *source = present(row, key);
        if (!source || !source->is_object()) {
            continue;
        }
        const Json *value = present(*source, "gameId");
        if (!value) {
            value = present(*source, "game_id");
        }
        if (!value) {
            continue;
        }
        const QString gameId = textForm(*value).trimmed();
        if (!gameId.isEmpty()) {
            return gameId;
        }
    }
    return std::nullopt;
}

} // namespace

MemberNotification MemberNotification::fromJson(const Json &json) {
    MemberNotification n;
    n.id = requireText(json, "id");
    n.organizationId = requireText(json, "organization_id");
    n.memberId = requireText(json, "member_id");
    n.title = requireText(json, "title");
    n.body = requireText(json, "body");
    n.subtitle = optText(json, "subtitle");
    n.notificationType = textOr(json, "notification_type", n.notificationType);
    n.targetRoute = optText(json, "target_route");
    n.gameId = optText(json, "game_id");
    if (!n.gameId) {
        n.gameId = gameIdFrom(json);
    }
    n.targetParams = objectOrEmpty(json, "target_params");
    n.onesignalNotificationId = optText(json, "onesignal_notification_id");
    n.isRead = boolOr(json, "is_read", false);
    n.readAt = optTime(json, "read_at");
    n.data = objectOrEmpty(json, "data");
    n.createdAt = requireTime(json, "created_at");
    n.sentAt = requireTime(json, "sent_at");
    return n;
}

Json MemberNotification::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["organization_id"] = organizationId;
    json["member_id"] = memberId;
    json["title"] = title;
    json["body"] = body;
    json["subtitle"] = textOrNull(subtitle);
    json["notification_type"] = notificationType;
    json["target_route"] = textOrNull(targetRoute);
    json["game_id"] = textOrNull(gameId);
    json["target_params"] = targetParams;
    json["onesignal_notification_id"] = textOrNull(onesignalNotificationId);
    json["is_read"] = isRead;
    json["read_at"] = utcTimeOrNull(readAt);
    json["data"] = data;
    json["created_at"] = createdAt.toUtc().toIso8601();
    json["sent_at"] = sentAt.toUtc().toIso8601();
    return json;
}

MemberNotification MemberNotification::copyWith(const Timestamp &readAt) const {
    MemberNotification copy = *this;
    copy.isRead = true;
    copy.readAt = readAt;
    return copy;
}

std::optional<QString> MemberNotification::localizedValueFromData(const Json &data, const QString &languageCode,
                                                                  const QString &field) {
    if (!data.is_object()) {
        return std::nullopt;
    }
    const auto content = data.find("localized_content");
    if (content == data.end() || !content->is_object()) {
        return std::nullopt;
    }
    QString code = languageCode.toLower();
    const qsizetype cut = code.indexOf(QLatin1Char('-'));
    if (cut >= 0) {
        code.truncate(cut);
    }
    auto entry = content->find(code.toStdString());
    if (entry == content->end() || entry->is_null()) {
        entry = content->find("en");
    }
    if (entry == content->end() || !entry->is_object()) {
        return std::nullopt;
    }
    const auto value = entry->find(field.toStdString());
    if (value == entry->end() || value->is_null()) {
        return std::nullopt;
    }
    const QString text = textForm(*value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

LocalizedNotificationContent MemberNotification::resolveLocalizedContent(const QString &title, const QString &body,
                                                                         const std::optional<QString> &subtitle,
                                                                         const Json &data,
                                                                         const QString &languageCode) {
    LocalizedNotificationContent content;
    content.title = localizedValueFromData(data, languageCode, QStringLiteral("title")).value_or(title);
    content.body = localizedValueFromData(data, languageCode, QStringLiteral("body")).value_or(body);
    const auto localizedSubtitle = localizedValueFromData(data, languageCode, QStringLiteral("subtitle"));
    content.subtitle = localizedSubtitle ? localizedSubtitle : subtitle;
    return content;
}

QString MemberNotification::localizedTitle(const QString &languageCode) const {
    return localizedValueFromData(data, languageCode, QStringLiteral("title")).value_or(title);
}

QString MemberNotification::localizedBody(const QString &languageCode) const {
    return localizedValueFromData(data, languageCode, QStringLiteral("body")).value_or(body);
}

std::optional<QString> MemberNotification::localizedSubtitle(const QString &languageCode) const {
    const auto localized = localizedValueFromData(data, languageCode, QStringLiteral("subtitle"));
    return localized ? localized : subtitle;
}

NotificationPreference NotificationPreference::fromJson(const Json &json) {
    NotificationPreference p;
    p.id = requireText(json, "id");
    p.memberId = requireText(json, "member_id");
    p.gamedayStart = boolOr(json, "gameday_start", true);
    p.gamedayProtocolEntry = boolOr(json, "gameday_protocol_entry", true);
    p.gamedayChatMessage = boolOr(json, "gameday_chat_message", true);
    p.gamedayGoal = boolOr(json, "gameday_goal", true);
    p.gamedayCheckin = boolOr(json, "gameday_checkin", true);
    p.gamedayTodoAssignment = boolOr(json, "gameday_todo_assignment", true);
    p.gamedayAccessAssignment = boolOr(json, "gameday_access_assignment", true);
    p.settingsMemberAdded = boolOr(json, "settings_member_added", true);
    p.settingsMemberRemoved = boolOr(json, "settings_member_removed", true);
    p.allNotificationsDisabled = boolOr(json, "all_notifications_disabled", false);
    p.createdAt = requireTime(json, "created_at");
    p.updatedAt = requireTime(json, "updated_at");
    return p;
}

Json NotificationPreference::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["member_id"] = memberId;
    json["gameday_start"] = gamedayStart;
    json["gameday_protocol_entry"] = gamedayProtocolEntry;
    json["gameday_chat_message"] = gamedayChatMessage;
    json["gameday_goal"] = gamedayGoal;
    json["gameday_checkin"] = gamedayCheckin;
    json["gameday_todo_assignment"] = gamedayTodoAssignment;
    json["gameday_access_assignment"] = gamedayAccessAssignment;
    json["settings_member_added"] = settingsMemberAdded;
    json["settings_member_removed"] = settingsMemberRemoved;
    json["all_notifications_disabled"] = allNotificationsDisabled;
    json["created_at"] = createdAt.toIso8601();
    json["updated_at"] = updatedAt.toIso8601();
    return json;
}

} // namespace quorvel
