#pragma once

#include "services/accounts/session_mutation_scope.h"
#include "services/supabase/session_scoped_http_client.h"
#include "utils/clock.h"
#include "utils/json_utils.h"
#include "utils/lifetime_guard.h"

#include <supabase/client.h>

#include <qcoro/qcorotask.h>

#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The backend address and publishable key as the environment configuration resolves them.
struct BackendConfig {
    QUrl url; // without /rest/v1
    QString publishableKey;
};

// Runs one remote procedure under a time limit and, on a transport failure, once more through a
// freshly built REST client, but only while the identity that began the call is still signed in.
class ResilientRpcExecutor {
public:
    using ConfigResolver = std::function<QCoro::Task<BackendConfig>()>;
    using RestFor = std::function<supabase::PostgrestClient(SessionScopePtr)>;
    using HttpFactory = std::function<std::shared_ptr<supabase::HttpClient>()>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static inline const QString sessionChangedMessage =
        QStringLiteral("Das aktive Konto oder die Sitzung wurde gewechselt. Die alte Aktion wird nicht mit dem neuen "
                       "Konto wiederholt.");
    static inline const QString environmentChangedMessage =
        QStringLiteral("Supabase environment changed while retrying an RPC request");
    static inline const QByteArray reconnectClientInfo = "quorvel-offline-sync-reconnect";

    struct Options {
        supabase::SupabaseClient *client = nullptr;
        ConfigResolver resolveConfig; // default: the client's own address and key
        RestFor restFor;              // the primary REST client for a scope; default: the client's
        HttpFactory httpFactory;      // the plain transport of a fresh client; default: QtHttpClient
        Clock *clock = nullptr;       // default: Clock::system()
        Delay delay;                  // default: sleepFor on the clock
        std::chrono::milliseconds timeout{12000};
        std::chrono::milliseconds retryDelay{500};
    };

    explicit ResilientRpcExecutor(Options options);
    ~ResilientRpcExecutor();

    // The procedure's decoded result. scope binds every attempt to a background unit of work.
    QCoro::Task<Json> call(QString name, Json params, SessionScopePtr scope = nullptr);

    // The entry for callers that hold untyped values (a queued operation's payload): the name
    // must be text and params a map, else ArgumentError before anything is sent.
    QCoro::Task<Json> callDynamic(Json name, Json params, SessionScopePtr scope = nullptr);

    static bool isTransientTransportFailure(std::exception_ptr error);

    std::chrono::milliseconds timeout() const { return _options.timeout; }
    std::chrono::milliseconds retryDelay() const { return _options.retryDelay; }

private:
    struct Snapshot {
        std::optional<QString> userId;
        std::optional<QString> accessToken;
        QUrl restUrl;
    };
    Snapshot snapshot() const;
    void requireOriginalSession(const Snapshot &original) const;
    QCoro::Task<Json> invokeFresh(QString name, Json params, Snapshot original, SessionScopePtr scope);
    QCoro::Task<Json> callThrough(supabase::PostgrestClient rest, QString name, Json params);

    Options _options;
    LifetimeGuard _lifetime;
    Clock &_clock;
    std::shared_ptr<SessionScopedHttpClient> _freshHttpClient;
    std::optional<QUrl> _freshRestUrl;
    QString _freshApiKey;
};

} // namespace quorvel
