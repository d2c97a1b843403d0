// The console's records through the real window against the local backend: the overview counts the
// demo club, the club's overview and edit form save through the outbox, the games tab opens a game,
// and a member is removed after the confirmation.

#include "backend_harness.h"
#include "console_window_steps.h"
#include "window_app.h"

#include "screens/admin/admin_form_scaffold.h"
#include "screens/admin/admin_games_tab.h"
#include "screens/admin/admin_members_screen.h"
#include "screens/admin/admin_organizations_tab.h"
#include "screens/admin/admin_overview_tab.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/core/app_navigator.h"
#include "support/coro_test.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Looks at the navigator's top page afresh on each call and gives null when that page is not a W,
// so a result is asserted before it is dereferenced. It therefore also proves which screen a click
// has opened.
template <typename W> W *recordsTop(AppNavigator *navigator) {
    return qobject_cast<W *>(navigator->topPage());
}

// Clicks the first card of a console list where a user would, in the middle of the card.
void clickFirstCard(admin::AdminCardList *list) {
    // A failed ASSERT leaves this helper alone, not the test, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->model()->rowCount(), 0);
    // visualRect answers in viewport coordinates, so the click has to go to the viewport; sent to
    // the list itself, the same point could be off by its frame.
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

using AdminRecordsWindow = ConsoleWindowTest;

} // namespace

TEST_F(AdminRecordsWindow, TheAdministratorLooksAfterClubsGamesAndMembers) {
    WindowApp app(b, {.folder = dir.path()});
    admin::AdminShell *shell = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConsoleShell(app, shell));

    // The overview counts the demo club and its people.
    auto *overview = recordsTop<admin::AdminOverviewTab>(shell->navigator(0));
    ASSERT_NE(overview, nullptr);
    // The figures load asynchronously, so they are compared only once loading has ended.
    ASSERT_TRUE(pollUntil([&] { return !overview->loading(); }));
    EXPECT_EQ(overview->state().organizations(), 1);
    EXPECT_EQ(overview->state().members(), 2) << "the system administrator is not counted";

    // The club's overview, then its edit form saved.
    shell->bottomNav()->entry(1)->click();
    auto *clubs = recordsTop<admin::AdminOrganizationsScreen>(shell->navigator(1));
    ASSERT_NE(clubs, nullptr);
    // The size is polled together with the loading flag, because an idle screen alone does not
    // prove that the club has arrived, and the click on the first card needs a row.
    ASSERT_TRUE(pollUntil([&] { return !clubs->loading() && clubs->organizations().size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(clickFirstCard(clubs->list()));
    auto *club = recordsTop<admin::AdminOrganizationOverviewScreen>(shell->navigator(1));
    ASSERT_NE(club, nullptr);
    ASSERT_TRUE(pollUntil([&] { return !club->loading(); }));
    EXPECT_EQ(club->organization().name, QStringLiteral("FC Demo Quorvel"));
    EXPECT_EQ(club->stats().memberCount, 2) << "the club the device does not hold is read from the backend";
    club->edit();
    auto *form = recordsTop<admin::AdminOrganizationEditScreen>(shell->navigator(1));
    ASSERT_NE(form, nullptr);
    // Blanks instead of an empty text, so a form that merely tests for emptiness would let this
    // name through.
    form->nameField()->setText(QStringLiteral("   "));
    form->form()->submitButton()->click();
    // Waiting for the snack bar first gives the next check its meaning: the form is still on top
    // after the submission was answered, not merely before anything happened.
    ASSERT_TRUE(pollUntil([&] { return widgets::CustomSnackBar::current(app.window()) != nullptr; }));
    // Compares the page with the earlier pointer, so a newly opened edit screen would fail here
    // too.
    EXPECT_EQ(recordsTop<admin::AdminOrganizationEditScreen>(shell->navigator(1)), form) << "a blank name is refused";
    form->nameField()->setText(QStringLiteral("FC Demo Quorvel 1910"));
    form->form()->submitButton()->click();
    // The save reaches the database some time after the click, so the row itself is polled.
    // Indexing [0][0] relies on the seeded club 4711 being there.
    ASSERT_TRUE(pollUntil([&] {
        return b.sql("SELECT name FROM public.organizations WHERE organization_id = '4711'")[0][0] ==
               std::optional<std::string>("FC Demo Quorvel 1910");
    }));
    // The list behind the form refreshes separately from the database row. The empty check has to
    // come before front(), which is undefined on an empty list.
    ASSERT_TRUE(pollUntil([&] {
        return !clubs->loading() && !clubs->organizations().empty() &&
               clubs->organizations().front().name == QStringLiteral("FC Demo Quorvel 1910");
    }));

    // A game of the club opens with its figures.
    shell->bottomNav()->entry(2)->click();
    auto *games = recordsTop<admin::AdminGamesScreen>(shell->navigator(2));
    ASSERT_NE(games, nullptr);
    ASSERT_TRUE(pollUntil([&] { return !games->loading() && !games->games().empty(); }));
    ASSERT_NO_FATAL_FAILURE(clickFirstCard(games->list()));
    auto *game = recordsTop<admin::AdminGameOverviewScreen>(shell->navigator(2));
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(pollUntil([&] { return !game->loading(); }));

    // The steward is removed after the confirmation.
    shell->bottomNav()->entry(3)->click();
    // The members are reached through a tile on the fourth tab's page; pressing it puts the
    // members screen on top of the same navigator.
    ASSERT_TRUE(widgets::pressPressable(
        shell->navigator(3)->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_members"))));
    auto *members = recordsTop<admin::AdminMembersScreen>(shell->navigator(3));
    ASSERT_NE(members, nullptr);
    ASSERT_TRUE(pollUntil([&] { return !members->loading() && members->state().rows().size() == 2; }));
    // Holds a copy of the row, so it stays usable for the removal below after the list has been
    // reloaded by the address change.
    std::optional<AdminMember> steward;
    for (const AdminMember &row : members->state().rows()) {
        if (row.memberNumber == QStringLiteral("4711-2")) {
            steward = row;
        }
    }
    ASSERT_TRUE(steward);

    // The sign-in address: a text that mail cannot reach stays in the dialog with its message,
    // a real address is saved.
    fireAndForget(members->state().editEmail(*steward), QStringLiteral("AdminRecordsWindow"), QStringLiteral("email"));
    QLineEdit *address = nullptr;
    // The dialog opens some time after its task was started, so the field is searched again on
    // each turn and must be visible, not just present.
    ASSERT_TRUE(pollUntil([&] {
        address = app.window()->findChild<QLineEdit *>(QStringLiteral("admin_member_email_field"));
        return address && address->isVisible();
    }));
    auto *error = app.window()->findChild<QWidget *>(QStringLiteral("admin_member_email_error"));
    ASSERT_TRUE(error);
    auto *saveEmail = app.window()->findChild<QPushButton *>(QStringLiteral("admin_member_email_save"));
    ASSERT_TRUE(saveEmail);
    // Each text fails differently: no @ at all, nothing behind the @, a domain without a dot, and
    // a space before the @.
    for (const char *typed : {"steward", "steward@", "steward@club", "two words@club.de"}) {
        address->setText(QString::fromLatin1(typed));
        saveEmail->click();
        // Lets events queued by the click run before the visibility is read. There is nothing to
        // poll for, since the dialog is expected to stay as it is.
        QCoreApplication::processEvents();
        EXPECT_TRUE(error->isVisible()) << typed;
        EXPECT_TRUE(address->isVisible()) << typed;
    }
    address->setText(QStringLiteral("steward.neu@club.de"));
    saveEmail->click();
    // The dialog's task is not awaited, so the stored address shows that the save went through. A
    // NULL email would compare unequal to the text and keep the poll going.
    ASSERT_TRUE(pollUntil([&] {
        return b.sql("SELECT email FROM public.members WHERE member_number = '4711-2'")[0][0] ==
               std::optional<std::string>("steward.neu@club.de");
    }));

    // Started without waiting for its result, since the removal pauses for the confirmation that
    // this test has to press itself.
    fireAndForget(members->state().deleteMember(*steward), QStringLiteral("AdminRecordsWindow"),
                  QStringLiteral("delete"));
    QPushButton *confirm = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        confirm = app.window()->findChild<QPushButton *>(QStringLiteral("admin_confirm_ok"));
        return confirm && confirm->isVisible();
    }));
    confirm->click();
    // Removal marks the row with sync_deleted_at, so the query counts rows without that mark. An
    // aggregate returns one row even when nothing matches, which keeps [0][0] valid.
    ASSERT_TRUE(pollUntil([&] {
        return b.sql("SELECT count(*)::text FROM public.members WHERE member_number = '4711-2' "
                     "AND sync_deleted_at IS NULL")[0][0] == std::optional<std::string>("0");
    }));
    // The two rows seen before, less the steward, leave one.
    EXPECT_TRUE(pollUntil([&] { return !members->loading() && members->state().rows().size() == 1; }));
}
