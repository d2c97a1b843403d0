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
// Verifies signature and expiry (with the usual 30 s leeway); nowSeconds is the current unix time.
JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, long long nowSeconds);

} // namespace quorvel::gateway
