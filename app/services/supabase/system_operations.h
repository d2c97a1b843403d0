#pragma once

#include "models/app_maintenance_state.h"
#include "models/app_release.h"
#include "models/notification.h"
#include "services/supabase/supabase_service.h"
#include "utils/clock.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// What the system operations need of the backend's server functions; the backend client's
// functions API implements it. Answers of any status are returned, not thrown.
class ServerFunctions {
public:
    struct Response {
        int status = 0;
        Json data; // null when the answer had no body
    };
    virtual ~ServerFunctions() = default;
    virtual QCoro::Task<Response> invoke(QString name, Json body) = 0;
    // These functions for work under scope (see ObjectStorage::under).
    virtual std::shared_ptr<ServerFunctions> under(SessionScopePtr scope) {
        (void)scope;
        return std::shared_ptr<ServerFunctions>(this, [](ServerFunctions *) {});
    }
};

// Game-day presence, notification preferences, a member lookup, the maintenance state and the
// application releases.
class SupabaseSystemService {
public:
    // No functions: the backend client's server functions.
    SupabaseSystemService(SupabaseService &gateway, ServerFunctions *functions, Clock *clock = nullptr);

    // Presence rows carry UTC times that the backend stamps with its own clock; stale rows are
    // removed by the backend against that same clock, so devices in other zones agree.
    QCoro::Task<void> logMemberPresence(QString gameId, QString memberId, QString organizationId, QString sessionId,
                                        SessionScopePtr scope = nullptr);
    QCoro::Task<void> removeMemberPresence(QString gameId, QString memberId, QString sessionId,
                                           SessionScopePtr scope = nullptr);
    QCoro::Task<void> clearMemberPresenceForGame(QString gameId, QString memberId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> cleanupOldPresenceEntries(SessionScopePtr scope = nullptr);

    QCoro::Task<std::optional<NotificationPreference>> getNotificationPreferences(QString memberId);
    QCoro::Task<std::optional<Json>> getMemberById(QString memberId);

    QCoro::Task<AppMaintenanceState> getMaintenanceState();
    QCoro::Task<Json> setMaintenanceState(bool enabled, QString title, QString message, std::optional<QString> newCode,
                                          SessionScopePtr scope = nullptr);

    static inline const QString releaseSelect = QStringLiteral("*, platform_statuses:app_release_platform_status(*)");

    QCoro::Task<QList<AppRelease>> listAppReleases();
    struct ReleaseInput {
        std::optional<QString> id;
        QString version;
        qint64 buildNumber = 0;
        QString releaseChannel = QStringLiteral("production");
        QString whatsNewDe;
        QString whatsNewEn;
        bool isMandatory = false;
        std::optional<QString> minimumVersion;
        std::optional<qint64> minimumBuildNumber;
        bool isActive = false;
        QList<AppReleasePlatformStatus> platformStatuses;
    };
    QCoro::Task<void> upsertAppRelease(ReleaseInput input, SessionScopePtr scope = nullptr);
    QCoro::Task<void> deleteAppRelease(QString releaseId, SessionScopePtr scope = nullptr);
    QCoro::Task<void> syncAppReleaseStoreStatus(QString releaseId, SessionScopePtr scope = nullptr);

private:
    QCoro::Task<void> writeRelease(ReleaseInput input, Json existing, bool updateMode, SessionScopePtr scope);

    SupabaseService &_gateway;
    ServerFunctions *_functions;
    std::unique_ptr<ServerFunctions> _ownedFunctions;
    Clock &_clock;
};

} // namespace quorvel
