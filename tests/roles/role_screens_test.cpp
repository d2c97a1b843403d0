// The role list and the role editor over an in-memory directory: what a failed read leaves on the
// screen, what the editor refuses to save, the refresh rules, and both screens as a screen reader
// meets them. With $QUORVEL_RENDER_DIR set, the screens are saved there as PNG files.

#include "role_fakes.h"

#include "home_frame/home_frame_fakes.h"
#include "signin/signin_fixture.h"

#include "screens/core/app_navigator.h"
#include "screens/settings/role_management_screen.h"
#include "services/sync/global_data_refresh.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::roles;
using namespace quorvel::test;

namespace {

// The order matters: "standard_access" and "admin" come first, so that mid(2) yields a list
// without these two. "can_read_protocol" stands for the older keys and "custom_export" for those
// no section names.
const QStringList kCatalogueKeys = {
    "standard_access",   "admin",           "settings_manage_members", "settings_manage_roles", "stadium_manage",
    "game_manage_data",  "game_audit_view", "gameday_protocol_view",   "gameday_protocol_edit", "gameday_chat",
    "can_read_protocol", "custom_export"};

// The mirrored lists stay empty, so a failed read has nothing to fall back on unless a test fills
// them. The three roles cover the three cases of the list: greyed buttons, working buttons and
// none. Tests reach "Ordner" as index 1, so keep it second.
std::shared_ptr<FakeRoleDirectory> clubDirectory() {
    auto directory = std::make_shared<FakeRoleDirectory>();
    directory->backendPermissions = rolePermissions(kCatalogueKeys);
    directory->backendRoles = {roleWith("r1", "Administrator", {"admin"}, QStringLiteral("Alle Rechte")),
                               roleWith("r2", "Ordner", {"gameday_protocol_view", "gameday_chat", "can_read_protocol"},
                                        QStringLiteral("Spieltag")),
                               roleWith("r3", "Standard", {"standard_access"})};
    return directory;
}

// Stands in for the question dialog: it counts each call and gives a fixed answer. The lambda is a
// coroutine, and its captures live in the lambda object, not in the coroutine's frame, so that
// object and the counter must both outlive a running task.
RoleEditorState::ConfirmAdmin answering(bool answer, int *asked) {
    return [answer, asked]() -> QCoro::Task<bool> {
        ++*asked;
        co_return answer;
    };
}

} // namespace

TEST(RoleManagementStateTest, AFailedBackendReadKeepsTheMirroredRolesAndSaysSo) {
    auto directory = clubDirectory();
    directory->mirrorRoles = {roleWith("r2", "Ordner", {"gameday_chat"})};
    directory->mirrorPermissions = rolePermissions({"gameday_chat"});
    directory->failFetch = true;
    RoleManagementState state(directory, QStringLiteral("org1"));
    runTask(state.loadData());
    ASSERT_EQ(state.roles().size(), 1);
    EXPECT_EQ(state.roles()[0].name, "Ordner");
    // The stored copy counts as an answer: the flag drives the notice, while the error text stays
    // unset. The mirrored catalogue is also enough for creating a role.
    EXPECT_TRUE(state.showingStoredCopy());
    EXPECT_FALSE(state.errorText().has_value());
    EXPECT_TRUE(state.canCreate());

    // The next good read replaces the copy and the notice goes.
    directory->failFetch = false;
    runTask(state.loadData());
    // The good read replaces the mirrored list rather than adding to it: "Ordner" was in both, and
    // the count is three, not four.
    EXPECT_EQ(state.roles().size(), 3);
    EXPECT_FALSE(state.showingStoredCopy());
}

TEST(RoleManagementStateTest, NothingStoredAndNoAnswerIsALoadErrorNotAnEmptyList) {
    // The expected message is compared word for word, so the language is fixed here. The provider
    // is shared by the whole process and is cleared again at the end of the test, or later tests
    // would run in English.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto directory = clubDirectory();
    directory->failFetch = true;
    RoleManagementState state(directory, QStringLiteral("org1"));
    runTask(state.loadData());
    EXPECT_EQ(state.errorText(), std::optional<QString>("Network error"));
    // The fetch would succeed now, yet being offline gives the same error. The count staying at 1
    // shows that the second load never asked the backend.
    directory->online = false;
    directory->failFetch = false;
    runTask(state.loadData());
    EXPECT_EQ(state.errorText(), std::optional<QString>("Network error"));
    EXPECT_EQ(directory->fetches, 1);
    widgets::KitEnvironment::setLanguageProvider({});
}

TEST(RoleEditorStateTest, ReservedNamesAreRefusedTrimmedAndInAnyCaseButAdminsIsAllowed) {
    auto directory = clubDirectory();
    int asked = 0;
    // Without a role the editor creates one, so the later write is a "create" aimed at the
    // organization; with a role it is an "update" aimed at the role's id.
    RoleEditorState editor(directory, QStringLiteral("org1"), std::nullopt, directory->backendPermissions,
                           answering(true, &asked));
    QStringList notices;
    QObject::connect(&editor, &RoleEditorState::notice, [&](RoleNoticeKind, QString text) { notices << text; });
    for (const QString &name :
         {QStringLiteral("Administrator "), QStringLiteral(" standard"), QStringLiteral("VEREINSADMIN")}) {
        editor.setName(name);
        // Each refused save gives one notice and writes nothing, hence three notices and an empty
        // write list after the loop.
        runTask(editor.save());
    }
    EXPECT_TRUE(directory->writes.isEmpty());
    EXPECT_EQ(notices.size(), 3);
    bool saved = false;
    QObject::connect(&editor, &RoleEditorState::saved, [&] { saved = true; });
    editor.setName(QStringLiteral(" Admins "));
    editor.setDescription(QStringLiteral("  Vorstand "));
    // Switching edit on brings view with it, so the save sends two ids. The editor works with keys
    // and turns them into the catalogue's ids only for the write.
    runTask(editor.togglePermission(QStringLiteral("gameday_protocol_edit"), true));
    runTask(editor.save());
    ASSERT_EQ(directory->writes.size(), 1);
    EXPECT_EQ(directory->writes[0].what, "create");
    EXPECT_EQ(directory->writes[0].target, "org1");
    EXPECT_EQ(directory->writes[0].name, "Admins");
    EXPECT_EQ(directory->writes[0].description, "Vorstand");
    EXPECT_EQ(directory->writes[0].permissionIds, (QStringList{"p-gameday_protocol_edit", "p-gameday_protocol_view"}));
    EXPECT_TRUE(saved);
}

TEST(RoleEditorStateTest, AdministratorAsksOnlyOverOtherKeysAndACancelChangesNothing) {
    auto directory = clubDirectory();
    int asked = 0;
    // The second key matters: with "standard_access" alone, "admin" would replace it without a
    // question.
    Role role = roleWith("r4", "Kasse", {"standard_access", "settings_manage_members"});
    RoleEditorState refusing(directory, QStringLiteral("org1"), role, directory->backendPermissions,
                             answering(false, &asked));
    runTask(refusing.togglePermission(QStringLiteral("admin"), true));
    EXPECT_EQ(asked, 1);
    // The question comes before the change, so a refusal leaves the selection as loaded and the
    // editor has nothing to save.
    EXPECT_TRUE(refusing.selection().sameSetAs({"standard_access", "settings_manage_members"}));
    EXPECT_FALSE(refusing.hasUnsavedChanges());
    RoleEditorState confirming(directory, QStringLiteral("org1"), role, directory->backendPermissions,
                               answering(true, &asked));
    runTask(confirming.togglePermission(QStringLiteral("admin"), true));
    // Both editors share the counter, so 2 means one question each.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(confirming.selection().keys(), QStringList{"admin"});
    EXPECT_TRUE(confirming.hasUnsavedChanges());
}

TEST(RoleEditorStateTest, ACatalogueWithoutTheRolesRightsRefusesToSaveAndAFailedReloadKeepsThePreviousOne) {
    auto directory = clubDirectory();
    int asked = 0;
    const Role ordner = directory->backendRoles[1];
    // The device's copy of the catalogue lacks one of the role's rights: saving would drop it.
    RoleEditorState partial(directory, QStringLiteral("org1"), ordner,
                            rolePermissions({"gameday_protocol_view", "gameday_chat"}), answering(true, &asked));
    // A save sends ids, and a right missing from the catalogue has no id to send. The editor lists
    // such keys and refuses the whole save, even when only the description was edited.
    EXPECT_EQ(partial.unmappedKeys(), QStringList{"can_read_protocol"});
    partial.setDescription(QStringLiteral("Neu"));
    runTask(partial.save());
    EXPECT_TRUE(directory->writes.isEmpty());

    // No catalogue at all (its load failed): the role's rights are unknown, so nothing is sent.
    RoleEditorState empty(directory, QStringLiteral("org1"), roleWith("r2", "Ordner", {}), {}, answering(true, &asked));
    // This role holds no keys, so the check for unmapped ones finds nothing wrong. The empty
    // catalogue has to be caught by itself.
    EXPECT_FALSE(empty.catalogueComplete());
    empty.setDescription(QStringLiteral("Neu"));
    runTask(empty.save());
    EXPECT_TRUE(directory->writes.isEmpty());

    // A full catalogue, then a reload that fails and one that answers nothing: the catalogue stays
    // and the save sends every right the role holds.
    RoleEditorState editor(directory, QStringLiteral("org1"), ordner, directory->backendPermissions,
                           answering(true, &asked));
    directory->failFetch = true;
    runTask(editor.reloadRole(true));
    directory->failFetch = false;
    // The fetch succeeds this time but brings no permissions. The editor treats that like a failed
    // reload and keeps the twelve entries it has, although the reload is forced.
    directory->backendPermissions.clear();
    runTask(editor.reloadRole(true));
    EXPECT_EQ(editor.catalogue().size(), kCatalogueKeys.size());
    EXPECT_TRUE(editor.unmappedKeys().isEmpty());
    editor.setDescription(QStringLiteral("Neu"));
    runTask(editor.save());
    ASSERT_EQ(directory->writes.size(), 1);
    EXPECT_EQ(directory->writes[0].what, "update");
    EXPECT_EQ(directory->writes[0].target, "r2");
    // Compared as sets, since only the rights sent matter here and not their order.
    // "can_read_protocol" is among them although the editor has no switch for it.
    EXPECT_EQ(QSet<QString>(directory->writes[0].permissionIds.begin(), directory->writes[0].permissionIds.end()),
              (QSet<QString>{"p-gameday_protocol_view", "p-gameday_chat", "p-can_read_protocol"}));
}

TEST(RoleEditorStateTest, ARefreshNoticeKeepsAnEditedDescriptionUntilTheReloadIsForced) {
    auto directory = clubDirectory();
    int asked = 0;
    RoleEditorState editor(directory, QStringLiteral("org1"), directory->backendRoles[1], directory->backendPermissions,
                           answering(true, &asked));
    // Changing the name and changing it back leaves nothing unsaved: the editor compares with the
    // loaded values instead of remembering that something was typed.
    editor.setName(QStringLiteral("Ordner2"));
    editor.setName(QStringLiteral("Ordner"));
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // A trailing space counts as a change, although saving trims the name.
    editor.setName(QStringLiteral("Ordner "));
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.setName(QStringLiteral("Ordner"));
    directory->backendRoles[1].description = QStringLiteral("Vom Server");
    editor.setDescription(QStringLiteral("Meine Änderung"));
    // An unforced reload must not overwrite what the user has typed, so the new server text is not
    // shown and the edit stays unsaved.
    runTask(editor.reloadRole(false));
    EXPECT_EQ(editor.description(), "Meine Änderung");
    EXPECT_TRUE(editor.hasUnsavedChanges());
    // A forced reload drops the edit and makes the server's text the new base for comparison,
    // which is why nothing is unsaved afterwards.
    runTask(editor.reloadRole(true));
    EXPECT_EQ(editor.description(), "Vom Server");
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

namespace {

// The role screens in the sign-in world's navigator, with the home frame's drawer fakes.
class RoleScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        stillNavigator(world.navigator);
        world.signedInAs(QStringLiteral("u1"), QStringLiteral("m1"), QStringLiteral("org1"));
        // No coordinator: the screens show without a refresh boundary.
        GlobalDataRefresh::setInstance(&refresh);
    }
    // The shared instance points at a member of this fixture and has to be cleared before that
    // member goes. Resetting the providers also undoes the language each test sets, so the tests
    // below don't do it themselves.
    void TearDown() override {
        GlobalDataRefresh::setInstance(nullptr);
        resetKitProviders();
    }

    // Makes the list the navigator's only screen. The load may still be running on return, so
    // tests poll the state's loading flag before they look at cards. Use the returned pointer only
    // until the next open call replaces the screen.
    RoleManagementScreen *openList(std::shared_ptr<FakeRoleDirectory> directory) {
        home::AppMenuDrawerContext drawer{world.context(), permissions, backend, throttle, navigation};
        auto *screen = new RoleManagementScreen(RoleScreenContext{directory, drawer}, QStringLiteral("org1"),
                                                QStringLiteral("m1"));
        world.navigator.resetTo(screen);
        world.navigator.show();
        world.settle(10);
        return screen;
    }

    // The editor gets the catalogue handed in, so its switches are there on return and no load has
    // to be waited for.
    RoleEditorPage *openEditor(std::shared_ptr<FakeRoleDirectory> directory, std::optional<Role> role) {
        auto *page = new RoleEditorPage(directory, QStringLiteral("org1"), role, directory->backendPermissions);
        world.navigator.resetTo(page);
        world.navigator.show();
        world.settle(10);
        return page;
    }

    // The data list names the words that come from the directory, such as role names, and so read
    // the same in both languages.
    QStringList faults(const QString &language, const QStringList &data) {
        return AccessibilityWalk{language, data}.faults(&world.navigator);
    }

    void render(const QString &name) { world.render(name); }

    // Declared first and so destroyed last: it outlives the navigator in the sign-in world and the
    // screens shown there.
    GlobalDataRefresh refresh;
    SignInWorld world;
    FakePermissions permissions;
    FakeDrawerBackend backend;
    // Takes the clock of the sign-in world, so it has to stay below that member; members are built
    // in the order they are declared.
    home::DrawerRefreshThrottle throttle{world.clock};
    RecordingMenuNavigation navigation;
};

// Holds the role names and descriptions used by the screens below. A test that shows a new one
// under the walk has to add it here.
const QStringList kData = {"Administrator", "Alle Rechte", "Ordner", "Spieltag", "Standard", "Vorstand"};

} // namespace

TEST_F(RoleScreensTest, EditorLocksEverySectionButTheGeneralOneUnderAdministrator) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto directory = clubDirectory();
    // The switches cannot produce "admin" together with another key, but a stored role can hold
    // both. The editor shows such a role as it is: the other switch stays on, but locked.
    RoleEditorPage *page = openEditor(directory, roleWith("r5", "Vorstand", {"admin", "gameday_chat"}));
    ASSERT_TRUE(page->switchFor("gameday_chat"));
    EXPECT_TRUE(page->switchFor("gameday_chat")->isChecked());
    EXPECT_FALSE(page->switchFor("gameday_chat")->isEnabled());
    EXPECT_TRUE(page->sectionLocked("gameday"));
    EXPECT_FALSE(page->sectionLocked("general"));
    EXPECT_FALSE(page->sectionWidget("gameday")->findChild<QPushButton *>("role_section_all")->isEnabled());
    // No bulk choice on the general section, nor on a section with one key.
    EXPECT_FALSE(page->sectionWidget("general")->findChild<QPushButton *>("role_section_all"));
    EXPECT_FALSE(page->sectionWidget("stadium")->findChild<QPushButton *>("role_section_all"));
    // The catalogue's own key that no section names has its section; older keys have none.
    EXPECT_TRUE(page->sectionWidget("additional"));
    EXPECT_TRUE(page->switchFor("custom_export"));
    EXPECT_FALSE(page->switchFor("can_read_protocol"));
    // Leaving "admin" asks no question and only unlocks the sections. The chat right the role held
    // beside it is still on and can be changed again.
    page->switchFor("admin")->click();
    world.settle();
    EXPECT_FALSE(page->sectionLocked("gameday"));
    EXPECT_TRUE(page->switchFor("gameday_chat")->isChecked());
    EXPECT_TRUE(page->switchFor("gameday_chat")->isEnabled());
    // A role needs a name, so an empty field alone disables saving.
    page->nameField()->clear();
    world.settle();
    EXPECT_FALSE(page->saveButton()->isEnabled());
}

TEST_F(RoleScreensTest, AFailedReadShowsTheStoredRolesWithANoticeNeverNoRolesFound) {
    auto directory = clubDirectory();
    directory->mirrorRoles = directory->backendRoles;
    directory->mirrorPermissions = directory->backendPermissions;
    directory->failFetch = true;
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        RoleManagementScreen *screen = openList(directory);
        // The load runs on its own after the screen opens. Settling again afterwards gives the
        // cards time to appear before they are looked up.
        ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
        world.settle(10);
        EXPECT_TRUE(screen->findChild<QWidget *>("role_management_stored_copy"));
        EXPECT_FALSE(screen->findChild<QWidget *>("role_management_empty"));
        EXPECT_TRUE(screen->findChild<QWidget *>("role_card_r2"));
        // The standard role shows no buttons; the administrator role shows them greyed.
        EXPECT_FALSE(screen->findChild<QWidget *>("role_card_r3")->findChild<QToolButton *>("role_card_edit"));
        EXPECT_FALSE(
            screen->findChild<QWidget *>("role_card_r1")->findChild<QToolButton *>("role_card_edit")->isEnabled());
        EXPECT_TRUE(
            screen->findChild<QWidget *>("role_card_r2")->findChild<QToolButton *>("role_card_edit")->isEnabled());
        // The stored copy brings a catalogue with it, so creating a role stays possible although
        // the read failed.
        EXPECT_TRUE(screen->addButton()->isEnabled());
        const QStringList found = faults(language, kData + kCatalogueKeys);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("role_management_stored_") + language);
    }
}

TEST_F(RoleScreensTest, TheListTheEditorAndTheAdministratorLockPassTheWalkInBothLanguages) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        auto directory = clubDirectory();
        // Leaves out "standard_access" and "admin", so this role carries the ten remaining rights
        // as chips.
        directory->backendRoles.push_back(roleWith("r6", "Vorstand", kCatalogueKeys.mid(2)));
        RoleManagementScreen *screen = openList(directory);
        ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
        world.settle(10);
        QStringList found = faults(language, kData + kCatalogueKeys);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("role_management_") + language);

        RoleEditorPage *editor = openEditor(directory, directory->backendRoles[1]);
        found = faults(language, kData + kCatalogueKeys);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("role_editor_") + language);
        // Administrator over other rights asks first; the question is part of the walk.
        editor->switchFor("admin")->click();
        world.settle(10);
        found = faults(language, kData + kCatalogueKeys);
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("role_editor_confirm_") + language);
        // Searched from the window because the question belongs to the navigator and not to the
        // editor page.
        auto *accept = world.navigator.window()->findChild<QPushButton *>("app_confirm_accept");
        ASSERT_TRUE(accept);
        accept->click();
        world.settle(20);
        // Accepting drops every other right, including "can_read_protocol", which has no switch of
        // its own to turn off.
        EXPECT_EQ(editor->state().selection().keys(), QStringList{"admin"});
        EXPECT_TRUE(editor->sectionLocked("gameday"));
        render(QStringLiteral("role_editor_admin_") + language);

        // Nothing stored and no answer: the load error with its retry.
        auto failing = std::make_shared<FakeRoleDirectory>();
        failing->failFetch = true;
        RoleManagementScreen *empty = openList(failing);
        ASSERT_TRUE(pollUntil([&] { return !empty->state().loading(); }));
        world.settle(10);
        EXPECT_TRUE(empty->findChild<QWidget *>("role_management_error"));
        // Without a catalogue there are no rights to choose from, so adding is disabled here,
        // unlike with a stored copy.
        EXPECT_FALSE(empty->addButton()->isEnabled());
        // Nothing from the directory is on the screen, so no words need to be named as data.
        found = faults(language, {});
        EXPECT_TRUE(found.isEmpty()) << found.join('\n').toStdString();
        render(QStringLiteral("role_management_error_") + language);
    }
}

TEST_F(RoleScreensTest, ChipsBeyondThreeRowsFoldBehindTheArrowAndStayOpenAcrossAReload) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    auto directory = clubDirectory();
    // All twelve rights on one role, in a window 420 wide, are enough to need a fourth row.
    directory->backendRoles.push_back(roleWith("r6", "Vorstand", kCatalogueKeys));
    RoleManagementScreen *screen = openList(directory);
    world.navigator.resize(420, 720);
    ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));
    world.settle(20);
    // Looked up afresh on each use: a reload may rebuild the cards, and a pointer kept from before
    // could then be dangling.
    auto chips = [&] { return screen->findChild<PermissionChipsView *>("role_chips_r6"); };
    ASSERT_TRUE(chips());
    EXPECT_TRUE(chips()->layoutInfo().collapsible());
    // Folded, the view shows exactly the chips of the first three rows, which must be fewer than
    // the role has.
    EXPECT_EQ(chips()->shownChips(), chips()->layoutInfo().chipsInFirstThreeRows);
    EXPECT_LT(chips()->shownChips(), kCatalogueKeys.size());
    if (const QByteArray dir = qgetenv("QUORVEL_RENDER_DIR"); !dir.isEmpty()) {
        world.navigator.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("role_management_narrow_en.png"));
    }
    chips()->toggleButton()->click();
    world.settle(20);
    // The open state is kept per role id in the screen's state and not in the chip view, which is
    // how it survives the reload below.
    EXPECT_TRUE(screen->state().isExpanded("r6"));
    runTask(screen->state().loadData());
    world.settle(20);
    ASSERT_TRUE(chips());
    EXPECT_EQ(chips()->shownChips(), kCatalogueKeys.size());
    // A short role has no arrow.
    EXPECT_FALSE(screen->findChild<PermissionChipsView *>("role_chips_r2")->toggleButton()->isVisible());
}
