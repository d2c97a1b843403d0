#pragma once

// HS256 JSON Web Tokens: the access tokens and the API keys.

#include <nlohmann/json.hpp>

#include <QByteArray>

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
// Clock skew allowed on access tokens; signed object addresses allow only a few seconds.
constexpr long long kAccessTokenLeewaySeconds = 30;
constexpr long long kSignedUrlLeewaySeconds = 2;

// Verifies signature and expiry; nowSeconds is the current unix time. A token without a numeric
// "exp" never expires otherwise, so it is refused as expired.
JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, long long nowSeconds,
                   long long leewaySeconds = kAccessTokenLeewaySeconds);

} // namespace quorvel::gateway
