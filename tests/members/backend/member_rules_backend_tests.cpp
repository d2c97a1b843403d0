// The members screen through the running application against the demo club, and the member rules
// of the local backend against clients that skip the screen: the club's founding administrator
// keeps its role and its account, a game scope comes back as written, and a one-time sign-in code
// is made only for whoever may manage members, taken from the session.

#include "../../home/dashboard_games.h"
#include "backend_harness.h"
#include "demo_window_test.h"
#include "first_value.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/home/dashboard_view.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "screens/members/members_screen.h"
#include "screens/members/members_state.h"
#include "services/accounts/created_member.h"
#include "services/supabase/login_code_operations.h"
#include "services/supabase/storage_adapters.h"
#include "support/coro_test.h"
#include "utils/errors.h"
#include "utils/json_utils.h"
#include "utils/timestamp.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <supabase/client.h>
#include <supabase/errors.h>
#include <supabase/functions.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The id is fixed so that TearDown can delete the role by it, whichever step a test stopped at.
const std::string kManagerRole = "d0000000-0000-4000-8000-0000000002f1";

// Calls the backend as a signed-in user without going through a screen. Each call blocks in
// runTask until the answer is there, and a refusal comes back as a value instead of an exception,
// so a test can compare it like any other answer.
class Caller final {
public:
    Caller(BackendHarness &b, const QString &email, const QString &password)
        : client(signedInClient(b, email, password)) {}
    // The procedure's answer, or the backend's error code as {"code": ...}.
    Json rpc(const QString &name, const Json &params) {
        try {
            return runTask([&]() -> QCoro::Task<Json> {
                // The query and its running task are named locals of the coroutine, so both stay
                // alive until the co_await has finished. The lambda itself lives until the end of
                // the full expression, so runTask has to complete inside it.
                auto query = client->rpc(name, params);
                auto running = query.execute();
                const supabase::PostgrestResponse response = co_await running;
                co_return response.data;
            }());
        } catch (const supabase::BackendException &error) {
            return Json{{"code", error.code().toStdString()}};
        }
    }
    // Returns the HTTP status with the body. The client reports an error status by throwing, and
    // the catch turns that back into the same pair, so 200 and 403 are read the same way.
    std::pair<int, Json> function(const QString &name, const Json &body) {
        try {
            const supabase::FunctionResponse r = runTask(client->functions().invoke(name, body));
            return {r.status, r.data};
        } catch (const supabase::FunctionsHttpException &error) {
            // Parsing runs with exceptions off: an error body that is not JSON gives a discarded
            // value, and the status still reaches the test.
            return {error.status(), Json::parse(error.bodyBytes().toStdString(), nullptr, false)};
        }
    }
    // Public because the tests also reach past the two helpers, to the REST tables, the functions
    // client and the session.
    std::unique_ptr<supabase::SupabaseClient> client;
};

// Runs the demo seed before each test and afterwards undoes by SQL what the tests change around
// the steward. Members that a test creates itself are not covered here and have to be removed by
// that test.
class MemberRulesBackendTest : public ::testing::Test {
protected:
    void SetUp() override { runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED)); }
    void TearDown() override {
        // All of the steward's roles go first, including the manager role, and the next statement
        // puts the Ordner role back. This happens before the manager role itself is deleted, so no
        // assignment is left pointing at it.
        b.sql("DELETE FROM public.member_roles WHERE member_id = $1", {demo_seed::kSteward});
        b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2) ON CONFLICT DO NOTHING",
              {demo_seed::kSteward, demo_seed::kOrdnerRole});
        b.sql("DELETE FROM public.member_role_game_scopes WHERE member_id = $1", {demo_seed::kSteward});
        // Matches nothing in tests that never called stewardManagesMembers, which is fine.
        b.sql("DELETE FROM public.roles WHERE id = $1", {kManagerRole});
        // Clears the codes of all members, so the count of codes in a later test starts from zero.
        b.sql("DELETE FROM quorvel.login_qr_codes");
    }
    // The steward also manages members and roles, without being an administrator.
    void stewardManagesMembers() {
        // The role has to exist before permissions and the steward are attached to it. It comes on
        // top of the Ordner role. Tests sign the steward in after this call, so that session
        // starts with the permissions in place.
        b.sql("INSERT INTO public.roles (id, organization_id, name) VALUES ($1, $2, 'Mitgliederwart')",
              {kManagerRole, demo_seed::kOrg});
        // The SELECT yields one row per matching key, so two permissions are granted. A key
        // missing from the permissions table would be skipped without an error, and the steward
        // would then hold fewer rights than the test assumes.
        b.sql("INSERT INTO public.role_permissions (role_id, permission_id) SELECT $1, id FROM public.permissions "
              "WHERE key IN ('settings_manage_roles', 'settings_manage_members')",
              {kManagerRole});
        b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, $2)",
              {demo_seed::kSteward, kManagerRole});
    }
    // Condenses the owner's row into one string of member number, "not deleted" flag and live role
    // ids, for example "4711-1:true:" followed by the administrator role id. The LEFT JOIN keeps
    // the row when no live role remains, and coalesce then leaves the last part empty, so a lost
    // role shows up as a difference instead of a missing row.
    std::string ownerState() {
        return firstValue(
            b,
            "SELECT m.member_number || ':' || (m.sync_deleted_at IS NULL)::text || ':' || "
            "coalesce(string_agg(mr.role_id::text, ','), '') FROM public.members m LEFT JOIN "
            "public.member_roles mr ON mr.member_id = m.id AND mr.sync_deleted_at IS NULL WHERE m.id = $1 "
            "GROUP BY m.member_number, m.sync_deleted_at",
            {demo_seed::kLead});
    }

    // One harness instance is shared by the tests, so rows written in one test outlast it unless
    // they are cleaned up.
    BackendHarness &b = BackendHarness::instance();
};

} // namespace

// Tries to demote and delete the owner by procedure and by direct table access, both as the owner
// and as a member manager, then to replace the owner's password. The owner's state is compared
// once, after all attempts.
TEST_F(MemberRulesBackendTest, TheFoundingAdministratorKeepsItsRoleAndItsAccount) {
    const std::string before = ownerState();
    // Checked against literal values first, because the final comparison with "before" would prove
    // nothing if the seed had already left the owner without its role.
    ASSERT_EQ(before, "4711-1:true:" + demo_seed::kAdminRole);
    Caller lead(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    stewardManagesMembers();
    Caller steward(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    // The rule holds for the owner acting on itself as well as for another manager, so both
    // sessions go through the same attempts.
    for (Caller *caller : {&lead, &steward}) {
        const Json demoted =
            caller->rpc(QStringLiteral("set_member_role_and_game_scope"), Json{{"p_member_id", demo_seed::kLead},
                                                                               {"p_role_id", demo_seed::kOrdnerRole},
                                                                               {"p_scope_mode", "all"},
                                                                               {"p_game_ids", Json::array()}});
        // 42501 is PostgreSQL's code for insufficient privilege. A call that succeeded has no
        // "code" and reads as an empty string here, so it fails the check.
        EXPECT_EQ(demoted.value("code", std::string()), "42501") << demoted.dump();
        const Json deleted = caller->rpc(QStringLiteral("delete_member"), Json{{"p_member_id", demo_seed::kLead}});
        EXPECT_EQ(deleted.value("code", std::string()), "42501") << deleted.dump();
        // Goes around the procedures and deletes the role rows through the REST interface. The
        // exception is caught inside the coroutine, so the loop goes on whether the backend
        // refuses or simply matches no rows.
        const std::string removed = runTask([&]() -> QCoro::Task<std::string> {
            try {
                auto query = caller->client->rest()
                                 .from(QStringLiteral("member_roles"))
                                 .delete_()
                                 .eq(QStringLiteral("member_id"), QString::fromStdString(demo_seed::kLead));
                auto running = query.execute();
                co_await running;
                co_return std::string();
            } catch (const supabase::BackendException &error) {
                co_return error.code().toStdString();
            }
        }());
        (void)removed; // refused or filtered to nothing: the state below says which rows remain
    }
    // Whoever manages members does not take over the owner's sign-in either.
    const auto [status, answer] =
        steward.function(QStringLiteral("update-member-password"), Json{{"memberId", demo_seed::kLead},
                                                                        {"newPassword", "taken-over-2024"},
                                                                        {"requesterOrganizationId", demo_seed::kOrg}});
    // ownerState does not include the password, so this status is the only check on the refused
    // password change.
    EXPECT_EQ(status, 403) << answer.dump();
    EXPECT_EQ(ownerState(), before);
}

TEST_F(MemberRulesBackendTest, ASelectedScopeIsWrittenWithItsGamesAndAnsweredAsWritten) {
    Caller lead(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    const Json scope = lead.rpc(QStringLiteral("set_member_role_and_game_scope"),
                                Json{{"p_member_id", demo_seed::kSteward},
                                     {"p_role_id", demo_seed::kOrdnerRole},
                                     {"p_scope_mode", "selected"},
                                     {"p_game_ids", Json::array({demo_seed::kGame})}});
    // A refusal from rpc() is an object too and would pass this line. The field checks below catch
    // it, since their defaults are empty and match none of the expected values.
    ASSERT_TRUE(scope.is_object()) << scope.dump();
    EXPECT_EQ(scope.value("member_id", std::string()), demo_seed::kSteward);
    EXPECT_EQ(scope.value("role_id", std::string()), demo_seed::kOrdnerRole);
    EXPECT_EQ(scope.value("scope_mode", std::string()), "selected");
    EXPECT_EQ(scope.value("game_ids", Json::array()), Json::array({demo_seed::kGame}));
    // Reads the scope back through a second procedure, so a write that only echoed its parameters
    // would not pass.
    const Json read =
        lead.rpc(QStringLiteral("get_member_role_game_scope"), Json{{"p_member_id", demo_seed::kSteward}});
    EXPECT_EQ(read.value("game_ids", Json::array()), Json::array({demo_seed::kGame}));
    EXPECT_EQ(read.value("scope_mode", std::string()), "selected");
}

// Asks for codes in three positions: the steward without management rights, the administrator, and
// the steward as a member manager. The order matters, because the refusals at the start need the
// steward before stewardManagesMembers has run.
TEST_F(MemberRulesBackendTest, ALoginCodeIsMadeOnlyForWhoMayManageMembersAndKeptAsAHash) {
    Caller steward(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    const auto [refusedStatus, refused] = steward.function(
        QStringLiteral("login-qr-code"), Json{{"action", "create"}, {"memberId", demo_seed::kSteward}});
    EXPECT_EQ(refusedStatus, 403);
    EXPECT_EQ(refused.value("code", std::string()), "LOGIN_QR_FORBIDDEN");
    // The same refusal through the app's request reaches the screen as its code.
    SupabaseServerFunctions stewardFunctions(steward.client->functions());
    // The failure line is reached only if no exception is thrown. An exception of another type is
    // not caught here and fails the test as well.
    try {
        runTask(createMemberLoginCode(stewardFunctions, QString::fromStdString(demo_seed::kSteward), false));
        ADD_FAILURE() << "a code was made for the steward";
    } catch (const AppException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("LOGIN_QR_FORBIDDEN"));
    }

    // The lead asks as the members screen does.
    Caller lead(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    SupabaseServerFunctions functions(lead.client->functions());
    const MemberLoginCode code =
        runTask(createMemberLoginCode(functions, QString::fromStdString(demo_seed::kSteward), true));
    const std::string payload = code.payload.toStdString();
    ASSERT_FALSE(payload.empty());
    // Whole seconds, rounded down: 299.6 seconds left count as 299. The accepted range of 241 to
    // 300 fits a lifetime of five minutes, with up to a minute allowed for the request and for
    // clock differences.
    const qint64 seconds = Timestamp::nowUtc().microsTo(code.expiresAt) / 1'000'000;
    EXPECT_GT(seconds, 240);
    EXPECT_LE(seconds, 300);
    // Takes what follows the last colon. Without any colon rfind returns npos, adding 1 wraps to
    // 0, and the whole payload is used as the token.
    const std::string token = payload.substr(payload.rfind(':') + 1);
    // Exactly one row must match. created_by has to be the lead although the request names only
    // the steward, so the creator comes from the session. The last condition fails if the token
    // itself was stored in the hash column.
    EXPECT_EQ(firstValue(b,
                         "SELECT count(*)::text FROM quorvel.login_qr_codes WHERE member_id = $1 AND created_by = $2 "
                         "AND requires_password_change AND token_hash <> $3",
                         {demo_seed::kSteward, demo_seed::kLead, token}),
              "1");

    // A member manager who is no administrator gets no code for the owner.
    stewardManagesMembers();
    // Signs the steward in again instead of reusing the first session, which was opened before the
    // manager role was granted.
    Caller manager(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    EXPECT_EQ(
        manager.function(QStringLiteral("login-qr-code"), Json{{"action", "create"}, {"memberId", demo_seed::kLead}})
            .first,
        403);
    // The same manager does get a code for an ordinary member. That ties the 403 above to the
    // owner as the target, not to a lack of rights in general.
    EXPECT_EQ(
        manager.function(QStringLiteral("login-qr-code"), Json{{"action", "create"}, {"memberId", demo_seed::kSteward}})
            .first,
        200);
}

namespace {

// Works the members screen through the real window. The created member is called Fenja, and the
// cleanup finds her by that first name within the demo organization, so another test's member must
// not reuse it.
class MembersWindowTest : public DemoWindowTest {
protected:
    // Set in the constructor because GoogleTest runs SetUp only after construction, so the values
    // are in place for any set-up code that opens the window.
    MembersWindowTest() {
        size = {1280, 800};
        closeAfter = std::chrono::milliseconds(3000);
    }
    // Removes scopes and roles while the member row can still be found by name, then reads the
    // sign-in account's id, and only then deletes the member. Reading the id later would find no
    // row and leave the account behind.
    void TearDown() override {
        b.sql("DELETE FROM public.member_role_game_scopes WHERE member_id IN (SELECT id FROM public.members WHERE "
              "organization_id = $1 AND first_name = 'Fenja')",
              {demo_seed::kOrg});
        b.sql("DELETE FROM public.member_roles WHERE member_id IN (SELECT id FROM public.members WHERE "
              "organization_id = $1 AND first_name = 'Fenja')",
              {demo_seed::kOrg});
        const std::string user =
            firstValue(b,
                       "SELECT auth_user_id::text FROM public.members WHERE organization_id = $1 AND "
                       "first_name = 'Fenja'",
                       {demo_seed::kOrg});
        b.sql("DELETE FROM public.members WHERE organization_id = $1 AND first_name = 'Fenja'", {demo_seed::kOrg});
        // If the test stopped before creating Fenja there is no account id, and casting an empty
        // string to uuid would be an SQL error.
        if (!user.empty()) {
            b.sql("DELETE FROM auth.users WHERE id = $1::uuid", {user});
        }
        DemoWindowTest::TearDown();
    }

    // The sheets and dialogs lie over the whole window, not in the top page.
    template <typename W> W *inWindow(const char *name) const { return app->window()->findChild<W *>(name); }

    // A folder of its own for the second WindowApp, so the new member's sign-in does not start
    // from files kept for the lead's.
    QTemporaryDir memberDir;
};

} // namespace

// A club member needs neither e-mail nor phone: the administrator hands over number and password.
TEST_F(MemberRulesBackendTest, AClubMemberIsCreatedWithOnlyANameAndSignsInByNumber) {
    Caller lead(b, QStringLiteral("lead@demo.quorvel.test"), QStringLiteral("demo-lead-2024"));
    const auto [status, created] =
        lead.function(QStringLiteral("create-member"), Json{{"organizationId", demo_seed::kOrg},
                                                            {"firstName", "Nele"},
                                                            {"lastName", "Namenlos"},
                                                            {"email", nullptr},
                                                            {"phone", nullptr},
                                                            {"password", "only-a-name-24"},
                                                            {"accountType", "club"}});
    ASSERT_EQ(status, 200) << created.dump();
    EXPECT_TRUE(created["email"].is_null()) << created.dump();
    const std::string memberId = created.value("memberId", std::string());
    const std::string number = created.value("memberNumber", std::string());
    ASSERT_FALSE(number.empty());
    // coalesce tells NULL from an empty string: only a missing e-mail reads as "none", while a
    // stored "" would come back empty and fail.
    EXPECT_EQ(firstValue(b, "SELECT coalesce(email, 'none') FROM public.members WHERE id = $1", {memberId}), "none");
    // The app reads the same answer into its record.
    const CreatedMember read = createdMemberFrom(created);
    EXPECT_EQ(read.memberId.toStdString(), memberId);
    EXPECT_EQ(read.memberNumber.toStdString(), number);
    EXPECT_FALSE(read.email);

    // The number and the password open a session; the account shows no e-mail of its own.
    const auto [verified, answer] = lead.function(
        QStringLiteral("verify-member"),
        Json{{"memberNumber", number}, {"organizationId", demo_seed::kOrg}, {"password", "only-a-name-24"}});
    ASSERT_EQ(verified, 200);
    ASSERT_TRUE(answer.value("success", false)) << answer.dump();
    // The member has no e-mail of its own, so the session below is opened with the address that
    // the backend names for signing in.
    const std::string address = answer["member"].value("login_email", std::string());
    ASSERT_FALSE(address.empty()) << answer.dump();
    Caller member(b, QString::fromStdString(address), QStringLiteral("only-a-name-24"));
    ASSERT_TRUE(member.client->auth().currentSession().has_value());
    const auto [contactStatus, contact] = member.function(QStringLiteral("get-account-contact"), Json::object());
    ASSERT_EQ(contactStatus, 200) << contact.dump();
    EXPECT_TRUE(contact["email"].is_null()) << contact.dump();
    // The default is true, the opposite of what is expected, so an answer without the field fails
    // instead of passing unnoticed. The check of requiresOldVerification below works the same way.
    EXPECT_EQ(contact.value("emailVerified", true), false);
    // Adding a first e-mail starts at the new address: no code goes to the sign-in-only one.
    const auto [startStatus, started] =
        member.function(QStringLiteral("start-contact-change"), Json{{"action", "start"}, {"contactType", "email"}});
    ASSERT_EQ(startStatus, 200) << started.dump();
    EXPECT_EQ(started.value("requiresOldVerification", true), false);

    // Without a name it is still refused, and so is a private account without its registration.
    EXPECT_EQ(lead.function(QStringLiteral("create-member"), Json{{"organizationId", demo_seed::kOrg},
                                                                  {"firstName", " "},
                                                                  {"lastName", "Namenlos"},
                                                                  {"password", "only-a-name-24"}})
                  .first,
              400);
    // Only the refusal matters here, so any status other than 200 passes.
    EXPECT_NE(
        lead.function(QStringLiteral("create-member"), Json{{"organizationId", "00000000-0000-0000-0000-000000000999"},
                                                            {"firstName", "Nele"},
                                                            {"lastName", "Privat"},
                                                            {"password", "only-a-name-24"},
                                                            {"accountType", "private"}})
            .first,
        200);

    // The fixture's TearDown does not know this member, so the test removes it. The account id
    // must be read before the member row goes, as it is stored there.
    const std::string user = firstValue(b, "SELECT auth_user_id::text FROM public.members WHERE id = $1", {memberId});
    b.sql("DELETE FROM public.members WHERE id = $1", {memberId});
    b.sql("DELETE FROM auth.users WHERE id = $1::uuid", {user});
}

// Follows one member through the whole window: created by the lead with just a name, given a role
// for one game, then signed in with the credentials that were shown. Database reads in between
// confirm what the screen reports.
TEST_F(MembersWindowTest, TheLeadCreatesAMemberAndGivesItSelectedGames) {
    home::HomeFrame *frame = nullptr;
    // A failed ASSERT inside the helper only leaves the helper. The macro ends this test too, so
    // frame is not used while it is still null.
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_club_settings")));
    ASSERT_TRUE(app->waitFor("settings_tile_Mitgliederverwaltung"));
    app->find<QPushButton>("settings_tile_Mitgliederverwaltung")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("membersScreen"); }));
    auto *screen = qobject_cast<members::MembersScreen *>(app->top());
    ASSERT_TRUE(screen);
    members::MembersState &state = screen->state();
    // Waits for loading to end as well as for the count; the demo club starts with two members.
    ASSERT_TRUE(pollUntil([&] { return !state.loading() && state.members().size() == 2; })) << state.members().size();
    EXPECT_EQ(state.shownMembers().front().memberNumber, QStringLiteral("4711-1"));

    screen->findChild<QAbstractButton *>(QStringLiteral("members_add"))->click();
    ASSERT_TRUE(pollUntil([&] { return inWindow<QWidget>("members_create_submit") != nullptr; }));
    inWindow<QLineEdit>("members_create_first_edit")->setText(QStringLiteral("Fenja"));
    inWindow<QLineEdit>("members_create_last_edit")->setText(QStringLiteral("Fuchs"));
    // Only a name: the member signs in with the number and password shown next.
    drainEvents();
    inWindow<QPushButton>("members_create_submit")->click();
    // Waits for the result or for a notice, so a failed creation ends the wait at once, and the
    // next assertion can print the notice's text instead of a bare timeout.
    ASSERT_TRUE(pollUntil([&] {
        return inWindow<QWidget>("members_result_password") != nullptr ||
               widgets::CustomSnackBar::current(app->window()) != nullptr;
    }));
    ASSERT_TRUE(inWindow<QWidget>("members_result_password") != nullptr)
        << (widgets::CustomSnackBar::current(app->window()) ? widgets::CustomSnackBar::current(app->window())->text()
                                                            : QStringLiteral("no notice"))
               .toStdString();
    const QString password = inWindow<QLabel>("members_result_password")->text();
    EXPECT_EQ(password.size(), 16);
    const std::string created = firstValue(b,
                                           "SELECT id::text FROM public.members WHERE organization_id = $1 AND "
                                           "first_name = 'Fenja' AND last_name = 'Fuchs'",
                                           {demo_seed::kOrg});
    ASSERT_FALSE(created.empty());
    const QString number =
        QString::fromStdString(firstValue(b, "SELECT member_number FROM public.members WHERE id = $1", {created}));
    EXPECT_EQ(inWindow<QLabel>("members_result_number")->text(), QStringLiteral("Mitgliedsnummer: ") + number);
    EXPECT_EQ(inWindow<QLabel>("members_result_email"), nullptr) << "no e-mail was given";
    // Closes the result with an empty value, as if dismissed without a choice. The member list is
    // then expected to grow from two to three.
    for (auto *overlay : app->window()->findChildren<widgets::DialogOverlay *>()) {
        overlay->closeWith(QVariant());
    }
    ASSERT_TRUE(pollUntil([&] { return state.members().size() == 3; }));

    // Role and game scope in one write.
    Member fenja;
    // Copies the record out of the list, so it stays usable when the state reloads its members.
    for (const Member &m : state.members()) {
        if (m.id == QString::fromStdString(created)) {
            fenja = m;
        }
    }
    ASSERT_FALSE(fenja.id.isEmpty());
    // The right to manage roles may arrive later than the member list, so it is waited for
    // separately before the sheet is opened.
    ASSERT_TRUE(pollUntil([&] { return state.mayManageRoles(); }));
    // The task is kept, not awaited, because the test has to operate the sheet while the call is
    // still running. It is awaited further down, after saving.
    auto managing = state.manageRoles(fenja);
    ASSERT_TRUE(pollUntil([&] { return inWindow<QWidget>("members_roles_save") != nullptr; }));
    // The string built here lives until the end of the statement, so the pointer from c_str() is
    // valid during the lookup.
    inWindow<QRadioButton>(("member_role_" + demo_seed::kOrdnerRole).c_str())->click();
    inWindow<QRadioButton>("member_game_scope_selected")->click();
    qobject_cast<QAbstractButton *>(inWindow<QWidget>(("member_game_scope_" + demo_seed::kGame).c_str()))->click();
    ASSERT_TRUE(inWindow<QWidget>("member_game_scope_selected")->isEnabled()) << "per-game access offered";
    inWindow<QPushButton>("members_roles_save")->click();
    const auto scopeRow = [&] {
        return firstValue(
            b,
            "SELECT scope_mode || ':' || array_to_string(game_ids, ',') FROM public.member_role_game_scopes "
            "WHERE member_id = $1",
            {created});
    };
    // A notice may end this wait on success as well as on failure, so the row is read again below
    // and that second read decides.
    EXPECT_TRUE(pollUntil([&] {
        return scopeRow() == "selected:" + demo_seed::kGame ||
               widgets::CustomSnackBar::current(app->window()) != nullptr;
    }));
    EXPECT_EQ(scopeRow(), "selected:" + demo_seed::kGame)
        << (widgets::CustomSnackBar::current(app->window()) ? widgets::CustomSnackBar::current(app->window())->text()
                                                            : QStringLiteral("no notice"))
               .toStdString();
    // Lets the role call run to its end before the window is closed, so it does not outlive the
    // screen state it works on.
    runTask(std::move(managing));
    // The closed sheet says what was given: a role for selected games only is easily taken for none.
    ASSERT_TRUE(pollUntil([&] { return widgets::CustomSnackBar::current(app->window()) != nullptr; }));
    EXPECT_EQ(widgets::CustomSnackBar::current(app->window())->text(),
              widgets::kitText("membersRoleSavedSelectedOne").arg(QStringLiteral("Ordner")));

    // The new member signs in through the window with the shown number and password, and its home
    // offers only the selected game.
    for (auto *overlay : app->window()->findChildren<widgets::DialogOverlay *>()) {
        overlay->closeWith(QVariant());
    }
    // Gives the closing overlays and other queued events a second to finish before their window is
    // destroyed.
    drainEvents(std::chrono::milliseconds(1000));
    // Without this reset, the assignment below would build the second application before
    // destroying the first, and both would exist at once.
    app.reset();
    app = std::make_unique<WindowApp>(b, WindowApp::Options{memberDir.path(), {}});
    ASSERT_TRUE(app->signInByHand(number, password)) << app->topName().toStdString();
    // Declared outside the poll so that the failure message can show the ids seen in the last
    // attempt.
    QStringList shownGames;
    EXPECT_TRUE(pollUntil(
        [&] {
            // Looked up afresh in each attempt, because the top page can change while the sign-in
            // completes and an older pointer could dangle.
            auto *home = app->top() ? app->top()->findChild<HomeScreen *>() : nullptr;
            shownGames.clear();
            if (home) {
                shownGames = shownDashboardGameIds(home->dashboard());
            }
            // The whole list is compared, so an additional game fails the test just as a missing
            // one does.
            return shownGames == QStringList{QString::fromStdString(demo_seed::kGame)};
        },
        std::chrono::seconds(40)))
        << shownGames.join(u',').toStdString();
}
