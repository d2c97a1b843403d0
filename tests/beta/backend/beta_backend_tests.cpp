// The beta rules of the local backend with the demo club, against clients that skip the screens:
// who may redeem for which club, who reads which rows, the rate limit on guessing, and the
// operators' code administration; and the beta settings through the real window.

#include "backend_harness.h"
#include "first_value.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/home_frame.h"
#include "screens/settings/beta_settings_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "widgets/keyboard_access.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The second club, which SetUp inserts so that tests can try to reach across from the demo club.
const std::string kOtherOrg = "d0000000-0000-4000-8000-0000000005a0";
const QString kLead = QStringLiteral("lead@demo.quorvel.test");
const QString kSteward = QStringLiteral("steward@demo.quorvel.test");

// A signed-in client talking to the backend directly, as a modified application could.
class DirectClient {
public:
    DirectClient(BackendHarness &b, const QString &email, const QString &password)
        : _client(signedInClient(b, email, password)) {}
    supabase::PostgrestClient rest() const { return _client->rest(); }
    // The answer's data, or the backend's error code in `code`.
    Json send(supabase::PostgrestQuery query, std::string *code = nullptr) {
        // A backend error becomes a null result plus its code, so a test can check refusals
        // without a try block of its own. Other exceptions pass through.
        try {
            const supabase::PostgrestResponse response = runTask(query.execute());
            if (code) {
                // Cleared on success, so a variable reused over several calls does not keep the
                // code of an earlier failure.
                code->clear();
            }
            return response.data;
        } catch (const supabase::BackendException &error) {
            if (code) {
                *code = error.code().toStdString();
            }
            return nullptr;
        }
    }
    // Redeeming can fail in two ways that tests must keep apart. A caller without the right gets a
    // backend error such as 42501 in error and null as the result. A wrong or blocked code is an
    // ordinary answer with success set to false.
    Json redeem(const std::string &code, const std::string &org, std::string *error = nullptr) {
        return send(_client->rpc(QStringLiteral("redeem_beta_code"), Json{{"p_code", code}, {"p_org", org}}), error);
    }

private:
    std::unique_ptr<supabase::SupabaseClient> _client;
};

class BetaRulesBackendTest : public ::testing::Test {
protected:
    // Starts each test from the demo seed without its beta flags, plus two unused codes: 482913
    // unlocks "all" with two seats, 730114 unlocks app_background with one. The other club gets a
    // flag and a request, so a test can tell whether foreign rows are hidden or simply absent.
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        // The demo club's own flag would answer for the ones these tests set.
        b.sql("DELETE FROM public.org_beta_features WHERE organization_id = $1", {demo_seed::kOrg});
        // TearDown leaves this club in place, so the next test's insert would fail on the
        // duplicate id without ON CONFLICT DO NOTHING.
        b.sql("INSERT INTO public.organizations (id, organization_id, name) VALUES ($1, '4712', 'SV Nachbar') "
              "ON CONFLICT (id) DO NOTHING",
              {kOtherOrg});
        b.sql("INSERT INTO public.beta_codes (code, feature_key, max_seats) VALUES ('482913', 'all', 2), "
              "('730114', 'app_background', 1)");
        b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) VALUES ($1, "
              "'app_background', true)",
              {kOtherOrg});
        b.sql("INSERT INTO public.beta_code_requests (organization_id) VALUES ($1)", {kOtherOrg});
    }
    // Keeps state from leaking into the next test: a leftover administrator row would leave the
    // lead an operator, and leftover failures would count towards the limit on guessing. Flags and
    // requests can point at a code, so the codes are deleted last.
    void TearDown() override {
        b.sql("DELETE FROM quorvel.system_administrators");
        b.sql("DELETE FROM quorvel.beta_redeem_failures");
        b.sql("DELETE FROM public.beta_code_requests");
        b.sql("DELETE FROM public.org_beta_features");
        b.sql("DELETE FROM public.beta_codes");
    }

    BackendHarness &b = BackendHarness::instance();
};

} // namespace

// The steward belongs to the demo club but may not manage its beta features. Each attempt to write
// has to fail, while reading the club's own flags has to work.
TEST_F(BetaRulesBackendTest, AMemberWithoutTheRightNeitherRedeemsNorAsksNorSwitches) {
    DirectClient steward(b, kSteward, QStringLiteral("demo-steward-2024"));
    std::string code;
    steward.redeem("482913", demo_seed::kOrg, &code);
    // 42501 is PostgreSQL's code for insufficient privilege.
    EXPECT_EQ(code, "42501");
    steward.send(
        steward.rest().from(QStringLiteral("beta_code_requests")).insert(Json{{"organization_id", demo_seed::kOrg}}),
        &code);
    EXPECT_EQ(code, "42501");
    // Goes in through the harness, not the steward, so there is a disabled flag to try to switch
    // on.
    b.sql("INSERT INTO public.org_beta_features (organization_id, feature_key, enabled) VALUES ($1, 'all', false)",
          {demo_seed::kOrg});
    const Json switched =
        steward.send(steward.rest()
                         .from(QStringLiteral("org_beta_features"))
                         .update(Json{{"enabled", true}})
                         .eq(QStringLiteral("organization_id"), QString::fromStdString(demo_seed::kOrg))
                         .select(QStringLiteral("id")),
                     &code);
    // An update whose rows are filtered out for the caller raises no error; it just changes
    // nothing and returns no ids. That is why the stored value is read back by SQL below and must
    // still be false.
    EXPECT_TRUE(switched.empty()) << switched.dump();
    EXPECT_EQ(firstValue(b,
                         "SELECT enabled::text FROM public.org_beta_features WHERE organization_id = $1 AND "
                         "sync_deleted_at IS NULL",
                         {demo_seed::kOrg}),
              "false");
    // Members still read their own club's flags, for the drawer and the launcher.
    const Json flags = steward.send(steward.rest()
                                        .from(QStringLiteral("org_beta_features"))
                                        .select(QStringLiteral("feature_key, enabled"))
                                        .eq(QStringLiteral("organization_id"), QString::fromStdString(demo_seed::kOrg))
                                        .is(QStringLiteral("sync_deleted_at"), nullptr));
    // The one flag is the "all" row inserted above, since SetUp removed those of the seed.
    EXPECT_EQ(flags.size(), 1u);
    // The refused redeem at the start must not have used up a seat.
    EXPECT_EQ(firstValue(b, "SELECT seats_used::text FROM public.beta_codes WHERE code = '482913'"), "0");
}

// The lead manages the demo club only. Reads that reach too far come back empty, whereas writes
// that reach too far fail with 42501.
TEST_F(BetaRulesBackendTest, AManagerSeesOnlyTheOwnClubAndNoCodes) {
    DirectClient lead(b, kLead, QStringLiteral("demo-lead-2024"));
    std::string code;
    lead.redeem("482913", kOtherOrg, &code);
    EXPECT_EQ(code, "42501") << "a manager redeems only for the own club";
    EXPECT_TRUE(lead.send(lead.rest()
                              .from(QStringLiteral("org_beta_features"))
                              .select(QStringLiteral("*"))
                              .eq(QStringLiteral("organization_id"), QString::fromStdString(kOtherOrg)))
                    .empty());
    // SetUp stored a request for the other club, so an empty answer means that row is hidden from
    // the lead. The same goes for the two codes in the next check.
    EXPECT_TRUE(lead.send(lead.rest().from(QStringLiteral("beta_code_requests")).select(QStringLiteral("*"))).empty());
    EXPECT_TRUE(lead.send(lead.rest().from(QStringLiteral("beta_codes")).select(QStringLiteral("*"))).empty());
    lead.send(lead.rest().from(QStringLiteral("beta_codes")).insert(Json{{"code", "111111"}, {"feature_key", "all"}}),
              &code);
    EXPECT_EQ(code, "42501");
    lead.send(lead.rest().from(QStringLiteral("beta_code_requests")).insert(Json{{"organization_id", kOtherOrg}}),
              &code);
    EXPECT_EQ(code, "42501");
    // Its own request goes in pending, and only its own club's request is read back.
    const Json request = lead.send(lead.rest()
                                       .from(QStringLiteral("beta_code_requests"))
                                       .insert(Json{{"organization_id", demo_seed::kOrg}})
                                       .select(QStringLiteral("*, organizations(name), beta_codes(code)"))
                                       .single(),
                                   &code);
    EXPECT_EQ(code, "");
    // The insert names no status, so "pending" is filled in by the backend. Because of single(),
    // request is one object and can be read by field name, not an array.
    EXPECT_EQ(request.value("status", ""), "pending");
    EXPECT_EQ(request["organizations"]["name"], "FC Demo Quorvel");
    // Answering it is for the operators.
    lead.send(lead.rest()
                  .from(QStringLiteral("beta_code_requests"))
                  .insert(Json{{"organization_id", demo_seed::kOrg}, {"status", "approved"}}),
              &code);
    // Only the presence of an error is checked here, not which one it is.
    EXPECT_FALSE(code.empty());
}

// One valid redeem comes first, then wrong guesses until the limit applies. The order matters, as
// the valid code has to go through before any failures have been counted.
TEST_F(BetaRulesBackendTest, AValidCodeUnlocksAndGuessingIsRateLimited) {
    DirectClient lead(b, kLead, QStringLiteral("demo-lead-2024"));
    // The spaces around the code are deliberate: the redeem must ignore them and still find
    // 482913.
    const Json unlocked = lead.redeem(" 482913 ", demo_seed::kOrg);
    EXPECT_EQ(unlocked.value("success", false), true) << unlocked.dump();
    EXPECT_EQ(unlocked.value("feature_key", ""), "all");
    // Joins the flag to its code in one string, so "true:482913" proves both that the feature is
    // on and which code unlocked it.
    EXPECT_EQ(
        firstValue(b,
                   "SELECT f.enabled::text || ':' || c.code FROM public.org_beta_features f JOIN public.beta_codes c "
                   "ON c.id = f.beta_code_id WHERE f.organization_id = $1 AND f.feature_key = 'all' AND "
                   "f.sync_deleted_at IS NULL",
                   {demo_seed::kOrg}),
        "true:482913");
    EXPECT_EQ(firstValue(b, "SELECT seats_used::text FROM public.beta_codes WHERE code = '482913'"), "1");

    // Five wrong codes, one of them a digit short, are answered with success false.
    for (const char *guess : {"000001", "000002", "12345", "000003", "000004"}) {
        const Json answer = lead.redeem(guess, demo_seed::kOrg);
        EXPECT_EQ(answer.value("success", true), false) << guess;
    }
    // 730114 exists and its single seat is free, so only the limit can refuse it. The message
    // confirms that reason, and the count below shows that no flag was written.
    const Json blocked = lead.redeem("730114", demo_seed::kOrg);
    EXPECT_EQ(blocked.value("success", true), false);
    EXPECT_EQ(blocked.value("message", ""), "Too many attempts. Please try again later.");
    EXPECT_EQ(firstValue(b,
                         "SELECT count(*)::text FROM public.org_beta_features WHERE feature_key = 'app_background' AND "
                         "organization_id = $1 AND sync_deleted_at IS NULL",
                         {demo_seed::kOrg}),
              "0");
}

// The same lead account gets an operator's rights through one row in system_administrators. What
// was hidden or refused in the manager test must now be reachable, apart from the seat counter.
TEST_F(BetaRulesBackendTest, AnOperatorManagesCodesAndRequestsOfEveryClub) {
    b.sql("INSERT INTO quorvel.system_administrators (user_id) SELECT id FROM auth.users WHERE email = $1",
          {kLead.toStdString()});
    DirectClient admin(b, kLead, QStringLiteral("demo-lead-2024"));
    std::string code;
    // The two codes are those from SetUp.
    EXPECT_EQ(admin.send(admin.rest().from(QStringLiteral("beta_codes")).select(QStringLiteral("*"))).size(), 2u);
    admin.send(admin.rest().from(QStringLiteral("beta_codes")).insert(Json{{"code", "482913"}, {"feature_key", "all"}}),
               &code);
    // 23505 is PostgreSQL's code for a unique violation; 482913 is already there from SetUp.
    EXPECT_EQ(code, "23505") << "codes are unique; the console draws again";
    admin.send(admin.rest()
                   .from(QStringLiteral("beta_codes"))
                   .update(Json{{"seats_used", 0}})
                   .eq(QStringLiteral("code"), QStringLiteral("482913")),
               &code);
    // Even an operator gets 42501 for seats_used.
    EXPECT_EQ(code, "42501") << "the seats in use are counted by redeeming only";
    const Json requests = admin.send(
        admin.rest().from(QStringLiteral("beta_code_requests")).select(QStringLiteral("*, organizations(name)")));
    // ASSERT, because the next line indexes the first request and must not run on an empty array.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["organizations"]["name"], "SV Nachbar");
    const Json answered = admin.send(admin.rest()
                                         .from(QStringLiteral("beta_code_requests"))
                                         .update(Json{{"status", "rejected"}, {"rejection_reason", "Zu früh"}})
                                         .eq(QStringLiteral("organization_id"), QString::fromStdString(kOtherOrg))
                                         .select(QStringLiteral("id")));
    // One returned id shows that the update really reached the other club's request; a filtered
    // update would return none.
    EXPECT_EQ(answered.size(), 1u);
    // Assigning to another club is the redeem on its behalf.
    EXPECT_EQ(admin.redeem("730114", kOtherOrg).value("success", false), true);
    // SetUp already gave this club an app_background flag, and 730114 unlocks the same feature. A
    // count of one means the redeem leaves a single row for it rather than adding a second.
    EXPECT_EQ(admin
                  .send(admin.rest()
                            .from(QStringLiteral("org_beta_features"))
                            .select(QStringLiteral("id"))
                            .eq(QStringLiteral("organization_id"), QString::fromStdString(kOtherOrg)))
                  .size(),
              1u);
}

// Walks through the real window: sign in, open the club settings from the drawer, redeem a code,
// go back and find the new drawer entry. The interface changes asynchronously, so the steps wait
// with pollUntil or waitFor before they touch the next screen.
TEST_F(BetaRulesBackendTest, TheLeadRedeemsInTheWindowAndTheDrawerThenOffersTheBetaFeatures) {
    // Declared before app so that the folder outlives the application that uses it.
    QTemporaryDir dir;
    auto app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}});
    home::HomeFrame *frame = nullptr;
    // An ASSERT inside a helper only leaves the helper. This wrapper stops the test as well, so
    // frame is not used after a failed sign-in.
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    // Looks the entry up afresh on each call, because reopening can replace the drawer and a kept
    // pointer could dangle. Gives null when no drawer is open or the entry is not in it.
    const auto drawerEntry = [&](const char *name) -> QWidget * {
        return frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>(name) : nullptr;
    };
    frame->menuButton()->click();
    QWidget *settings = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        settings = drawerEntry("drawer_club_settings");
        return settings && settings->isEnabled();
    }));
    // The entry must be missing at first, as SetUp removed the demo club's flags; otherwise
    // finding it at the end would prove nothing.
    EXPECT_FALSE(drawerEntry("drawer_beta_features"));
    widgets::pressPressable(settings);
    // The club settings' administration category holds the beta features.
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    ASSERT_TRUE(app->waitFor("settings_category_header_admin")) << "the lead manages the club's beta features";
    app->find<QPushButton>("settings_category_header_admin")->click();
    ASSERT_TRUE(app->waitFor("settings_tile_Betafunktionen"));
    app->find<QPushButton>("settings_tile_Betafunktionen")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("betaSettingsScreen"); }));
    auto *screen = qobject_cast<beta::BetaSettingsScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
    ASSERT_TRUE(screen->requestButton());
    // Changes need a stable connection: a few answered health checks in a row.
    ConnectivityService &connectivity = app->services().backendServices().core().connectivity();
    // Stops as soon as the service reports a stable connection and gives up after five checks; the
    // ASSERT below then ends the test.
    for (int i = 0; i < 5 && !connectivity.allowsBulkTransfers(); ++i) {
        runTask(connectivity.checkBackend());
    }
    ASSERT_TRUE(connectivity.allowsBulkTransfers());
    screen->codeField()->setText(QStringLiteral("730114"));
    screen->redeemButton()->click();
    // Waits for the switch as well as for loading to end. Loading alone could still read false
    // just after the click, before the redeem has begun.
    ASSERT_TRUE(pollUntil(
        [&] { return screen->switchFor(QStringLiteral("app_background")) != nullptr && !screen->state().loading(); }));
    EXPECT_TRUE(screen->codeField()->text().isEmpty());
    EXPECT_EQ(
        firstValue(b,
                   "SELECT enabled::text FROM public.org_beta_features WHERE organization_id = $1 AND feature_key = "
                   "'app_background' AND sync_deleted_at IS NULL",
                   {demo_seed::kOrg}),
        "true");

    // Back home, the drawer's warm-up finds the flag; from then on the entry shows.
    ASSERT_TRUE(nav::popTop(screen));
    // The settings screen has to be on top before the next pop, since that pop takes whatever
    // app->top() returns at that moment.
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    nav::popTop(app->top());
    ASSERT_TRUE(pollUntil([&] { return app->top() == frame; }));
    // Closes an open drawer, gives its closing 500 ms to run, and clicks the menu button again.
    // With no drawer open it just clicks.
    const auto reopen = [&] {
        if (frame->currentDrawer()) {
            frame->currentDrawer()->requestDismiss();
            pollUntil([&] { return !frame->currentDrawer() || frame->currentDrawer()->isClosing(); });
            drainEvents(std::chrono::milliseconds(500));
        }
        frame->menuButton()->click();
    };
    reopen();
    // A drawer opened before the flag has been fetched lacks the entry, so each failed round
    // reopens it and looks again, for up to 30 seconds.
    ASSERT_TRUE(pollUntil(
        [&] {
            if (drawerEntry("drawer_beta_features")) {
                return true;
            }
            reopen();
            drainEvents(std::chrono::milliseconds(500));
            return drawerEntry("drawer_beta_features") != nullptr;
        },
        std::chrono::seconds(30)));
    // Lets pending events run before the window goes. The reset then destroys the application
    // while dir still exists, and frame and screen must not be used after it.
    drainEvents(std::chrono::milliseconds(1000));
    app.reset();
}
