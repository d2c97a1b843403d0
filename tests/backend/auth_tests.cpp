// /auth/v1: sign-up and sign-in, token claims, refresh rotation with reuse detection, sign-out
// scopes, user updates, recovery codes, admin endpoints, error shapes and rate limits.
#include "backend_fixture.h"

#include "jwt.h"

#include <QElapsedTimer>

#include <limits>

using namespace quorvel::test;
using quorvel::gateway::JwtFailure;
using quorvel::gateway::verifyJwt;

namespace {
// Reading the claims also proves that the token is valid now, since they come out of a full
// verification. The check is EXPECT because ASSERT cannot be used in a function that returns a
// value; after a failure the caller goes on with whatever claims came back.
BackendJson claimsOf(const std::string &token, const QByteArray &secret) {
    auto check = verifyJwt(QByteArray::fromStdString(token), secret, QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(check.failure, JwtFailure::None);
    return check.claims;
}
} // namespace

// Needs no running backend: the cache takes the current time as an argument, so expiry is tested
// by passing later times instead of waiting.
TEST(JwtCacheTest, AKeptTokenStillExpiresAndAForgedOneIsNeverKept) {
    const QByteArray secret = "a-secret-of-at-least-32-characters!!";
    quorvel::gateway::JwtCache cache(secret);
    const long long now = 1'800'000'000;
    const QByteArray token = quorvel::gateway::signJwt({{"role", "authenticated"}, {"exp", now + 60}}, secret);

    // The order matters: the token is verified once while fresh, then again at later times, so a
    // kept answer that ignored expiry would show. With exp at now + 60, the last accepted second
    // is exp plus the leeway, and one second more gives Expired.
    auto check = cache.verify(token, now);
    EXPECT_EQ(check.failure, JwtFailure::None);
    EXPECT_EQ(check.claims["role"], "authenticated");
    EXPECT_EQ(cache.verify(token, now + 60 + quorvel::gateway::kAccessTokenLeewaySeconds).failure, JwtFailure::None);
    check = cache.verify(token, now + 61 + quorvel::gateway::kAccessTokenLeewaySeconds);
    EXPECT_EQ(check.failure, JwtFailure::Expired);

    // This token is still within its lifetime, so the wrong secret is the one reason to refuse it.
    // It is asked for twice because a refused token that had been kept could pass on the second
    // call.
    const QByteArray forged =
        quorvel::gateway::signJwt({{"role", "service_role"}, {"exp", now + 60}}, "another-secret-another-secret-00");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cache.verify(forged, now).failure, JwtFailure::BadSignature);
    // The same claims and signature with one changed byte are a different, unverified token.
    QByteArray tampered = token;
    // The last character of unpadded base64url can hold unused bits, so changing it might decode
    // to the same signature; the one before it has no such bits. The choice between A and B
    // guarantees that the character really changes.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(cache.verify(tampered, now).failure, JwtFailure::BadSignature);
}

TEST_F(BackendTest, SignUpAndSignInIssueSessionsWithTheUsualClaims) {
    // The address is sent in mixed case on purpose: the answer, the later sign-in and the
    // duplicate check all use the lower-case form.
    auto r = anon.sendJson("POST", "/auth/v1/signup",
                           {{"email", "Ann@Example.com"}, {"password", "secret-pass-1"}, {"data", {{"name", "Ann"}}}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    auto s = r.json();
    std::vector<std::string> keys;
    // Collecting the keys into a vector makes the comparison cover their order as well as their
    // names, and an extra key fails it too.
    for (const auto &[k, _] : s.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"access_token", "token_type", "expires_in", "expires_at", "refresh_token",
                                              "user"}));
    EXPECT_EQ(s["token_type"], "bearer");
    EXPECT_EQ(s["expires_in"], 3600);
    EXPECT_EQ(s["user"]["email"], "ann@example.com");
    EXPECT_EQ(s["user"]["user_metadata"]["name"], "Ann");
    // Sign-up confirms the address at once, which is why the password sign-in below works without
    // a confirmation step.
    EXPECT_FALSE(s["user"]["email_confirmed_at"].is_null());

    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "ann@example.com"}, {"password", "secret-pass-1"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // These claims belong to a second session, opened by the password sign-in, while s still holds
    // the answer to the sign-up. Comparing sub with its user id shows that both sessions lead to
    // the same account.
    auto claims = claimsOf(r.json()["access_token"], b.jwtSecret());
    EXPECT_EQ(claims["sub"], s["user"]["id"]);
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_EQ(claims["aud"], "authenticated");
    EXPECT_EQ(claims["email"], "ann@example.com");
    EXPECT_EQ(claims["user_metadata"]["name"], "Ann");
    EXPECT_EQ(claims["app_metadata"]["provider"], "email");
    EXPECT_EQ(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 3600);
    EXPECT_EQ(r.json()["expires_at"], claims["exp"]);
    // The session_id claim has to name a stored row, because signing out works by ending sessions
    // and not by changing tokens already issued.
    EXPECT_EQ(b.sql("SELECT count(*) FROM auth.sessions WHERE id = $1::uuid",
                    {claims["session_id"].get<std::string>()})[0][0],
              "1");
    // Only hashes of refresh tokens are stored.
    EXPECT_EQ(b.sql("SELECT count(*) FROM auth.refresh_tokens WHERE token_hash = $1",
                    {r.json()["refresh_token"].get<std::string>()})[0][0],
              "0");

    r = anon.sendJson("POST", "/auth/v1/signup", {{"email", "ann@example.com"}, {"password", "other-pass-1"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.json()["error_code"], "user_already_exists");
    r = anon.sendJson("POST", "/auth/v1/signup", {{"email", "short@example.com"}, {"password", "abc"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.json()["error_code"], "weak_password");
    EXPECT_EQ(r.json()["weak_password"]["reasons"][0], "length");
}

TEST_F(BackendTest, WrongPasswordUsesBothErrorShapes) {
    signUp("wrong@example.com");
    const BackendJson body = {{"email", "wrong@example.com"}, {"password", "not-the-password"}};
    // The same failing request is sent twice, and only the version header differs. Without it the
    // body has a numeric code plus error_code and msg; with it, code becomes the string and the
    // text moves to message. Both bodies are compared whole, so a stray field fails the test.
    auto r = anon.sendJson("POST", "/auth/v1/token?grant_type=password", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(
        r.json(),
        (BackendJson{{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}}));
    EXPECT_EQ(r.header("x-sb-error-code"), "invalid_credentials");
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password", body, {{"X-Supabase-Api-Version", "2024-01-01"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json(), (BackendJson{{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}));
    EXPECT_EQ(r.header("X-Supabase-Api-Version"), "2024-01-01");
    // An unknown account answers the same.
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "nobody@example.com"}, {"password", "whatever1"}});
    EXPECT_EQ(r.json()["error_code"], "invalid_credentials");
    // An unknown grant type is reported under the key error, not error_code as with wrong
    // credentials.
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=magic", BackendJson::object());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json()["error"], "unsupported_grant_type");
}

TEST_F(BackendTest, PhoneAccountsSignInByPhone) {
    // The number is given with a plus sign and spaces but stored as digits only, so "+44 7700
    // 900123" becomes "447700900123", the form used to sign in and returned in the user.
    auto r = service.sendJson("POST", "/auth/v1/admin/users",
                              {{"phone", "+44 7700 900123"}, {"password", "phone-pass-1"}, {"phone_confirm", true}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"phone", "447700900123"}, {"password", "phone-pass-1"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json()["user"]["phone"], "447700900123");
}

TEST_F(BackendTest, RefreshRotatesAndDetectsReuse) {
    QString url;
    // Ten seconds is long enough for the quick retries below to fall inside the reuse interval,
    // and short enough for age() to step over it.
    auto gateway = startOwnGateway([&](auto &config) { config.refreshReuseIntervalSeconds = 10; }, url);
    BackendHttp c(url, b.anonKey());
    auto s = signUp("rotate@example.com");
    // The User-Agent is the one thing that tells the clients apart in this test, so passing
    // another agent plays a second device holding the same token.
    auto refresh = [&](const std::string &token, const QByteArray &agent = "device-a") {
        return c.sendJson("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}},
                          {{"User-Agent", agent}});
    };
    // Revocations older than the reuse interval.
    auto age = [&]() {
        // Moves each revoked token 60 seconds into the past, well beyond the 10-second interval,
        // without sleeping. Active tokens are left alone.
        b.sql("UPDATE auth.refresh_tokens SET updated_at = now() - interval '1 minute' WHERE revoked");
    };
    auto r1 = refresh(s.refreshToken);
    ASSERT_EQ(r1.status, 200) << r1.body.toStdString();
    const std::string t1 = r1.json()["refresh_token"];
    EXPECT_NE(t1, s.refreshToken);
    // Rotation replaces the token but stays in the same session, so the session_id claim must not
    // change.
    EXPECT_EQ(claimsOf(r1.json()["access_token"], b.jwtSecret())["session_id"],
              claimsOf(s.accessToken, b.jwtSecret())["session_id"]);

    // Within the reuse interval the same client may retry the parent of the active token (a lost
    // answer) and continues the chain.
    auto retry = refresh(s.refreshToken);
    ASSERT_EQ(retry.status, 200) << retry.body.toStdString();
    const std::string t2 = retry.json()["refresh_token"];
    // The retry answered with t2, and using that must work like any other refresh. Afterwards t2
    // is revoked and t3 is the active token.
    auto r3 = refresh(t2);
    ASSERT_EQ(r3.status, 200);
    const std::string t3 = r3.json()["refresh_token"];

    // A copy one step behind, used after the interval, revokes the whole family.
    age();
    // t2 is the direct parent of the active t3, the same position in which the retry above was
    // accepted. The age of its revocation is what makes the difference here.
    auto late = refresh(t2);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.json()["error_code"], "refresh_token_already_used");
    // t3 was never used before, yet it is refused as well: reuse ends the chain for its rightful
    // holder too, who then has to sign in again.
    auto after = refresh(t3);
    EXPECT_EQ(after.status, 400);
    EXPECT_EQ(after.json()["error_code"], "refresh_token_already_used");

    // So does a retry within the interval from another client, and the reuse of an older token.
    auto other = signUp("rotate2@example.com");
    // Each case starts from a new account, because a family that has been revoked cannot be used
    // for another case. Here u1 is the active token and its parent comes back from device-b.
    const std::string u1 = refresh(other.refreshToken).json()["refresh_token"];
    EXPECT_EQ(refresh(other.refreshToken, "device-b").json()["error_code"], "refresh_token_already_used");
    EXPECT_EQ(refresh(u1).json()["error_code"], "refresh_token_already_used");
    auto third = signUp("rotate3@example.com");
    // The chain is the first token, then v1, then v2. The first is two steps behind the active
    // one, so it is refused although the client is the same and the interval has not passed.
    const std::string v1 = refresh(third.refreshToken).json()["refresh_token"];
    const std::string v2 = refresh(v1).json()["refresh_token"];
    EXPECT_EQ(refresh(third.refreshToken).json()["error_code"], "refresh_token_already_used");
    EXPECT_EQ(refresh(v2).json()["error_code"], "refresh_token_already_used");

    // A token that was never issued gets its own code, so it can be told apart from a reused one.
    auto unknown = refresh("no-such-token");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.json()["error_code"], "refresh_token_not_found");
}

TEST_F(BackendTest, SignOutScopesEndTheRightSessions) {
    signUp("scopes@example.com");
    // Each call opens another session for the same account, which gives the scopes something to
    // choose between.
    auto signIn = [&]() {
        auto r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                               {{"email", "scopes@example.com"}, {"password", "secret-pass-1"}});
        EXPECT_EQ(r.status, 200);
        return Session{r.json()["access_token"], r.json()["refresh_token"], r.json()["user"]["id"]};
    };
    // Asks for the user with the session's access token. The tokens have not expired, so a 403
    // here means that the session behind them is gone.
    auto userStatus = [&](const Session &s) { return userClient(s).send("GET", "/auth/v1/user").status; };
    // signUp has already opened a session of its own; clearing the table leaves a, c and d as the
    // only ones.
    b.sql("DELETE FROM auth.sessions");
    Session a = signIn(), c = signIn(), d = signIn();

    auto r = userClient(a).send("POST", "/auth/v1/logout?scope=local");
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(userStatus(a), 403);
    EXPECT_EQ(userClient(a).send("GET", "/auth/v1/user").json()["error_code"], "session_not_found");
    EXPECT_EQ(userStatus(c), 200);

    // The scope others keeps the caller's session: c goes on working while d ends.
    r = userClient(c).send("POST", "/auth/v1/logout?scope=others");
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(userStatus(c), 200);
    EXPECT_EQ(userStatus(d), 403);
    // Ending a session takes its refresh token along. The code is refresh_token_not_found, not the
    // one for reuse, since d's token was never rotated.
    auto refreshD =
        anon.sendJson("POST", "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", d.refreshToken}});
    EXPECT_EQ(refreshD.json()["error_code"], "refresh_token_not_found");

    // Without a scope, sign-out ends every session of the account: c, which survived the two
    // earlier calls, and the new e, which makes the call.
    Session e = signIn();
    r = userClient(e).send("POST", "/auth/v1/logout");
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(userStatus(c), 403);
    EXPECT_EQ(userStatus(e), 403);
    EXPECT_EQ(b.sql("SELECT count(*) FROM auth.sessions")[0][0], "0");

    // The session of e has already ended, and still the answer is 400, so the unknown scope is
    // reported ahead of the missing session.
    r = userClient(e).send("POST", "/auth/v1/logout?scope=everywhere");
    EXPECT_EQ(r.status, 400);
    r = anon.send("POST", "/auth/v1/logout");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json()["error_code"], "no_authorization");
}

TEST_F(BackendTest, ExpiredAccessTokenIsRefused) {
    auto s = signUp("expired@example.com");
    auto claims = claimsOf(s.accessToken, b.jwtSecret());
    // The claims are signed again with the right secret, so expiry is the only thing wrong with
    // them. The 60 seconds must stay larger than the access token leeway, or the token would still
    // be accepted.
    claims["exp"] = QDateTime::currentSecsSinceEpoch() - 60;
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(b.signToken(claims));
    auto r = c.send("GET", "/auth/v1/user");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error_code"], "bad_jwt");
    // The same token gets 401 from the data endpoint and 403 from the auth endpoint; clients see a
    // different status and body on each.
    r = c.send("GET", "/rest/v1/notes");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json()["message"], "JWT expired");
}

TEST_F(BackendTest, UserUpdatesPasswordEmailAndMetadata) {
    auto s = signUp("update@example.com");
    auto c = userClient(s);
    auto r = c.sendJson("PUT", "/auth/v1/user", {{"data", {{"team", "Rovers"}, {"shirt", 7}}}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    // Metadata is merged key by key and null removes a key: shirt goes, role is added, and team
    // stays although it is not mentioned.
    r = c.sendJson("PUT", "/auth/v1/user", {{"data", {{"shirt", nullptr}, {"role", "steward"}}}});
    EXPECT_EQ(r.json()["user_metadata"], (BackendJson{{"role", "steward"}, {"team", "Rovers"}}));

    // This is the password that signUp sets, so the test depends on that helper's default.
    r = c.sendJson("PUT", "/auth/v1/user", {{"password", "secret-pass-1"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.json()["error_code"], "same_password");
    // Both changes go in one request. The sign-ins that follow prove each of them: the new address
    // works with the new password and fails with the old one.
    r = c.sendJson("PUT", "/auth/v1/user", {{"password", "new-secret-2"}, {"email", "moved@example.com"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    EXPECT_EQ(r.json()["email"], "moved@example.com");
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "moved@example.com"}, {"password", "new-secret-2"}});
    EXPECT_EQ(r.status, 200);
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "moved@example.com"}, {"password", "secret-pass-1"}});
    EXPECT_EQ(r.status, 400);
}

TEST_F(BackendTest, RecoveryCodesVerifyOnce) {
    auto s = signUp("recover@example.com");
    auto r = anon.sendJson("POST", "/auth/v1/recover", {{"email", "recover@example.com"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");
    // An unknown address gets the same 200, so the answer does not tell whether an account exists.
    r = anon.sendJson("POST", "/auth/v1/recover", {{"email", "unknown@example.com"}});
    EXPECT_EQ(r.status, 200);

    // The admin endpoint returns the code in its answer, so the test can use it without receiving
    // a mail.
    r = service.sendJson("POST", "/auth/v1/admin/generate_link",
                         {{"type", "recovery"}, {"email", "recover@example.com"}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const std::string otp = r.json()["email_otp"];
    const std::string hashed = r.json()["hashed_token"];
    EXPECT_EQ(otp.size(), 6u);
    auto verify = anon.sendJson("POST", "/auth/v1/verify",
                                {{"type", "recovery"}, {"email", "recover@example.com"}, {"token", otp}});
    ASSERT_EQ(verify.status, 200) << verify.body.toStdString();
    EXPECT_EQ(verify.json()["user"]["id"], s.userId);
    // The six-digit code and the hashed token are two forms of one secret. Using the first spends
    // the second, which then reads as expired.
    verify = anon.sendJson("POST", "/auth/v1/verify", {{"type", "recovery"}, {"token_hash", hashed}});
    EXPECT_EQ(verify.status, 403);
    EXPECT_EQ(verify.json()["error_code"], "otp_expired");
    EXPECT_EQ(verify.json()["msg"], "Token has expired or is invalid");

    // The link form works with the hashed token alone.
    r = service.sendJson("POST", "/auth/v1/admin/generate_link",
                         {{"type", "recovery"}, {"email", "recover@example.com"}});
    verify = anon.sendJson("POST", "/auth/v1/verify", {{"type", "recovery"}, {"token_hash", r.json()["hashed_token"]}});
    EXPECT_EQ(verify.status, 200);
    verify = anon.sendJson("POST", "/auth/v1/verify",
                           {{"type", "recovery"}, {"email", "recover@example.com"}, {"token", "000000"}});
    EXPECT_EQ(verify.status, 403);
}

TEST_F(BackendTest, AdminEndpointsNeedTheServiceKey) {
    auto user = signUp("member@example.com");
    // A signed-in user and the anonymous key are both refused, so being authenticated is not
    // enough for these endpoints.
    auto r = userClient(user).send("GET", "/auth/v1/admin/users");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error_code"], "not_admin");
    r = anon.send("GET", "/auth/v1/admin/users");
    EXPECT_EQ(r.status, 403);

    r = service.sendJson("POST", "/auth/v1/admin/users",
                         {{"email", "steward@example.com"},
                          {"password", "steward-pass"},
                          {"email_confirm", true},
                          {"user_metadata", {{"name", "Sam"}}},
                          {"app_metadata", {{"club", "rovers"}}}});
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const std::string id = r.json()["id"];
    EXPECT_EQ(r.json()["app_metadata"]["club"], "rovers");
    // The same clash is named email_exists here, whereas public sign-up answers
    // user_already_exists.
    r = service.sendJson("POST", "/auth/v1/admin/users",
                         {{"email", "steward@example.com"}, {"password", "steward-pass"}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.json()["error_code"], "email_exists");

    // Two accounts exist by now, the member and the steward. A page of one therefore holds one
    // user, counts 2 in total and links to a next page.
    r = service.send("GET", "/auth/v1/admin/users?page=1&per_page=1");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["users"].size(), 1u);
    EXPECT_EQ(r.json()["aud"], "authenticated");
    EXPECT_EQ(r.header("X-Total-Count"), "2");
    EXPECT_TRUE(r.header("Link").contains("rel=\"next\""));

    r = service.send("GET", "/auth/v1/admin/users/" + QString::fromStdString(id));
    EXPECT_EQ(r.json()["email"], "steward@example.com");
    r = service.sendJson("PUT", "/auth/v1/admin/users/" + QString::fromStdString(id), {{"ban_duration", "24h"}});
    EXPECT_EQ(r.status, 200);
    // The password is right, so the ban is the only reason for the refusal.
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "steward@example.com"}, {"password", "steward-pass"}});
    EXPECT_EQ(r.json()["error_code"], "user_banned");
    // One request lifts the ban and sets a new password. Its own status is not checked; the
    // sign-in after it shows that both took effect.
    r = service.sendJson("PUT", "/auth/v1/admin/users/" + QString::fromStdString(id),
                         {{"ban_duration", "none"}, {"password", "fresh-pass-3"}});
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "steward@example.com"}, {"password", "fresh-pass-3"}});
    EXPECT_EQ(r.status, 200);

    r = service.send("DELETE", "/auth/v1/admin/users/" + QString::fromStdString(id));
    EXPECT_EQ(r.status, 200);
    r = service.send("GET", "/auth/v1/admin/users/" + QString::fromStdString(id));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json()["error_code"], "user_not_found");

    // An unconfirmed account cannot sign in.
    service.sendJson("POST", "/auth/v1/admin/users", {{"email", "pending@example.com"}, {"password", "pending-pass"}});
    r = anon.sendJson("POST", "/auth/v1/token?grant_type=password",
                      {{"email", "pending@example.com"}, {"password", "pending-pass"}});
    EXPECT_EQ(r.json()["error_code"], "email_not_confirmed");
}

TEST_F(BackendTest, WrongPasswordsSlowTheGuesserPerAccountAndAddressWithGrowingDelays) {
    // Three failures are free and the base delay is two seconds, so the third failure brings a
    // delay of 2 seconds and the fourth one of 4.
    auto config = b.config();
    config.signInFreeFailures = 3;
    config.signInBackoffBaseSeconds = 2;
    QString url;
    auto gateway = b.startGateway(config, &url);
    BackendHttp c(url, b.anonKey());
    signUp("limited@example.com");
    signUp("neighbour@example.com");
    auto attempt = [&](const std::string &email, const std::string &password) {
        return c.sendJson("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    };
    // Moves the recorded attempts back in time, which has the same effect as waiting but costs
    // none.
    auto wait = [&](int seconds) {
        b.sql("UPDATE auth.password_attempts SET attempted_at = attempted_at - make_interval(secs => $1::int)",
              {std::to_string(seconds)});
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt("limited@example.com", "wrong-guess").status, 400);
    // Even the right password is refused during the delay, so a guesser learns nothing from trying
    // it.
    auto r = attempt("limited@example.com", "secret-pass-1");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.json()["error_code"], "over_request_rate_limit");
    EXPECT_EQ(r.header("Retry-After"), "2");
    // Other accounts behind the same address are not held back.
    EXPECT_EQ(attempt("neighbour@example.com", "secret-pass-1").status, 200);
    // Five failures from one address, more than the three allowed, cause no delay because each is
    // for a different account. The count belongs to the pair of account and address.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(attempt("nobody" + std::to_string(i) + "@example.com", "x-guess-1").status, 400);

    // Each further failure doubles the delay; once it has passed, the right password works.
    wait(2);
    EXPECT_EQ(attempt("limited@example.com", "wrong-again").status, 400);
    EXPECT_EQ(attempt("limited@example.com", "secret-pass-1").header("Retry-After"), "4");
    // The delay lives in the database, so another gateway on it applies it too.
    QString otherUrl;
    auto second = b.startGateway(config, &otherUrl);
    BackendHttp viaOther(otherUrl, b.anonKey());
    EXPECT_EQ(viaOther
                  .sendJson("POST", "/auth/v1/token?grant_type=password",
                            {{"email", "limited@example.com"}, {"password", "secret-pass-1"}})
                  .status,
              429);
    // The latest failure set a delay of 4 seconds, so moving the record back by 4 is just enough.
    wait(4);
    EXPECT_EQ(attempt("limited@example.com", "secret-pass-1").status, 200);
    // A success starts the count again; every attempt stays on record.
    EXPECT_EQ(attempt("limited@example.com", "wrong-guess").status, 400);
    // The six rows are three wrong guesses, the fourth failure, the success and the failure after
    // it. The three attempts answered with 429 leave no row.
    EXPECT_EQ(b.sql("SELECT count(*) FROM auth.password_attempts WHERE subject LIKE 'pair:email:limited@%'")[0][0],
              "6");
}

TEST_F(BackendTest, TokensWithoutExpiryAreRefused) {
    auto s = signUp("forever@example.com");
    auto claims = claimsOf(s.accessToken, b.jwtSecret());
    // A check that only compares exp when it is present would let this token live forever, so its
    // absence must itself be a refusal on each endpoint.
    claims.erase("exp");
    BackendHttp c(b.url(), b.anonKey());
    c.setBearer(b.signToken(claims));
    EXPECT_EQ(c.send("GET", "/rest/v1/notes").status, 401);
    EXPECT_EQ(c.send("GET", "/auth/v1/user").status, 403);
    EXPECT_EQ(c.sendJson("POST", "/rest/v1/rpc/whoami", BackendJson::object()).status, 401);
}

TEST_F(BackendTest, ControlCharactersInAddressesAndPasswordsAreRefusedNotCut) {
    // The length is passed explicitly because a plain C string would end at the NUL: 15 characters
    // before it, the NUL itself and 10 after it make 26.
    const std::string nulEmail("ann@example.com\0.evil.test", 26);
    auto r = anon.sendJson("POST", "/auth/v1/signup", {{"email", nulEmail}, {"password", "secret-pass-1"}});
    EXPECT_EQ(r.status, 400) << r.body.toStdString();
    EXPECT_EQ(b.sql("SELECT count(*) FROM auth.users")[0][0], "0");

    // The real account is created only now, after the check that the refused sign-up left no user
    // behind. From here on, a cut address would match it.
    signUp("ann@example.com");
    const std::string nulPassword("secret-pass-1\0anything", 23);
    // In each pair one value is correct up to its NUL and the other is fully correct, so cutting
    // at the NUL would sign the caller in.
    for (const auto &[email, password] :
         {std::pair{nulEmail, std::string("secret-pass-1")}, std::pair{std::string("ann@example.com"), nulPassword}}) {
        r = anon.sendJson("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
        EXPECT_EQ(r.status, 400) << r.body.toStdString();
        EXPECT_FALSE(r.json().contains("access_token"));
    }
    r = userClient(signUp("bob@example.com")).sendJson("PUT", "/auth/v1/user", {{"email", "bob@example.com\n"}});
    EXPECT_EQ(r.status, 400);
}

TEST_F(BackendTest, SignInForAnUnknownAddressTakesAsLongAsAWrongPassword) {
    QString url;
    // A higher cost makes the hash the larger part of each answer's time, so that leaving it out
    // would show. The account is created through this same gateway so that its stored hash has
    // this cost.
    auto gateway = startOwnGateway([&](auto &config) { config.bcryptCost = 11; }, url);
    BackendHttp c(url, b.anonKey());
    ASSERT_EQ(
        c.sendJson("POST", "/auth/v1/signup", {{"email", "slow@example.com"}, {"password", "secret-pass-1"}}).status,
        200);
    auto timed = [&](const std::string &email, int i) {
        QElapsedTimer t;
        t.start();
        auto r = c.sendJson("POST", "/auth/v1/token?grant_type=password",
                            {{"email", email}, {"password", "wrong-pass-" + std::to_string(i)}});
        // Each round must be a real credential refusal. With only 3 free failures, the fourth
        // round would be answered by the rate limit and would measure something else.
        EXPECT_EQ(r.json()["error_code"], "invalid_credentials");
        return t.elapsed();
    };
    // The fastest of several tries, taken in turns, so that a busy machine's pauses and phases of
    // load fall on both alike.
    qint64 wrong = std::numeric_limits<qint64>::max();
    qint64 unknown = std::numeric_limits<qint64>::max();
    // The final check asks that an unknown address take at least half as long: if a wrong password
    // takes 120 ms, anything from 60 ms up passes.
    for (int i = 0; i < 5; ++i) {
        wrong = std::min(wrong, timed("slow@example.com", i));
        unknown = std::min(unknown, timed("nobody@example.com", i));
    }
    // Both pay one hash of the same cost; an unknown address answering at once would name the
    // accounts that exist.
    EXPECT_GE(unknown * 2, wrong) << "unknown " << unknown << " ms, wrong password " << wrong << " ms";
}
