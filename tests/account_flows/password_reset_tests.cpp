// Reset by code, the QR password step and the recovery link against a scripted backend.

#include "account_flows_support.h"

#include "services/accounts/password_reset_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Checks the reset by code, the password step after a QR login and the recovery link at service
// level, by what they send and the exact text they fail with. PasswordResetTest scripts the
// server: the QR status question is answered from a flag, other function calls take the next
// queued answer, and an empty queue means success. Sign-in, refresh and account calls are replaced
// per test. The fake backend's session and call list are shared by service and test, so a test
// sets the session before the call and reads the calls after it. This id is the user the QR tests
// expect to stay signed in.
const QString kUser = QStringLiteral("u-1");

// The body travels with the exception, and its fields show up again in the "details" part of the
// 429 text expected below.
supabase::BackendException functionRefusal(int status, Json body) {
    return supabase::BackendException(supabase::ErrorSource::Functions, status, QString(), QStringLiteral("refused"),
                                      {}, {}, std::move(body));
}

// Queue answers in the order in which the service will ask for them. What one call leaves in the
// queue is taken by the next, so the tests assign a new list before each scripted call.
class PasswordResetTest : public ::testing::Test, public AuthFixture {
protected:
    PasswordResetTest() {
        reset = std::make_unique<PasswordResetService>(backend, *auth, prefs, clock);
        backend.onFunction = [this](QString name, Json body) -> QCoro::Task<EdgeFunctionResponse> {
            // A body without "action" yields null, which matches no action, so the call falls
            // through to the queue.
            const Json action = body.value("action", Json(nullptr));
            // Asked before the queue is touched: a status question never uses up an answer meant
            // for the password change itself.
            if (name == u"login-qr-code" && action == "passwordStatus") {
                co_return EdgeFunctionResponse{200, Json{{"success", true}, {"requiresPasswordChange", required}}};
            }
            if (!answers.empty()) {
                // Copied before the erase, which would leave a reference dangling, and removed
                // before the throw, so a refusal is used up as well.
                auto next = answers.front();
                answers.erase(answers.begin());
                // From 300 on the call throws. A 202 comes back as a normal answer, and the
                // service has to refuse it by itself.
                if (next.first >= 300) {
                    throw functionRefusal(next.first, next.second);
                }
                co_return EdgeFunctionResponse{next.first, next.second};
            }
            co_return EdgeFunctionResponse{200, Json{{"success", true}}};
        };
    }

    // Accepts one password for any address and replaces the sign-in set before. The user id is
    // free to choose, so a correct password can open the wrong account.
    void acceptPassword(QString password, QString userId = kUser) {
        backend.onSignIn = [password, userId](QString email, QString given) -> QCoro::Task<supabase::Session> {
            if (given != password) {
                throw supabase::BackendException(supabase::ErrorSource::Auth, 400,
                                                 QStringLiteral("invalid_credentials"),
                                                 QStringLiteral("Invalid login credentials"));
            }
            co_return fakeSession(userId, email, 0);
        };
    }

    std::unique_ptr<PasswordResetService> reset;
    std::vector<std::pair<int, Json>> answers;
    // What the server says about the password after a change, independent of the answer the change
    // itself received.
    bool required = false;
};

} // namespace

TEST_F(PasswordResetTest, SendCodeFillsDefaultsAndWrapsEveryRefusal) {
    // The answer holds nothing but the id, so channel, masked target and waiting time below are
    // the service's defaults.
    answers = {{200, Json{{"requestId", "r-1"}}}};
    // Only the outer blanks go: " +49 151 1 " is sent as "+49 151 1", inner ones kept.
    const PasswordResetRequest phone = runTask(reset->sendPasswordResetCode(QStringLiteral(" +49 151 1 ")));
    EXPECT_EQ(phone.requestId, QStringLiteral("r-1"));
    EXPECT_EQ(phone.deliveryChannel, QStringLiteral("sms"));
    EXPECT_EQ(phone.maskedTarget, QString());
    EXPECT_EQ(phone.retryAfterSeconds, 60);
    EXPECT_EQ(backend.calls.back().body, (Json{{"identifier", "+49 151 1"}}));

    struct Case {
        int status;
        Json body;
        QString expected;
    };
    // Two 200 answers without a usable id count as invalid. A 202 is refused with the server's
    // text if there is one, else with the general sentence, which then appears twice. The 429
    // arrives as an exception and is quoted with status and details. The same prefix stands before
    // each of them.
    const std::vector<Case> cases = {
        {200, Json{{"requestId", ""}},
         QStringLiteral("Code konnte nicht gesendet werden: Exception: Ungültige Antwort vom Server")},
        {200, Json::array(),
         QStringLiteral("Code konnte nicht gesendet werden: Exception: Ungültige Antwort vom Server")},
        {202, Json{{"error", "Später"}}, QStringLiteral("Code konnte nicht gesendet werden: Exception: Später")},
        {202, Json::object(),
         QStringLiteral("Code konnte nicht gesendet werden: Exception: Code konnte nicht gesendet werden")},
        {429, Json{{"error", "Warte"}, {"success", false}},
         QStringLiteral("Code konnte nicht gesendet werden: FunctionException(status: 429, details: {error: Warte, "
                        "success: false})")},
    };
    for (const Case &c : cases) {
        // A fresh queue for each case, so an answer left over from a failed one cannot shift the
        // rest.
        answers = {{c.status, c.body}};
        try {
            runTask(reset->sendPasswordResetCode(QStringLiteral("sam@demo.test")));
            // Reached only when nothing was thrown. It notes the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.status;
        } catch (const AppException &e) {
            EXPECT_EQ(e.message(), c.expected) << c.status;
        }
    }
    // The count before the blank identifier. If it is unchanged afterwards, the refusal came
    // without a request.
    const int calls = static_cast<int>(backend.calls.size());
    EXPECT_EQ(failureOf(reset->sendPasswordResetCode(QStringLiteral("  "))),
              QStringLiteral("E-Mail oder Telefonnummer ist erforderlich"));
    EXPECT_EQ(static_cast<int>(backend.calls.size()), calls);
}

TEST_F(PasswordResetTest, CodeAndNewPasswordStepsRefuseEmptyInputAndWrapServerRefusals) {
    EXPECT_EQ(failureOf(reset->verifyPasswordResetCode(QStringLiteral(" "), QStringLiteral("r-1"))),
              QStringLiteral("Request und Code sind erforderlich"));
    EXPECT_EQ(failureOf(reset->completePasswordReset(QString(), QStringLiteral("r-1"))),
              QStringLiteral("Reset-Request und Passwort sind erforderlich"));
    EXPECT_TRUE(backend.calls.empty());

    // No error text in the answer, so the general sentence fills in and stands both as prefix and
    // as cause. With {"error": "nope"} below, the server's word takes that place.
    answers = {{200, Json{{"success", false}}}};
    EXPECT_EQ(failureOf(reset->verifyPasswordResetCode(QStringLiteral("123456"), QStringLiteral("r-1"))),
              QStringLiteral("Code ungültig oder abgelaufen: Exception: Code ungültig oder abgelaufen"));
    answers = {{200, Json{{"error", "nope"}}}};
    EXPECT_EQ(failureOf(reset->completePasswordReset(QStringLiteral("x"), QStringLiteral("r-1"))),
              QStringLiteral("Passwort konnte nicht gesetzt werden: Exception: nope"));
    // Valid JSON but no object, so there is no success flag to read. A 200 status alone does not
    // confirm the new password.
    answers = {{200, Json("ok")}};
    EXPECT_EQ(failureOf(reset->completePasswordReset(QStringLiteral("x"), QStringLiteral("r-1"))),
              QStringLiteral("Passwort konnte nicht gesetzt werden: Exception: Password update was not confirmed"));

    // Blanks are a password like any other: sent unchanged.
    answers = {{200, Json{{"success", true}}}};
    // The request id is trimmed and the password is not: " r-1 " goes out as "r-1", the three
    // blanks as three blanks.
    runTask(reset->completePasswordReset(QStringLiteral("   "), QStringLiteral(" r-1 ")));
    EXPECT_EQ(backend.calls.back().body, (Json{{"requestId", "r-1"}, {"newPassword", "   "}}));
}

TEST_F(PasswordResetTest, QrPasswordChange) {
    // The change reads whom it is for from these two stored values: the id the signed-in user must
    // match, and the address to sign in with.
    prefs.setString(QStringLiteral("auth_user_id"), kUser);
    prefs.setString(QStringLiteral("login_identifier"), QStringLiteral("Sam@Demo.test"));
    acceptPassword(QStringLiteral("chosen-1"));

    // Refused by the server, but the status says the change is in place: no error.
    answers = {{200, Json{{"success", false}, {"code", "SOMETHING"}}}};
    runTask(reset->completeQrPasswordChange(QStringLiteral("chosen-1")));
    EXPECT_EQ(backend.calls[0].kind, QStringLiteral("function:login-qr-code"));
    EXPECT_EQ(backend.calls[1].body, (Json{{"email", "Sam@Demo.test"}})) << "the stored address, unchanged";
    // The call reads the mark and clears it. False here means that none is left over to make a
    // later, unexpected sign-out look intended.
    EXPECT_FALSE(auth->consumeIntentionalSignOut()) << "consumed by the change";

    // Still required afterwards: the server's code, else PASSWORD_CHANGE_REQUIRED.
    required = true;
    answers = {{200, Json{{"success", false}, {"code", "WEAK"}}}};
    EXPECT_EQ(failureOf(reset->completeQrPasswordChange(QStringLiteral("chosen-1"))), QStringLiteral("WEAK"));
    // The empty queue answers with success, but the status still demands a change. There is no
    // server code to pass on, so the fixed one is used.
    answers = {};
    EXPECT_EQ(failureOf(reset->completeQrPasswordChange(QStringLiteral("chosen-1"))),
              QStringLiteral("PASSWORD_CHANGE_REQUIRED"));

    // A wrong chosen password ends the confirmation at its sign-in, before any function call.
    backend.calls.clear();
    EXPECT_EQ(failureOf(reset->recoverQrPasswordChange(QStringLiteral("wrong"))),
              QStringLiteral("Invalid login credentials"));
    EXPECT_EQ(backend.count(QStringLiteral("function:login-qr-code")), 0);

    // The password opens another user: signed out, QR_ACCOUNT_MISMATCH.
    required = false;
    acceptPassword(QStringLiteral("chosen-1"), QStringLiteral("someone-else"));
    EXPECT_EQ(failureOf(reset->recoverQrPasswordChange(QStringLiteral("chosen-1"))),
              QStringLiteral("QR_ACCOUNT_MISMATCH"));
    EXPECT_FALSE(backend.session);

    prefs.remove(QStringLiteral("auth_user_id"));
    EXPECT_EQ(failureOf(reset->completeQrPasswordChange(QStringLiteral("chosen-1"))),
              QStringLiteral("QR_SESSION_MISSING"));
}

TEST_F(PasswordResetTest, QrPasswordSignInAndRefreshGiveUpAfterTwelveSeconds) {
    // This test stores no id or address, unlike the one above; it puts a session in place instead.
    backend.session = fakeSession(kUser, QStringLiteral("sam@demo.test"), 0);
    Gate<supabase::Session> never;
    // The sign-in waits at a gate that stays closed, so only the time limit can end the change.
    backend.onSignIn = [&never](QString, QString) -> QCoro::Task<supabase::Session> {
        auto waiting = never.wait();
        co_return co_await waiting;
    };
    auto change = startTask(reset->completeQrPasswordChange(QStringLiteral("chosen-1")));
    // One millisecond before the limit the change must still wait; the next one, at 12000 ms, ends
    // it with an error.
    clock.advance(11999ms);
    EXPECT_FALSE(change->done);
    clock.advance(1ms);
    ASSERT_TRUE(change->done) << "the sign-in after setting the password waits at most 12 s";
    EXPECT_TRUE(change->error);
    EXPECT_FALSE(auth->consumeIntentionalSignOut());

    // Replaces the sign-in while the first one still waits at its gate. That coroutine reads no
    // capture after the wait. From here the sign-in succeeds, so the confirmation gets as far as
    // the refresh.
    acceptPassword(QStringLiteral("chosen-1"));
    Gate<std::optional<supabase::Session>> stalled;
    backend.onRefresh = [&stalled]() -> QCoro::Task<std::optional<supabase::Session>> {
        auto waiting = stalled.wait();
        co_return co_await waiting;
    };
    auto confirm = startTask(reset->recoverQrPasswordChange(QStringLiteral("chosen-1")));
    // The limit counts from the start of this wait, not from the start of the test: the clock has
    // already moved 12 s before.
    clock.advance(12000ms);
    ASSERT_TRUE(confirm->done) << "and so does the refresh after the confirmation";
    EXPECT_TRUE(confirm->error);
    // Both tasks are done by now. The abandoned waits are ended while their gates still exist, and
    // their late errors must disturb nothing.
    never.state->setError(std::make_exception_ptr(AppException(QStringLiteral("late"))));
    stalled.state->setError(std::make_exception_ptr(AppException(QStringLiteral("late"))));
}

TEST_F(PasswordResetTest, RecoveryLinkAndRecoverySessionPassword) {
    FakeOwnAccountBackend account;
    PasswordRecoveryService recovery(backend, account);
    // The user id is made from the token, so "recovering-t1" proves that token t1 was taken from
    // the link.
    account.onSetSession = [this](QString token) -> QCoro::Task<std::optional<supabase::Session>> {
        backend.session = fakeSession(QStringLiteral("recovering-") + token, QString(), 0);
        co_return std::optional<supabase::Session>(backend.session);
    };
    struct Case {
        QString link;
        std::optional<QString> user; // none: refused, "" : answers none
    };
    // In the first link the fragment's type=recovery wins over signup in the query. The second
    // carries its values in the query alone. The third has a code and so answers none. The last
    // three are refused: wrong type, no token, and a place that is not for auth.
    const std::vector<Case> cases = {
        {QStringLiteral("qorv://auth/reset-password?type=signup#type=recovery&refresh_token=t1"),
         QStringLiteral("recovering-t1")},
        {QStringLiteral("qorv://auth/callback?type=recovery&refresh_token=t2"), QStringLiteral("recovering-t2")},
        {QStringLiteral("qorv://auth/reset-password?code=abc#type=recovery&refresh_token=t3"), QString()},
        {QStringLiteral("qorv://auth/reset-password#type=signup&refresh_token=t4"), std::nullopt},
        {QStringLiteral("qorv://auth/reset-password#type=recovery"), std::nullopt},
        {QStringLiteral("qorv://game/x#type=recovery&refresh_token=t5"), std::nullopt},
    };
    for (const Case &c : cases) {
        // Cleared for each link, so the check for no session call sees this link's calls alone.
        account.calls.clear();
        try {
            const auto user = runTask(recovery.restoreLegacyLink(QUrl(c.link)));
            // No exception came, so the case must name a user. An expected refusal that passes
            // stops the test here.
            ASSERT_TRUE(c.user) << c.link.toStdString();
            // No user and an empty text compare as equal, which is how the table writes "answers
            // none".
            EXPECT_EQ(user.value_or(QString()), *c.user) << c.link.toStdString();
        } catch (const RecoveryAuthError &e) {
            EXPECT_FALSE(c.user) << c.link.toStdString() << ": " << e.message().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("Ungültiger Wiederherstellungslink"));
        }
        if (c.user && c.user->isEmpty()) {
            EXPECT_TRUE(account.calls.isEmpty()) << "a link with a code sets no session";
        }
    }

    // The password goes only while the recovery session is the client's session.
    account.onUpdatePassword = [this](QString) -> QCoro::Task<Json> {
        // Reads the session without a check, so a session must be set before the update is called.
        Json user = backend.session->user;
        co_return user;
    };
    backend.session = fakeSession(QStringLiteral("recovering-t1"), QString(), 0);
    runTask(recovery.updatePassword(QStringLiteral("New-Pass-1"), QStringLiteral("recovering-t1")));
    // The session belongs to recovering-t1, but the caller names someone else, so the password is
    // refused.
    EXPECT_EQ(failureOf(recovery.updatePassword(QStringLiteral("New-Pass-1"), QStringLiteral("someone"))),
              QStringLiteral("Die Wiederherstellungssitzung ist nicht mehr gültig"));
    account.onUpdatePassword = [this](QString) -> QCoro::Task<Json> {
        // The session changes while the update runs, and the update then fails as well. The
        // interruption must be reported, not "network", so the session is compared again on the
        // error path too.
        backend.session = fakeSession(QStringLiteral("switched"), QString(), 0);
        throw AppException(QStringLiteral("network"));
        co_return Json();
    };
    EXPECT_EQ(failureOf(recovery.updatePassword(QStringLiteral("New-Pass-1"), QStringLiteral("recovering-t1"))),
              SessionMutationInterrupted::text());
}
