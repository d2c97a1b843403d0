#pragma once

#include "utils/json_utils.h"
#include "utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvel {

// The texts of one notification in one language.
struct LocalizedNotificationContent {
    QString title;
    QString body;
    std::optional<QString> subtitle;

    bool operator==(const LocalizedNotificationContent &) const = default;
};

// One entry of a member's notification inbox, a row of "member_notifications". Senders put the
// texts of each language under the data's "localized_content".
struct MemberNotification {
    QString id;
    QString organizationId;
    QString memberId;
    QString title;
    QString body;
    std::optional<QString> subtitle;
    QString notificationType = QStringLiteral("general");
    std::optional<QString> targetRoute;
    std::optional<QString> gameId;
    Json targetParams = Json::object();
    std::optional<QString> onesignalNotificationId;
    bool isRead = false;
    std::optional<Timestamp> readAt;
    Json data = Json::object();
    Timestamp createdAt;
    Timestamp sentAt;

    static MemberNotification fromJson(const Json &json);
    Json toJson() const;

    // The notification marked read at the given time.
    MemberNotification copyWith(const Timestamp &readAt) const;

    // The data's text of field ("title", "body", "subtitle") in the language, else English when the
    // language has no entry at all; nullopt when there is none or it is blank.
    static std::optional<QString> localizedValueFromData(const Json &data, const QString &languageCode,
                                                         const QString &field);
    static LocalizedNotificationContent resolveLocalizedContent(const QString &title, const QString &body,
                                                                const std::optional<QString> &subtitle,
                                                                const Json &data, const QString &languageCode);

    QString localizedTitle(const QString &languageCode) const;
    QString localizedBody(const QString &languageCode) const;
    std::optional<QString> localizedSubtitle(const QString &languageCode) const;

    bool operator==(const MemberNotification &) const = default;
};

// A member's notification switches, a row of "notification_preferences".
struct NotificationPreference {
    QString id;
    QString memberId;
    bool gamedayStart = true;
    bool gamedayProtocolEntry = true;
    bool gamedayChatMessage = true;
    bool gamedayGoal = true;
    bool gamedayCheckin = true;
    bool gamedayTodoAssignment = true;
    bool gamedayAccessAssignment = true;
    bool settingsMemberAdded = true;
    bool settingsMemberRemoved = true;
    bool allNotificationsDisabled = false;
    Timestamp createdAt;
    Timestamp updatedAt;

    static NotificationPreference fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const NotificationPreference &) const = default;
};

} // namespace quorvel
