// The console shell: who may stay in it, what the logout leaves behind, the tabs' own stacks and
// the administrator's password change, over a fake application.

#include "admin/admin_system_fake.h"
#include "admin_screen_test.h"
#include "screens/admin/admin_console.h"
#include "screens/admin/admin_console_state.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/core/app_navigator.h"
#include "services/accounts/account_session.h"
#include "support/accessibility_walk.h"
#include "support/contrast_probe.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "theme/app_theme.h"
#include "utils/completion.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::admin;
using namespace quorvel::test;

namespace {

// Answers every query with no rows, which is enough to build the operations service that the
// console environment must offer.
class NoRows final : public AdminRowSource {
public:
    QCoro::Task<std::vector<Json>> select(AdminRowQuery) override { co_return std::vector<Json>{}; }
};

// Stands in for the application around the console. Backend actions append a word to calls in the
// order they happen, and the public fields choose what is signed in, what fails and what waits, so
// a test can check both a result and the exact calls behind it.
class FakeConsole final : public AdminConsoleEnvironment {
public:
    // prefs is declared before accountSession and rows before ops, because each later member is
    // constructed with a reference to the earlier one.
    explicit FakeConsole(const QString &folder) : prefs(folder + QStringLiteral("/prefs.json")), ops(rows) {}

    PreferencesStore prefs;
    AccountSession accountSession{prefs};
    FakeClock fakeClock;
    NoRows rows;
    SupabaseAdminOpsService ops;
    std::shared_ptr<fakes::FakeAdminSystem> system = std::make_shared<fakes::FakeAdminSystem>();
    std::optional<QString> userId = QStringLiteral("user-1");
    std::optional<QString> email = QStringLiteral("admin@quorvel.local");
    // Empty until a test sets it, and without a member the session guard leads to the start
    // screen. Tests that need the console must first set one numbered "0-0".
    std::optional<Member> member;
    std::optional<Organization> loaded; // none: the organisation read fails
    bool signOutFails = false;
    QString wrongPassword;
    // When unset, the password check answers at once. When set, it stays suspended until the test
    // completes the gate, which opens a window for closing the page in between.
    std::shared_ptr<Completion<void>> verifyGate;
    QStringList calls;

    PreferencesStore &preferences() override { return prefs; }
    AccountSession &account() override { return accountSession; }
    Clock &clock() override { return fakeClock; }
    QCoro::Task<void> ensureStartupSessionRestored() override {
        calls << QStringLiteral("restore");
        co_return;
    }
    std::optional<QString> currentUserId() const override { return userId; }
    std::optional<QString> currentUserEmail() const override { return email; }
    QCoro::Task<std::optional<Member>> memberByAuthId(QString id) override {
        calls << QStringLiteral("member ") + id;
        co_return member;
    }
    QCoro::Task<Organization> organization(QString id) override {
        calls << QStringLiteral("organization ") + id;
        if (!loaded) {
            throw std::runtime_error("offline");
        }
        co_return *loaded;
    }
    QCoro::Task<void> signOut() override {
        // Noted before the failure is thrown, so an attempt that fails is counted like one that
        // succeeds.
        calls << QStringLiteral("signOut");
        if (signOutFails) {
            throw std::runtime_error("no connection");
        }
        co_return;
    }
    QCoro::Task<void> verifyCurrentPassword(QString current) override {
        calls << QStringLiteral("verify");
        if (verifyGate) {
            co_await Completion<void>::wait(verifyGate);
        }
        // Compared after the gate, so a held check can still end in a refusal. The message text
        // matters, because the settings page is expected to show it after its own prefix.
        if (current == wrongPassword) {
            throw AppException(QStringLiteral("Invalid login credentials"), QStringLiteral("invalid_credentials"));
        }
        co_return;
    }
    QCoro::Task<void> setNewPassword(QString) override {
        calls << QStringLiteral("update");
        co_return;
    }
    QCoro::Task<void> logPageView(QString page) override {
        calls << QStringLiteral("pageView ") + page;
        co_return;
    }
    QCoro::Task<void> resolveEnvironment() override {
        calls << QStringLiteral("environment");
        co_return;
    }
    QString appVersion() const override { return QStringLiteral("1.4.9"); }
    SupabaseAdminOpsService &adminOps() override { return ops; }
    std::shared_ptr<AdminSystemBackend> systemBackend() override { return system; }
    QWidget *startScreen() override { return named(QStringLiteral("start")); }
    QWidget *membersHome(QString organizationId, QString memberId) override {
        return named(QStringLiteral("home ") + organizationId + QLatin1Char(' ') + memberId);
    }
    QWidget *signInScreen() override { return named(QStringLiteral("signIn")); }
    QWidget *switchAccountScreen() override { return named(QStringLiteral("switch")); }
    QWidget *betaCodesScreen() override { return named(QStringLiteral("beta")); }
    // Keeps the callback so that a test can report a refused write itself. The returned pointer is
    // only a token that is not null; letting go of it does not clear the callback here.
    std::shared_ptr<void> watchRefusedWrites(std::function<void(const RefusedWrite &)> onRefused) override {
        refusals = std::move(onRefused);
        return std::make_shared<int>(0);
    }
    std::function<void(const RefusedWrite &)> refusals;

private:
    // Pages are told apart by object name alone. They have no parent when returned, so whoever
    // shows them has to take them over.
    static QWidget *named(const QString &name) {
        auto *page = new QWidget;
        page->setObjectName(name);
        return page;
    }
};

// Everything but the number is fixed, because the number is what decides between the console and
// the members' home.
Member memberNumbered(const QString &number) {
    Member member;
    member.id = QStringLiteral("member-7");
    member.organizationId = QStringLiteral("org-uuid");
    member.memberNumber = number;
    member.accountType = QStringLiteral("club");
    return member;
}

class AdminConsoleTest : public AdminScreenTest {
protected:
    AdminConsoleTest() : AdminScreenTest(QStringLiteral("de")) {}
    // The base class is set up first, then the application's style sheet, and only then the
    // environment, so widgets built by a test already meet the final look.
    void SetUp() override {
        AdminScreenTest::SetUp();
        // The console's looks come from the application's sheet, as the running program installs it.
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        env = std::make_shared<FakeConsole>(dir.path());
    }

    // Declared before env, so the environment and its preferences are destroyed while the folder
    // still exists.
    QTemporaryDir dir;
    std::shared_ptr<FakeConsole> env;
};

} // namespace

// The guard restores the session, looks up the member and then decides. For "0-0" the calls end
// there: no organisation is read for the administrator.
TEST_F(AdminConsoleTest, OnlyTheSystemAdministratorStays) {
    env->member = memberNumbered(QStringLiteral("0-0"));
    AdminHomeState admin(*env);
    const AdminHomeState::Decision stays = runTask(admin.guardAdminSession());
    EXPECT_EQ(stays.outcome, AdminHomeState::Outcome::console);
    EXPECT_FALSE(admin.checking());
    EXPECT_EQ(env->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("member user-1")}));

    // Despite the list's name, its last row leads elsewhere. "0-00" belongs to an existing member
    // who is not the administrator, so it goes to the members' home, while the first two rows have
    // nobody to send there.
    const std::vector<std::pair<const char *, std::function<void(FakeConsole &)>>> toStart{
        {"no session", [](FakeConsole &e) { e.userId.reset(); }},
        {"no member", [](FakeConsole &e) { e.member.reset(); }},
        {"a number like the administrator's",
         [](FakeConsole &e) { e.member = memberNumbered(QStringLiteral("0-00")); }},
    };
    for (const auto &[name, arrange] : toStart) {
        FakeConsole other(dir.path());
        // Every row starts from a valid administrator and changes one thing, so the outcome can be
        // put down to that change.
        other.member = memberNumbered(QStringLiteral("0-0"));
        arrange(other);
        AdminHomeState state(other);
        const AdminHomeState::Decision decision = runTask(state.guardAdminSession());
        // The name is a plain character pointer; it is made a string so that the texts are
        // compared and not the addresses.
        if (std::string(name) == "a number like the administrator's") {
            EXPECT_EQ(decision.outcome, AdminHomeState::Outcome::membersHome) << name;
        } else {
            EXPECT_EQ(decision.outcome, AdminHomeState::Outcome::startScreen) << name;
        }
        // checking() turns false only when the console may be shown. For those sent away it stays
        // true, so a page relying on it does not take them for admitted.
        EXPECT_TRUE(state.checking()) << name;
    }
}

// The club has two ids, the uuid "org-uuid" and its own number "17". The decision carries the uuid
// for the next page, while the preferences must receive both, each under its own key.
TEST_F(AdminConsoleTest, AClubMemberIsSentHomeAsItself) {
    Organization club;
    club.id = QStringLiteral("org-uuid");
    club.organizationId = QStringLiteral("17");
    club.name = QStringLiteral("FC Siebzehn");
    env->loaded = club;
    env->member = memberNumbered(QStringLiteral("1-1"));
    // Set to true beforehand, so the false expected below can only come from the guard having
    // written it.
    env->prefs.setBool(QStringLiteral("is_system_admin"), true);
    AdminHomeState state(*env);
    const AdminHomeState::Decision decision = runTask(state.guardAdminSession());
    EXPECT_EQ(decision.outcome, AdminHomeState::Outcome::membersHome);
    EXPECT_EQ(decision.organizationId, QStringLiteral("org-uuid"));
    EXPECT_EQ(decision.memberId, QStringLiteral("member-7"));
    EXPECT_EQ(env->prefs.getBool(QStringLiteral("is_system_admin")), false);
    EXPECT_EQ(env->prefs.getString(QStringLiteral("organization_id")), QStringLiteral("17"));
    EXPECT_EQ(env->prefs.getString(QStringLiteral("organization_uuid")), QStringLiteral("org-uuid"));
    EXPECT_EQ(env->prefs.getString(QStringLiteral("member_id")), QStringLiteral("member-7"));
    EXPECT_EQ(env->prefs.getString(QStringLiteral("member_number")), QStringLiteral("1-1"));
    // The member number is stored twice, under a general key and under one that ends in the
    // member's id, here "member-7".
    EXPECT_EQ(env->prefs.getString(QStringLiteral("member_number_member-7")), QStringLiteral("1-1"));
    EXPECT_EQ(env->prefs.getString(QStringLiteral("account_type")), QStringLiteral("club"));
    const Json cached = Json::parse(env->prefs.getString(QStringLiteral("cached_organization"))->toStdString());
    EXPECT_EQ(cached["organization_id"], "17");

    // Without the organisation: its id stands in for the key, the cached copy stays as it was.
    FakeConsole offline(dir.path() + QStringLiteral("/offline"));
    // The offline console uses a subfolder and so a preferences file of its own; otherwise the
    // entries written above could pass for its result.
    QDir().mkpath(dir.path() + QStringLiteral("/offline"));
    offline.member = memberNumbered(QStringLiteral("1-1"));
    offline.prefs.setString(QStringLiteral("cached_organization"), QStringLiteral("{\"name\":\"before\"}"));
    AdminHomeState offlineState(offline);
    EXPECT_EQ(runTask(offlineState.guardAdminSession()).outcome, AdminHomeState::Outcome::membersHome);
    // Where the online run stored "17", the failed read leaves only the member's organisationId to
    // use, so the key receives "org-uuid".
    EXPECT_EQ(offline.prefs.getString(QStringLiteral("organization_id")), QStringLiteral("org-uuid"));
    EXPECT_EQ(offline.prefs.getString(QStringLiteral("cached_organization")), QStringLiteral("{\"name\":\"before\"}"));
}

// Logout must clear the local identity whether or not the backend accepts the sign-out. Both
// rounds use the same environment, and each fills the keys again before logging out.
TEST_F(AdminConsoleTest, LogoutRemovesTheIdentityKeysAlsoWithoutTheBackend) {
    for (const bool fails : {false, true}) {
        env->signOutFails = fails;
        for (const QString &key : adminLogoutKeys()) {
            env->prefs.setString(key, QStringLiteral("x"));
        }
        // These two entries are not among the logout keys and have to outlive the logout with
        // their values.
        env->prefs.setString(QStringLiteral("account_type"), QStringLiteral("club"));
        env->prefs.setString(QStringLiteral("member_number_member-7"), QStringLiteral("0-0"));
        runTask(adminConsoleLogout(*env));
        for (const QString &key : adminLogoutKeys()) {
            EXPECT_FALSE(env->prefs.contains(key)) << key.toStdString() << (fails ? " (sign-out failed)" : "");
        }
        EXPECT_EQ(env->prefs.getString(QStringLiteral("account_type")), QStringLiteral("club"));
        EXPECT_EQ(env->prefs.getString(QStringLiteral("member_number_member-7")), QStringLiteral("0-0"));
    }
    // The loops above only cover what the list contains, so a key dropped from it would go
    // unnoticed. The fixed size makes any change to the list a deliberate one.
    EXPECT_EQ(adminLogoutKeys().size(), 12);
    EXPECT_EQ(env->calls.count(QStringLiteral("signOut")), 2);
}

TEST_F(AdminConsoleTest, EachTabKeepsItsStackAndBackNeverLeavesTheConsole) {
    std::vector<AdminTabItem> tabs;
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, because the shell calls these builders after the loop
        // and its variable have ended.
        tabs.push_back(
            {QStringLiteral("dashboard"), QStringLiteral("Tab %1").arg(i), QStringLiteral("tab_%1").arg(i), [i] {
                 auto *root = new QLabel(QStringLiteral("root %1").arg(i));
                 root->setObjectName(QStringLiteral("root_%1").arg(i));
                 return root;
             }});
    }
    AdminShell shell(std::move(tabs), 0);
    // Pushed while tab 0 is still selected: each tab's navigator can be used without being shown,
    // and this one now holds its root and one page.
    shell.navigator(2)->push(new QLabel(QStringLiteral("pushed")));
    shell.tapTab(2);
    EXPECT_EQ(shell.index(), 2);
    EXPECT_EQ(shell.navigator(2)->depth(), 2) << "switching tabs keeps the pushed screen";
    shell.tapTab(2);
    EXPECT_EQ(shell.navigator(2)->depth(), 1) << "tapping the selected tab returns to its root";
    // A further tap with only the root left must change nothing, so the depth stays at 1 and the
    // root is not removed.
    shell.tapTab(2);
    EXPECT_EQ(shell.navigator(2)->depth(), 1);
    EXPECT_EQ(shell.index(), 2);

    // Back works in three stages from here: it takes the pushed page off, then moves from tab 2 to
    // tab 0, then answers false because nothing is left to go back to.
    shell.navigator(2)->push(new QLabel(QStringLiteral("pushed again")));
    EXPECT_TRUE(shell.back());
    EXPECT_EQ(shell.navigator(2)->depth(), 1);
    EXPECT_EQ(shell.index(), 2);
    EXPECT_TRUE(shell.back()) << "back on a root page of another tab selects the first";
    EXPECT_EQ(shell.index(), 0);
    EXPECT_FALSE(shell.back()) << "back on the first tab's root does nothing";
    EXPECT_EQ(shell.index(), 0);
    // Back changes the tab without a tap on the bar, so the bar's own marking is checked apart
    // from the index.
    EXPECT_TRUE(shell.bottomNav()->entry(0)->property("selected").toBool());
    EXPECT_FALSE(shell.bottomNav()->entry(2)->property("selected").toBool());
}

// The local rules come in a fixed order, the repeated password first and the length second, and
// the backend is asked only when both hold. The list of calls shows how far each attempt got.
TEST_F(AdminConsoleTest, ThePasswordChangeChecksLocallyBeforeAskingTheBackend) {
    struct Case {
        const char *name;
        QString current;
        QString fresh;
        QString confirm;
        bool success;
        QString message;
        QStringList backendCalls;
    };
    env->wrongPassword = QStringLiteral("wrong");
    const QStringList both{QStringLiteral("verify"), QStringLiteral("update")};
    // The first row breaks both rules, as "Abc" and "abc" differ and have three characters, and
    // the expected message shows which rule is tested first. Seven and eight characters mark the
    // two sides of the length limit.
    const std::vector<Case> cases{
        {"letter case differs, also too short",
         QStringLiteral("old"),
         QStringLiteral("Abc"),
         QStringLiteral("abc"),
         false,
         QStringLiteral("Passwörter stimmen nicht überein"),
         {}},
        {"seven characters",
         QStringLiteral("old"),
         QStringLiteral("1234567"),
         QStringLiteral("1234567"),
         false,
         QStringLiteral("Passwort muss mindestens 8 Zeichen lang sein"),
         {}},
        {"eight characters", QStringLiteral("old"), QStringLiteral("12345678"), QStringLiteral("12345678"), true,
         QStringLiteral("Passwort erfolgreich geändert"), both},
        {"wrong current password",
         QStringLiteral("wrong"),
         QStringLiteral("12345678"),
         QStringLiteral("12345678"),
         false,
         QStringLiteral("Fehler beim Ändern des Passworts: Invalid login credentials"),
         {QStringLiteral("verify")}},
    };
    for (const Case &c : cases) {
        // Emptied for each row, because the whole list is compared: an empty one means that the
        // backend was not touched, and "verify" alone that no new password was set.
        env->calls.clear();
        AdminSettingsState state(*env);
        const AdminSettingsState::Result result = runTask(state.changePassword(c.current, c.fresh, c.confirm));
        EXPECT_EQ(result.success, c.success) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(env->calls, c.backendCalls) << c.name;
    }
    // The new password is acceptable here, so the refusal comes from the missing address alone,
    // and it comes before the current password is checked.
    env->email.reset();
    env->calls.clear();
    AdminSettingsState noSession(*env);
    const AdminSettingsState::Result result = runTask(
        noSession.changePassword(QStringLiteral("old"), QStringLiteral("12345678"), QStringLiteral("12345678")));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Fehler beim Ändern des Passworts: Keine aktive Anmeldung gefunden"));
    EXPECT_TRUE(env->calls.isEmpty());
}

// The password check is held open while the page's state is destroyed and is then allowed to
// succeed. The suspended change must notice that its owner is gone and end as cancelled instead of
// going on to the update.
TEST_F(AdminConsoleTest, APageClosedWhileThePasswordIsCheckedSetsNoNewOne) {
    env->verifyGate = std::make_shared<Completion<void>>();
    auto state = std::make_unique<AdminSettingsState>(*env);
    auto changing =
        state->changePassword(QStringLiteral("old"), QStringLiteral("12345678"), QStringLiteral("12345678"));
    // The change has started as soon as it is called, before anything awaits the task, so the
    // state is destroyed in the middle of the work and not ahead of it.
    EXPECT_TRUE(state->busy());
    state.reset();
    env->verifyGate->setValue();
    EXPECT_THROW(runTask(std::move(changing)), CancelledException);
    EXPECT_EQ(env->calls, QStringList{QStringLiteral("verify")});
}

// Drives the real page through a refused attempt and then an accepted one. What was typed must
// stay after the first and be cleared after the second.
TEST_F(AdminConsoleTest, TheSettingsPageKeepsWhatWasTypedOnAFailureAndLogsItsView) {
    env->wrongPassword = QStringLiteral("wrong");
    AdminSettingsScreen screen(env);
    screen.resize(1280, 720);
    screen.show();
    QApplication::processEvents();
    EXPECT_TRUE(env->calls.contains(QStringLiteral("pageView admin_settings_screen")));
    EXPECT_TRUE(env->calls.contains(QStringLiteral("environment")));
    screen.currentField()->setText(QStringLiteral("wrong"));
    screen.newField()->setText(QStringLiteral("12345678"));
    screen.confirmField()->setText(QStringLiteral("12345678"));
    screen.changeButton()->click();
    // Waits for the state and the button together, so the fields are read only once the page has
    // finished handling the answer.
    ASSERT_TRUE(pollUntil([&] { return !screen.state().busy() && screen.changeButton()->isEnabled(); }));
    EXPECT_EQ(screen.currentField()->text(), QStringLiteral("wrong"));
    EXPECT_EQ(screen.newField()->text(), QStringLiteral("12345678"));
    EXPECT_TRUE(screen.changeButton()->isEnabled());
    // Only the current password is typed again. The second attempt can succeed only because the
    // new password and its repetition were kept in their fields.
    screen.currentField()->setText(QStringLiteral("right"));
    screen.changeButton()->click();
    ASSERT_TRUE(pollUntil([&] { return screen.currentField()->text().isEmpty(); }));
    EXPECT_TRUE(screen.confirmField()->text().isEmpty());
}

// A console write queued offline and refused later is said wherever the console is; refusals of
// other screens' writes are theirs to tell.
TEST_F(AdminConsoleTest, AQueuedChangeRefusedLaterIsSaid) {
    // The guard runs before the shell is built, so the member has to be the administrator, and the
    // test waits for the shell before it expects the callback to be registered.
    env->member = memberNumbered(QStringLiteral("0-0"));
    AppNavigator root;
    auto *home = shownOn(root, new AdminHome(env));
    ASSERT_TRUE(screensUntil([&] { return home->shell() != nullptr; }));
    ASSERT_TRUE(env->refusals);
    // The row without a notice comes first on purpose: the notices are not dismissed between rows,
    // so one left from an earlier row could still be the current one when nothing is expected.
    const struct {
        const char *type;
        bool permission;
        const char *shown;
    } cases[] = {
        {"createGameLog", false, nullptr},
        {"updateOrganization", true, "adminKitQueuedRefusedPermission"},
        {"deleteMember", false, "adminKitQueuedRefusedOther"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        env->refusals(RefusedWrite{QString::fromLatin1(c.type), QString(), c.permission});
        QApplication::processEvents();
        widgets::SnackBarWidget *notice = widgets::CustomSnackBar::current(&root);
        if (!c.shown) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_TRUE(notice);
        // Compared with the console's own text for the key, so the test does not depend on the
        // wording, only on which of the two messages was chosen.
        EXPECT_EQ(notice->text().toStdString(), AdminText::t(c.shown).toStdString());
    }
}

// Builds the console anew for each language and checks the last tab and then the settings page
// opened on it, since texts and layout differ between the two.
TEST_F(AdminConsoleTest, TheConsolePassesTheAccessibilityWalkInBothLanguages) {
    for (const QString &lang : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Set before any widget is created, so that the pages are built with the language under
        // test.
        language = lang;
        env->member = memberNumbered(QStringLiteral("0-0"));
        AppNavigator root;
        auto *home = shownOn(root, new AdminHome(env));
        ASSERT_TRUE(screensUntil([&] { return home->shell() != nullptr; }));
        AdminShell *shell = home->shell();
        shell->tapTab(3);
        QApplication::processEvents();
        // Every entry of the bottom bar, the chosen one too, reads against its background.
        const QImage image = root.grab().toImage();
        // Tab 3 has been selected, so the loop covers one entry in its chosen look and three in
        // the ordinary one.
        for (int i = 0; i < 4; ++i) {
            QPushButton *entry = shell->bottomNav()->entry(i);
            ASSERT_NE(entry, nullptr);
            // The picture is of the whole window, so the entry's rectangle is translated into the
            // window's coordinates before the contrast is measured there.
            const QRect inside(entry->mapTo(&root, QPoint(0, 0)), entry->size());
            EXPECT_GE(drawnContrast(image, inside), 4.5) << lang.toStdString() << " entry " << i;
        }
        // Pictures are saved only when this variable names a folder. A German one at the smaller
        // size is called console_more_de_1280.png.
        if (const QString folder = qEnvironmentVariable("QUORVEL_ADMIN_SHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
                root.resize(size);
                QApplication::processEvents();
                root.grab().save(QStringLiteral("%1/console_more_%2_%3.png").arg(folder, lang).arg(size.width()));
            }
            // The size is put back so that the walks below see the same layout whether or not
            // pictures were taken.
            root.resize(1280, 720);
        }
        const QStringList moreFaults = AccessibilityWalk{lang, {}}.faults(&root);
        EXPECT_TRUE(moreFaults.isEmpty()) << moreFaults.join(QLatin1Char('\n')).toStdString();
        const QStringList controls = accessibleControls(&root);
        // The two labels differ in the hyphen and the capital letter, so a page left in the other
        // language does not pass.
        EXPECT_TRUE(
            controls.join(QLatin1Char('\n'))
                .contains(lang == QStringLiteral("de") ? QStringLiteral("Beta-Codes") : QStringLiteral("Beta codes")));
        // Pushed on the navigator of the selected tab, so the settings page is the one on show
        // when the same window is walked again. That walk is also given the version text which the
        // fake environment reports.
        shell->navigator(3)->push(new AdminSettingsScreen(env));
        QApplication::processEvents();
        const QStringList settingsFaults = AccessibilityWalk{lang, {QStringLiteral("1.4.9")}}.faults(&root);
        EXPECT_TRUE(settingsFaults.isEmpty()) << settingsFaults.join(QLatin1Char('\n')).toStdString();
    }
}
