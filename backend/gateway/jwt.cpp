/*
 * Signs and checks tokens of three base64url parts joined by dots: header, claims, and an
 * HMAC-SHA256 over the first two. verifyJwt reports the first check that fails, in the order
 * shape, algorithm, signature, expiry, and fills in the claims only when all of them pass.
 * JwtCache keeps those claims under the whole token text, so a repeated token is checked for
 * expiry alone.
 */
#include "jwt.h"

#include "input_limits.h"

#include <QList>
#include <QMessageAuthenticationCode>

namespace quorvel::gateway {

namespace {
constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray &data, const QByteArray &secret) {
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}
} // namespace

QByteArray signJwt(const Json &claims, const QByteArray &secret) {
    const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    QByteArray input = QByteArray::fromStdString(header.dump()).toBase64(kB64) + '.' +
                       QByteArray::fromStdString(claims.dump()).toBase64(kB64);
    return input + '.' + mac(input, secret).toBase64(kB64);
}

JwtCheck verifyJwt(const QByteArray &token, const QByteArray &secret, double nowSeconds, double leewaySeconds) {
    JwtCheck out;
    const auto parts = token.split('.');
    if (parts.size() != 3) {
        out.failure = JwtFailure::Malformed;
        return out;
    }
    auto headerBytes = QByteArray::fromBase64Encoding(parts[0], QByteArray::Base64UrlEncoding);
    auto claimBytes = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
    auto sig = QByteArray::fromBase64Encoding(parts[2], QByteArray::Base64UrlEncoding);
    if (!headerBytes || !claimBytes || !sig) {
        out.failure = JwtFailure::Malformed;
        return out;
    }
    // A discarded value is not an object, so broken JSON and JSON nested too deeply both end as
    // Malformed.
    Json header = parseClientJson(headerBytes.decoded.toStdString());
    Json claims = parseClientJson(claimBytes.decoded.toStdString());
    if (!header.is_object() || !claims.is_object()) {
        out.failure = JwtFailure::Malformed;
        return out;
    }
    // The algorithm is fixed here, so a token cannot pick another one through its own header,
    // "none" included.
    if (!header.contains("alg") || header["alg"] != "HS256") {
        out.failure = JwtFailure::BadSignature;
        return out;
    }
    // The MAC covers the encoded parts as they arrived; dumping the parsed JSON again could change
    // spacing and break valid signatures.
    const QByteArray expected = mac(parts[0] + '.' + parts[1], secret);
    // Constant-time comparison of the signature.
    if (expected.size() != sig.decoded.size()) {
        out.failure = JwtFailure::BadSignature;
        return out;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ sig.decoded[i]);
    if (diff != 0) {
        out.failure = JwtFailure::BadSignature;
        return out;
    }
    // With exp 1000 and a leeway of 30, the token passes up to 1030 and is Expired after that.
    if (!claims.contains("exp") || !claims["exp"].is_number() ||
        claims["exp"].get<double>() + leewaySeconds < nowSeconds) {
        out.failure = JwtFailure::Expired;
        return out;
    }
    out.claims = std::move(claims);
    return out;
}

JwtCheck JwtCache::verify(const QByteArray &token, long long nowSeconds) {
    if (auto hit = _claims.constFind(token); hit != _claims.cend()) {
        JwtCheck out{JwtFailure::None, *hit};
        // A cached token has passed verifyJwt, so its exp is present and numeric, and this read
        // needs no check.
        if (out.claims["exp"].get<double>() + double(kAccessTokenLeewaySeconds) < double(nowSeconds))
            out.failure = JwtFailure::Expired;
        return out;
    }
    JwtCheck out = verifyJwt(token, _secret, nowSeconds);
    if (out.failure == JwtFailure::None) {
        // A full cache is emptied whole: the 513th token drops the 512 before it, which costs each
        // of them one full check on its next use.
        if (_claims.size() >= kMaxTokens)
            _claims.clear();
        _claims.insert(token, out.claims);
    }
    return out;
}

} // namespace quorvel::gateway
