#pragma once

#include "models/notification.h"
#include "services/notifications/notification_settings_selection.h"
#include "services/supabase/game_chat_operations.h"
#include "services/supabase/game_log_operations.h"
#include "services/supabase/supabase_service.h"
#include "utils/json_utils.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace quorvel {

// The push requests that follow some replayed match-day operations, a new protocol entry, a new
// chat message, a member event or an invitation, and the member's notification switches. A push
// never fails the operation that sends it: every failure is logged and swallowed.
class NotificationPushService final : public ProtocolEntryNotifier, public ChatNotificationPush {
public:
    static inline const QString kFunction = QStringLiteral("push-notifications");

    explicit NotificationPushService(SupabaseService &gateway) : _gateway(gateway) {}

    QCoro::Task<void> notifyGoal(QString actorMemberId, QString eventId, QString gameId, QString gameName,
                                 qint64 guestScore, qint64 homeScore, QString organizationId, QString team,
                                 SessionScopePtr scope = nullptr);
    QCoro::Task<void> notifyOrganization(Json data, QString organizationId, QString subtitle, QString title,
                                         SessionScopePtr scope = nullptr);
    QCoro::Task<void> notifyCheckinEvent(QString actorMemberId, bool checkedIn, QString eventId, QString gameId,
                                         QString gameName, QString organizationId, QString positionName, QString source,
                                         SessionScopePtr scope = nullptr);
    // The backend names the signed-in member as the actor; actorMemberId is what the screen knows.
    QCoro::Task<void> notifyGamedayFinished(QString actorMemberId, QString gameId, QString gameName,
                                            QString organizationId, SessionScopePtr scope = nullptr);

    // A private account was invited to one game of the club.
    QCoro::Task<void> notifyGameInvitation(QString gameId, QString gameName, QString invitationId,
                                           QString invitedMemberId, QString organizationId,
                                           SessionScopePtr scope = nullptr);

    QCoro::Task<void> notifyProtocolEntry(QString createdByMemberId, QString eventId, QString eventType, QString gameId,
                                          QString gameName, QString organizationId, std::optional<QString> unitName,
                                          SessionScopePtr scope = nullptr) override;
    QCoro::Task<void> notifyChatMessage(QString eventId, QString gameId, QString gameName, QString messagePreview,
                                        QString organizationId, QString senderMemberId, QString senderName,
                                        SessionScopePtr scope = nullptr) override;

    // A beta feature of the club was unlocked or switched.
    QCoro::Task<void> notifyBetaEvent(QString body, QString organizationId, QString title,
                                      std::optional<QString> triggeredByMemberId, SessionScopePtr scope = nullptr);

    // A member was created or removed in the club.
    QCoro::Task<void> notifyMemberEvent(QString eventType, QString memberName, QString organizationId,
                                        std::optional<QString> organizationName,
                                        std::optional<QString> triggeredByMemberId, SessionScopePtr scope = nullptr);

    // The member's stored switches; none when not online, without a row, or on any error.
    QCoro::Task<std::optional<NotificationPreference>> getPreferences(QString memberId);
    // Updates the member's row, or inserts it when there is none; the stored row. Fails at once
    // without a verified connection ("No verified network connection"), and on backend errors.
    QCoro::Task<NotificationPreference> savePreferences(QString memberId, NotificationSettingsSelection flags,
                                                        bool allNotificationsDisabled);
    // The "account_type" of the member's row; none without one or on any error.
    QCoro::Task<std::optional<QString>> getMemberAccountType(QString memberId);

private:
    QCoro::Task<void> send(Json body, SessionScopePtr scope, QString errorLabel);
    bool isOnline() const;

    SupabaseService &_gateway;
};

} // namespace quorvel
