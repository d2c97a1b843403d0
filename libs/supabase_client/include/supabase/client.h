#pragma once

// The one object an application holds for a hosted project: REST and procedures through
// PostgrestClient, sign-in through AuthClient, all over one injectable HttpClient.
//
//   supabase::ClientOptions options;
//   options.url = QUrl("https://abc.supabase.co");
//   options.anonKey = publishableKey;
//   options.sessionStore = secureStoreAdapter;
//   supabase::SupabaseClient client(options);
//   co_await client.initialize();

#include "supabase/auth.h"
#include "supabase/clock.h"
#include "supabase/errors.h"
#include "supabase/functions.h"
#include "supabase/http_client.h"
#include "supabase/json.h"
#include "supabase/postgrest.h"
#include "supabase/realtime.h"
#include "supabase/session_store.h"
#include "supabase/storage.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace supabase {

struct ClientOptions {
    QUrl url;                                   // the project's base address, without /rest/v1
    QString anonKey;                            // the publishable key
    std::shared_ptr<HttpClient> http;           // default: QtHttpClient
    std::shared_ptr<SessionStore> sessionStore; // default: in memory
    QString storageKey;                         // default: "sb-<ref>-auth-token"
    Clock *clock = nullptr;                     // default: Clock::system()
    bool autoRefreshToken = true;
    std::chrono::milliseconds timeout{30000}; // per request, until the first byte of an answer
    QString clientInfo = QStringLiteral("quorvel-supabase-client/0.1");
    QString schema; // REST schema when not the server's default
    HeaderList headers;
    // The realtime socket's heartbeat period and its waits before reconnecting; unset or empty:
    // RealtimeOptions' defaults. A shorter heartbeat notices a dead link sooner.
    std::optional<std::chrono::milliseconds> realtimeHeartbeat;
    std::vector<std::chrono::milliseconds> realtimeReconnectAfter;
};

class SupabaseClient : public QObject {
    Q_OBJECT
public:
    explicit SupabaseClient(ClientOptions options, QObject *parent = nullptr);
    ~SupabaseClient() override;

    // Restores the stored session and starts the auth-state stream.
    QCoro::Task<std::optional<Session>> initialize();

    AuthClient &auth() { return *_auth; }
    PostgrestClient &rest() { return *_rest; }
    StorageClient &storage() { return *_storage; }
    FunctionsClient &functions() { return *_functions; }
    // Change feeds; joins carry the current session's access token, refreshed tokens follow.
    RealtimeClient &realtime() { return *_realtime; }
    PostgrestQuery from(const QString &table) const { return _rest->from(table); }
    PostgrestQuery rpc(const QString &function, const Json &params = Json::object(), RpcOptions options = {}) const {
        return _rest->rpc(function, params, options);
    }

    // A REST client that sends every request with this access token, for work bound to a session.
    PostgrestClient restFor(const QString &accessToken) const;

    QUrl url() const { return _options.url; }
    QUrl restUrl() const;
    QUrl authUrl() const;
    QString anonKey() const { return _options.anonKey; }
    std::shared_ptr<HttpClient> http() const { return _options.http; }
    // The headers every request carries (X-Client-Info and the caller's).
    HeaderList defaultHeaders() const;

    // Stops the refresh timer and closes the transport.
    void close();

private:
    ClientOptions _options;
    std::unique_ptr<AuthClient> _auth;
    std::unique_ptr<PostgrestClient> _rest;
    std::unique_ptr<StorageClient> _storage;
    std::unique_ptr<FunctionsClient> _functions;
    std::unique_ptr<RealtimeClient> _realtime;
    AuthSubscription _realtimeAuth;
};

} // namespace supabase
