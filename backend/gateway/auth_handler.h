#pragma once

// /auth/v1: users, sessions and refresh tokens in the auth schema, HS256 access tokens.

#include "config.h"
#include "http_types.h"
#include "jwt.h"
#include "pg.h"
#include "rest_handler.h"

namespace quorvel::gateway {

class AuthHandler {
public:
    AuthHandler(PgConnection &db, const GatewayConfig &config) : _db(db), _config(config) {}
    HttpResponse handle(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                        JwtFailure bearerFailure);

private:
    HttpResponse route(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                       JwtFailure bearerFailure);
    HttpResponse signup(const HttpRequest &req);
    HttpResponse token(const HttpRequest &req);
    HttpResponse passwordGrant(const HttpRequest &req, const Json &body);
    HttpResponse refreshGrant(const HttpRequest &req, const Json &body);
    HttpResponse logout(const HttpRequest &req, const Caller &caller);
    HttpResponse getUser(const HttpRequest &req, const Caller &caller);
    HttpResponse putUser(const HttpRequest &req, const Caller &caller);
    HttpResponse recover(const HttpRequest &req);
    HttpResponse verify(const HttpRequest &req);
    HttpResponse admin(const HttpRequest &req, const std::string &rest, const Caller &caller);

    void begin();
    Json userJson(const std::string &id);
    // Issues an access token and a refresh token; a new session unless sessionId is given.
    Json issueSession(const std::string &userId, std::string sessionId, const std::string &refreshToken,
                      const std::string &amr);
    // client: fingerprint of the client that rotated to this token (address and user agent).
    std::string newRefreshToken(const std::string &userId, const std::string &sessionId,
                                const std::optional<std::string> &parentHash,
                                const std::optional<std::string> &client = std::nullopt);
    // The user of a valid bearer whose session still exists; throws ApiError otherwise.
    std::string requireUser(const HttpRequest &req, const Caller &caller, std::string *sessionId);
    // Creates a user; throws ApiError on duplicates. Returns the id.
    std::string createUser(const HttpRequest &req, const Json &body, bool confirmed, bool admin);
    void updateUserFields(const HttpRequest &req, const std::string &id, const Json &body, bool admin);
    std::string issueOtp(const std::string &userId, const std::string &email, const std::string &type,
                         std::string *hashedToken);

    PgConnection &_db;
    const GatewayConfig &_config;
};

} // namespace quorvel::gateway
