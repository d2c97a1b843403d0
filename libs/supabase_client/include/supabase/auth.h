#pragma once

// Password authentication against the hosted auth layer (/auth/v1), with the session kept in a
// pluggable store, refreshed before it expires and announced on an auth-state stream that hands
// every new listener the latest event first.

#include "supabase/clock.h"
#include "supabase/errors.h"
#include "supabase/http_client.h"
#include "supabase/json.h"
#include "supabase/session_store.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace supabase {

struct Session {
    QString accessToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // Unix seconds
    QString refreshToken;
    Json user = nullptr;

    // nullopt unless access_token and refresh_token are present; expires_at is derived from
    // expires_in and nowSeconds when the answer has none.
    static std::optional<Session> fromJson(const Json &json, qint64 nowSeconds);
    Json toJson() const;
    QString userId() const { return jsonString(user, "id"); }
    // True when the token expires within marginSeconds of nowSeconds.
    bool expiresWithin(qint64 nowSeconds, qint64 marginSeconds) const {
        return expiresAt <= nowSeconds + marginSeconds;
    }
};

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };
// "INITIAL_SESSION", "SIGNED_IN", ... as the official clients name them.
QString authChangeEventName(AuthChangeEvent event);

struct AuthState {
    AuthChangeEvent event = AuthChangeEvent::InitialSession;
    std::optional<Session> session;
};

enum class SignOutScope { Global, Local, Others };

struct PasswordCredentials {
    QString email; // either email
    QString phone; // or phone
    QString password;
};

struct SignUpParams {
    QString email;
    QString phone;
    QString password;
    Json data = nullptr; // user metadata
};

struct AuthResponse {
    std::optional<Session> session; // none while the address still needs confirming
    Json user = nullptr;
};

struct UserAttributes {
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> password;
    std::optional<QString> currentPassword;
    std::optional<QString> nonce;
    std::optional<Json> data; // user metadata
};

struct VerifyOtpParams {
    QString type; // signup, recovery, invite, magiclink, email_change, email, sms, phone_change
    QString email;
    QString phone;
    QString token;
    QString tokenHash;
};

struct AuthOptions {
    QUrl authUrl; // ".../auth/v1"
    QString apiKey;
    std::shared_ptr<HttpClient> http;
    HeaderList headers;
    std::shared_ptr<SessionStore> store; // default: in memory
    QString storageKey;                  // default: "sb-<first host label>-auth-token"
    Clock *clock = nullptr;              // default: Clock::system()
    bool autoRefreshToken = true;
    std::chrono::milliseconds timeout{0};
};

class AuthClient;

// Ends a listener registration; the registration also ends with the client.
class AuthSubscription {
public:
    AuthSubscription() = default;
    void unsubscribe();

private:
    friend class AuthClient;
    AuthSubscription(QPointer<AuthClient> client, quint64 id) : _client(std::move(client)), _id(id) {}
    QPointer<AuthClient> _client;
    quint64 _id = 0;
};

namespace detail {
struct SharedRefresh;
}

class AuthClient : public QObject {
    Q_OBJECT
public:
    // A session closer to its expiry than this is refreshed before use.
    static constexpr qint64 expiryMarginSeconds = 90;
    static constexpr std::chrono::milliseconds refreshTick{30000};

    explicit AuthClient(AuthOptions options, QObject *parent = nullptr);
    ~AuthClient() override;

    // Loads the stored session (refreshing it when close to expiry) and announces InitialSession.
    QCoro::Task<std::optional<Session>> initialize();

    QCoro::Task<Session> signInWithPassword(PasswordCredentials credentials);
    QCoro::Task<AuthResponse> signUp(SignUpParams params);
    // Local and global remove the local session even when the server call fails (the failure is
    // still thrown afterwards unless the server no longer knew the session); others keeps it.
    QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::Global);
    // Rotates the refresh token. Concurrent callers with the same token share one request.
    QCoro::Task<Session> refreshSession(std::optional<QString> refreshToken = std::nullopt);
    // Establishes a session from a refresh token alone (announced as SignedIn).
    QCoro::Task<Session> setSession(QString refreshToken);
    // The user of the given access token, or of the current session.
    QCoro::Task<Json> getUser(std::optional<QString> accessToken = std::nullopt);
    QCoro::Task<Json> updateUser(UserAttributes attributes);
    QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo = {});
    QCoro::Task<AuthResponse> verifyOtp(VerifyOtpParams params);

    std::optional<Session> currentSession() const { return _session; }
    // The current access token, refreshed first when it is about to expire; empty without a
    // session (requests then carry the publishable key).
    QCoro::Task<QString> validAccessToken();

    // Registers listener and calls it at once with the latest event, if there was one.
    AuthSubscription onAuthStateChange(std::function<void(const AuthState &)> listener);
    std::optional<AuthState> latestState() const { return _latest; }

    void startAutoRefresh();
    void stopAutoRefresh();

    QUrl authUrl() const { return _options.authUrl; }
    QString storageKey() const { return _options.storageKey; }

signals:
    void authStateChanged(const supabase::AuthState &state);

private:
    friend class AuthSubscription;
    QCoro::Task<Json> call(QByteArray method, QString path, QList<QPair<QString, QString>> query,
                           std::optional<Json> body, QString bearer);
    QCoro::Task<Session> refreshWith(QString refreshToken, AuthChangeEvent event);
    // Trades a grant at the token endpoint for a session, stores it and announces it as event;
    // missing is the error's text when the answer holds no whole session.
    QCoro::Task<Session> grantSession(QString grantType, Json body, AuthChangeEvent event, QString missing);
    QCoro::Task<void> saveSession(Session session);
    QCoro::Task<void> removeSession();
    QCoro::Task<void> tick();
    void scheduleTick();
    void notify(AuthChangeEvent event, const std::optional<Session> &session);
    qint64 nowSeconds() const { return _clock->nowSeconds(); }
    static bool isRetryable(std::exception_ptr error);

    AuthOptions _options;
    Clock *_clock;
    std::optional<Session> _session;
    std::optional<AuthState> _latest;
    bool _initialized = false;
    std::map<quint64, std::function<void(const AuthState &)>> _listeners;
    quint64 _nextListener = 0;
    std::shared_ptr<detail::SharedRefresh> _refreshing;
    QString _refreshingToken;
    QString _failedRefreshToken; // refused for good; not retried by the tick
    std::optional<Clock::TimerId> _tickTimer;
    bool _ticking = false;
};

} // namespace supabase

Q_DECLARE_METATYPE(supabase::AuthState)
