// The password, registration and own-account operations of the accounts services against the
// local backend: a club registered from nothing, signed in, its password changed and reset by
// code read from the backend's outgoing messages; the codes' expiry and attempt limits; member
// creation and password setting under the server's right checks; the QR password step; the
// contact change and the profile picture with their row rules.

#include "backend_harness.h"
#include "domain_seed.h"

#include "services/accounts/accounts_services.h"
#include "startup/gateway_core.h"
#include "support/always_connected.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "support/qt_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Turns a text into UTF-8 bytes, the form in which the SQL parameters are passed and the result
// cells are compared.
std::string s(const QString &text) {
    return text.toStdString();
}
// One start of the application: the backend part and the accounts services of the composition
// root over this device's preferences and keychain.
struct AppStart {
    // The comma expression creates the folder before the path of the preferences is formed. As
    // prefs is the first field, the folder exists before anything else is built.
    AppStart(BackendHarness &b, const QString &url, const QString &folder)
        : prefs((QDir().mkpath(folder), folder + QStringLiteral("/preferences.json"))) {
        GatewayCore::Options options;
        options.url = QUrl(url);
        options.anonKey = QString::fromLatin1(b.anonKey());
        // The session lives in memory and belongs to this start alone, so two starts against the
        // same address act as two separate devices.
        options.sessionStore = std::make_shared<supabase::InMemorySessionStore>();
        options.reachability = std::make_unique<AlwaysConnected>();
        // No refresh runs by itself, so a session changes only through what a test calls.
        options.autoRefreshToken = false;
        options.lifecycle = AppLifecycleState::resumed;
        options.realtimeSource = {};
        options.localDatabaseFolder = folder + QStringLiteral("/db");
        core = std::make_unique<GatewayCore>(prefs, std::move(options));
        // The gateway part is fully initialised before the accounts services are built on top of
        // it.
        runTask(core->initialize());
        AccountsServices::Options accountsOptions;
        // The gateway is looked up through this object at each use, and the other options point at
        // its fields. An AppStart must therefore stay where it was built and outlive its services.
        accountsOptions.gateway = [this] { return &core->gateway(); };
        accountsOptions.preferences = &prefs;
        accountsOptions.session = &session;
        accountsOptions.secureStore = &keychain;
        accountsOptions.cacheFolder = folder + QStringLiteral("/cache");
        accountsOptions.systemAdminEmail = QStringLiteral("admin@quorvel.local");
        accounts = std::make_unique<AccountsServices>(std::move(accountsOptions));
    }

    // The order of the fields carries the lifetimes: the session is built over the preferences,
    // and the accounts services, declared last, are destroyed first, while the core and the stores
    // they point to still exist.
    PreferencesStore prefs;
    AccountSession session{prefs};
    InMemorySecureStore keychain;
    std::unique_ptr<GatewayCore> core;
    std::unique_ptr<AccountsServices> accounts;
};

// Returns the text of whatever standard exception the work throws. If nothing is thrown, the
// marker text makes the comparison fail with a readable reason instead of passing unnoticed.
template <typename Work> QString failureOf(Work work) {
    try {
        work();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

// Looks at the code and not the text, and catches AppException alone. Any other exception passes
// through and fails the test.
template <typename Work> QString failureCodeOf(Work work) {
    try {
        work();
    } catch (const AppException &e) {
        return e.code();
    }
    return QStringLiteral("<no failure>");
}

// The harness is one shared instance, so the tests of this class use the same database. SetUp
// brings it to a known state before each of them: one club with a lead and a steward, no messages
// or requests, and an application start of its own.
class Accounts2BackendTest : public ::testing::Test {
protected:
    Accounts2BackendTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override {
        seed.reset();
        // Empties the messages and the pending requests, so that latestCode and the counters see
        // only what the current test causes, and neither an earlier attempt nor a waiting time
        // carries over.
        b.sql("TRUNCATE quorvel.outgoing_messages, quorvel.password_reset_requests, quorvel.registration_requests, "
              "quorvel.contact_change_requests, quorvel.credential_attempts");
        // The organisation that private accounts belong to. A row that is already there is kept.
        b.sql("INSERT INTO public.organizations (id, organization_id, name) VALUES "
              "('00000000-0000-0000-0000-000000000999', 'private', 'Private Konten') ON CONFLICT DO NOTHING");
        org = seed.organization("FC Test", "7001");
        // Sets the number that member numbers are built from: a member created after the two
        // seeded ones becomes 7001-3.
        b.sql("UPDATE public.organizations SET org_number = 7001 WHERE id = $1", {org});
        // The two roles mark the two sides of the right checks: the lead may manage members, the
        // steward may not.
        const std::string admin = seed.role(org, "Administrator", {"admin"});
        const std::string steward = seed.role(org, "Ordner", {"default"});
        lead = seed.member(org, "7001-1", {admin}, "Dana", "Lead");
        member = seed.member(org, "7001-2", {steward}, "Sam", "Steward");
        // A gateway of its own that also stores objects (the profile pictures).
        auto config = b.config();
        config.storageDir = dir.filePath(QStringLiteral("storage"));
        // Starting the gateway fills in url, so the application start has to come after it. The
        // storage lies in the temporary folder and goes away with it.
        storageGateway = b.startGateway(config, &url);
        app = std::make_unique<AppStart>(b, url, dir.path());
    }

    // The code of the latest message to a recipient, as `scripts/backend messages` shows it.
    QString latestCode(const std::string &recipient) {
        const test::SqlRows rows = b.sql(
            "SELECT body FROM quorvel.outgoing_messages WHERE recipient = $1 ORDER BY id DESC LIMIT 1", {recipient});
        if (rows.empty()) {
            return {};
        }
        return QRegularExpression(QStringLiteral("\\b(\\d{6})\\b")).match(q(*rows[0][0])).captured(1);
    }
    // Counts the push messages whose body contains the text, as a plain substring without
    // wildcards.
    int pushCount(const std::string &text) {
        return std::stoi(*b.sql("SELECT count(*) FROM quorvel.outgoing_messages WHERE channel = 'push' AND "
                                "position($1 IN body) > 0",
                                {text})[0][0]);
    }
    int messageCount() { return std::stoi(*b.sql("SELECT count(*) FROM quorvel.outgoing_messages")[0][0]); }

    AuthService &auth() { return app->accounts->auth(); }
    PasswordResetService &reset() { return app->accounts->passwordReset(); }
    RegistrationService &registration() { return app->accounts->registration(); }
    OwnAccountService &own() { return app->accounts->ownAccount(); }

    // Fields are destroyed from the last to the first: the application ends before the gateway it
    // talks to, and the temporary folder is removed after both.
    BackendHarness &b;
    DomainSeed seed;
    QTemporaryDir dir;
    std::string org;
    SeededMember lead;
    SeededMember member;
    QString url;
    std::unique_ptr<gateway::Gateway> storageGateway;
    std::unique_ptr<AppStart> app;
};

} // namespace

TEST_F(Accounts2BackendTest, NewClubRegistersSignsInChangesAndResetsItsPassword) {
    // The capitals are deliberate: the messages and the new account are looked up below under the
    // address in lower case.
    const QString email = QStringLiteral("Chair@New-Club.test");
    const RegistrationRequest started = runTask(registration().startRegistrationRequest(
        email, QStringLiteral("Start-Pass-1"), std::nullopt, QStringLiteral("email")));
    EXPECT_EQ(started.deliveryChannel, QStringLiteral("email"));
    // The first letter stays and each further one becomes an asterisk: "Chair" has five letters,
    // so one letter and four asterisks are left. The domain is shown in lower case.
    EXPECT_EQ(started.maskedTarget, QStringLiteral("c****@new-club.test"));
    EXPECT_EQ(started.resendAfterSeconds, 60);
    const QString requestId = q(started.requestId.get<std::string>());
    const QString code = latestCode("chair@new-club.test");
    ASSERT_EQ(code.size(), 6);
    // Searches the stored hashes for the code and the password in plain form; no row may contain
    // either.
    EXPECT_EQ(b.sql("SELECT count(*) FROM quorvel.registration_requests WHERE code_hash LIKE '%' || $1 || '%' "
                    "OR password_hash LIKE '%Start-Pass-1%'",
                    {s(code)})[0][0],
              "0")
        << "codes and passwords are stored hashed";
    // The first seven characters of a bcrypt hash name its variant and cost, here cost 4.
    EXPECT_EQ(b.sql("SELECT left(password_hash, 7) FROM quorvel.registration_requests")[0][0], "$2a$04$")
        << "at the gateway's configured cost";

    // Finalising before the code was confirmed, and a wrong code, are refused with their codes.
    FinalizeRegistrationInput finish;
    finish.requestId = requestId;
    finish.firstName = QStringLiteral("Chris");
    finish.lastName = QStringLiteral("Chair");
    finish.organizationName = QStringLiteral("SV Neu");
    finish.abbreviation = QStringLiteral("SVN");
    finish.primaryColor = QStringLiteral("#112233");
    finish.secondaryColor = QStringLiteral("#ffffff");
    finish.consents = {true, true, true, true, true};
    finish.languageCode = QStringLiteral("de");
    // The request exists but its code is not confirmed yet. The refusal's text is the code itself,
    // so failureOf is enough here.
    EXPECT_EQ(failureOf([&] { runTask(registration().finalizeRegistration(finish)); }),
              QStringLiteral("REG_EMAIL_NOT_VERIFIED"));
    // Picks a second value in case the real code happens to be the first, so the wrong code is
    // certain to be wrong.
    const QString wrong = code == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(failureCodeOf([&] { runTask(registration().verifyRegistrationCode(wrong, requestId)); }),
              QStringLiteral("REG_INVALID_VERIFICATION_CODE"));
    // The right code still works after the one wrong attempt.
    runTask(registration().verifyRegistrationCode(code, requestId));

    const Json finished = runTask(registration().finalizeRegistration(finish));
    const QString clubNumber = q(finished["organizationNumber"].get<std::string>());
    // The founder is the first member of the club, so the number is the club's own followed by
    // "-1".
    EXPECT_EQ(q(finished["memberNumber"].get<std::string>()), clubNumber + QStringLiteral("-1"));
    EXPECT_EQ(finished["email"], "chair@new-club.test");
    // The same input again must not create a second club.
    EXPECT_EQ(failureOf([&] { runTask(registration().finalizeRegistration(finish)); }),
              QStringLiteral("REG_ALREADY_COMPLETED"));

    // The new owner signs in and holds every right of the new club.
    const Member owner = runTask(auth().loginWithEmail(email, QStringLiteral("Start-Pass-1")));
    EXPECT_EQ(owner.memberNumber, clubNumber + QStringLiteral("-1"));
    // The database writes a true boolean as "t".
    EXPECT_EQ(b.sql("SELECT quorvel.member_has_permission($1::uuid, 'settings_manage_members')", {s(owner.id)})[0][0],
              "t");

    // Own password: the current one is checked, the change signs out the other sessions.
    AppStart other(b, url, dir.filePath(QStringLiteral("other")));
    runTask(other.accounts->auth().loginWithEmail(email, QStringLiteral("Start-Pass-1")));
    EXPECT_EQ(failureOf([&] { runTask(own().verifyOwnPassword(QStringLiteral("not-it"))); }),
              QStringLiteral("Das aktuelle Passwort ist nicht korrekt."));
    // The current password is confirmed before the new one is set.
    runTask(own().verifyOwnPassword(QStringLiteral("Start-Pass-1")));
    runTask(own().completeOwnPasswordChange(QStringLiteral("Second-Pass-2")));
    // The other device can no longer renew its session, while the one that made the change stays
    // usable, as the next line shows.
    EXPECT_THROW(runTask(other.core->client().auth().refreshSession()), supabase::BackendException);
    EXPECT_TRUE(runTask(auth().ensureUsableSession()));
    runTask(auth().logout());

    // Forgotten password: a code to the address, checked, then the new password.
    const PasswordResetRequest request = runTask(reset().sendPasswordResetCode(email));
    EXPECT_EQ(request.deliveryChannel, QStringLiteral("email"));
    EXPECT_EQ(request.retryAfterSeconds, 60);
    EXPECT_TRUE(app->prefs.contains(RecoveryRequestRecord::requestedAtKey)) << "the request is noted on this device";
    const QString resetCode = latestCode("chair@new-club.test");
    // The code was sent but not entered yet, so the server answers with status 400. Only the start
    // of the text is compared, because the rest holds the server's details.
    EXPECT_TRUE(failureOf([&] {
                    runTask(reset().completePasswordReset(QStringLiteral("Third-Pass-3"), request.requestId));
                }).startsWith(QStringLiteral("Passwort konnte nicht gesetzt werden: FunctionException(status: 400")))
        << "not before the code was confirmed";
    runTask(reset().verifyPasswordResetCode(resetCode, request.requestId));
    runTask(reset().completePasswordReset(QStringLiteral("Third-Pass-3"), request.requestId));
    // A request is good for one new password; a second attempt with the same id must not set
    // another.
    EXPECT_THROW(runTask(reset().completePasswordReset(QStringLiteral("Fourth-Pass-4"), request.requestId)),
                 AppException)
        << "the request is used up";
    // The password from before the reset is refused, and the new one leads to the same member as
    // at the start.
    EXPECT_THROW(runTask(auth().loginWithEmail(email, QStringLiteral("Second-Pass-2"))), AccountError);
    EXPECT_EQ(runTask(auth().loginWithEmail(email, QStringLiteral("Third-Pass-3"))).id, owner.id);
}

// A caller of the procedures that sets no cost, or one bcrypt refuses, gets the production cost.
TEST_F(Accounts2BackendTest, StoredPasswordsFallBackToTheProductionCost) {
    // bcrypt takes costs from 4 to 31. So 4 and 12 are used as given, 3 and 32 lie just outside
    // and become 10, and so do the empty setting and the text that is no plain number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "$2a$10$"}, {"4", "$2a$04$"}, {"12", "$2a$12$"}, {"3", "$2a$10$"}, {"32", "$2a$10$"}, {"4; x", "$2a$10$"}};
    for (const auto &[setting, prefix] : cases)
        EXPECT_EQ(b.sql("SELECT left(quorvel.account_password_hash('Some-Pass-1'), 7) "
                        "FROM (SELECT set_config('quorvel.password_hash_cost', $1, false)) AS cost",
                        {setting})[0][0],
                  prefix)
            << "cost setting '" << setting << "'";
}

TEST_F(Accounts2BackendTest, ResetCodesAreLimitedInAttemptsExpireAndTellNothingAboutUnknownAccounts) {
    const PasswordResetRequest request = runTask(reset().sendPasswordResetCode(q(member.email)));
    const QString code = latestCode(member.email);
    const QString wrong = code == u"999999" ? QStringLiteral("111111") : QStringLiteral("999999");
    // Five wrong attempts use up the request, and each of them is still answered as an invalid
    // code.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(failureOf([&] {
                        runTask(reset().verifyPasswordResetCode(wrong, request.requestId));
                    }).contains(QStringLiteral("Code ungültig oder abgelaufen")));
    }
    EXPECT_TRUE(failureOf([&] {
                    runTask(reset().verifyPasswordResetCode(code, request.requestId));
                }).contains(QStringLiteral("Zu viele Fehlversuche")))
        << "after five wrong codes the right one is refused too";

    // A resend within a minute is refused; an hour later a new code works only until it expires.
    EXPECT_TRUE(failureOf([&] {
                    runTask(reset().sendPasswordResetCode(q(member.email)));
                }).contains(QStringLiteral("status: 429")));
    // Moves the request into the past instead of waiting, so the one-minute limit no longer
    // applies.
    b.sql("UPDATE quorvel.password_reset_requests SET created_at = created_at - interval '1 hour'");
    // The address in capitals must find the same account.
    const PasswordResetRequest second = runTask(reset().sendPasswordResetCode(q(member.email).toUpper()));
    // Ends the new code's validity by hand. The code checked next is the right one from the newest
    // message, so its expiry is what remains to refuse it.
    b.sql("UPDATE quorvel.password_reset_requests SET expires_at = now() - interval '1 second' WHERE id = $1",
          {s(second.requestId)});
    EXPECT_THROW(runTask(reset().verifyPasswordResetCode(latestCode(member.email), second.requestId)), AppException);

    // An unknown address gets the same answer, and nobody gets a message.
    const int before = messageCount();
    // The answer has the same shape as for a known account, with a request id and a masked
    // address: "nobody" has six letters, so n and five asterisks.
    const PasswordResetRequest unknown = runTask(reset().sendPasswordResetCode(QStringLiteral("nobody@club.test")));
    EXPECT_FALSE(unknown.requestId.isEmpty());
    EXPECT_EQ(unknown.maskedTarget, QStringLiteral("n*****@club.test"));
    EXPECT_EQ(messageCount(), before);
    // The id leads nowhere: entering a code for it fails like a wrong one.
    EXPECT_THROW(runTask(reset().verifyPasswordResetCode(QStringLiteral("123456"), unknown.requestId)), AppException);
}

TEST_F(Accounts2BackendTest, MembersAreCreatedAndGetPasswordsOnlyWithTheCallersOwnRight) {
    CreateMemberInput input;
    input.email = QStringLiteral("new.member@club.test");
    input.firstName = QStringLiteral("Nora");
    input.lastName = QStringLiteral("Neu");
    input.organizationId = q(org);
    input.password = QStringLiteral("Member-Pass-1");

    // The steward lacks the right: the server refuses, whatever the body says.
    runTask(auth().loginWithEmail(q(member.email), q(member.password)));
    EXPECT_EQ(failureOf([&] { runTask(registration().createMember(input)); }),
              QStringLiteral("Keine Berechtigung zum Anlegen von Mitgliedern"));
    // Signed in as the steward, but the body names the lead as the requester. The call has to
    // fail, because the session decides who is asking.
    EXPECT_THROW(runTask(registration().updateMemberPassword(q(lead.memberId), QStringLiteral("Hijack-Pass-1"),
                                                             q(lead.memberId), q(org))),
                 AppException);

    // Replaces the steward's session in the same application start, so the following calls run
    // with the lead's right.
    runTask(auth().loginWithEmail(q(lead.email), q(lead.password)));
    const Json created = runTask(registration().createMember(input));
    EXPECT_EQ(created["memberNumber"], "7001-3");
    EXPECT_EQ(created["email"], "new.member@club.test");
    const QString newMember = q(created["memberId"].get<std::string>());
    // The same address a second time is refused and does not lead to a second account.
    EXPECT_EQ(failureOf([&] { runTask(registration().createMember(input)); }),
              QStringLiteral("A user with this email address has already been registered"));

    // A requester named in the body must be the caller's own member.
    EXPECT_TRUE(failureOf([&] {
                    runTask(registration().updateMemberPassword(newMember, QStringLiteral("Member-Pass-2"),
                                                                q(member.memberId), q(org)));
                }).startsWith(QStringLiteral("Password update failed: FunctionException(status: 403")));
    // With the lead's own id the change goes through. The club is given by its number here and not
    // by its id, and both forms have to work.
    runTask(registration().updateMemberPassword(newMember, QStringLiteral("Member-Pass-2"), q(lead.memberId),
                                                QStringLiteral("7001")));
    // The club hears of the new member; the notice is sent without waiting.
    QElapsedTimer waited;
    waited.start();
    // Processing events lets the sending go on while the test waits. The limit of ten seconds ends
    // the loop if no notice comes, and the count after it then fails.
    while (pushCount("Nora Neu") == 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Exactly one notice: the refused attempts to create the member must not have caused any.
    EXPECT_EQ(pushCount("Nora Neu"), 1);
    // Member management gives the new member a role; with it the member may sign in.
    b.sql("INSERT INTO public.member_roles (member_id, role_id) SELECT $1::uuid, id FROM public.roles WHERE "
          "organization_id = $2::uuid AND name = 'Ordner'",
          {s(newMember), org});
    // The login uses the second password, which shows that the lead's change replaced the one
    // given at creation.
    EXPECT_EQ(runTask(auth().loginWithEmail(input.email.value(), QStringLiteral("Member-Pass-2"))).id, newMember);
}

namespace {

// Agrees to all five consents, in the order the struct declares them.
RegistrationConsents everyConsent() {
    return RegistrationConsents{true, true, true, true, true};
}

} // namespace

TEST_F(Accounts2BackendTest, PrivateAccountNeedsAVerifiedRegistrationOfItsAddress) {
    const QString email = QStringLiteral("solo@private.test");
    // Both an address and a phone number are given, and the code goes to the phone because the
    // channel is "sms".
    const RegistrationRequest started = runTask(registration().startRegistrationRequest(
        email, QStringLiteral("Solo-Pass-1"), QStringLiteral("+49 151 2345678"), QStringLiteral("sms")));
    EXPECT_EQ(started.deliveryChannel, QStringLiteral("sms"));
    const QString requestId = q(started.requestId.get<std::string>());
    EXPECT_EQ(failureOf([&] {
                  runTask(registration().registerPrivateAccount(email, QStringLiteral("Solo"), QStringLiteral("User"),
                                                                QStringLiteral("Solo-Pass-1"), requestId,
                                                                everyConsent(), QStringLiteral("de")));
              }),
              QStringLiteral("REG_EMAIL_NOT_VERIFIED"));
    // The message is stored under the digits alone: "+49 151 2345678" becomes 491512345678.
    // Confirming this code is enough for the registration, although the refusal above speaks of
    // the email.
    runTask(registration().verifyRegistrationCode(latestCode("491512345678"), requestId));
    // The request is confirmed by now, but it was made for another address, so it cannot be used
    // to register this one.
    EXPECT_EQ(failureOf([&] {
                  runTask(registration().registerPrivateAccount(
                      QStringLiteral("other@private.test"), QStringLiteral("Solo"), QStringLiteral("User"),
                      QStringLiteral("Solo-Pass-1"), requestId, everyConsent(), QStringLiteral("de")));
              }),
              QStringLiteral("REG_REGISTRATION_MISMATCH"));
    const Member solo = runTask(registration().registerPrivateAccount(
        email, QStringLiteral("Solo"), QStringLiteral("User"), QStringLiteral("Solo-Pass-1"), requestId, everyConsent(),
        QStringLiteral("de")));
    EXPECT_EQ(solo.accountType, QStringLiteral("private"));
    // Private accounts share one organisation instead of getting a club of their own.
    EXPECT_EQ(solo.organizationId, RegistrationService::privateOrganizationId);
    // A second attempt of the same registration (its first answer lost, or a later step failed)
    // resumes with the account instead of creating another or failing for good; with another
    // password it stays refused.
    const Member again = runTask(registration().registerPrivateAccount(
        email, QStringLiteral("Solo"), QStringLiteral("User"), QStringLiteral("Solo-Pass-1"), requestId, everyConsent(),
        QStringLiteral("de")));
    EXPECT_EQ(again.id, solo.id);
    // Counted in the table, since equal ids in two answers would not rule out a second row.
    EXPECT_EQ(b.sql("SELECT count(*) FROM public.members WHERE email = $1", {s(email)})[0][0], std::string("1"));
    EXPECT_EQ(failureOf([&] {
                  runTask(registration().registerPrivateAccount(email, QStringLiteral("Solo"), QStringLiteral("User"),
                                                                QStringLiteral("Wrong-Pass-1"), requestId,
                                                                everyConsent(), QStringLiteral("de")));
              }),
              QStringLiteral("REG_ALREADY_COMPLETED"));
}

TEST_F(Accounts2BackendTest, QrPasswordStepSetsTheChosenPasswordAndClearsTheRequirement) {
    // Sets the mark in the user's metadata before the sign-in. The || operator merges it into the
    // existing object, so the other entries stay.
    b.sql("UPDATE auth.users SET raw_app_meta_data = raw_app_meta_data || '{\"qorv_password_change_required\": true}' "
          "WHERE id = $1",
          {member.userId});
    runTask(auth().loginWithEmail(q(member.email), q(member.password)));
    EXPECT_TRUE(runTask(reset().qrPasswordChangeRequired()));
    // Confirming a password that is not yet the user's fails at its sign-in, as the backend refused it.
    EXPECT_THROW(runTask(reset().recoverQrPasswordChange(QStringLiteral("Chosen-Pass-9"))), supabase::BackendException);
    // The failed confirmation must leave the requirement in place; otherwise a wrong password
    // would be a way around the step.
    EXPECT_TRUE(runTask(reset().qrPasswordChangeRequired()));
    // Sets the new password and clears the requirement together, as the next check shows.
    runTask(reset().completeQrPasswordChange(QStringLiteral("Chosen-Pass-9")));
    EXPECT_FALSE(runTask(reset().qrPasswordChangeRequired()));
    EXPECT_FALSE(auth().consumeIntentionalSignOut()) << "the stamp of the change is consumed";
    // The same user is still signed in after the change, so no new login is needed to go on.
    EXPECT_EQ(app->accounts->backend().currentSession()->userId(), q(member.userId));
    runTask(auth().logout());
    // Signing in again from nothing shows that the new password is stored on the server and not
    // just accepted by the running session.
    EXPECT_EQ(runTask(auth().loginWithEmail(q(member.email), QStringLiteral("Chosen-Pass-9"))).id, q(member.memberId));
}

TEST_F(Accounts2BackendTest, ContactChangeAndProfilePictureStayWithTheOwnAccount) {
    runTask(auth().loginWithEmail(q(member.email), q(member.password)));
    Json contact = runTask(own().getAccountContact());
    EXPECT_EQ(contact["email"], member.email);
    EXPECT_EQ(contact["emailVerified"], true);
    EXPECT_EQ(contact["memberNumber"], "7001-2");

    // The old address confirms first, then the new one; taken addresses are refused.
    const Json started = runTask(own().startContactChange(QStringLiteral("email")));
    EXPECT_EQ(started["requiresOldVerification"], true);
    const QString requestId = q(started["requestId"].get<std::string>());
    // Step by step, the test tries what comes too early before doing what is due. Here the new
    // address is offered while the old one is still unconfirmed.
    EXPECT_THROW(runTask(own().submitNewContact(QStringLiteral("x@club.test"), QStringLiteral("email"), requestId)),
                 supabase::BackendException)
        << "refused before the old address is confirmed";
    runTask(own().verifyContactChange(latestCode(member.email), QStringLiteral("old"), requestId));
    // The lead already uses this address. The refusal does not end the request, which goes on with
    // a free address below.
    EXPECT_THROW(runTask(own().submitNewContact(q(lead.email), QStringLiteral("email"), requestId)),
                 supabase::BackendException);
    runTask(own().submitNewContact(QStringLiteral("Sam.New@Club.test"), QStringLiteral("email"), requestId));
    // Six characters, but the last is no digit. It is refused, and the right code is still
    // accepted afterwards.
    EXPECT_THROW(runTask(own().verifyContactChange(QStringLiteral("12345x"), QStringLiteral("new"), requestId)),
                 supabase::BackendException);
    runTask(own().verifyContactChange(latestCode("sam.new@club.test"), QStringLiteral("new"), requestId));
    // The contact changes once the new address is confirmed, and it is kept in lower case although
    // it was typed with capitals.
    EXPECT_EQ(runTask(own().getAccountContact())["email"], "sam.new@club.test");

    // The picture lies under the own member; the row takes only its own path.
    const QByteArray picture(5 * 1024 * 1024, 'x');
    const QString path = runTask(own().uploadOwnAvatar(QStringLiteral("Face.PNG"), picture));
    // The path is made of the organisation, the member and a fixed name. Of "Face.PNG" only the
    // extension remains, in lower case.
    EXPECT_EQ(path, q(org) + u'/' + q(member.memberId) + QStringLiteral("/profile.png"));
    EXPECT_EQ(b.sql("SELECT avatar_path FROM public.members WHERE id = $1", {member.memberId})[0][0], s(path));
    EXPECT_TRUE(runTask(own().signedAvatarUrl(path)).value_or(QString()).contains(QStringLiteral("token=")));
    EXPECT_EQ(failureOf([&] { runTask(own().uploadOwnAvatar(QStringLiteral("big.jpg"), picture + "x")); }),
              QStringLiteral("Das Profilbild darf höchstens 5 MB groß sein."));
    const QString leadsPicture = q(org) + u'/' + q(lead.memberId) + QStringLiteral("/profile.png");
    // Goes past the service straight to its backend, because the service builds the path itself.
    // So it is the server that refuses a picture in the lead's folder.
    EXPECT_THROW(runTask(app->accounts->ownAccountBackend().uploadObject(OwnAccountService::avatarBucket, leadsPicture,
                                                                         "x", QStringLiteral("image/png"))),
                 supabase::BackendException);
    // Another direct call, this time on the member's own row: the signed-in member still cannot
    // change the member number.
    EXPECT_THROW(
        runTask(app->accounts->backend().update(QStringLiteral("members"), Json{{"member_number", "7001-9"}},
                                                {{QStringLiteral("id"), RowFilter::Op::eq, q(member.memberId)}})),
        supabase::BackendException)
        << "the own row changes nothing but its picture";
    // Removing the picture has to clear both places: the path in the member's row becomes null,
    // and no object is left in the bucket.
    runTask(own().removeOwnAvatar(path));
    EXPECT_FALSE(b.sql("SELECT avatar_path FROM public.members WHERE id = $1", {member.memberId})[0][0]);
    EXPECT_EQ(b.sql("SELECT count(*) FROM storage.objects WHERE bucket_id = 'member-avatars'")[0][0], "0");
}
