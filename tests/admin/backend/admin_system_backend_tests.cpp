// The console's maintenance switch, pushes, legal document versions and store-status check on the
// local backend: the system administrator's calls land, a club administrator's are refused, and a
// refused publication leaves the previous version current.

#include "backend_harness.h"
#include "domain_seed.h"
#include "signed_in_client.h"
#include "system_admin_seed.h"

#include "services/home/legal_consent_gate.h"
#include "services/outbox/outbox_queue.h"
#include "services/supabase/legal_consent_operations.h"
#include "services/supabase/legal_document_operations.h"
#include "services/supabase/supabase_service.h"
#include "support/coro_test.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Puts a club with three kinds of caller beside the system organisation: a system administrator, a
// club administrator and a member without roles. Tests send one request as different callers, so a
// differing status comes from the caller and not from the request.
class AdminSystemBackendTest : public SystemOrganizationBackendTest {
protected:
    void SetUp() override {
        // Has to run first: it empties the seed and inserts the system organisation, to which
        // seedSystemAdministrator adds its member.
        SystemOrganizationBackendTest::SetUp();
        club = seed.organization("FC Eins", "21");
        admin = seedSystemAdministrator(b, seed);
        // Holds the "admin" right, but within the club. The 403 answers to this member show that
        // the right does not reach the system's own calls.
        lead = seed.member(club, "21-1", {seed.role(club, "Administrator", {"admin"})});
        steward = seed.member(club, "21-2");
    }

    // Builds a new client with the member's token for each request, so no bearer is carried over
    // from one caller to the next. Reads pass an empty body.
    HttpReply as(const SeededMember &member, const QByteArray &method, const QString &path, const BackendJson &body) {
        BackendHttp http(b.url(), b.anonKey());
        http.setBearer(member.accessToken);
        return http.sendJson(method, path, body);
    }
    // Reduces a result to the first column of its first row. No row gives an empty string and SQL
    // NULL gives "null", so a comparison can tell a missing row from an empty column. Further rows
    // are ignored, which is why some queries count or aggregate.
    std::string one(const std::string &statement, const std::vector<std::optional<std::string>> &params = {}) {
        const auto rows = b.sql(statement, params);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or("null");
    }
    // Writes a current version straight into the table, past the checks of the publishing
    // function, and returns its id. For "de" and 2 the path becomes terms/de/v2/old.pdf.
    std::string publishedTerms(const std::string &language, int number) {
        b.sql("INSERT INTO public.legal_document_versions (document_key, language_code, version_number, is_current, "
              "storage_path) VALUES ('terms', $1, $2::int, true, 'terms/' || $1 || '/v' || $2 || '/old.pdf')",
              {language, std::to_string(number)});
        // Found by language and number without the document key, which is enough as long as a test
        // stores nothing but terms.
        return one(
            "SELECT id FROM public.legal_document_versions WHERE language_code = $1 AND version_number = $2::int",
            {language, std::to_string(number)});
    }
    // Derives the path from the language and number, so the two agree: "de" and 3 give
    // terms/de/v3/1_agb.pdf. A test for a bad path has to overwrite p_storage_path afterwards.
    BackendJson publishBody(const std::string &language, int number) {
        return {{"p_document_key", "terms"},
                {"p_language_code", language},
                {"p_version_number", number},
                {"p_title", "AGB"},
                {"p_file_name", "agb.pdf"},
                {"p_storage_path", "terms/" + language + "/v" + std::to_string(number) + "/1_agb.pdf"},
                {"p_file_size_bytes", 10},
                {"p_notes", nullptr}};
    }

    std::string club;
    SeededMember admin;
    SeededMember lead;
    SeededMember steward;
};

} // namespace

TEST_F(AdminSystemBackendTest, MaintenanceIsSwitchedByTheSystemAdministratorAloneAndTheCodeUnlocks) {
    // Shared by the refused and the accepted call, so the caller is the one difference between
    // them.
    const BackendJson on{
        {"p_enabled", true}, {"p_title", "Wartung"}, {"p_message", "Bis gleich"}, {"p_new_code", "123456"}};
    EXPECT_EQ(as(lead, "POST", "/rest/v1/rpc/admin_set_maintenance_state", on).status, 403);
    // The status alone would not show that nothing was written. PostgreSQL's text form of a
    // boolean is "t" or "f".
    EXPECT_EQ(one("SELECT enabled FROM public.app_maintenance_state"), "f");
    // Switching on without any code is refused by the backend too.
    EXPECT_EQ(as(admin, "POST", "/rest/v1/rpc/admin_set_maintenance_state",
                 {{"p_enabled", true}, {"p_title", ""}, {"p_message", ""}, {"p_new_code", nullptr}})
                  .status,
              400);

    const HttpReply saved = as(admin, "POST", "/rest/v1/rpc/admin_set_maintenance_state", on);
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json()["success"], true);
    EXPECT_EQ(saved.json()["bypass_code_configured"], true);
    // Read by a member without roles, since the notice has to reach ordinary users and not just
    // administrators.
    const HttpReply seen = as(steward, "GET", "/rest/v1/app_maintenance_state?select=enabled,title,message", {});
    EXPECT_EQ(seen.json()[0]["enabled"], true);
    EXPECT_EQ(seen.json()[0]["title"], "Wartung");
    // A wrong code is an ordinary answer with success false, so the reply's body has to be checked
    // rather than its status.
    const HttpReply wrong = as(steward, "POST", "/rest/v1/rpc/verify_maintenance_bypass",
                               {{"p_code", "000000"}, {"p_client_id", "device-1"}});
    EXPECT_EQ(wrong.json()["success"], false);
    const HttpReply right = as(admin, "POST", "/rest/v1/rpc/verify_maintenance_bypass",
                               {{"p_code", "123456"}, {"p_client_id", "device-2"}});
    EXPECT_EQ(right.json()["success"], true);

    // Texts only: the code stays.
    EXPECT_EQ(as(admin, "POST", "/rest/v1/rpc/admin_set_maintenance_state",
                 {{"p_enabled", false}, {"p_title", " "}, {"p_message", ""}, {"p_new_code", nullptr}})
                  .json()["bypass_code_configured"],
              true);
}

TEST_F(AdminSystemBackendTest, APublicationIsNumberedPerLanguageAndARefusedOneKeepsTheCurrentVersion) {
    // English already stands at 3 while German stands at 2. That German 3 is accepted below shows
    // the numbers are counted for each language on its own.
    publishedTerms("en", 3);
    // Kept to recognise the same row later, both after the refusals and after the deletion of its
    // successor.
    const std::string germanTwo = publishedTerms("de", 2);
    // Gives the later deletion two candidates, 1 and 2, so handing "current" to the higher one is
    // a real choice.
    b.sql("INSERT INTO public.legal_document_versions (document_key, language_code, version_number) "
          "VALUES ('terms', 'de', 1)");

    // A stale number (another administrator published meanwhile), a path outside its folder, a club
    // administrator: each refused, the previous version stays current.
    EXPECT_EQ(
        as(admin, "POST", "/rest/v1/rpc/admin_publish_legal_document_version", publishBody("de", 4)).json()["code"],
        "40001");
    // Uses the number that is due, 3, so the path is the one thing wrong with this request.
    BackendJson outside = publishBody("de", 3);
    outside["p_storage_path"] = "tom/de/v3/x.pdf";
    EXPECT_EQ(as(admin, "POST", "/rest/v1/rpc/admin_publish_legal_document_version", outside).status, 400);
    EXPECT_EQ(as(lead, "POST", "/rest/v1/rpc/admin_publish_legal_document_version", publishBody("de", 3)).status, 403);
    // Asked once after the three refusals; had one of them switched the current version, the id
    // would differ.
    EXPECT_EQ(one("SELECT id FROM public.legal_document_versions WHERE language_code = 'de' AND is_current"),
              germanTwo);

    // The same body the club administrator was just refused with, now sent by the system
    // administrator.
    const HttpReply published =
        as(admin, "POST", "/rest/v1/rpc/admin_publish_legal_document_version", publishBody("de", 3));
    ASSERT_EQ(published.status, 200) << published.body.toStdString();
    EXPECT_EQ(published.json()["version_number"], 3);
    // Published now and asking for consent: a club's earlier consent no longer covers the terms.
    EXPECT_EQ(published.json()["requires_consent"], true);
    // Both times come from the database's clock, so a difference to the test machine's clock does
    // not matter.
    EXPECT_EQ(one("SELECT published_at > now() - interval '1 minute' FROM public.legal_document_versions "
                  "WHERE id = $1",
                  {published.json()["id"].get<std::string>()}),
              "t");
    // one() would hide a second current row, so the old version's flag is checked separately right
    // after this.
    EXPECT_EQ(
        one("SELECT version_number FROM public.legal_document_versions WHERE language_code = 'de' AND is_current"),
        "3");
    EXPECT_EQ(one("SELECT is_current FROM public.legal_document_versions WHERE id = $1", {germanTwo}), "f");

    // Deleting the current version hands "current" to the highest other one of its language.
    const std::string germanThree = published.json()["id"].get<std::string>();
    // Tried before the real deletion, while the version still exists, so the 403 is about the
    // caller and not about a missing row.
    EXPECT_EQ(
        as(lead, "POST", "/rest/v1/rpc/admin_delete_legal_document_version", {{"p_version_id", germanThree}}).status,
        403);
    ASSERT_EQ(
        as(admin, "POST", "/rest/v1/rpc/admin_delete_legal_document_version", {{"p_version_id", germanThree}}).status,
        200);
    // Deleted versions stay in the table with sync_deleted_at set, so the query has to exclude
    // them. Of the remaining 1 and 2, the id must be that of 2.
    EXPECT_EQ(one("SELECT id FROM public.legal_document_versions WHERE language_code = 'de' AND is_current "
                  "AND sync_deleted_at IS NULL"),
              germanTwo);
    // The one English version, number 3, with no other to take over as current.
    const std::string english =
        one("SELECT id FROM public.legal_document_versions WHERE language_code = 'en' AND sync_deleted_at IS NULL");
    // 23514 is PostgreSQL's check_violation: the last version of a language cannot be deleted,
    // because nothing could follow it.
    EXPECT_EQ(as(admin, "POST", "/rest/v1/rpc/admin_delete_legal_document_version", {{"p_version_id", english}})
                  .json()["code"],
              "23514");
    // The refused deletion must leave the row both undeleted and current.
    EXPECT_EQ(one("SELECT count(*) FROM public.legal_document_versions WHERE language_code = 'en' AND is_current "
                  "AND sync_deleted_at IS NULL"),
              "1");
}

TEST_F(AdminSystemBackendTest, AdminPushesBecomeInboxRowsOfTheirRecipients) {
    // The member and the organisation belong together here; the variations below copy this body
    // and change one part each.
    const BackendJson direct{{"type", "admin_direct"},    {"memberId", steward.memberId},
                             {"organizationId", club},    {"title", "Hallo"},
                             {"message", "Bitte melden"}, {"data", {{"target_url", "https://quorvel.test/info"}}}};
    // The lead administers the recipient's own club and is refused all the same.
    EXPECT_EQ(as(lead, "POST", "/functions/v1/push-notifications", direct).status, 403);
    // Checked before the accepted push, while a row could come from nothing but the refused call.
    EXPECT_EQ(one("SELECT count(*) FROM public.member_notifications"), "0");
    const HttpReply sent = as(admin, "POST", "/functions/v1/push-notifications", direct);
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    EXPECT_EQ(sent.json()["success"], true);
    // Read with the recipient's token instead of SQL, so the row is shown to be visible to the
    // member as well as stored.
    const HttpReply inbox =
        as(steward, "GET", "/rest/v1/member_notifications?select=title,body,notification_type,data", {});
    ASSERT_EQ(inbox.json().size(), 1u);
    EXPECT_EQ(inbox.json()[0]["title"], "Hallo");
    EXPECT_EQ(inbox.json()[0]["notification_type"], "admin_direct");
    EXPECT_EQ(inbox.json()[0]["data"]["target_url"], "https://quorvel.test/info");

    // Copied from the accepted body with just the target replaced, so the 400 comes from the
    // javascript: scheme.
    BackendJson script = direct;
    script["data"] = {{"target_url", "javascript:alert(1)"}};
    EXPECT_EQ(as(admin, "POST", "/functions/v1/push-notifications", script).status, 400);
    // The steward is not a member of the system organisation, so member and organisation no longer
    // match and the answer is 404.
    BackendJson elsewhere = direct;
    elsewhere["organizationId"] = kSystemOrg;
    EXPECT_EQ(as(admin, "POST", "/functions/v1/push-notifications", elsewhere).status, 404);

    // Two Android devices belong to the lead's number 21-1 and one iOS device to the steward's
    // 21-2, which makes the count of devices differ from the count of members.
    b.sql("INSERT INTO public.device_tokens (device_id, member_number, platform) VALUES "
          "('d1', '21-1', 'android'), ('d2', '21-1', 'android'), ('d3', '21-2', 'ios')");
    const BackendJson update{{"type", "admin_broadcast"},
                             {"platform", "android"},
                             {"title", "Neues Update verfügbar!"},
                             {"message", "Die neue Version 1.4.11 ist jetzt im Google Play Store verfügbar!"},
                             {"data",
                              {{"notification_type", "app_update"},
                               {"target_url", "https://play.test/q"},
                               {"version", "1.4.11+1"},
                               {"release_channel", "production"}}}};
    const HttpReply broadcast = as(admin, "POST", "/functions/v1/push-notifications", update);
    ASSERT_EQ(broadcast.status, 200) << broadcast.body.toStdString();
    // Counts devices: d1 and d2 match the platform, d3 does not.
    EXPECT_EQ(broadcast.json()["recipients"], 2);
    // Counts members: both devices share the number 21-1, so one inbox row is enough. Its type is
    // the one given inside data, not the request's admin_broadcast.
    EXPECT_EQ(one("SELECT count(*) FROM public.member_notifications WHERE notification_type = 'app_update'"), "1");
    EXPECT_EQ(one("SELECT data ->> 'version' FROM public.member_notifications WHERE member_id = $1", {lead.memberId}),
              "1.4.11+1");
}

TEST_F(AdminSystemBackendTest, TheStoreCheckSetsStatusesAndActivatesUnlessHeld) {
    const std::string release =
        one("INSERT INTO public.app_releases (version, build_number) VALUES ('1.4.11', 1) RETURNING id");
    // iOS has no store build number, yet is expected to come out as available just like Android
    // with 27.
    b.sql("INSERT INTO public.app_release_platform_status (release_id, platform, store_build_number) VALUES "
          "($1, 'android', 27), ($1, 'ios', NULL)",
          {release});
    // Differs from the first release by the activation_hold flag in its platform's payload, which
    // is what must keep it inactive.
    const std::string held = one("INSERT INTO public.app_releases (version) VALUES ('1.4.12') RETURNING id");
    b.sql("INSERT INTO public.app_release_platform_status (release_id, platform, raw_payload) VALUES "
          "($1, 'ios', '{\"activation_hold\": true}')",
          {held});

    // The refused call comes first, before an accepted one has changed any status.
    EXPECT_EQ(as(lead, "POST", "/functions/v1/sync-store-release-status", {{"releaseId", release}}).status, 403);
    ASSERT_EQ(as(admin, "POST", "/functions/v1/sync-store-release-status", {{"releaseId", release}}).status, 200);
    // Folds both platforms into one string, ordered by name so the result does not depend on row
    // order.
    EXPECT_EQ(one("SELECT string_agg(platform || '=' || status, ',' ORDER BY platform) FROM "
                  "public.app_release_platform_status WHERE release_id = $1",
                  {release}),
              "android=available,ios=available");
    // No statement in this test sets is_active, so a true value comes from the store check.
    EXPECT_EQ(one("SELECT is_active FROM public.app_releases WHERE id = $1", {release}), "t");
    ASSERT_EQ(as(admin, "POST", "/functions/v1/sync-store-release-status", {{"releaseId", held}}).status, 200);
    // The held release's check itself succeeded with 200; the hold shows in the flag and not as an
    // error.
    EXPECT_EQ(one("SELECT is_active FROM public.app_releases WHERE id = $1", {held}), "f");
}

namespace {

// Fills the gateway's queue dependency without keeping anything: add finishes at once and the
// pending count stays zero. A change that relied on the queue would be lost, so the consent checks
// cannot pass on work that is still waiting.
class DroppingOutbox final : public OutboxQueue {
public:
    QCoro::Task<void> add(outbox::QueuedPayload) override { co_return; }
    QCoro::Task<int> pendingCount() override { co_return 0; }
};

// The club lead's device as the dashboard's gate reads the consents.
struct ConsentDevice {
    // The callback given to consents captures this and reads documents on each call, so the object
    // has to stay where it was built. Copying or moving it would leave the callback pointing at
    // the old one.
    ConsentDevice(BackendHarness &b, const SeededMember &member)
        : client(signedInClient(b, member)), gateway([this] {
              // The gateway gets a raw pointer, while the unique_ptr in this struct keeps
              // ownership of the client.
              SupabaseService::Dependencies deps;
              deps.client = client.get();
              deps.offlineQueue = std::make_shared<DroppingOutbox>();
              return deps;
          }()),
          documents(gateway, nullptr),
          consents(gateway, [this](QString language) { return documents.getCurrentLegalDocumentVersions(language); }) {}

    // The order of these fields matters, as members are built from top to bottom: the gateway
    // reads client, and documents and consents use the gateway. Destruction runs the other way, so
    // the client outlives its users.
    std::unique_ptr<supabase::SupabaseClient> client;
    SupabaseService gateway;
    SupabaseOrganizationContentService documents;
    LegalConsentOperations consents;
};

} // namespace

// A consent belongs to the version row it was given to: the German terms' consent is none to the
// English file of the same number; a newly published version is asked for; deleting a wrong file
// takes its consents with it, and its correction gets a number of its own and is asked for again.
TEST_F(AdminSystemBackendTest, PublishAcceptDeleteRepublishAndTheGateAsksAgain) {
    // Signed in as the club administrator, who consents for the club, while the versions are
    // published by the system administrator.
    ConsentDevice device(b, lead);
    const QString organization = QString::fromStdString(club);
    // Fetches the club's consent times for the language and reports whether the terms are among
    // the missing ones. Other columns that may be missing do not affect the answer.
    const auto gateAsks = [&](const char *language) {
        const LegalConsentTimes times =
            runTask(device.consents.getOrganizationLegalConsentTimestamps(organization, QString::fromLatin1(language)));
        return missingLegalConsentColumns(times).contains(QStringLiteral("terms_accepted_at"));
    };
    // Returns the whole reply, since some steps check the status and others the error code or the
    // new id.
    const auto publish = [&](const std::string &language, int number) {
        return as(admin, "POST", "/rest/v1/rpc/admin_publish_legal_document_version", publishBody(language, number));
    };
    // Reports nothing itself; whether the consent was stored shows at the next gateAsks.
    const auto accept = [&](const char *language) {
        runTask(device.consents.acceptOrganizationLegalConsent(QStringLiteral("terms_accepted_at"),
                                                               QString::fromLatin1(language), organization));
    };

    // The seed holds no versions at this point, so numbering starts at 1 in both languages.
    ASSERT_EQ(publish("de", 1).status, 200);
    ASSERT_EQ(publish("en", 1).status, 200) << "the English file takes the number the German one has";
    EXPECT_TRUE(gateAsks("de"));
    EXPECT_TRUE(gateAsks("en"));
    accept("de");
    EXPECT_FALSE(gateAsks("de"));
    EXPECT_TRUE(gateAsks("en")) << "a German consent is no consent to the English file";
    accept("en");
    EXPECT_FALSE(gateAsks("en"));

    // A wrong English file is published and accepted, then deleted.
    const HttpReply wrong = publish("en", 2);
    ASSERT_EQ(wrong.status, 200) << wrong.body.toStdString();
    // Needed after the deletion, to look up the consents and the log entries of exactly this
    // version.
    const std::string wrongId = wrong.json()["id"].get<std::string>();
    EXPECT_TRUE(gateAsks("en")) << "a new version is asked for at the next check";
    accept("en");
    EXPECT_FALSE(gateAsks("en"));
    ASSERT_EQ(as(admin, "POST", "/rest/v1/rpc/admin_delete_legal_document_version", {{"p_version_id", wrongId}}).status,
              200);
    // The consent rows are marked as deleted and may remain in the table, so the query counts the
    // unmarked ones.
    EXPECT_EQ(one("SELECT count(*) FROM public.organization_legal_document_acceptances "
                  "WHERE document_version_id = $1 AND sync_deleted_at IS NULL",
                  {wrongId}),
              "0")
        << "the deleted version's consents went with it";
    // The log is counted without a deletion filter; its one entry comes from the single accept of
    // version 2.
    EXPECT_EQ(
        one("SELECT count(*) FROM public.organization_legal_consent_log WHERE document_version_id = $1", {wrongId}),
        "1")
        << "the history still names the version it was given to";
    // The consent given to version 1 was tied to that row and was not touched by version 2, so it
    // counts again.
    EXPECT_FALSE(gateAsks("en")) << "the English v1, current again, was accepted";

    // The correction: the deleted number is not given out again; the new version is asked for.
    EXPECT_EQ(publish("en", 2).json()["code"], "40001");
    // Deleted versions still take part in the numbering: 2 was the highest ever given, so 3 is due
    // although the current version is 1.
    const HttpReply corrected = publish("en", 3);
    ASSERT_EQ(corrected.status, 200) << corrected.body.toStdString();
    EXPECT_NE(corrected.json()["id"].get<std::string>(), wrongId);
    EXPECT_TRUE(gateAsks("en"));
    accept("en");
    EXPECT_FALSE(gateAsks("en"));
    // The German consent has outlasted the English publications and the deletion in between.
    EXPECT_FALSE(gateAsks("de"));
}
