// Registration error codes, the member creation's side effects, and the own account's picture and
// password rules against a scripted backend.

#include "account_flows_support.h"

#include "services/accounts/own_account_service.h"
#include "services/accounts/registration_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// An exception with a text but no code, for errors that do not come from a function's reply.
std::exception_ptr appError(const QString &message) {
    return std::make_exception_ptr(AppException(message));
}
// Builds the failure of a function call with the whole body attached. A missing code or a body
// that is not an object gives an empty code; a code that is present has to be a string, since get
// throws on other types. The code is read in a statement of its own because the body is moved away
// right after.
std::exception_ptr functionError(int status, Json body) {
    // As the functions client builds it: the body's "code" is the refusal's code.
    const QString code =
        body.is_object() && body.contains("code") ? QString::fromStdString(body["code"].get<std::string>()) : QString();
    return std::make_exception_ptr(supabase::BackendException(supabase::ErrorSource::Functions, status, code,
                                                              QStringLiteral("refused"), {}, {}, std::move(body)));
}

// Puts both services on the same backend, sign-in service and audit log, so a test can read the
// requests and audit entries of either in one place. The picture and password calls of the own
// account go to a separate fake, which is declared before the service using it and so outlives it.
class AccountOperationsTest : public ::testing::Test, public AuthFixture {
protected:
    AccountOperationsTest() {
        registration = std::make_unique<RegistrationService>(backend, *auth, &audit);
        own = std::make_unique<OwnAccountService>(backend, account, *auth, &audit, clock);
    }

    FakeOwnAccountBackend account;
    std::unique_ptr<RegistrationService> registration;
    std::unique_ptr<OwnAccountService> own;
};

} // namespace

// Refusals are told apart by the server's code, never by its words (which may be German).
TEST(RegistrationErrors, CodesFromTheServersCodeNeverItsWords) {
    // Each row pairs an error with the code expected for it. Status 409 appears twice with
    // different results, so the status does not decide either. A code that already has its REG_
    // form passes through unchanged, and a plain AppException carrying a code is mapped just as a
    // function's refusal is.
    const std::vector<std::pair<std::exception_ptr, QString>> cases = {
        {functionError(400, Json{{"error", "Invalid verification code"}, {"code", "INVALID_CODE"}}),
         QStringLiteral("REG_INVALID_VERIFICATION_CODE")},
        {functionError(410, Json{{"error", "Verification expired"}, {"code", "VERIFICATION_EXPIRED"}}),
         QStringLiteral("REG_VERIFICATION_CODE_EXPIRED")},
        {functionError(409, Json{{"error", "A user with this email address has already been registered"},
                                 {"code", "EMAIL_EXISTS"}}),
         QStringLiteral("REG_EMAIL_ALREADY_REGISTERED")},
        {functionError(429, Json{{"error", "Too many requests"}, {"code", "RATE_LIMITED"}}),
         QStringLiteral("REG_RATE_LIMITED")},
        {functionError(409, Json{{"error", "x"}, {"code", "REG_ALREADY_COMPLETED"}}),
         QStringLiteral("REG_ALREADY_COMPLETED")},
        {std::make_exception_ptr(AppException(QStringLiteral("refused"), QStringLiteral("TOO_MANY_ATTEMPTS"))),
         QStringLiteral("REG_TOO_MANY_FAILED_ATTEMPTS")},
        // Words alone decide nothing.
        {functionError(400, Json{{"error", "Invalid verification code"}}), QStringLiteral("REG_UNKNOWN_ERROR")},
        {appError(QStringLiteral("Email not verified")), QStringLiteral("REG_UNKNOWN_ERROR")},
        {appError(QStringLiteral("Could not find the 'password_hash' column")), QStringLiteral("REG_UNKNOWN_ERROR")},
    };
    for (const auto &[error, code] : cases) {
        EXPECT_EQ(RegistrationService::normalizeRegistrationErrorCode(error), code) << code.toStdString();
    }

    // The server's "error" (cut at a comma), else its "message", else the whole text.
    EXPECT_EQ(RegistrationService::extractEdgeFunctionErrorMessage(
                  functionError(400, Json{{"code", "X1"}, {"error", "Nicht erlaubt, sorry"}})),
              QStringLiteral("Nicht erlaubt"));
    // Without an "error" the "message" is taken.
    EXPECT_EQ(RegistrationService::extractEdgeFunctionErrorMessage(functionError(500, Json{{"message", "Kaputt"}})),
              QStringLiteral("Kaputt"));
    // An error without a function's body gets the general prefix, followed by the exception's own
    // text, which itself begins with "Exception: ".
    EXPECT_EQ(RegistrationService::extractEdgeFunctionErrorMessage(appError(QStringLiteral("plain"))),
              QStringLiteral("Member creation failed: Exception: plain"));
}

TEST_F(AccountOperationsTest, RegistrationAnswersDefaultsAndFinalizeDropsTheServersTexts) {
    // A queue of replies: each function call takes the first one. The handler holds it by
    // reference, so assigning a new list scripts the next call. One reply must be waiting for
    // every call, because front() on an empty vector is undefined.
    std::vector<std::pair<int, Json>> answers = {{200, Json{{"requestId", "r-1"}}}};
    backend.onFunction = [&answers](QString, Json) -> QCoro::Task<EdgeFunctionResponse> {
        // A copy, not a reference, since the erase below would leave a reference pointing at the
        // wrong element or at none.
        auto next = answers.front();
        answers.erase(answers.begin());
        co_return EdgeFunctionResponse{next.first, next.second};
    };
    const RegistrationRequest started = runTask(registration->startRegistrationRequest(
        QStringLiteral("a@b.de"), QStringLiteral("pw"), std::nullopt, QStringLiteral("email")));
    // The reply held nothing but a requestId, so the 60 seconds and the channel were filled in on
    // this side.
    EXPECT_EQ(started.resendAfterSeconds, 60);
    EXPECT_EQ(started.deliveryChannel, QStringLiteral("email"));
    // A phone number that was not given is left out of the request altogether, not sent as null.
    EXPECT_FALSE(backend.calls.back().body.contains("phone"));

    // Status 202 with an error in the body still has to end as a failure, so a 2xx status alone
    // does not mean success.
    answers = {{202, Json{{"error", "Too many failed attempts"}, {"code", "TOO_MANY_ATTEMPTS"}}}};
    EXPECT_EQ(failureOf(registration->startRegistrationRequest(QStringLiteral("a@b.de"), QStringLiteral("pw"),
                                                               QStringLiteral("+49"), QStringLiteral("sms"))),
              QStringLiteral("REG_TOO_MANY_FAILED_ATTEMPTS"));
    EXPECT_EQ(backend.calls.back().body["phone"], "+49");

    // The server's own text never comes through: the screen shows the code's text.
    const std::vector<std::pair<Json, QString>> finals = {
        {Json{{"error", "Vereinsname vergeben"}}, QStringLiteral("REG_UNKNOWN_ERROR")},
        {Json{{"error", "Exception"}}, QStringLiteral("REG_UNKNOWN_ERROR")},
        {Json{{"error", "Registration already completed"}, {"code", "REGISTRATION_COMPLETED"}},
         QStringLiteral("REG_ALREADY_COMPLETED")},
    };
    // The first two bodies have no code and end as the unknown error whatever their text says; the
    // third is recognised by REGISTRATION_COMPLETED.
    for (const auto &[body, expected] : finals) {
        answers = {{202, body}};
        EXPECT_EQ(failureOf(registration->finalizeRegistration({})), expected);
    }
}

TEST_F(AccountOperationsTest, CreatedMemberIsReportedEvenWhenItsNoticeFails) {
    // The blanks around the id are deliberate: the notice below must carry it trimmed, as
    // "m-admin".
    prefs.setString(QStringLiteral("member_id"), QStringLiteral(" m-admin "));
    backend.onFunction = [](QString name, Json) -> QCoro::Task<EdgeFunctionResponse> {
        // Only the notice fails; every other function call answers with the created member.
        if (name == u"push-notifications") {
            throw AppException(QStringLiteral("push down"));
        }
        co_return EdgeFunctionResponse{200, Json{{"memberId", "m-9"}, {"memberNumber", "7-9"}, {"email", "n@c.de"}}};
    };
    // No lookup finds a row, so the club's name stays unknown and the notice has to fall back to
    // the id.
    backend.onSelect = [](QString, RowFilters) -> QCoro::Task<Json> { co_return Json::array(); };
    CreateMemberInput input;
    input.firstName = QStringLiteral("Nora");
    input.lastName = QStringLiteral("Neu");
    input.organizationId = QStringLiteral("org-1");
    input.password = QStringLiteral("secret-pw");
    const Json created = runTask(registration->createMember(input));
    EXPECT_EQ(created["memberId"], "m-9");
    // Runs what is still pending after createMember has returned, so that the notice has been
    // attempted before the calls are searched.
    drainEvents(1ms);
    const auto sent = std::find_if(backend.calls.begin(), backend.calls.end(),
                                   [](const auto &c) { return c.kind == u"function:push-notifications"; });
    // Must stop the test here if no notice was sent, because the next lines dereference the
    // iterator.
    ASSERT_NE(sent, backend.calls.end());
    EXPECT_EQ(sent->body["organizationName"], "org-1") << "an unknown club is named by its id";
    EXPECT_EQ(sent->body["triggeredByMemberId"], "m-admin");
    EXPECT_EQ(backend.calls[0].body["email"], nullptr);
    ASSERT_EQ(audit.entries.size(), 1u);
    // Number and address come from the server's reply, not from the input, which named no e-mail.
    // The failed notice leaves no entry of its own, so the count stays at one.
    EXPECT_EQ(audit.entries[0].second, (Json{{"member_number", "7-9"}, {"created_email", "n@c.de"}}));
}

TEST_F(AccountOperationsTest, ProfilePictureRules) {
    // The ending is matched without regard to case. One that is not kept as it is, such as heic,
    // becomes JPEG in both the content type and the extension, so the two always agree in these
    // cases.
    EXPECT_EQ(OwnAccountService::avatarFormatFor(QStringLiteral("ME.PNG")).contentType, QStringLiteral("image/png"));
    EXPECT_EQ(OwnAccountService::avatarFormatFor(QStringLiteral("a.webp")).extension, QStringLiteral("webp"));
    EXPECT_EQ(OwnAccountService::avatarFormatFor(QStringLiteral("IMG_1.heic")).contentType,
              QStringLiteral("image/jpeg"));
    EXPECT_EQ(OwnAccountService::avatarFormatFor(QStringLiteral("IMG_1.heic")).extension, QStringLiteral("jpg"));

    // An empty path means there is no picture: the result is empty and the account backend is not
    // asked.
    EXPECT_EQ(runTask(own->signedAvatarUrl(QString())), std::nullopt);
    EXPECT_TRUE(account.calls.isEmpty());

    backend.session = fakeSession(QStringLiteral("u-1"), QStringLiteral("sam@x.de"), 0);
    // Stands for the avatar_path column as the database would return it. The select handler holds
    // it by reference, so a test step changes what is read back by assigning to it.
    Json stored = nullptr;
    backend.onSelect = [&stored](QString, RowFilters filters) -> QCoro::Task<Json> {
        // Two reads share this handler. The one filtered by auth_user_id looks up the member; any
        // other gets the stored picture path.
        if (filters.at(0).column == u"auth_user_id") {
            co_return Json::array({Json{{"id", "m-1"},
                                        {"organization_id", "org-1"},
                                        {"member_number", "1-2"},
                                        {"first_name", "Sam"},
                                        {"last_name", "S"},
                                        {"account_type", "club"}}});
        }
        Json rows = Json::array({Json{{"avatar_path", stored}}});
        co_return rows;
    };
    // One byte over the limit: 5 * 1024 * 1024 is 5242880, and this picture has 5242881 bytes.
    EXPECT_EQ(failureOf(own->uploadOwnAvatar(QStringLiteral("a.png"), QByteArray(5 * 1024 * 1024 + 1, 'x'))),
              QStringLiteral("Das Profilbild darf höchstens 5 MB groß sein."));
    EXPECT_TRUE(account.calls.isEmpty()) << "refused before any upload";

    // Has to equal the path the upload will write, made of the organization id, the member id and
    // profile with the extension, or the read-back would count as a failed save.
    stored = "org-1/m-1/profile.png";
    // Exactly 5242880 bytes is still accepted, and "a.PNG" is stored with a small-letter
    // extension.
    EXPECT_EQ(runTask(own->uploadOwnAvatar(QStringLiteral("a.PNG"), QByteArray(5 * 1024 * 1024, 'x'))),
              QStringLiteral("org-1/m-1/profile.png"));
    EXPECT_EQ(account.calls.back(), QStringLiteral("upload:member-avatars/org-1/m-1/profile.png:image/png:5242880"));

    // A read-back that differs from the written path: a filtered write is not reported as saved.
    stored = nullptr;
    EXPECT_EQ(failureOf(own->uploadOwnAvatar(QStringLiteral("b.jpg"), QByteArray(10, 'x'))),
              QStringLiteral("Das Profilbild konnte nicht gespeichert werden."));

    // Without a current path only the row is cleared.
    account.calls.clear();
    runTask(own->removeOwnAvatar(std::nullopt));
    EXPECT_TRUE(account.calls.isEmpty());
    // The update of the row is expected just before the last recorded call.
    EXPECT_EQ(backend.calls[backend.calls.size() - 2].body["avatar_path"], nullptr);
}

TEST_F(AccountOperationsTest, OwnPasswordCheckAndChange) {
    // No session has been set yet, and that is reported before the password is looked at.
    EXPECT_EQ(failureOf(own->verifyOwnPassword(QStringLiteral("x"))), QStringLiteral("Keine aktive Sitzung gefunden."));
    backend.session = fakeSession(QStringLiteral("u-1"), QStringLiteral("sam@x.de"), 0);
    // fakeSession fills in only the id and the e-mail, so no confirmation of the address exists.
    // Adding a phone number and its confirmation makes the phone the one confirmed way to check
    // the password.
    backend.session->user["phone"] = "4915112345";
    backend.session->user["phone_confirmed_at"] = "2024-01-01T00:00:00Z";
    EXPECT_EQ(failureOf(own->verifyOwnPassword(QString())), QStringLiteral("Das aktuelle Passwort ist erforderlich."));

    // E-mail not confirmed, phone confirmed: checked by phone.
    account.onPhoneSignIn = [](QString, QString password) -> QCoro::Task<supabase::Session> {
        if (password != u"right") {
            // The backend's invalid_credentials error must reach the member as the German text
            // about a wrong password, not in its own words.
            throw supabase::BackendException(supabase::ErrorSource::Auth, 400, QStringLiteral("invalid_credentials"),
                                             QStringLiteral("Invalid login credentials"));
        }
        co_return fakeSession(QStringLiteral("u-1"), QString(), 0);
    };
    runTask(own->verifyOwnPassword(QStringLiteral("right")));
    EXPECT_EQ(account.calls.back(), QStringLiteral("phoneSignIn:4915112345"));
    EXPECT_EQ(failureOf(own->verifyOwnPassword(QStringLiteral("wrong"))),
              QStringLiteral("Das aktuelle Passwort ist nicht korrekt."));

    account.calls.clear();
    // Seven characters, one short of the minimum; the refusal comes before any call to the account
    // backend.
    EXPECT_EQ(failureOf(own->completeOwnPasswordChange(QStringLiteral("1234567"))),
              QStringLiteral("Das neue Passwort muss mindestens 8 Zeichen haben."));
    EXPECT_TRUE(account.calls.isEmpty());
    account.onUpdatePassword = [](QString) -> QCoro::Task<Json> { co_return Json{{"id", "u-1"}}; };
    backend.onSignOut = [](supabase::SignOutScope) -> QCoro::Task<void> {
        throw supabase::BackendException(supabase::ErrorSource::Auth, 500, QStringLiteral("unexpected_failure"),
                                         QStringLiteral("down"));
        // Never reached, but its co_return makes the lambda a coroutine. The exception is
        // therefore kept in the task and thrown where it is awaited, not at the call.
        co_return;
    };
    // Eight characters meet the minimum, so the failure comes from the sign-out: if it fails, the
    // whole change is reported as failed, with the backend's text at the end.
    EXPECT_EQ(failureOf(own->completeOwnPasswordChange(QStringLiteral("12345678"))),
              QStringLiteral("Passwort konnte nicht geändert werden: down"));
    // An empty handler makes the fake's sign-out succeed.
    backend.onSignOut = {};
    runTask(own->completeOwnPasswordChange(QStringLiteral("12345678")));
    drainEvents(1ms);
    EXPECT_EQ(backend.calls.back().kind, QStringLiteral("signOut"));
    // The fake records the scope as a number. With Others it keeps its own session, so the member
    // stays signed in on this device after the change.
    EXPECT_EQ(backend.calls.back().body, Json(static_cast<int>(supabase::SignOutScope::Others)));
    // Stops the test when nothing was logged, as back() on an empty vector is undefined.
    ASSERT_FALSE(audit.entries.empty());
    EXPECT_EQ(audit.entries.back().first, QStringLiteral("own_password_changed"));
}
