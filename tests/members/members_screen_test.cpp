/*
 * Drives the real members screen inside a navigator, with the fake directory behind it, and checks
 * both what is shown and what was sent. A test sets the directory's answers, opens the screen, and
 * starts an action through its state or by clicking. Actions that ask the user something are
 * coroutines: the test keeps the task, lets the event loop settle, answers the dialog or sheet,
 * and then runs the task to its end. After that it reads the directory's records and the snack
 * bar. Widgets are found by object name, so those names are part of what the tests rely on.
 */
#include "home/listed_texts.h"
#include "member_fakes.h"

#include "screens/members/members_screen.h"
#include "services/sync/global_data_refresh.h"
#include "signin/signin_fixture.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/render_shots.h"
#include "support/sample_records.h"
#include "support/still_navigator.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/modal_overlay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::members;
using namespace quorvel::test;

namespace {

Member clubMember(const QString &id, const QString &number, const QString &first, const QString &last) {
    Member m = namedMember(id, first, last);
    m.memberNumber = number;
    return m;
}

Game clubGame(const QString &id, const QString &home, const QString &guest, const char *date) {
    Game g;
    g.id = id;
    g.homeTeam = home;
    g.guestTeam = guest;
    g.gameDate = Timestamp::parse(QString::fromLatin1(date));
    return g;
}

// Gives each test a signed-in world, a directory of four members and the helpers to reach widgets.
// The signed-in member m1 is also the first one in the list.
class MembersScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        stillNavigator(world.navigator);
        world.signedInAs(QStringLiteral("u1"), QStringLiteral("m1"), QStringLiteral("org1"));
        // The global pointer refers to a field of this fixture, so TearDown has to clear it before
        // the fixture is destroyed; otherwise the next user of the instance would follow a
        // dangling pointer.
        GlobalDataRefresh::setInstance(&refresh);
        // Deliberately not in display order. Tests address members by position here, so index 1 is
        // Bea (m2) and index 2 is Cem (m3); inserting or reordering entries would change whom they
        // act on.
        directory.members = {clubMember("m1", "2-1", "Ada", "Admin"), clubMember("m2", "10-1", "Bea", "Berg"),
                             clubMember("m3", "1-2", "Cem", "Cakir"), clubMember("m4", "1-10", "Dora", "Dahl")};
        // The surrounding blanks let the edit test see that the address is trimmed before it is
        // sent.
        directory.members[1].email = QStringLiteral(" bea@club.de ");
        directory.members[2].description = QStringLiteral("Ordnerdienst");
    }
    void TearDown() override {
        GlobalDataRefresh::setInstance(nullptr);
        resetKitProviders();
    }

    // Tests read the list as soon as this returns, so the event loop is given its turns after the
    // screen is shown.
    MembersScreen *open() {
        auto *screen = new MembersScreen(directory, std::nullopt, QStringLiteral("org1"), QStringLiteral("m1"));
        world.navigator.resetTo(screen);
        world.navigator.show();
        world.settle(10);
        return screen;
    }

    // Searches the whole window, which also reaches dialogs and sheets laid over the screen. The
    // result is null when nothing matches, and an empty name matches any widget of the type.
    template <typename T> T *find(const QString &name) { return world.navigator.window()->findChild<T *>(name); }

    // An empty text means that no snack bar is up on the navigator; one shown inside a sheet has
    // to be looked up on that sheet.
    QString snackText() {
        widgets::SnackBarWidget *bar = widgets::CustomSnackBar::current(&world.navigator);
        return bar ? bar->text() : QString();
    }

    void closeDialogs() {
        // Closes with an invalid QVariant, that is, without an answer. A test that is waiting on a
        // dialog's task must do this before running the task to its end.
        for (auto *overlay : world.navigator.window()->findChildren<widgets::DialogOverlay *>()) {
            overlay->closeWith(QVariant());
        }
        world.settle(10);
    }

    void render(const QString &name) { world.render(name); }
    QLineEdit *search() { return find<QLineEdit>(QStringLiteral("members_search")); }

    GlobalDataRefresh refresh;
    // Declared before directory, which is built from world.prefs and keeps a reference to it.
    // Members are destroyed in reverse order, so the preferences also outlive the directory.
    SignInWorld world;
    FakeMembersDirectory directory{world.prefs};
};

QStringList shownNumbers(const std::vector<Member> &members) {
    return listedTexts(members, &Member::memberNumber);
}

} // namespace

TEST_F(MembersScreenTest, TheListIsSortedSearchedAndSaysWhyItIsEmpty) {
    // Set before the screen opens, because the texts checked below are fixed English strings.
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    MembersScreen *screen = open();
    EXPECT_EQ(shownNumbers(screen->state().shownMembers()), (QStringList{"1-10", "1-2", "10-1", "2-1"}));
    ASSERT_EQ(directory.intervals.size(), 1u);
    // Opening the screen reads once, with the normal interval, in contrast to the forced read
    // further down.
    EXPECT_EQ(directory.intervals[0], MembersState::listSyncInterval);

    // The word stands in Cem's description and not in a name, and it is typed with blanks and
    // capitals, so this covers the search rules through the real field.
    search()->setText(QStringLiteral("  ORDNER "));
    world.settle();
    EXPECT_EQ(shownNumbers(screen->state().shownMembers()), (QStringList{"1-2"}));
    search()->setText(QStringLiteral("nobody"));
    world.settle();
    ASSERT_NE(find<QLabel>(QStringLiteral("members_empty_line")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("members_empty_line"))->text(),
              QStringLiteral("No members found for this search"));

    // A failed later load keeps the list and says so.
    search()->clear();
    directory.failRead = true;
    // A forced load passes an interval of zero. The directory notes the interval before it throws,
    // so the last entry belongs to this failed read.
    runTask(screen->state().load(true));
    EXPECT_EQ(screen->state().shownMembers().size(), 4u);
    EXPECT_FALSE(screen->state().loading());
    EXPECT_EQ(snackText(), QStringLiteral("Error loading members"));
    EXPECT_EQ(directory.intervals.back(), std::chrono::milliseconds(0));
}

TEST_F(MembersScreenTest, AnEmptyClubOffersTheFirstMemberAndTheScreenPassesTheWalk) {
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // The language is captured by value, since the provider is kept after this statement and
        // must not refer to the loop variable.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        // Needed in both rounds: the first starts with the fixture's four members, the second with
        // the two that the first round left behind.
        directory.members.clear();
        MembersScreen *screen = open();
        ASSERT_NE(find<QLabel>(QStringLiteral("members_empty_line")), nullptr);
        EXPECT_EQ(find<QLabel>(QStringLiteral("members_empty_line"))->text(), widgets::kitText("membersCreateFirst"));
        render(QStringLiteral("members_empty_") + language);
        directory.members = {clubMember("m1", "2-1", "Ada", "Admin"), clubMember("m2", "999-4", "Bea", "Berg")};
        runTask(screen->state().load(true));
        world.settle(10);
        render(QStringLiteral("members_list_") + language);
        const AccessibilityWalk walk{language, {"Ada Admin", "Bea Berg"}};
        // Comparing with an empty list rather than testing for emptiness makes a failure print the
        // faults themselves.
        EXPECT_EQ(walk.faults(&world.navigator), QStringList());
    }
}

TEST_F(MembersScreenTest, TheFoundingAdministratorsRoleIsRefusedBeforeAnythingIsRead) {
    // The right is granted and confirmed first, so that the refusal below can be put down to the
    // founder's number 2-1 and not to a missing permission.
    directory.grantedKeys = {QStringLiteral("settings_manage_roles")};
    MembersScreen *screen = open();
    ASSERT_TRUE(screen->state().mayManageRoles());
    // The task starts running at the call and stops at the dialog. Running it to its end here
    // would block, because nobody would be there to close the dialog.
    auto refusing = screen->state().manageRoles(directory.members[0]);
    world.settle(10);
    // The empty name accepts any dialog; what matters is that one appeared.
    EXPECT_NE(find<widgets::DialogOverlay>(QString()), nullptr);
    closeDialogs();
    runTask(std::move(refusing));
    // Neither the roles were read nor a scope written, so the refusal came ahead of both directory
    // calls.
    EXPECT_EQ(directory.roleReads, 0);
    EXPECT_TRUE(directory.scopeWrites.empty());
}

TEST_F(MembersScreenTest, SelectedGamesAreSentTogetherWithTheRoleAndAnUnchangedChoiceWritesNothing) {
    directory.grantedKeys = {QStringLiteral("settings_manage_roles")};
    // Ids differ from names here, so the test can tell that the id is sent while the name is
    // shown.
    directory.clubRoles = {roleNamed(QStringLiteral("Ordner"), QStringLiteral("r-steward")),
                           roleNamed(QStringLiteral("Standard"), QStringLiteral("r-standard"))};
    // This is the member's stored state and so the starting point of the sheet: r-standard with
    // "all". Saving counts as a change only against these values.
    directory.scope.memberId = QStringLiteral("m3");
    directory.scope.roleId = QStringLiteral("r-standard");
    directory.scope.scopeMode = QStringLiteral("all");
    directory.scope.supported = true;
    directory.scope.selectedEnabled = true;
    directory.games = {clubGame("g1", "FC A", "FC B", "2026-03-01T15:00:00Z"),
                       clubGame("g2", "FC A", "FC C", "2026-04-01T15:00:00Z")};
    MembersScreen *screen = open();

    // Nothing changed: the sheet closes without a write.
    auto unchanged = screen->state().manageRoles(directory.members[2]);
    world.settle(10);
    ASSERT_NE(find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_roles_save")), nullptr);
    find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_roles_save"))->click();
    world.settle(10);
    runTask(std::move(unchanged));
    EXPECT_TRUE(directory.scopeWrites.empty());

    auto choosing = screen->state().manageRoles(directory.members[2]);
    world.settle(10);
    render(QStringLiteral("members_roles"));
    // Role, mode and games all move away from the stored state before the single save, so one
    // write has to carry all three.
    find<QRadioButton>(QStringLiteral("member_role_r-steward"))->click();
    find<QRadioButton>(QStringLiteral("member_game_scope_selected"))->click();
    find<QCheckBox>(QStringLiteral("member_game_scope_g1"))->click();
    find<QCheckBox>(QStringLiteral("member_game_scope_g2"))->click();
    find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_roles_save"))->click();
    // Asserted, not expected: reading front() of an empty vector below would be undefined
    // behaviour.
    ASSERT_TRUE(pollUntil([&] { return !directory.scopeWrites.empty(); }, std::chrono::seconds(10)));
    world.settle(10);
    runTask(std::move(choosing));
    const auto &write = directory.scopeWrites.front();
    EXPECT_EQ(write.memberId, QStringLiteral("m3"));
    EXPECT_EQ(write.roleId, QStringLiteral("r-steward"));
    EXPECT_EQ(write.scopeMode, QStringLiteral("selected"));
    EXPECT_EQ(write.gameIds, (QSet<QString>{"g1", "g2"}));
    // The closed sheet says what was given.
    EXPECT_EQ(snackText(), widgets::kitText("membersRoleSavedSelected").arg(QStringLiteral("Ordner")).arg(2));
}

TEST_F(MembersScreenTest, TheLoginCodeCountsDownClampedAndDimsWhenExpired) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    FakeClock &clock = directory.fakeClock;
    // Six hundred seconds are left, yet the text below says 5:00, because the countdown is clamped
    // to five minutes.
    const QDateTime expiry = clock.now().toQDateTime().addSecs(600);
    LoginQrCodeDialogBody body(QStringLiteral("qorv-login:x"), expiry, true, clock);
    EXPECT_EQ(body.statusText(), QStringLiteral("Noch 5:00 Minuten gültig"));
    EXPECT_NE(body.findChild<QLabel *>(QStringLiteral("members_qr_password_hint")), nullptr);
    // 59.9 seconds remain, and the dropped fraction makes that 0:59. Moving the fake clock is
    // followed by a tick by hand, so the test does not depend on a real timer firing.
    clock.setNow(Timestamp::fromQDateTime(expiry.addMSecs(-59'900)));
    body.tick();
    EXPECT_EQ(body.statusText(), QStringLiteral("Noch 0:59 Minuten gültig"));
    // Exactly at the expiry nothing remains, and that already counts as expired.
    clock.setNow(Timestamp::fromQDateTime(expiry));
    body.tick();
    EXPECT_TRUE(body.expired());
    EXPECT_EQ(body.findChild<QLabel *>(QStringLiteral("members_qr_status"))->text(), QStringLiteral("Code abgelaufen"));
    // The dimming effect sits on the parent of the code widget, so looking on the widget itself
    // would not find it.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(
        body.findChild<QWidget *>(QStringLiteral("members_qr_code"))->parentWidget()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.22);

    // An expiry given with an offset counts in the same instant.
    const QDateTime offset = QDateTime::fromString(QStringLiteral("2026-01-01T14:04:00+02:00"), Qt::ISODate);
    clock.setNow(Timestamp::parse(u"2026-01-01T12:00:00Z"));
    LoginQrCodeDialogBody shifted(QStringLiteral("p"), offset, false, clock);
    EXPECT_EQ(shifted.statusText(), QStringLiteral("Noch 4:00 Minuten gültig"));
    // The third argument alone decides about the password hint: true created it above, false
    // leaves it out here.
    EXPECT_EQ(shifted.findChild<QLabel *>(QStringLiteral("members_qr_password_hint")), nullptr);
}

TEST_F(MembersScreenTest, ALoginCodeNeedsABulkConnectionAndARefusalShowsOnlyTheGenericText) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    directory.grantedKeys = {QStringLiteral("settings_manage_roles")};
    MembersScreen *screen = open();
    // The dialog speaks the interface's language, its controls included.
    const auto dialogFaults = [&] {
        // The last overlay found is the one examined. With none open the result is a made-up
        // fault, since an empty list would look like a passed check.
        const auto overlays = world.navigator.findChildren<widgets::ModalOverlay *>();
        return overlays.isEmpty() ? QStringList{QStringLiteral("no dialog")}
                                  : AccessibilityWalk{QStringLiteral("en"), {"Bea Berg"}}.faults(overlays.last());
    };
    const auto confirm = [&] {
        world.settle(10);
        // A failed assertion inside this lambda leaves the lambda and not the test, so the steps
        // after the call still run.
        ASSERT_NE(find<QPushButton>(QStringLiteral("members_qr_create")), nullptr);
        EXPECT_EQ(dialogFaults(), QStringList());
        find<QPushButton>(QStringLiteral("members_qr_create"))->click();
        world.settle(10);
    };
    // The question is still asked without a suitable connection. The refusal follows the
    // confirmation, and the empty list of requests shows that the directory was not asked for a
    // code.
    directory.bulkAllowed = false;
    auto offline = screen->state().createLoginQrCode(directory.members[1]);
    world.settle(10);
    // In the reader's language, and the option's note shown whole, wrapped to the dialog.
    auto *option = find<QCheckBox>(QStringLiteral("members_qr_require_password"));
    auto *note = find<QLabel>(QStringLiteral("members_qr_require_password_hint"));
    ASSERT_TRUE(option && note);
    EXPECT_EQ(option->text(), QStringLiteral("Require a new password"));
    EXPECT_EQ(note->text(), QStringLiteral("After scanning, the member must enter a password of their own twice."));
    EXPECT_TRUE(note->wordWrap());
    // A label lower than the height its wrapped text needs at this width would cut off lines.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    EXPECT_LE(option->sizeHint().width(), option->width());
    render(QStringLiteral("members_qr_question"));
    confirm();
    runTask(std::move(offline));
    EXPECT_TRUE(directory.codeRequests.isEmpty());
    EXPECT_EQ(snackText(),
              widgets::friendlyErrorText(QStringLiteral("No internet connection - synchronization not possible"),
                                         QStringLiteral("en")));

    directory.bulkAllowed = true;
    // The directory throws this code as the message too, so the check for LOGIN_QR below would
    // notice if the raw text reached the user.
    directory.codeRefusal = QStringLiteral("LOGIN_QR_FORBIDDEN");
    auto refused = screen->state().createLoginQrCode(directory.members[1]);
    confirm();
    runTask(std::move(refused));
    // One entry in total: the offline attempt added none. The missing "/new" suffix shows that the
    // password option is off unless it is ticked.
    EXPECT_EQ(directory.codeRequests, QStringList{"m2"});
    EXPECT_EQ(snackText(), widgets::kitText("membersQrFailed"));
    EXPECT_FALSE(snackText().contains(QStringLiteral("LOGIN_QR")));

    directory.codeRefusal.clear();
    // Given in microseconds: 300,000,000 are 300 seconds, which is exactly 5:00 and needs no
    // clamping. The refusal must be cleared first, as it takes precedence over the prepared code.
    directory.loginCode = {QStringLiteral("qorv-login:abc"), directory.fakeClock.now().addMicros(300'000'000)};
    auto shown = screen->state().createLoginQrCode(directory.members[1]);
    confirm();
    ASSERT_NE(find<LoginQrCodeDialogBody>(QStringLiteral("members_qr_body")), nullptr);
    render(QStringLiteral("members_qr"));
    EXPECT_EQ(find<LoginQrCodeDialogBody>(QStringLiteral("members_qr_body"))->statusText(),
              QStringLiteral("Valid for another 5:00 minutes"));
    EXPECT_EQ(dialogFaults(), QStringList());
    // The dialog is closed through its own button before the task is run to its end, in the same
    // order as with the other dialogs.
    find<QPushButton>(QStringLiteral("members_qr_close"))->click();
    world.settle(10);
    runTask(std::move(shown));
}

TEST_F(MembersScreenTest, CreatingWithAGeneratedPasswordShowsItOnceAndCopiesTheGermanLines) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    MembersScreen *screen = open();
    auto adding = screen->state().addMember();
    world.settle(10);
    auto *create = find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_create_submit"));
    ASSERT_NE(create, nullptr);
    render(QStringLiteral("members_create"));
    // Only blanks in a name keep the button disabled.
    find<QLineEdit>(QStringLiteral("members_create_first_edit"))->setText(QStringLiteral("Eva"));
    find<QLineEdit>(QStringLiteral("members_create_last_edit"))->setText(QStringLiteral("   "));
    world.settle();
    EXPECT_FALSE(create->isEnabled());
    // A last name with real letters enables the button. Its blanks are kept in the field here and
    // must be gone from the value that is sent.
    find<QLineEdit>(QStringLiteral("members_create_last_edit"))->setText(QStringLiteral(" Engel "));
    world.settle();
    ASSERT_TRUE(create->isEnabled());
    create->click();
    // The result dialog comes after creating and reading the list again, so the test waits for its
    // password label instead of a fixed number of turns.
    ASSERT_TRUE(pollUntil([&] { return find<QLabel>(QStringLiteral("members_result_password")) != nullptr; },
                          std::chrono::seconds(10)));
    world.settle(10);
    render(QStringLiteral("members_result"));
    ASSERT_EQ(directory.created.size(), 1u);
    const members::NewMember &sent = directory.created.front();
    EXPECT_EQ(sent.firstName, QStringLiteral("Eva"));
    EXPECT_EQ(sent.lastName, QStringLiteral("Engel"));
    // Fields left empty arrive as absent values and not as empty strings.
    EXPECT_FALSE(sent.email);
    EXPECT_FALSE(sent.phone);
    EXPECT_EQ(sent.password.size(), 16);
    // The password must be sixteen ASCII letters or digits. It is random to the test, so later
    // checks compare with the value that was sent.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{16}$")).match(sent.password).hasMatch());
    EXPECT_EQ(find<QLabel>(QStringLiteral("members_result_password"))->text(), sent.password);
    // 12-5 comes from the directory's fixed answer, which shows that the number is taken from the
    // server's reply.
    EXPECT_EQ(find<QLabel>(QStringLiteral("members_result_number"))->text(), QStringLiteral("Member number: 12-5"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("members_result_email")), nullptr);
    // The list was read again, forced, before the dialog.
    EXPECT_EQ(directory.intervals.back(), std::chrono::milliseconds(0));
    find<QPushButton>(QStringLiteral("members_result_copy"))->click();
    // The copied lines stay German although the interface is set to English.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Mitgliedsnummer: 12-5\nPasswort: ") + sent.password);
    closeDialogs();
    runTask(std::move(adding));
}

TEST_F(MembersScreenTest, AFailedEditKeepsTheSheetOpenWithItsErrorInsideAndASavedOneReadsTheListAgain) {
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("en"); });
    MembersScreen *screen = open();
    // Goes through the row's own button and menu, not the state, so the wiring of both is covered.
    // Bea's number 10-1 is a founder's number by the rules, and editing is still offered for it.
    find<QToolButton>(QStringLiteral("member_actions_m2"))->click();
    world.settle(10);
    ASSERT_NE(find<QPushButton>(QStringLiteral("member_menu_edit")), nullptr);
    find<QPushButton>(QStringLiteral("member_menu_edit"))->click();
    world.settle(10);
    auto *save = find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_edit_save"));
    ASSERT_NE(save, nullptr);
    // A QPointer turns null when the overlay is deleted, so the sheet can still be asked about
    // after the successful save has closed it.
    QPointer<widgets::SheetOverlay> sheet = world.navigator.window()->findChild<widgets::SheetOverlay *>();
    ASSERT_FALSE(sheet.isNull());
    find<QLineEdit>(QStringLiteral("members_edit_first_edit"))->setText(QStringLiteral("Beate"));

    directory.failEdit = true;
    save->click();
    world.settle(10);
    // A refused edit is recorded before it throws, so this proves that the save reached the
    // directory.
    ASSERT_EQ(directory.edits.size(), 1u);
    EXPECT_EQ(directory.edits[0].firstName, QStringLiteral("Beate"));
    EXPECT_EQ(directory.edits[0].email, QStringLiteral("bea@club.de"));
    // The sheet stays with what was typed, ready again, and says why inside itself.
    EXPECT_EQ(find<widgets::AppSheetPrimaryButton>(QStringLiteral("members_edit_save")), save);
    EXPECT_FALSE(save->isBusy());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("members_edit_first_edit"))->text(), QStringLiteral("Beate"));
    // Looked up on the sheet, not on the navigator, to show that the error appears where the user
    // is typing. The text is compared by its beginning, as more may follow the general message.
    ASSERT_NE(widgets::CustomSnackBar::current(sheet), nullptr);
    EXPECT_TRUE(widgets::CustomSnackBar::current(sheet)->text().startsWith(widgets::kitText("membersSaveFailed")));

    directory.failEdit = false;
    // Taken after the failed save, so the difference below measures only what the successful one
    // reads: exactly one further load, with the forced interval of zero.
    const std::size_t reads = directory.intervals.size();
    save->click();
    ASSERT_TRUE(pollUntil([&] { return snackText() == widgets::kitText("membersSaved"); }, std::chrono::seconds(10)));
    EXPECT_EQ(directory.edits.size(), 2u);
    EXPECT_EQ(directory.intervals.size(), reads + 1);
    EXPECT_EQ(directory.intervals.back(), std::chrono::milliseconds(0));
    // Both outcomes count as closed: the overlay may have been deleted already or may merely be
    // hidden.
    EXPECT_TRUE(pollUntil([&] { return sheet.isNull() || !sheet->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(screen->state().loading());
}
