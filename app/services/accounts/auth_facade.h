#pragma once

#include "services/supabase/supabase_service.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/time_limit.h"

#include <supabase/client.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class SignedInMember;

class PreferencesStore;

struct EdgeFunctionResponse {
    int status = 0;
    Json data; // the decoded body (text when it is not JSON, null when empty)
};

// Authentication and server-function calls for screens that must not touch the backend client.
class SupabaseAuthFacadeService {
public:
    // Marks the next sign-out as made on this device; the sign-in subsystem provides it.
    using MarkIntentionalSignOut = std::function<void()>;

    SupabaseAuthFacadeService(SupabaseService &gateway, MarkIntentionalSignOut markIntentionalSignOut = {},
                              Clock *clock = nullptr);

    QCoro::Task<void> signOutAuth();
    QCoro::Task<supabase::AuthResponse> signInWithPasswordRaw(QString email, QString password);
    QCoro::Task<void> updateCurrentUserPassword(QString password);
    QCoro::Task<EdgeFunctionResponse> invokeEdgeFunction(QString name, Json body, SessionScopePtr scope = nullptr);
    QCoro::Task<void> upsertDeviceTokenTracking(QString deviceId, QString memberNumber);

private:
    SupabaseService &_gateway;
    MarkIntentionalSignOut _markIntentionalSignOut;
    Clock &_clock;
};

inline const QString kAccessConfirmationTimeoutMessage = QStringLiteral(
    "Keine Serverbestätigung erhalten. Bitte den Status aktualisieren, bevor du die Aktion erneut ausführst.");
constexpr std::chrono::milliseconds kAccessConfirmationLimit{15000};

// Waits at most 15 s for a procedure that grants or revokes access; the call itself goes on and
// may still be applied.
template <typename T> QCoro::Task<T> awaitAccessConfirmation(QCoro::Task<T> pending, Clock &clock = Clock::system()) {
    return withTimeLimit<T>(std::move(pending), kAccessConfirmationLimit, clock, QStringLiteral("AccessConfirmation"),
                            kAccessConfirmationTimeoutMessage);
}

bool activeOrganizationCacheMatchesRequest(const std::optional<QString> &activeOrganizationId,
                                           const std::optional<QString> &activeOrganizationUuid,
                                           const QString &requested);
bool routeMatchesActiveOrganization(const std::optional<QString> &activeOrganizationId,
                                    const std::optional<QString> &activeOrganizationUuid, const QString &route);
QCoro::Task<std::optional<QString>>
resolveOrganizationUuidForRoute(std::optional<QString> activeOrganizationId,
                                std::optional<QString> activeOrganizationUuid,
                                std::function<QCoro::Task<std::optional<QString>>(QString)> lookup, QString route);
// The club's UUID for the offline screen: the route itself when it is one, else the stored UUID
// when the route names the active club, else the route.
QString offlineOrganizationUuid(const SignedInMember &signedIn, const QString &organizationId);

} // namespace quorvel
