/*
 * Serves the auth endpoints on top of the auth schema in Postgres: sign-up, password and refresh
 * grants, code verification, sign-out, the caller's own user and the service role's user
 * administration. handle() turns thrown errors into answers and route() picks the method, which
 * opens a transaction, calls begin() to set role and search path, does its work and commits before
 * it answers. Sign-in paths end in issueSession(), which signs the access token and pairs it with
 * a refresh token that is stored only as a hash. A throw before the commit discards the writes
 * made so far, so the refusals that must leave a trace commit first and throw afterwards.
 */
#include "auth_handler.h"

#include "input_limits.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quorvel::gateway {

namespace {

// Only the presence of this header in the request selects the error shape; its value is not looked
// at.
constexpr const char *kApiVersionHeader = "X-Supabase-Api-Version";

// The auth layer's two error shapes: with the API-version header {code, message}, without it
// {code: <status>, error_code, msg}; both carry x-sb-error-code.
ApiError authError(const HttpRequest &req, int status, const std::string &code, const std::string &msg,
                   Json extra = Json::object()) {
    Json body;
    const bool versioned = req.hasHeader(kApiVersionHeader);
    if (versioned)
        body = {{"code", code}, {"message", msg}};
    else
        body = {{"code", status}, {"error_code", code}, {"msg", msg}};
    // Merged last, so a key in extra would replace a base key of the same name. checkPassword uses
    // this to add its list of reasons beside the code and message.
    for (auto &[k, v] : extra.items())
        body[k] = v;
    auto r = HttpResponse::json(status, body);
    r.setHeader("x-sb-error-code", QByteArray::fromStdString(code));
    if (versioned)
        r.setHeader(kApiVersionHeader, "2024-01-01");
    return ApiError{r};
}

// The OAuth error shape, used for an unsupported grant type. It has a fixed status of 400 and,
// unlike authError, neither looks at the API-version header nor sets x-sb-error-code.
ApiError oauthError(const std::string &error, const std::string &description) {
    return ApiError{HttpResponse::json(400, Json{{"error", error}, {"error_description", description}})};
}

// Gives 64 lowercase hex digits. Refresh tokens, one-time codes and client fingerprints are stored
// or compared in this form, so a change of algorithm or letter case would make the stored rows
// unfindable.
std::string sha256Hex(const std::string &s) {
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Sha256).toHex().toStdString();
}

// The byte count must be a multiple of 4: the buffer starts uninitialized and is filled in whole
// 32-bit words, so a remainder would keep whatever was in memory. The 24 bytes used for refresh
// tokens are 6 words and become 32 URL-safe characters without padding.
std::string randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Built as text so that leading zeros survive: a code such as 004217 keeps its six characters,
// which matters because issueOtp hashes the text and not a number.
std::string randomDigits(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += char('0' + QRandomGenerator::system()->bounded(10));
    return out;
}

// The callback only builds the refusal, a 400 bad_json in the error shape this request asked for;
// its flag selects between the nesting message and the general parse message.
Json parseJsonBody(const HttpRequest &req) {
    return clientJsonObject(req.body.toStdString(), [&req](bool tooDeep) {
        return authError(req, 400, "bad_json", tooDeep ? kNestingMessage : "Could not parse request body as JSON");
    });
}

// A missing key and a value of another type both come back as an empty string, so callers treat a
// number sent as "phone" like a phone that was not sent at all.
std::string str(const Json &j, const char *key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

std::string lowerTrim(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!s.empty() && s.front() == ' ')
        s.erase(s.begin());
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Control characters (NUL above all, which the database driver would cut the text at) make an
// address invalid; they are refused, never stripped.
bool hasControlChar(const std::string &s) {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be
    // negative there, hence below 0x20, and would be taken for control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool validEmail(const std::string &e) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return !hasControlChar(e) && re.match(QString::fromStdString(e)).hasMatch();
}

// A NUL inside a password would end it early at the driver: "secret\0anything" would match "secret".
void refuseNulInPassword(const HttpRequest &req, const std::string &password) {
    if (password.find('\0') != std::string::npos)
        throw authError(req, 400, "validation_failed", "Password contains invalid characters");
}

// Identifies the client that rotated a refresh token, by address and User-Agent together.
// refreshGrant compares it when an old token is retried, so a change of either one makes the retry
// count as coming from another client.
std::string clientFingerprint(const HttpRequest &req) {
    return sha256Hex(req.remoteAddress.toStdString() + '\n' + req.header("User-Agent").toStdString());
}

// Keeps the digits only, so "+1 (555) 010-99" becomes "155501099" and different ways of writing a
// number meet in the same lookup. Text without a digit becomes empty, which callers take as no
// phone given.
std::string normalPhone(std::string p) {
    std::string out;
    for (char c : p)
        if (std::isdigit(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// Runs where a password is being set, in createUser and updateUserFields. passwordGrant calls just
// the NUL check, so the length rule does not affect signing in with a password that is already
// stored.
void checkPassword(const HttpRequest &req, const std::string &password) {
    refuseNulInPassword(req, password);
    if (password.size() < 6)
        throw authError(req, 422, "weak_password", "Password should be at least 6 characters.",
                        Json{{"weak_password", Json{{"reasons", Json::array({"length"})}}}});
}

// "24h", "30m", "90s", "none"; seconds, or -1 for none.
long long parseDuration(const std::string &text) {
    // Accepts one number with one unit: "24h" gives 86400 and "90m" gives 5400, while "1h30m" does
    // not match. Text that does not match gives -2, distinct from the -1 for "none", so that
    // updateUserFields can refuse the first and lift the ban for the second.
    if (text == "none")
        return -1;
    static const QRegularExpression re(QStringLiteral("^(\\d+)(h|m|s)$"));
    auto m = re.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return -2;
    long long n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    return unit == "h" ? n * 3600 : unit == "m" ? n * 60 : n;
}

// Builds the user object in the database, so timestamps are written in the session's time zone;
// begin() sets that to UTC. The single identity is derived from the user row itself and reuses the
// user's id, with "email" as provider whenever an email exists, even if there is a phone too. A
// user with neither gets an empty identities list, and an unknown id yields no row.
const char *kUserJsonSql = R"SQL(
SELECT json_build_object(
  'id', u.id, 'aud', u.aud, 'role', u.role, 'email', coalesce(u.email, ''),
  'email_confirmed_at', u.email_confirmed_at, 'phone', coalesce(u.phone, ''),
  'phone_confirmed_at', u.phone_confirmed_at,
  'confirmed_at', coalesce(u.email_confirmed_at, u.phone_confirmed_at),
  'last_sign_in_at', u.last_sign_in_at,
  'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
  'identities', CASE WHEN u.email IS NULL AND u.phone IS NULL THEN '[]'::json ELSE json_build_array(json_build_object(
      'identity_id', u.id, 'id', u.id, 'user_id', u.id,
      'identity_data', json_build_object('email', u.email, 'phone', u.phone, 'sub', u.id::text,
                                         'email_verified', u.email_confirmed_at IS NOT NULL),
      'provider', CASE WHEN u.email IS NULL THEN 'phone' ELSE 'email' END,
      'last_sign_in_at', u.last_sign_in_at, 'created_at', u.created_at, 'updated_at', u.updated_at,
      'email', u.email)) END,
  'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous,
  'banned_until', u.banned_until)::text
FROM auth.users u WHERE u.id = $1::uuid
)SQL";

} // namespace

// The third argument makes each setting local to the current transaction, so this must run after
// the PgTransaction is opened and again in each new one. The search path also matters to the
// statements here that call crypt and gen_salt without a schema.
void AuthHandler::begin() {
    _db.exec("SELECT set_config('role', 'auth_admin', true), set_config('search_path', 'auth, extensions', true), "
             "set_config('TimeZone', 'UTC', true)");
}

// Runs in the caller's transaction and therefore shows that transaction's own uncommitted changes.
// An unknown id gives JSON null, so callers establish that the user exists before they rely on the
// fields.
Json AuthHandler::userJson(const std::string &id) {
    auto r = _db.exec(kUserJsonSql, {id});
    if (r.rows() == 0)
        return nullptr;
    Json u = Json::parse(r.text(0, 0));
    // Drops the key when no ban time is stored. When the key is present the time may already have
    // passed, so presence alone does not mean that the user is banned now.
    if (u["banned_until"].is_null())
        u.erase("banned_until");
    return u;
}

// Returns the plain token, which exists only in this answer; the row holds its hash. parentHash
// links the token to the one it replaces and client records who asked for the rotation, and
// refreshGrant needs both to tell a retry from a reuse. The first token of a session has no
// parent.
std::string AuthHandler::newRefreshToken(const std::string &userId, const std::string &sessionId,
                                         const std::optional<std::string> &parentHash,
                                         const std::optional<std::string> &client) {
    const std::string token = randomToken(24);
    _db.exec("INSERT INTO auth.refresh_tokens (token_hash, parent_hash, user_id, session_id, client_hash) VALUES ($1, "
             "$2, $3::uuid, $4::uuid, $5)",
             {sha256Hex(token), parentHash, userId, sessionId, client});
    return token;
}

// Works in two modes. With an empty sessionId it opens a session, creates its first refresh token
// and ignores the refreshToken argument; with an existing session it only touches updated_at and
// hands back the refreshToken the caller has already stored. last_sign_in_at moves in the first
// mode only, so refreshing does not count as signing in.
Json AuthHandler::issueSession(const std::string &userId, std::string sessionId, const std::string &refreshToken,
                               const std::string &amr) {
    std::string refresh = refreshToken;
    if (sessionId.empty()) {
        sessionId =
            _db.exec("INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id::text", {userId}).text(0, 0);
        refresh = newRefreshToken(userId, sessionId, std::nullopt);
        _db.exec("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {userId});
    } else {
        _db.exec("UPDATE auth.sessions SET updated_at = now() WHERE id = $1::uuid", {sessionId});
    }
    // Read after the updates above, so the returned user already shows the new last_sign_in_at.
    Json user = userJson(userId);
    const long long now = QDateTime::currentSecsSinceEpoch();
    const long long exp = now + _config.jwtExpirySeconds;
    // The user's role and metadata are copied as they are now, so a later change reaches the
    // client with its next token and not before. session_id is the claim requireUser looks up,
    // which ties the token to a session row. exp is counted from the same second as iat: with an
    // expiry of 3600, iat 1000 gives exp 4600.
    Json claims = {{"aud", "authenticated"},
                   {"exp", exp},
                   {"iat", now},
                   {"iss", (_config.publicUrl + "/auth/v1").toStdString()},
                   {"sub", userId},
                   {"email", user["email"]},
                   {"phone", user["phone"]},
                   {"app_metadata", user["app_metadata"]},
                   {"user_metadata", user["user_metadata"]},
                   {"role", user["role"]},
                   {"aal", "aal1"},
                   {"amr", Json::array({Json{{"method", amr}, {"timestamp", now}}})},
                   {"session_id", sessionId},
                   {"is_anonymous", user["is_anonymous"]}};
    return Json{{"access_token", signJwt(claims, _config.jwtSecret).toStdString()},
                {"token_type", "bearer"},
                {"expires_in", _config.jwtExpirySeconds},
                {"expires_at", exp},
                {"refresh_token", refresh},
                {"user", user}};
}

HttpResponse AuthHandler::handle(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                                 JwtFailure bearerFailure) {
    try {
        return route(req, subpath, caller, bearerFailure);
    } catch (const ApiError &e) {
        // An ApiError already carries its finished response, including headers such as
        // Retry-After, so it is returned unchanged. For a PgError only the SQLSTATE goes out; the
        // rest of the error stays out of the answer.
        return e.response;
    } catch (const PgError &e) {
        return authError(req, 500, "unexpected_failure", "Database error: " + e.sqlstate).response;
    }
}

HttpResponse AuthHandler::route(const HttpRequest &req, const std::string &subpath, const Caller &caller,
                                JwtFailure bearerFailure) {
    const QByteArray &m = req.method;
    // These two answers come before the bearer check and do not look at the method, so they work
    // with a missing or expired token.
    if (subpath == "health")
        return HttpResponse::json(
            200, Json{{"version", "local"}, {"name", "GoTrue"}, {"description", "Local auth service"}});
    if (subpath == "settings")
        return HttpResponse::json(200, Json{{"external", Json{{"email", true}, {"phone", true}}},
                                            {"disable_signup", false},
                                            {"mailer_autoconfirm", true},
                                            {"phone_autoconfirm", true},
                                            {"sms_provider", ""}});
    // A bearer that fails verification is refused wherever a user is needed.
    const bool needsUser = subpath == "user" || subpath == "logout" || subpath.rfind("admin", 0) == 0;
    if (needsUser && bearerFailure != JwtFailure::None) {
        // Only expiry gets its own wording; each other kind of failure is reported as an invalid
        // signature.
        const std::string why = bearerFailure == JwtFailure::Expired ? "token has invalid claims: token is expired"
                                                                     : "signature is invalid";
        throw authError(req, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature, " + why);
    }
    if (subpath == "signup" && m == "POST")
        return signup(req);
    if (subpath == "token" && m == "POST")
        return token(req);
    if (subpath == "logout" && m == "POST")
        return logout(req, caller);
    if (subpath == "user" && m == "GET")
        return getUser(req, caller);
    if (subpath == "user" && m == "PUT")
        return putUser(req, caller);
    if (subpath == "recover" && m == "POST")
        return recover(req);
    if (subpath == "verify" && m == "POST")
        return verify(req);
    // Strips the six characters of "admin/", so "admin/users" arrives as "users". A bare "admin"
    // gives an empty rest, which matches no branch there and ends in 404 after the role check.
    if (subpath == "admin" || subpath.rfind("admin/", 0) == 0)
        return admin(req, subpath.size() > 6 ? subpath.substr(6) : std::string(), caller);
    throw authError(req, 404, "not_found", "Not found");
}

// Needs an open transaction prepared by begin() and leaves the commit to the caller. confirmed
// marks each given address as confirmed at once, as signup wants; admin selects the other error
// texts and opens the fields that only the service role may set. Returns the new user's id.
std::string AuthHandler::createUser(const HttpRequest &req, const Json &body, bool confirmed, bool admin) {
    const std::string email = lowerTrim(str(body, "email"));
    const std::string phone = normalPhone(str(body, "phone"));
    const std::string password = str(body, "password");
    if (email.empty() && phone.empty())
        throw authError(req, 422, "validation_failed",
                        admin ? "Unable to validate email address: invalid format"
                              : "Signup requires a valid email or phone");
    if (!email.empty() && !validEmail(email))
        throw authError(req, 400, "validation_failed", "Unable to validate email address: invalid format");
    // An administrator may create a user without a password. The column then stays NULL, and
    // passwordGrant accepts no password for that user until one is set.
    if (!admin && password.empty())
        throw authError(req, 422, "validation_failed", "Signup requires a valid password");
    if (!password.empty())
        checkPassword(req, password);
    // Looked up first so that a taken address gets an error code the client can act on. The code
    // depends on the path: email_exists for the administrator, user_already_exists for someone
    // signing up.
    if (!email.empty() && _db.exec("SELECT 1 FROM auth.users WHERE email = $1", {email}).rows() > 0)
        throw admin ? authError(req, 422, "email_exists", "A user with this email address has already been registered")
                    : authError(req, 422, "user_already_exists", "User already registered");
    if (!phone.empty() && _db.exec("SELECT 1 FROM auth.users WHERE phone = $1", {phone}).rows() > 0)
        throw authError(req, 422, "phone_exists", "Phone number already registered by another user");
    const std::string provider = email.empty() ? "phone" : "email";
    Json app = {{"provider", provider}, {"providers", Json::array({provider})}};
    // Read for administrators only, like the role below. Both values end up in the token's claims,
    // so a body sent to signup must not be able to choose them. The given keys are laid over the
    // defaults and may replace provider and providers.
    if (admin && body.contains("app_metadata") && body["app_metadata"].is_object())
        for (auto &[k, v] : body["app_metadata"].items())
            app[k] = v;
    Json meta = Json::object();
    // The same column is fed from two names: a user's own request calls it "data", the admin
    // request "user_metadata". updateUserFields follows the same rule.
    const char *metaKey = admin ? "user_metadata" : "data";
    if (body.contains(metaKey) && body[metaKey].is_object())
        meta = body[metaKey];
    const bool emailConfirmed = confirmed || (admin && body.value("email_confirm", false));
    const bool phoneConfirmed = confirmed || (admin && body.value("phone_confirm", false));
    std::string role = "authenticated";
    if (admin && body.contains("role") && body["role"].is_string())
        role = body["role"];
    // Empty email and phone are stored as NULL, not as empty text, which the queries and
    // kUserJsonSql rely on to tell which address exists. The confirmation times are set only for
    // an address that was actually given. A missing password is passed as SQL NULL so that no hash
    // of an empty string is stored.
    auto r =
        _db.exec("INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at, "
                 "raw_app_meta_data, raw_user_meta_data, role) VALUES (nullif($1, ''), nullif($2, ''), "
                 "CASE WHEN $3::text IS NULL THEN NULL ELSE crypt($3::text, gen_salt('bf', $4::int)) END, "
                 "CASE WHEN $5::bool AND $1 <> '' THEN now() END, CASE WHEN $6::bool AND $2 <> '' THEN now() END, "
                 "$7::jsonb, $8::jsonb, $9) RETURNING id::text",
                 {email, phone, password.empty() ? PgParam() : PgParam(password), std::to_string(_config.bcryptCost),
                  emailConfirmed ? "true" : "false", phoneConfirmed ? "true" : "false", app.dump(), meta.dump(), role});
    return r.text(0, 0);
}

// User and first session are made in one transaction, so a failure while issuing the session
// leaves no half-registered account behind. The address counts as confirmed at once, and the
// client is signed in by the same answer.
HttpResponse AuthHandler::signup(const HttpRequest &req) {
    Json body = parseJsonBody(req);
    PgTransaction tx(_db);
    begin();
    const std::string id = createUser(req, body, true, false);
    Json session = issueSession(id, "", "", "password");
    tx.commit();
    return HttpResponse::json(200, session);
}

HttpResponse AuthHandler::token(const HttpRequest &req) {
    const std::string grant = req.queryValue("grant_type").value_or("");
    // Parsed before the grant type is judged, so a malformed body is answered with bad_json even
    // when the grant is unknown.
    Json body = parseJsonBody(req);
    if (grant == "password")
        return passwordGrant(req, body);
    if (grant == "refresh_token")
        return refreshGrant(req, body);
    throw oauthError("unsupported_grant_type", "");
}

// Email takes precedence when both email and phone are sent, for the lookup as well as for
// counting failures. The order is fixed: lock the account and address pair, apply the delay, check
// the password, record the outcome, and only then look at ban and confirmation.
HttpResponse AuthHandler::passwordGrant(const HttpRequest &req, const Json &body) {
    const std::string rawEmail = str(body, "email");
    const std::string email = lowerTrim(rawEmail);
    const std::string phone = normalPhone(str(body, "phone"));
    const std::string password = str(body, "password");
    if (hasControlChar(rawEmail))
        throw authError(req, 400, "validation_failed", "Unable to validate email address: invalid format");
    refuseNulInPassword(req, password);
    const std::string account = !email.empty() ? "email:" + email : "phone:" + phone;
    // Guesses slow down per account and address pair: the owner elsewhere, and other accounts
    // behind the same address, are never locked out by someone else's failures.
    const std::string pair = "pair:" + account + "|address:" + req.remoteAddress.toStdString();
    PgTransaction tx(_db);
    begin();
    // Held until the transaction ends, so attempts for one pair run one after another. Without it,
    // parallel guesses would all read the same failure count before any of them had recorded its
    // own. Two pairs with the same hash merely wait for each other.
    _db.exec("SELECT pg_advisory_xact_lock(hashtext($1))", {pair});
    // Failures since the pair's last success within the window, and seconds since the latest.
    auto state = _db.exec(
        "SELECT count(*), coalesce(extract(epoch FROM now() - max(a.attempted_at)), 0) FROM auth.password_attempts a "
        "WHERE a.subject = $1 AND NOT a.succeeded AND a.attempted_at > greatest(now() - make_interval(secs => "
        "$2::int), coalesce((SELECT max(attempted_at) FROM auth.password_attempts WHERE subject = $1 AND succeeded), "
        "'-infinity'))",
        {pair, std::to_string(_config.attemptWindowSeconds)});
    const long long failures = std::stoll(state.text(0, 0));
    const double sinceLast = std::stod(state.text(0, 1));
    // The delay doubles with each failure past the free ones. With 5 free failures, a base of 1
    // second and a maximum of 60, the fifth failure asks for 1 second, the sixth for 2, the eighth
    // for 8, and the eleventh would give 64 but is held at 60. Limiting steps to 30 keeps the
    // shift within range however long the failures go on.
    if (failures >= _config.signInFreeFailures) {
        const long long steps = std::min<long long>(failures - _config.signInFreeFailures, 30);
        const double delay = std::min<double>(double(_config.signInBackoffBaseSeconds) * double(1LL << steps),
                                              double(_config.signInBackoffMaxSeconds));
        // An attempt refused here is not recorded, so knocking during the delay does not lengthen
        // it. The remaining time is rounded up so that a client obeying the header does not return
        // too early: a delay of 8 with 2.5 seconds passed gives 6.
        if (sinceLast < delay) {
            auto refused = authError(req, 429, "over_request_rate_limit", "Request rate limit reached");
            refused.response.setHeader("Retry-After",
                                       QByteArray::number(static_cast<long long>(std::ceil(delay - sinceLast))));
            throw refused;
        }
    }
    // Writes in the current transaction, so each refusal that follows must commit before it
    // throws; otherwise the row would be discarded and the failure would never count. A recorded
    // success makes the count above start again from that moment.
    auto record = [&](bool ok) {
        _db.exec("INSERT INTO auth.password_attempts (subject, succeeded) VALUES ($1, $2::bool)",
                 {pair, ok ? "true" : "false"});
    };
    // An incomplete request counts as a failed attempt too and gets the same answer as a wrong
    // password.
    if ((email.empty() && phone.empty()) || password.empty()) {
        record(false);
        tx.commit();
        throw authError(req, 400, "invalid_credentials", "Invalid login credentials");
    }
    // An unknown account still pays one hash of the configured cost, so the answer's timing
    // does not tell which addresses have an account.
    auto r = _db.exec(
        std::string("SELECT u.id::text, u.encrypted_password IS NOT NULL AND u.encrypted_password = h.hash, "
                    "u.email_confirmed_at IS NOT NULL OR u.phone_confirmed_at IS NOT NULL, "
                    "coalesce(u.banned_until > now(), false) FROM (SELECT 1) AS one LEFT JOIN auth.users u ON ") +
            (email.empty() ? "u.phone = $1" : "u.email = $1") +
            // The hash is computed for every caller, known or not (OFFSET 0 keeps it from being skipped).
            " CROSS JOIN LATERAL (SELECT crypt($2, coalesce(u.encrypted_password, gen_salt('bf', $3::int))) AS hash "
            "OFFSET 0) h",
        {email.empty() ? phone : email, password, std::to_string(_config.bcryptCost)});
    // Joining onto one constant row yields a row even when no account matches; its id is then
    // NULL. crypt with the stored hash as salt reproduces that hash only for the right password,
    // and a user without a password compares as false. All these cases share one answer, so the
    // client cannot tell them apart.
    if (r.rows() == 0 || !r.value(0, 0) || r.text(0, 1) != "t") {
        record(false);
        tx.commit();
        throw authError(req, 400, "invalid_credentials", "Invalid login credentials");
    }
    // Recorded before the ban and confirmation checks because the password was right. Those two
    // refusals are therefore shown only to someone who knows the password, and they do not add to
    // the delay.
    record(true);
    const std::string id = r.text(0, 0);
    if (r.text(0, 3) == "t") {
        tx.commit();
        throw authError(req, 400, "user_banned", "User is banned");
    }
    // One confirmed address, email or phone, is enough to sign in; the error names the kind that
    // was used for this attempt.
    if (r.text(0, 2) != "t") {
        tx.commit();
        throw authError(req, 400, email.empty() ? "phone_not_confirmed" : "email_not_confirmed",
                        email.empty() ? "Phone not confirmed" : "Email not confirmed");
    }
    Json session = issueSession(id, "", "", "password");
    tx.commit();
    return HttpResponse::json(200, session);
}

// Exchanges a refresh token for a new pair and retires the old one. Tokens of a session form a
// chain through parent_hash with one unrevoked token at its end, and rotation keeps it so by
// revoking the old row and inserting the new one in the same transaction.
HttpResponse AuthHandler::refreshGrant(const HttpRequest &req, const Json &body) {
    const std::string token = str(body, "refresh_token");
    if (token.empty())
        throw authError(req, 400, "validation_failed", "refresh_token required");
    PgTransaction tx(_db);
    begin();
    // Lock the session's tokens so two refreshes of one session do not both rotate.
    auto r = _db.exec("SELECT t.id, t.user_id::text, t.session_id::text, t.revoked, "
                      "coalesce(extract(epoch FROM now() - t.updated_at), 0), t.token_hash "
                      "FROM auth.refresh_tokens t WHERE t.token_hash = $1 FOR UPDATE",
                      {sha256Hex(token)});
    if (r.rows() == 0)
        throw authError(req, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    const std::string userId = r.text(0, 1);
    const std::string sessionId = r.text(0, 2);
    const bool revoked = r.text(0, 3) == "t";
    // The age of updated_at, which is set together with revoked in the updates here. It therefore
    // means time since revocation only when revoked is true, and it is used only in that branch.
    const double sinceRevoked = std::stod(r.text(0, 4));
    const std::string hash = r.text(0, 5);
    // Checked before anything is changed, so a refresh refused because of a ban leaves the token
    // as it was, and it can be used again once the ban is over.
    auto banned =
        _db.exec("SELECT coalesce(banned_until > now(), false) FROM auth.users WHERE id = $1::uuid", {userId});
    if (banned.rows() && banned.text(0, 0) == "t")
        throw authError(req, 400, "user_banned", "User is banned");
    if (revoked) {
        // A client that lost the answer to its last refresh may retry with the old token for a
        // few seconds: the parent of the active token, from the client that rotated it. Any
        // other reuse (a copy one step behind included) revokes the whole family.
        auto active = _db.exec(
            "SELECT parent_hash, token_hash, client_hash FROM auth.refresh_tokens WHERE session_id = $1::uuid AND NOT "
            "revoked ORDER BY id DESC LIMIT 1",
            {sessionId});
        // In a chain A, B, C the active token is C and its parent is B, so B may be retried but A
        // may not. If the family has been revoked there is no active row, and both comparisons
        // that need one come out false.
        const bool parentOfActive = active.rows() == 1 && active.value(0, 0) == hash;
        const bool withinReuse = sinceRevoked <= _config.refreshReuseIntervalSeconds;
        const bool sameClient = active.rows() == 1 && active.value(0, 2) == clientFingerprint(req);
        if (!parentOfActive || !withinReuse || !sameClient) {
            _db.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE session_id = $1::uuid "
                     "AND NOT revoked",
                     {sessionId});
            // Must come before the throw, or the revocation of the family would be discarded with
            // the transaction. Afterwards the session has no active token left, so the user has to
            // sign in again.
            tx.commit();
            throw authError(req, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
        // Suppose A was rotated to B and the answer got lost. The retry with A revokes B and
        // creates C as the child of B. A second retry with A then fails, because the active
        // token's parent is now B, and it revokes the family.
        const std::string activeHash = active.text(0, 1);
        // Only hashes are stored, so the active token cannot be handed out again: the retrying
        // client gets a fresh child of it and continues the chain.
        _db.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE token_hash = $1",
                 {activeHash});
        const std::string next = newRefreshToken(userId, sessionId, activeHash, clientFingerprint(req));
        Json session = issueSession(userId, sessionId, next, "token_refresh");
        tx.commit();
        return HttpResponse::json(200, session);
    }
    // The normal case: the presented token is still active, so it is retired and becomes the
    // parent of the next one. The client's fingerprint is stored with the new token for a possible
    // retry.
    _db.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1", {r.text(0, 0)});
    const std::string next = newRefreshToken(userId, sessionId, hash, clientFingerprint(req));
    Json session = issueSession(userId, sessionId, next, "token_refresh");
    tx.commit();
    return HttpResponse::json(200, session);
}

// Must run inside a transaction prepared by begin(). A verified token is not enough: its user and
// its session must both still exist, which is why signing out also ends access tokens that have
// not yet expired. Returns the user's id and fills sessionId, if given, only when all checks have
// passed.
std::string AuthHandler::requireUser(const HttpRequest &req, const Caller &caller, std::string *sessionId) {
    if (!caller.userToken)
        throw authError(req, 401, "no_authorization", "This endpoint requires a valid Bearer token");
    const std::string sub = caller.claims.contains("sub") && caller.claims["sub"].is_string()
                                ? caller.claims["sub"].get<std::string>()
                                : "";
    // The format is tested before the value reaches the uuid cast in SQL, so a malformed claim
    // gives a 403 and not a database error. The session id below is treated the same way.
    if (sub.empty() || QUuid::fromString(QString::fromStdString(sub)).isNull())
        throw authError(req, 403, "bad_jwt", "invalid claim: missing sub claim");
    if (_db.exec("SELECT 1 FROM auth.users WHERE id = $1::uuid", {sub}).rows() == 0)
        throw authError(req, 403, "user_not_found", "User from sub claim in JWT does not exist");
    const std::string sid = caller.claims.contains("session_id") && caller.claims["session_id"].is_string()
                                ? caller.claims["session_id"].get<std::string>()
                                : "";
    if (sid.empty() || QUuid::fromString(QString::fromStdString(sid)).isNull() ||
        _db.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid", {sid}).rows() == 0)
        throw authError(req, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
    if (sessionId)
        *sessionId = sid;
    return sub;
}

// Sessions are ended by deleting their rows, which requireUser then no longer finds. "local" ends
// the caller's session, "others" all the user's sessions but that one, and "global", the default,
// all of them.
HttpResponse AuthHandler::logout(const HttpRequest &req, const Caller &caller) {
    const std::string scope = req.queryValue("scope").value_or("global");
    if (scope != "global" && scope != "local" && scope != "others")
        throw authError(req, 400, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
    PgTransaction tx(_db);
    begin();
    std::string sid;
    std::string uid;
    // requireUser answers 403 for a missing user or session and 401 for a call without a user
    // token; only the first is turned into success. Nothing has been written at that point, so
    // returning without a commit loses nothing.
    try {
        uid = requireUser(req, caller, &sid);
    } catch (const ApiError &e) {
        // Signing out of a session that is already gone succeeds.
        if (e.response.status == 403 && caller.userToken)
            return HttpResponse::empty(204);
        throw;
    }
    if (scope == "local")
        _db.exec("DELETE FROM auth.sessions WHERE id = $1::uuid", {sid});
    else if (scope == "others")
        _db.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid", {uid, sid});
    else
        _db.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {uid});
    tx.commit();
    return HttpResponse::empty(204);
}

HttpResponse AuthHandler::getUser(const HttpRequest &req, const Caller &caller) {
    // A read-only transaction still permits begin(), since that changes settings and no tables.
    PgTransaction tx(_db, "BEGIN READ ONLY");
    begin();
    const std::string uid = requireUser(req, caller, nullptr);
    Json user = userJson(uid);
    tx.commit();
    return HttpResponse::json(200, user);
}

// Applies the fields that are present with the expected type and silently passes over the others.
// Each field has its own UPDATE, and a later one may still be refused: with a new password and an
// email that is already taken, the password has been written when the throw comes. The caller's
// transaction must then end without a commit, so that the change is made as a whole or not at all.
void AuthHandler::updateUserFields(const HttpRequest &req, const std::string &id, const Json &body, bool admin) {
    if (body.contains("password") && body["password"].is_string()) {
        const std::string password = body["password"];
        checkPassword(req, password);
        // Only users changing their own password must pick a different one; an administrator may
        // set the same again. The stored hash serves as the salt, so equal results mean equal
        // passwords.
        if (!admin) {
            auto same = _db.exec("SELECT encrypted_password IS NOT NULL AND encrypted_password = crypt($2, "
                                 "encrypted_password) FROM auth.users WHERE id = $1::uuid",
                                 {id, password});
            if (same.rows() && same.text(0, 0) == "t")
                throw authError(req, 422, "same_password", "New password should be different from the old password.");
        }
        _db.exec("UPDATE auth.users SET encrypted_password = crypt($2, gen_salt('bf', $3::int)), updated_at = now() "
                 "WHERE id = $1::uuid",
                 {id, password, std::to_string(_config.bcryptCost)});
    }
    if (body.contains("email") && body["email"].is_string()) {
        const std::string email = lowerTrim(body["email"]);
        if (!validEmail(email))
            throw authError(req, 400, "validation_failed", "Unable to validate email address: invalid format");
        // The user's own row is left out, so sending the current address again is no conflict. In
        // that case the update also keeps the earlier confirmation time; the comparison sees the
        // old email because SET expressions read the row as it was, and IS DISTINCT FROM also
        // handles an old value of NULL.
        if (_db.exec("SELECT 1 FROM auth.users WHERE email = $1 AND id <> $2::uuid", {email, id}).rows() > 0)
            throw authError(req, 422, "email_exists", "A user with this email address has already been registered");
        // Local installations confirm address changes at once; there is no mail delivery.
        _db.exec("UPDATE auth.users SET email = $2, email_confirmed_at = CASE WHEN email IS DISTINCT FROM $2 THEN "
                 "now() ELSE email_confirmed_at END, "
                 "updated_at = now() WHERE id = $1::uuid",
                 {id, email});
    }
    if (body.contains("phone") && body["phone"].is_string()) {
        const std::string phone = normalPhone(body["phone"]);
        if (_db.exec("SELECT 1 FROM auth.users WHERE phone = $1 AND id <> $2::uuid", {phone, id}).rows() > 0)
            throw authError(req, 422, "phone_exists", "Phone number already registered by another user");
        _db.exec("UPDATE auth.users SET phone = nullif($2, ''), phone_confirmed_at = now(), updated_at = now() WHERE "
                 "id = $1::uuid",
                 {id, phone});
    }
    // The merge works on the top level only: {"a":1,"b":2} updated with {"b":null,"c":3} becomes
    // {"a":1,"c":3}, while a nested object is replaced as a whole.
    const char *metaKey = admin ? "user_metadata" : "data";
    if (body.contains(metaKey) && body[metaKey].is_object()) {
        // Keys with null values are removed, the others merged in.
        _db.exec("UPDATE auth.users SET raw_user_meta_data = (raw_user_meta_data || $2::jsonb) - "
                 "array(SELECT key FROM jsonb_each($2::jsonb) WHERE value = 'null'::jsonb), updated_at = now() WHERE "
                 "id = $1::uuid",
                 {id, body[metaKey].dump()});
    }
    // These keys have no effect in a user's own request, which putUser passes with admin set to
    // false. Role and app_metadata go into the token's claims and the ban decides about signing
    // in, so they must stay behind this condition.
    if (admin) {
        if (body.contains("app_metadata") && body["app_metadata"].is_object())
            _db.exec("UPDATE auth.users SET raw_app_meta_data = (raw_app_meta_data || $2::jsonb) - "
                     "array(SELECT key FROM jsonb_each($2::jsonb) WHERE value = 'null'::jsonb), updated_at = now() "
                     "WHERE id = $1::uuid",
                     {id, body["app_metadata"].dump()});
        // Sending true keeps an earlier confirmation time, and sending false does not withdraw a
        // confirmation.
        if (body.value("email_confirm", false))
            _db.exec(
                "UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1::uuid",
                {id});
        if (body.value("phone_confirm", false))
            _db.exec(
                "UPDATE auth.users SET phone_confirmed_at = coalesce(phone_confirmed_at, now()) WHERE id = $1::uuid",
                {id});
        if (body.contains("role") && body["role"].is_string())
            _db.exec("UPDATE auth.users SET role = $2 WHERE id = $1::uuid", {id, body["role"].get<std::string>()});
        // "24h" stores the present time plus 86400 seconds and "none" clears the ban.
        // passwordGrant and refreshGrant compare the stored time with now(), so a ban ends by
        // itself without a further update.
        if (body.contains("ban_duration") && body["ban_duration"].is_string()) {
            long long secs = parseDuration(body["ban_duration"]);
            if (secs == -2)
                throw authError(req, 400, "validation_failed", "invalid format for ban duration");
            if (secs == -1)
                _db.exec("UPDATE auth.users SET banned_until = NULL WHERE id = $1::uuid", {id});
            else
                _db.exec("UPDATE auth.users SET banned_until = now() + make_interval(secs => $2::bigint) WHERE id = "
                         "$1::uuid",
                         {id, std::to_string(secs)});
        }
    }
}

HttpResponse AuthHandler::putUser(const HttpRequest &req, const Caller &caller) {
    Json body = parseJsonBody(req);
    PgTransaction tx(_db);
    begin();
    // The id comes from the verified token and not from the body, so a caller can change only
    // their own user.
    const std::string uid = requireUser(req, caller, nullptr);
    updateUserFields(req, uid, body, false);
    Json user = userJson(uid);
    tx.commit();
    return HttpResponse::json(200, user);
}

// Makes two forms of one secret: the six-digit code, which is returned, and the SHA-256 of email
// plus code, which serves as the link token. verify rebuilds the second from the first, so the
// email passed here must already be normalized by lowerTrim as it is there. Earlier codes of the
// same type are deleted first, so only the latest one works.
std::string AuthHandler::issueOtp(const std::string &userId, const std::string &email, const std::string &type,
                                  std::string *hashedToken) {
    const std::string otp = randomDigits(6);
    const std::string hashed = sha256Hex(email + otp);
    _db.exec("DELETE FROM auth.one_time_tokens WHERE user_id = $1::uuid AND token_type = $2", {userId, type});
    // Only a hash of the hashed token is stored: neither the code nor the link token can be read back.
    _db.exec("INSERT INTO auth.one_time_tokens (user_id, token_type, token_hash) VALUES ($1::uuid, $2, $3)",
             {userId, type, sha256Hex(hashed)});
    if (hashedToken)
        *hashedToken = hashed;
    return otp;
}

HttpResponse AuthHandler::recover(const HttpRequest &req) {
    Json body = parseJsonBody(req);
    const std::string email = lowerTrim(str(body, "email"));
    // A malformed address is refused before any lookup, so this 400 depends on the text alone and
    // says nothing about accounts.
    if (email.empty() || !validEmail(email))
        throw authError(req, 400, "validation_failed", "Unable to validate email address: invalid format");
    PgTransaction tx(_db);
    begin();
    auto r = _db.exec("SELECT id::text FROM auth.users WHERE email = $1", {email});
    // The answer is the same for unknown addresses, so it tells nobody who has an account.
    if (r.rows() == 1)
        issueOtp(r.text(0, 0), email, "recovery", nullptr);
    tx.commit();
    return HttpResponse::json(200, Json::object());
}

HttpResponse AuthHandler::verify(const HttpRequest &req) {
    Json body = parseJsonBody(req);
    const std::string type = str(body, "type");
    // Codes are stored under two kinds only: recovery, and "email" for the rest. The mapping must
    // match the one generate_link passes to issueOtp, or valid codes would not be found.
    const std::string kind = type == "recovery" ? "recovery" : "email";
    if (type != "recovery" && type != "signup" && type != "invite" && type != "magiclink" && type != "email" &&
        type != "email_change")
        throw authError(req, 400, "validation_failed", "Verify requires a verification type");
    // A link token is taken as it is; a typed code is first turned into the same value with its
    // email. From there both run through one path, and the value is hashed once more to match what
    // issueOtp stored.
    std::string hashed = str(body, "token_hash");
    if (hashed.empty()) {
        const std::string email = lowerTrim(str(body, "email"));
        const std::string token = str(body, "token");
        if (email.empty() || token.empty())
            throw authError(req, 400, "validation_failed", "Verify requires either a token or a token hash");
        hashed = sha256Hex(email + token);
    }
    PgTransaction tx(_db);
    begin();
    // Checking and using up the code is a single statement, so two simultaneous requests cannot
    // both succeed with it. If a later step fails before the commit, the deletion is undone and
    // the code remains usable. Wrong, used and expired codes all match no row and get the same
    // answer.
    auto r = _db.exec("DELETE FROM auth.one_time_tokens WHERE token_hash = $1 AND token_type = $2 "
                      "AND created_at > now() - make_interval(secs => $3::int) RETURNING user_id::text",
                      {sha256Hex(hashed), kind, std::to_string(_config.otpExpirySeconds)});
    if (r.rows() == 0)
        throw authError(req, 403, "otp_expired", "Token has expired or is invalid");
    const std::string uid = r.text(0, 0);
    // Having the code counts as proof of the address, for recovery too; an earlier confirmation
    // time is kept.
    _db.exec("UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1::uuid",
             {uid});
    Json session = issueSession(uid, "", "", type == "recovery" ? "recovery" : "otp");
    tx.commit();
    return HttpResponse::json(200, session);
}

// The role is checked before the database is touched. All branches share the one transaction
// opened here, and each commits on its own before returning, so a new branch that writes must do
// the same.
HttpResponse AuthHandler::admin(const HttpRequest &req, const std::string &rest, const Caller &caller) {
    if (caller.role != "service_role")
        throw authError(req, 403, "not_admin", "User not allowed");
    const QByteArray &m = req.method;
    PgTransaction tx(_db);
    begin();
    if (rest == "users" && m == "GET") {
        // A value that is not a number clears ok, and the second parameter is read only while ok
        // still holds, so it cannot hide an error in the first. per_page is held at 1000. Page 3
        // with 50 per page starts at offset 100, and sorting by id after created_at keeps the
        // order fixed for users created at the same moment.
        long long page = 1, perPage = 50;
        bool ok = true;
        if (auto p = req.queryValue("page"))
            page = QString::fromStdString(*p).toLongLong(&ok);
        if (auto p = req.queryValue("per_page"); ok && p)
            perPage = QString::fromStdString(*p).toLongLong(&ok);
        if (!ok || page < 1 || perPage < 1)
            throw authError(req, 400, "validation_failed", "Bad Pagination Parameters");
        perPage = std::min(perPage, 1000LL);
        auto ids =
            _db.exec("SELECT id::text, count(*) OVER () FROM auth.users ORDER BY created_at, id LIMIT $1 OFFSET $2",
                     {std::to_string(perPage), std::to_string((page - 1) * perPage)});
        Json users = Json::array();
        for (int i = 0; i < ids.rows(); ++i)
            users.push_back(userJson(ids.text(i, 0)));
        // Counted apart from the page itself, so a page past the end, which returns no rows, still
        // reports the real total.
        const std::string total = _db.exec("SELECT count(*) FROM auth.users").text(0, 0);
        tx.commit();
        auto resp = HttpResponse::json(200, Json{{"users", users}, {"aud", "authenticated"}});
        resp.setHeader("X-Total-Count", QByteArray::fromStdString(total));
        // Rounds up: 101 users at 50 per page give (101 + 49) / 50 = 3 pages. An empty table still
        // counts as one page. The "next" link is added only when a later page exists, so page 1 of
        // 3 points to 2 as next and 3 as last.
        const long long last = std::max(1LL, (std::stoll(total) + perPage - 1) / perPage);
        std::string link =
            "</admin/users?page=" + std::to_string(last) + "&per_page=" + std::to_string(perPage) + ">; rel=\"last\"";
        if (page < last)
            link = "</admin/users?page=" + std::to_string(page + 1) + "&per_page=" + std::to_string(perPage) +
                   ">; rel=\"next\", " + link;
        resp.setHeader("Link", QByteArray::fromStdString(link));
        return resp;
    }
    if (rest == "users" && m == "POST") {
        Json body = parseJsonBody(req);
        // Created unconfirmed unless the body asks for confirmation. The ban is set by a second
        // step in the same transaction, so a badly formed duration also leaves no user behind.
        const std::string id = createUser(req, body, false, true);
        if (body.contains("ban_duration"))
            updateUserFields(req, id, Json{{"ban_duration", body["ban_duration"]}}, true);
        Json user = userJson(id);
        tx.commit();
        return HttpResponse::json(200, user);
    }
    if (rest == "generate_link" && m == "POST") {
        Json body = parseJsonBody(req);
        const std::string type = str(body, "type");
        const std::string email = lowerTrim(str(body, "email"));
        if (type != "recovery" && type != "magiclink" && type != "signup" && type != "invite")
            throw authError(req, 422, "validation_failed", "Invalid type: " + type);
        auto r = _db.exec("SELECT id::text FROM auth.users WHERE email = $1", {email});
        std::string id;
        // Signup and invite are for new addresses and create the user here; recovery and magiclink
        // need an existing one. Each pair is refused in the opposite case.
        if (r.rows() == 1) {
            if (type == "signup" || type == "invite")
                throw authError(req, 422, "email_exists", "A user with this email address has already been registered");
            id = r.text(0, 0);
        } else if (type == "signup" || type == "invite") {
            id = createUser(req, body, false, true);
        } else {
            throw authError(req, 404, "user_not_found", "User with this email not found");
        }
        std::string hashed;
        const std::string otp = issueOtp(id, email, type == "recovery" ? "recovery" : "email", &hashed);
        const std::string verification = type == "invite" ? "invite" : type;
        // The link data is added to the user object itself. Code and link token appear in plain
        // form only in this answer, since the database keeps just a hash, so the caller has to
        // pass them on from here.
        Json out = userJson(id);
        out["action_link"] =
            (_config.publicUrl + "/auth/v1/verify").toStdString() + "?token=" + hashed + "&type=" + verification;
        out["email_otp"] = otp;
        out["hashed_token"] = hashed;
        out["redirect_to"] = _config.publicUrl.toStdString();
        out["verification_type"] = verification;
        tx.commit();
        return HttpResponse::json(200, out);
    }
    if (rest.rfind("users/", 0) == 0) {
        const std::string id = rest.substr(6);
        // A malformed id gets the same 404 as an unknown one and never reaches the uuid cast. A
        // method other than the three below falls through to the general 404 at the end.
        if (QUuid::fromString(QString::fromStdString(id)).isNull())
            throw authError(req, 404, "user_not_found", "User not found");
        if (_db.exec("SELECT 1 FROM auth.users WHERE id = $1::uuid", {id}).rows() == 0)
            throw authError(req, 404, "user_not_found", "User not found");
        if (m == "GET") {
            Json user = userJson(id);
            tx.commit();
            return HttpResponse::json(200, user);
        }
        if (m == "PUT") {
            Json body = parseJsonBody(req);
            updateUserFields(req, id, body, true);
            Json user = userJson(id);
            tx.commit();
            return HttpResponse::json(200, user);
        }
        if (m == "DELETE") {
            _db.exec("DELETE FROM auth.users WHERE id = $1::uuid", {id});
            tx.commit();
            return HttpResponse::json(200, Json::object());
        }
    }
    throw authError(req, 404, "not_found", "Not found");
}

} // namespace quorvel::gateway
