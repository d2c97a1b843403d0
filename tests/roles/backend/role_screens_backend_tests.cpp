// The role screens through the running application against the local backend with the demo club,
// and the backend's role rules against a client that skips the screens: a member without the
// right changes nothing, and a member who manages roles neither grants nor takes rights beyond
// their own.

#include "backend_harness.h"
#include "first_value.h"
#include "signed_in_client.h"
#include "window_app.h"
#include "window_steps.h"

#include "main_entry.h"
#include "screens/core/app_navigator.h"
#include "screens/home/home_frame.h"
#include "screens/settings/role_management_screen.h"
#include "services/settings/localization_service.h"
#include "support/coro_test.h"
#include "support/in_memory_secure_store.h"
#include "widgets/keyboard_access.h"

#include <supabase/client.h>
#include <supabase/errors.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Both fixtures run this before each test. The path of the seed file comes in as a macro from the
// build.
void loadDemoSeed(BackendHarness &b) {
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
}

// Drives the real window application against the backend harness that the tests share. Each test
// gets its own application and folder, but the database outlives them, so a role created by one
// test has to be removed before the next one counts roles.
class RoleScreensWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The demo club has to be in the database before the application starts and someone signs
        // in.
        loadDemoSeed(b);
        app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}});
    }

    void TearDown() override {
        // Only the two seeded roles survive, which restores the count of 2 that the lead's test
        // waits for.
        b.sql("DELETE FROM public.roles WHERE organization_id = $1 AND id NOT IN ($2, $3)",
              {demo_seed::kOrg, demo_seed::kAdminRole, demo_seed::kOrdnerRole});
        // The event loop keeps running for three seconds while the application still exists, so
        // pending work can finish before its objects are destroyed.
        drainEvents(std::chrono::milliseconds(3000));
        app.reset();
    }

    QWidget *top() const { return app->top(); }
    QString topName() const { return app->topName(); }
    template <typename W> W *find(const char *name) const { return app->find<W>(name); }
    bool waitFor(const char *name, int deadlineMs = 30000) { return app->waitFor(name, deadlineMs); }

    // Signs in by hand and opens the club settings from the drawer.
    void openClubSettingsAs(const QString &number, const QString &password) {
        // A failed ASSERT returns from this helper only, not from the test that called it. Callers
        // therefore check HasFatalFailure() before they go on, since top() may then be some other
        // screen.
        ASSERT_TRUE(app->signInByHand(number, password)) << topName().toStdString();
        auto *frame = qobject_cast<home::HomeFrame *>(top());
        ASSERT_TRUE(frame);
        ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_club_settings")));
        ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("settingsScreen"); }));
    }

    BackendHarness &b = BackendHarness::instance();
    // Declared before app, so the folder is removed only after the application that works in it is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<WindowApp> app;
};

} // namespace

TEST_F(RoleScreensWindowTest, TheLeadOpensTheRolesFromTheDrawerAndCreatesARole) {
    openClubSettingsAs(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"));
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(waitFor("settings_tile_Rollenverwaltung")) << "the lead holds settings_manage_roles";
    find<QPushButton>("settings_tile_Rollenverwaltung")->click();
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("roleManagementScreen"); }));
    auto *screen = qobject_cast<roles::RoleManagementScreen *>(top());
    ASSERT_TRUE(screen);
    // The backend's roles, with the catalogue behind the add button.
    ASSERT_TRUE(pollUntil([&] {
        return !screen->state().loading() && screen->state().roles().size() == 2 && screen->addButton()->isEnabled();
    })) << screen->state().roles().size();
    // Two roles alone could also come from the local copy; this confirms that the list was fetched
    // from the backend.
    EXPECT_FALSE(screen->state().showingStoredCopy());
    EXPECT_FALSE(screen->findChild<QWidget *>("role_management_empty"));

    screen->addButton()->click();
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("roleEditorPage"); }));
    auto *editor = qobject_cast<roles::RoleEditorPage *>(top());
    editor->nameField()->setText(QStringLiteral("Kasse"));
    // Only the edit right is switched on, yet the saved role is expected to hold
    // gameday_protocol_view as well, because editing brings the matching view right with it.
    editor->switchFor(QStringLiteral("gameday_protocol_edit"))->click();
    // Lets the effects of the click settle before the role is saved.
    drainEvents();
    editor->saveButton()->click();
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("roleManagementScreen"); }))
        << topName().toStdString();
    // The management screen stays alive beneath the editor, so the pointer taken earlier is still
    // valid. Its list has to grow from the two seeded roles to three without being reopened.
    ASSERT_TRUE(pollUntil([&] { return screen->state().roles().size() == 3; }));
    // The rights are read straight from the tables, not from the screen's state. Sorting the keys
    // inside string_agg makes the joined text independent of row order.
    EXPECT_EQ(firstValue(b,
                         "SELECT string_agg(p.key, ',' ORDER BY p.key) FROM public.roles r "
                         "JOIN public.role_permissions rp ON rp.role_id = r.id JOIN public.permissions p ON p.id = "
                         "rp.permission_id WHERE r.organization_id = $1 AND r.name = 'Kasse'",
                         {demo_seed::kOrg}),
              "gameday_protocol_edit,gameday_protocol_view");

    // Editing keeps the rights the editor shows and sends the new description.
    Role kasse;
    for (const Role &role : screen->state().roles()) {
        if (role.name == QLatin1String("Kasse")) {
            kasse = role;
        }
    }
    // An empty id means that the loop found no role named "Kasse"; the editor and the queries
    // below need the real one.
    ASSERT_FALSE(kasse.id.isEmpty());
    screen->openEditor(kasse);
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("roleEditorPage"); }));
    // The editor is a new page each time it opens, so the pointer from the first visit must not be
    // reused.
    editor = qobject_cast<roles::RoleEditorPage *>(top());
    editor->descriptionField()->setPlainText(QStringLiteral("Tageskasse"));
    editor->saveButton()->click();
    ASSERT_TRUE(pollUntil([&] { return topName() == QStringLiteral("roleManagementScreen"); }));
    // The query runs as soon as the editor has closed, without polling, so the save must have
    // reached the backend before the page goes away.
    EXPECT_EQ(firstValue(b, "SELECT description FROM public.roles WHERE id = $1", {kasse.id.toStdString()}),
              "Tageskasse");
    // Only the description was touched, so both rights from the creation must still be there. The
    // count is compared as text.
    EXPECT_EQ(
        firstValue(b, "SELECT count(*) FROM public.role_permissions WHERE role_id = $1", {kasse.id.toStdString()}),
        "2");
}

TEST_F(RoleScreensWindowTest, TheStewardWithoutTheRightGetsNoRoleEntry) {
    openClubSettingsAs(QStringLiteral("4711-2"), QStringLiteral("demo-steward-2024"));
    if (HasFatalFailure()) {
        return;
    }
    // The check answers within moments; the club settings offer no role management.
    drainEvents(std::chrono::milliseconds(3000));
    // The absence of a tile cannot be polled for, hence the fixed wait. The steward does reach the
    // club settings, as the helper has asserted, so what is missing is the tile and not the page.
    EXPECT_FALSE(find<QPushButton>("settings_tile_Rollenverwaltung"));
}

namespace {

// A client that talks to the backend directly, as a modified application could.
struct RawClient {
    // The client signs in with the member's own credentials, so its calls are judged by that
    // member's rights, unlike the harness's direct SQL.
    RawClient(BackendHarness &b, const QString &email, const QString &password)
        : client(signedInClient(b, email, password)) {}
    // The backend's error code of a call, or "" when it went through.
    std::string codeOf(std::function<QCoro::Task<void>()> call) {
        // A lambda coroutine reads its captures from the lambda object, not from its own frame.
        // Holding call by value keeps that object alive until runTask returns. Exceptions of other
        // types pass through and fail the test, so they cannot be mistaken for a refusal.
        try {
            runTask(call());
        } catch (const supabase::BackendException &error) {
            return error.code().toStdString();
        }
        return {};
    }
    // The error code of one table request.
    std::string codeOfQuery(supabase::PostgrestQuery query) {
        return codeOf([this, query]() { return run(query); });
    }
    QCoro::Task<void> run(supabase::PostgrestQuery query) {
        // The query is a by-value parameter and the task a named local, so both live in this
        // coroutine's frame until the request has finished.
        auto running = query.execute();
        co_await running;
    }
    // The parameters are taken by value because callers build the Json as a temporary, which is
    // gone by the time a suspended coroutine resumes.
    QCoro::Task<void> rpc(QString name, Json params) {
        auto query = client->rpc(name, params);
        auto running = query.execute();
        co_await running;
    }
    std::unique_ptr<supabase::SupabaseClient> client;
};

// Tests the backend's rules without any window. The tests try to damage the administrators' role,
// so the teardown rebuilds it whether or not an attempt got through.
class RoleRulesBackendTest : public ::testing::Test {
protected:
    void SetUp() override { loadDemoSeed(b); }
    void TearDown() override {
        // The steward's extra assignments are removed first, then the extra roles they point to.
        b.sql("DELETE FROM public.member_roles WHERE member_id = $1 AND role_id <> $2",
              {demo_seed::kSteward, demo_seed::kOrdnerRole});
        b.sql("DELETE FROM public.roles WHERE organization_id = $1 AND id NOT IN ($2, $3)",
              {demo_seed::kOrg, demo_seed::kAdminRole, demo_seed::kOrdnerRole});
        // The rights are cleared and "admin" is inserted again, which gives the same end state
        // whether a test stripped the role, extended it or left it alone.
        b.sql("DELETE FROM public.role_permissions WHERE role_id = $1", {demo_seed::kAdminRole});
        b.sql("INSERT INTO public.role_permissions (role_id, permission_id) SELECT $1, id FROM public.permissions "
              "WHERE key = 'admin'",
              {demo_seed::kAdminRole});
        b.sql("UPDATE public.roles SET name = 'Administrator' WHERE id = $1", {demo_seed::kAdminRole});
    }
    // Looks the id up by key, since replace_role_permissions takes permission ids.
    std::string permissionId(const std::string &key) {
        return firstValue(b, "SELECT id::text FROM public.permissions WHERE key = $1", {key});
    }
    // Sums up the role as name and rights, "Administrator:admin" when intact. The left joins and
    // coalesce keep a role without rights visible as "Administrator:", while a deleted or
    // soft-deleted role gives no row at all.
    std::string adminRoleState() {
        return firstValue(b,
                          "SELECT r.name || ':' || coalesce(string_agg(p.key, ','), '') FROM public.roles r LEFT JOIN "
                          "public.role_permissions rp ON rp.role_id = r.id LEFT JOIN public.permissions p ON p.id = "
                          "rp.permission_id WHERE r.id = $1 AND r.sync_deleted_at IS NULL GROUP BY r.name",
                          {demo_seed::kAdminRole});
    }

    BackendHarness &b = BackendHarness::instance();
};

} // namespace

TEST_F(RoleRulesBackendTest, AMemberWithoutTheRightChangesNoRole) {
    RawClient steward(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    const QString admin = QString::fromStdString(permissionId("admin"));
    // The steward tries to add the administrator right to the Ordner role. 42501 is PostgreSQL's
    // code for insufficient privilege.
    EXPECT_EQ(steward.codeOf([&] {
        return steward.rpc(
            QStringLiteral("replace_role_permissions"),
            Json{{"p_role_id", demo_seed::kOrdnerRole}, {"p_permission_ids", Json::array({admin.toStdString()})}});
    }),
              "42501");
    EXPECT_EQ(steward.codeOfQuery(steward.client->rest()
                                      .from(QStringLiteral("roles"))
                                      .insert(Json{{"organization_id", demo_seed::kOrg}, {"name", "Eigene"}})),
              "42501");
    // A filtered update answers with no row and changes nothing.
    const auto renamed = runTask([&]() -> QCoro::Task<Json> {
        // Selecting the id makes the request return the rows it changed, so an empty answer shows
        // that no row matched. The lambda is a temporary that lives until the whole statement
        // ends, which keeps its captures valid while runTask waits.
        auto query = steward.client->rest()
                         .from(QStringLiteral("roles"))
                         .update(Json{{"name", "Gekapert"}})
                         .eq(QStringLiteral("id"), QString::fromStdString(demo_seed::kAdminRole))
                         .select(QStringLiteral("id"));
        auto running = query.execute();
        const supabase::PostgrestResponse response = co_await running;
        co_return response.data;
    }());
    EXPECT_TRUE(renamed.empty());
    // Read through the harness, so the result does not depend on what the steward is allowed to
    // see.
    EXPECT_EQ(adminRoleState(), "Administrator:admin");
}

TEST_F(RoleRulesBackendTest, ARoleManagerNeitherGrantsNorTakesRightsBeyondTheirOwn) {
    // The steward also manages roles and members, without being an administrator.
    b.sql("INSERT INTO public.roles (id, organization_id, name) VALUES "
          "('d0000000-0000-4000-8000-0000000002f0', $1, 'Rollenwart')",
          {demo_seed::kOrg});
    b.sql("INSERT INTO public.role_permissions (role_id, permission_id) SELECT "
          "'d0000000-0000-4000-8000-0000000002f0', id FROM public.permissions WHERE key IN "
          "('settings_manage_roles', 'settings_manage_members')");
    // The steward keeps the seeded role and gains this one, so their rights are those of both
    // together. This is set up before the client signs in.
    b.sql("INSERT INTO public.member_roles (member_id, role_id) VALUES ($1, 'd0000000-0000-4000-8000-0000000002f0')",
          {demo_seed::kSteward});
    RawClient steward(b, QStringLiteral("steward@demo.quorvel.test"), QStringLiteral("demo-steward-2024"));
    const std::string admin = permissionId("admin");
    const std::string chat = permissionId("gameday_chat");

    // Granting administrator to the own role: refused.
    EXPECT_EQ(steward.codeOf([&] {
        // Holding settings_manage_roles is not enough: the list contains a right that the steward
        // does not have.
        return steward.rpc(QStringLiteral("replace_role_permissions"),
                           Json{{"p_role_id", demo_seed::kOrdnerRole}, {"p_permission_ids", Json::array({admin})}});
    }),
              "42501");
    // Stripping, renaming or deleting the administrators' role: refused.
    EXPECT_EQ(steward.codeOf([&] {
        // The call replaces the whole set, so an empty list would take every right from the role.
        return steward.rpc(QStringLiteral("replace_role_permissions"),
                           Json{{"p_role_id", demo_seed::kAdminRole}, {"p_permission_ids", Json::array()}});
    }),
              "42501");
    // For the plain steward the same update matched no row and raised no error. A role manager
    // gets an explicit refusal instead.
    EXPECT_EQ(steward.codeOfQuery(steward.client->rest()
                                      .from(QStringLiteral("roles"))
                                      .update(Json{{"name", "Gekapert"}})
                                      .eq(QStringLiteral("id"), QString::fromStdString(demo_seed::kAdminRole))),
              "42501");
    EXPECT_EQ(steward.codeOfQuery(steward.client->rest()
                                      .from(QStringLiteral("roles"))
                                      .delete_()
                                      .eq(QStringLiteral("id"), QString::fromStdString(demo_seed::kAdminRole))),
              "42501");
    // This delete reports no error, so the code alone proves nothing; the state check that follows
    // shows that the right is still there.
    EXPECT_EQ(steward.codeOfQuery(steward.client->rest()
                                      .from(QStringLiteral("role_permissions"))
                                      .delete_()
                                      .eq(QStringLiteral("role_id"), QString::fromStdString(demo_seed::kAdminRole))),
              "");
    EXPECT_EQ(adminRoleState(), "Administrator:admin");

    // A role within the steward's own rights, with a bounded name.
    EXPECT_EQ(steward.codeOf([&]() -> QCoro::Task<void> {
        // The id is chosen here so that the next call can address the new role.
        auto query = steward.client->rest()
                         .from(QStringLiteral("roles"))
                         .insert(Json{{"id", "d0000000-0000-4000-8000-0000000002f1"},
                                      {"organization_id", demo_seed::kOrg},
                                      {"name", "Helfer"}});
        auto running = query.execute();
        co_await running;
    }),
              "");
    // Passes because the steward holds gameday_chat. The right is not among the two added above,
    // so it comes from the seeded role.
    EXPECT_EQ(steward.codeOf([&] {
        return steward.rpc(
            QStringLiteral("replace_role_permissions"),
            Json{{"p_role_id", "d0000000-0000-4000-8000-0000000002f1"}, {"p_permission_ids", Json::array({chat})}});
    }),
              "");
    // The steward may create roles, so it is the name that fails: 101 characters break a check
    // constraint, which PostgreSQL reports as 23514 and not as 42501.
    EXPECT_EQ(
        steward.codeOfQuery(steward.client->rest()
                                .from(QStringLiteral("roles"))
                                .insert(Json{{"organization_id", demo_seed::kOrg}, {"name", std::string(101, 'x')}})),
        "23514");
}
