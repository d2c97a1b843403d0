#pragma once

// HS256 JSON Web Tokens: the access tokens and the API keys.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>

#include <optional>
#include <string>

namespace quorvel::gateway {

using Json = nlohmann::ordered_json;

enum class JwtFailure { None, Malformed, BadSignature, Expired };

struct JwtCheck {
    JwtFailure failure = JwtFailure::None;
    Json claims;
};

QByteArray signJwt(const Json &claims, const QByteArray &secret);
// Clock skew allowed on access tokens.
constexpr long long kAccessTokenLeewaySeconds = 30;

// Verifies signature and expiry; nowSeconds is the current unix time, with a fraction where the
// caller needs one. A token without a numeric "exp" never expires otherwise, so it is refused as
// expired.
JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, double nowSeconds,
                   double leewaySeconds = kAccessTokenLeewaySeconds);

// The verified tokens of one thread, so that a client's repeated token costs no signature check
// or claims parse. Only tokens with a valid signature are kept; expiry is checked on every use.
class JwtCache {
public:
    explicit JwtCache(QByteArray secret) : _secret(std::move(secret)) {}
    JwtCheck verify(const QByteArray &token, long long nowSeconds);

private:
    static constexpr qsizetype kMaxTokens = 512;
    QByteArray _secret;
    QHash<QByteArray, Json> _claims;
};

} // namespace quorvel::gateway
