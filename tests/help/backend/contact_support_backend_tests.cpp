// "send-contact-support-request" against the local backend: a signed-in member's request reaches
// the operators' outgoing messages with the sender taken from the session, and what a client
// without a session, with an oversized or malformed body, or sending too often gets instead.

#include "backend_harness.h"
#include "domain_seed.h"

#include <gtest/gtest.h>

using namespace quorvel::test;

namespace {

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

class ContactSupportBackendTest : public ::testing::Test {
protected:
    // The harness is shared by the tests, so rows stay in its database from one test to the next.
    // Declaring b before seed matters, because seed is built from it.
    ContactSupportBackendTest() : b(BackendHarness::instance()), seed(b) {}

    void SetUp() override {
        seed.reset();
        // Both tables have to be empty: messages are counted exactly, and support requests left by
        // another test would use up part of the account's ten per hour.
        b.sql("TRUNCATE quorvel.outgoing_messages, quorvel.support_requests");
        org = seed.organization("FC Support", "7301");
        other = seed.organization("SV Fremd", "7302");
        member = seed.member(org, "7301-2", {}, "Sam", "Steward");
    }

    // A request that is accepted as it stands, so a case that changes one field is refused because
    // of that field.
    BackendJson body(const std::string &message = "The map does not load.") const {
        return BackendJson{
            {"requestType", "support"},     {"organizationId", org},           {"organizationName", "FC Support"},
            {"contactName", "Sam Steward"}, {"contactEmail", "sam@club.test"}, {"memberNumber", "7301-2"},
            {"message", message},           {"appVersion", "1.4.9+9"},         {"platform", "windows"}};
    }
    // An empty token sends no bearer at all, which leaves the anonymous key as the only
    // credential.
    HttpReply send(const BackendJson &request, const QByteArray &token) {
        BackendHttp http(b.url(), b.anonKey());
        if (!token.isEmpty()) {
            http.setBearer(token);
        }
        return http.sendJson("POST", QStringLiteral("/functions/v1/send-contact-support-request"), request);
    }
    // count(*) gives one row and is not NULL even for an empty table, so the cell can be read
    // without a check.
    int messageCount() { return std::stoi(*b.sql("SELECT count(*) FROM quorvel.outgoing_messages")[0][0]); }

    BackendHarness &b;
    DomainSeed seed;
    std::string org;
    std::string other;
    SeededMember member;
};

} // namespace

TEST_F(ContactSupportBackendTest, ARequestReachesTheOperatorsWithTheSenderFromTheSession) {
    // The form names another club and a member number that is not the sender's: both pass on as
    // given, beside what the session says.
    BackendJson claimed = body();
    claimed["organizationId"] = other;
    claimed["memberNumber"] = "7302-1";
    const HttpReply reply = send(claimed, member.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json().value("success", false), true);

    const SqlRows rows = b.sql("SELECT channel, recipient, purpose, body FROM quorvel.outgoing_messages");
    // Fatal, because the checks below index the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "email");
    EXPECT_EQ(*rows[0][1], "support@quorvel.invalid");
    EXPECT_EQ(*rows[0][2], "contact_support_support");
    const QString text = q(*rows[0][3]);
    EXPECT_TRUE(text.contains(q("Account: " + member.email + " (" + member.userId + ")"))) << text.toStdString();
    // Name, number and club must be those of the seeded member, although the form named the other
    // club and 7302-1. The number from the form appears only on its own line, marked as given.
    EXPECT_TRUE(text.contains(q("Member of the account: Sam Steward, 7301-2, FC Support (" + org + ")")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(q("Member number (as given): 7302-1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Reply to: sam@club.test")));
    // The free text comes last, so nothing the sender writes can stand ahead of the lines taken
    // from the session.
    EXPECT_TRUE(text.endsWith(QStringLiteral("The map does not load."))) << text.toStdString();
}

TEST_F(ContactSupportBackendTest, RefusesClientsWithoutASessionAndBodiesOutOfBounds) {
    struct Case {
        const char *what;
        BackendJson request;
        bool signedIn;
        int status;
    };
    BackendJson badType = body();
    badType["requestType"] = "complaint";
    BackendJson noDot = body();
    // Has an @ but no dot after it, so looking for the @ alone would let it through.
    noDot["contactEmail"] = "a@b";
    BackendJson blankName = body();
    blankName["contactName"] = "   ";
    BackendJson numberType = body();
    // A JSON number, not the text "7301", so the type is checked and the value is not converted.
    numberType["memberNumber"] = 7301;
    BackendJson longName = body();
    longName["contactName"] = std::string(201, 'n');
    // A line break in a one-line field would forge lines into the message support staff read.
    BackendJson forgedReply = body();
    forgedReply["contactEmail"] = "sam@club.test\r\nBcc: all@club.test";
    BackendJson forgedName = body();
    forgedName["contactName"] = "Sam\nAccount: admin@quorvel.local";
    BackendJson forgedClub = body();
    // The bell character is no line break, so refusing just \r and \n would not be enough.
    forgedClub["organizationName"] = "FC Support\u0007";
    const std::vector<Case> cases{
        {"no session", body(), false, 401},
        {"an oversized message", body(std::string(12001, 'x')), true, 400},
        {"a blank message", body("  \n "), true, 400},
        {"an unknown request type", badType, true, 400},
        {"an address without a dot", noDot, true, 400},
        {"a blank name", blankName, true, 400},
        {"a number where a text belongs", numberType, true, 400},
        {"an oversized name", longName, true, 400},
        {"a line break in the reply address", forgedReply, true, 400},
        {"a line break in the name", forgedName, true, 400},
        {"a control character in the club's name", forgedClub, true, 400},
        {"not an object", BackendJson::array({"support"}), true, 400},
    };
    for (const Case &c : cases) {
        const HttpReply reply = send(c.request, c.signedIn ? member.accessToken : QByteArray());
        // Not fatal, so one wrong status does not hide the cases after it; the name of the case
        // tells them apart.
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
    }
    // Checked after all twelve refusals, so a case that answered with an error but still queued a
    // message shows up here.
    EXPECT_EQ(messageCount(), 0);
    // The largest message the form takes is accepted.
    EXPECT_EQ(send(body(std::string(4000, 'x')), member.accessToken).status, 200);
}

TEST_F(ContactSupportBackendTest, AnAccountSendsAtMostTenRequestsAnHour) {
    for (int i = 0; i < 10; ++i) {
        // Fatal, since the eleventh request below means nothing unless the first ten were
        // accepted.
        ASSERT_EQ(send(body(), member.accessToken).status, 200) << i;
    }
    const HttpReply refused = send(body(), member.accessToken);
    EXPECT_EQ(refused.status, 429) << refused.body.toStdString();
    // The refused eleventh request must not leave a message behind.
    EXPECT_EQ(messageCount(), 10);
    // An hour later the account may write again.
    b.sql("UPDATE quorvel.support_requests SET created_at = created_at - interval '61 minutes'");
    // Moving the ten stored requests back by 61 minutes puts them outside the hour without waiting
    // for it, so the count starts again from none.
    EXPECT_EQ(send(body(), member.accessToken).status, 200);
}
