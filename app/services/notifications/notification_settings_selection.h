#pragma once

#include "models/notification.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

class NotificationPushService;

// The member's choice per notification category, one flag per column of
// "notification_preferences".
struct NotificationSettingsSelection {
    bool gamedayStart = true;
    bool gamedayProtocolEntry = true;
    bool gamedayChatMessage = true;
    bool gamedayGoal = true;
    bool gamedayCheckin = true;
    bool gamedayTodoAssignment = true;
    bool gamedayAccessAssignment = true;
    bool settingsMemberAdded = true;
    bool settingsMemberRemoved = true;

    // Every flag the preference does not give (all of them without one) is on.
    static NotificationSettingsSelection fromPreference(const std::optional<NotificationPreference> &preference);
    // The flag of a column key; null for a key that is none of the nine.
    bool *flag(const QString &key);
    bool value(const QString &key) const;

    // Stores the nine flags for the member, "all_notifications_disabled" as the negation of the
    // global switch; the stored row as the backend returns it. Fails when the save fails.
    QCoro::Task<NotificationPreference> save(NotificationPushService &push, QString memberId, bool globalEnabled) const;

    bool operator==(const NotificationSettingsSelection &) const = default;
};

} // namespace quorvel
