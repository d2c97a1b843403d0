/*
 * Answers a few questions that several screen environments put to the running application, from
 * backend reachability to whether the user can see it. Nothing is stored here: every function asks
 * the services or Qt anew, so an answer holds only for the moment of the call.
 */
#include "startup/environment_sharing.h"

#include "services/connectivity/connectivity_service.h"
#include "services/permissions/effective_permission_service.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"

#include <supabase/errors.h>
#include <supabase/http_client.h>

#include <QGuiApplication>
#include <QUrl>

namespace quorvel {

bool backendReachable(AppServices &services, BackendServices &backend) {
    // The user's choice is tested first, so a chosen offline mode gives false even on a working
    // connection.
    return !ConnectivityService::offlineModeChosen(services.preferences()) &&
           backend.core().connectivity().state() == AppConnectivityState::online;
}

void requireBackendReachable(AppServices &services, BackendServices &backend) {
    if (!backendReachable(services, backend)) {
        throw supabase::TransportException::connectionRefused(QStringLiteral("backend"), QStringLiteral("offline"));
    }
}

QCoro::Task<std::optional<QByteArray>> downloadBytes(BackendServices &backend, QString url) {
    supabase::HttpRequest request;
    request.url = QUrl(url);
    auto sending = backend.core().gateway().http()->send(request);
    const supabase::HttpResponse response = co_await sending;
    // Both ends count as success: 200 and 299 return the body, while 304 or 404 give nullopt.
    if (response.status < 200 || response.status > 299) {
        co_return std::nullopt;
    }
    co_return response.body;
}

QCoro::Task<void> reloadMemberPermissions(AppServices &services, QString memberId, QString organizationId) {
    auto initializing = services.permissions().initializeForMember(
        memberId, true, std::nullopt, organizationId.isEmpty() ? std::nullopt : std::optional<QString>(organizationId));
    co_await initializing;
}

bool applicationInForeground() {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    // An inactive application still counts as foreground, since a window without the focus can
    // remain visible.
    return state != Qt::ApplicationSuspended && state != Qt::ApplicationHidden;
}

} // namespace quorvel
