#pragma once

#include "services/accounts/accounts_backend.h"

#include <supabase/auth.h>

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

class SupabaseService;

// What the password, recovery and own-account operations ask of the backend client beyond
// AccountsBackend: phone sign-in, the own password, a session from a recovery token, the REST
// origin and the profile-picture storage.
class OwnAccountBackend {
public:
    virtual ~OwnAccountBackend() = default;

    virtual QCoro::Task<supabase::Session> signInWithPhone(QString phone, QString password) = 0;
    // The updated user.
    virtual QCoro::Task<Json> updatePassword(QString password) = 0;
    // The session the token opens, or none when the answer carried none.
    virtual QCoro::Task<std::optional<supabase::Session>> setSessionFromRefreshToken(QString refreshToken) = 0;
    // scheme://host:port of the backend's REST address.
    virtual QString restOrigin() const = 0;
    // Cache lifetime "3600", replacing an object of the same path.
    virtual QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType) = 0;
    virtual QCoro::Task<void> removeObject(QString bucket, QString path) = 0;
    virtual QCoro::Task<QString> signedUrl(QString bucket, QString path, int expiresInSeconds) = 0;
};

// OwnAccountBackend over the process-wide backend gateway, looked up on every call.
class SupabaseOwnAccountBackend final : public OwnAccountBackend {
public:
    using GatewayLookup = std::function<SupabaseService *()>;
    explicit SupabaseOwnAccountBackend(GatewayLookup gateway) : _gateway(std::move(gateway)) {}

    QCoro::Task<supabase::Session> signInWithPhone(QString phone, QString password) override;
    QCoro::Task<Json> updatePassword(QString password) override;
    QCoro::Task<std::optional<supabase::Session>> setSessionFromRefreshToken(QString refreshToken) override;
    QString restOrigin() const override;
    QCoro::Task<void> uploadObject(QString bucket, QString path, QByteArray bytes, QString contentType) override;
    QCoro::Task<void> removeObject(QString bucket, QString path) override;
    QCoro::Task<QString> signedUrl(QString bucket, QString path, int expiresInSeconds) override;

private:
    SupabaseService &gateway() const;
    GatewayLookup _gateway;
};

// The text form of a failed server-function call as the account operations read it: the status
// and the decoded body, a map written as "{key: value, ...}"
// ("FunctionException(status: 400, details: {error: Invalid verification code, success: false})").
// Other errors as accountErrorTextForm writes them.
QString accountCallTextForm(std::exception_ptr error);

// The body's text at key when the body is a map and holds a non-empty text there.
std::optional<QString> bodyText(const Json &body, const char *key);

} // namespace quorvel
