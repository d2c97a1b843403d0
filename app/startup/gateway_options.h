#pragma once

#include "services/connectivity/network_reachability.h"
#include "services/core/app_lifecycle_state.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace supabase {
class Clock;
class HttpClient;
class SessionStore;
class SupabaseClient;
} // namespace supabase

namespace quorvel {

class AuditLog;
class Clock;
class OfflineWriteLease;
class OutboxQueue;
class RealtimeChannelSource;
struct BackendConfig;

using RealtimeSourceFactory = std::function<std::unique_ptr<RealtimeChannelSource>(supabase::SupabaseClient &)>;

// Where the backend client's realtime change feeds come from; without a source the data refresh
// coordinator is not installed and screens reload only on their own triggers.
RealtimeSourceFactory defaultRealtimeSource();

// What the backend gateway's objects are built with; apart from the address and key, tests
// replace these. Its own header, so that the composition root's options need not pull in the
// gateway.
struct GatewayOptions {
    QUrl url;                                   // the backend's base address
    QString anonKey;                            // its publishable key
    std::shared_ptr<supabase::HttpClient> http; // the plain transport; default: QtHttpClient
    // Where the backend client keeps its session; required by the gateway core. The composition
    // root's default: the application's keychain.
    std::shared_ptr<supabase::SessionStore> sessionStore;
    std::unique_ptr<NetworkReachability> reachability; // default: QNetworkInformation
    Clock *clock = nullptr;                            // default: Clock::system()
    supabase::Clock *libraryClock = nullptr;           // the backend client's; default: clock
    bool autoRefreshToken = true;
    std::chrono::milliseconds requestTimeout{30000};
    // The queue the gateway falls back to; default: the outbox over the local database.
    std::shared_ptr<OutboxQueue> outbox;
    AuditLog *auditLog = nullptr;                  // where the operation groups' audit entries go; none: not written
    const OfflineWriteLease *writeLease = nullptr; // refuses the gateway's queued writes once it ran out
    QString localDatabaseFolder;                   // default: the application support folder
    // What a retried procedure compares its fresh address with; default: the environment service.
    std::function<QCoro::Task<BackendConfig>()> resolveConfig;
    RealtimeSourceFactory realtimeSource = defaultRealtimeSource();
    // The application's lifecycle as it is now; later changes come from QGuiApplication.
    std::optional<AppLifecycleState> lifecycle;
};

} // namespace quorvel
