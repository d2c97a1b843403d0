// The maintenance switch and a personal push through the real window against the local backend:
// the system administrator switches maintenance on in the console with a new bypass code, a club
// member's application then shows the maintenance notice, and the bypass code lets it in; a push
// to one member lands in that member's inbox; a new release takes the suggested next version; a new
// German terms version becomes the current one.

#include "backend_harness.h"
#include "console_window_steps.h"
#include "window_app.h"

#include "platform/file_picker.h"
#include "screens/admin/admin_legal_versions.h"
#include "screens/admin/admin_maintenance_tab.h"
#include "screens/admin/admin_push_screens.h"
#include "screens/admin/admin_release_notes.h"
#include "screens/admin/ui/admin_kit.h"
#include "screens/core/app_navigator.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The file dialog answering with one small PDF.
class OnePdfPicker final : public FilePicker {
public:
    // Ignores the request and finishes at once, so no dialog waits for a user. The size is taken
    // from the bytes and so always agrees with them.
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest) override {
        PickedFile file;
        file.name = QStringLiteral("agb_v3.pdf");
        file.bytes = QByteArray("%PDF-1.4 terms v3");
        file.size = file.bytes->size();
        co_return FilePickerResult{{file}};
    }
};

// Null while there is no window or no such widget yet, which lets a poll use it as its condition.
// A widget that is found may still be hidden, so where it matters the caller asks isVisible as
// well.
template <typename W> W *inWindow(WindowApp &app, const char *name) {
    return app.window() ? app.window()->findChild<W *>(QString::fromLatin1(name)) : nullptr;
}

// Signs the administrator in and opens the console's "more" tab, where the tiles are.
void openConsoleMoreTab(WindowApp &console, AppNavigator *&more) {
    // The navigator goes back through the reference because gtest's fatal assertions need a
    // function that returns void. A failure only leaves this function, hence the
    // ASSERT_NO_FATAL_FAILURE around its calls; more is then still null.
    admin::AdminShell *shell = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConsoleShell(console, shell));
    // Tab button and navigator share the index: 3 is the fourth tab.
    shell->bottomNav()->entry(3)->click();
    more = shell->navigator(3);
}

using AdminMaintenanceWindow = ConsoleWindowTest;

} // namespace

// Plays both sides in turn: the console switches maintenance on, then a second application meets
// the notice and gets past it with the code set in the first part.
TEST_F(AdminMaintenanceWindow, MaintenanceSwitchedOnInTheConsoleKeepsAMemberOutUntilTheBypassCode) {

    {
        // Lives in a block of its own, so the console is gone before the member's application is
        // built.
        WindowApp console(b, {.folder = dir.path()});
        AppNavigator *more = nullptr;
        ASSERT_NO_FATAL_FAILURE(openConsoleMoreTab(console, more));
        ASSERT_TRUE(
            widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_maintenance"))));
        auto *screen = qobject_cast<admin::AdminMaintenanceScreen *>(more->topPage());
        ASSERT_NE(screen, nullptr);
        // Waits until the stored state has loaded before anything is typed into the form.
        ASSERT_TRUE(pollUntil([&] { return !screen->state().loading(); }));

        screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_title"))->setText(QStringLiteral("Wartung"));
        // Switched on without a code: the form asks for one where it is typed.
        screen->findChild<QCheckBox *>(QStringLiteral("admin_maintenance_enabled"))->setChecked(true);
        // First attempt, with both code fields still empty: it has to end at the error label, with
        // the focus in the field that needs the code.
        screen->findChild<QPushButton *>(QStringLiteral("admin_maintenance_save"))->click();
        auto *codeError = screen->findChild<QLabel *>(QStringLiteral("admin_maintenance_code_error"));
        ASSERT_TRUE(codeError);
        ASSERT_TRUE(pollUntil([&] { return codeError->isVisible(); }));
        EXPECT_EQ(codeError->text(), QStringLiteral("Zum Aktivieren ist ein Bypass-Code erforderlich."));
        EXPECT_EQ(screen->window()->focusWidget(),
                  screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_new_code")));
        // No question either: the missing code stops the save before the confirmation.
        EXPECT_EQ(inWindow<QPushButton>(console, "app_confirm_accept"), nullptr);
        screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_new_code"))->setText(QStringLiteral("246810"));
        screen->findChild<QLineEdit *>(QStringLiteral("admin_maintenance_repeat_code"))
            ->setText(QStringLiteral("246810"));
        // Makes sure the switch is on for the second attempt; where it still is, the call changes
        // nothing.
        screen->findChild<QCheckBox *>(QStringLiteral("admin_maintenance_enabled"))->setChecked(true);
        screen->findChild<QPushButton *>(QStringLiteral("admin_maintenance_save"))->click();
        // Switching on asks first.
        ASSERT_TRUE(pollUntil([&] { return inWindow<QPushButton>(console, "app_confirm_accept") != nullptr; }));
        inWindow<QPushButton>(console, "app_confirm_accept")->click();
        ASSERT_TRUE(pollUntil([&] {
            // The save runs asynchronously, so the database is polled until the stored row says
            // enabled. The row count is checked before the first row is read.
            const auto rows = b.sql("SELECT enabled::text, title, bypass_code_configured::text "
                                    "FROM public.app_maintenance_state WHERE id = 1");
            return rows.size() == 1 && rows[0][0] == std::optional<std::string>("true");
        }));
        const auto state = b.sql("SELECT title, bypass_code_configured::text FROM public.app_maintenance_state");
        EXPECT_EQ(state[0][0], std::optional<std::string>("Wartung"));
        EXPECT_EQ(state[0][1], std::optional<std::string>("true"));
        // The administrator who switched it on stays in the console, on the page it was on.
        EXPECT_FALSE(pollUntil(
            [&] {
                // This poll is meant to run out: the notice has to stay away for the whole five
                // seconds, where a single look could simply come too early.
                auto *notice = inWindow<QWidget>(console, "maintenanceModeScreen");
                return notice && notice->isVisible();
            },
            std::chrono::seconds(5)));
        EXPECT_TRUE(screen->isVisible());
        EXPECT_EQ(more->topPage(), screen);
    }

    // Another account's application (one per process) starts behind the notice, and the code lets it in.
    QTemporaryDir memberDir;
    // Gets a folder of its own, so it does not start with what the console stored in the other
    // one.
    WindowApp member(b, {.folder = memberDir.path()});
    ASSERT_TRUE(pollUntil([&] {
        auto *notice = inWindow<QWidget>(member, "maintenanceModeScreen");
        return notice && notice->isVisible();
    }));
    // Passes when the start page is not built yet as well as when it is built but hidden.
    const auto *startBehind = inWindow<QWidget>(member, "startScreenSignIn");
    EXPECT_TRUE(!startBehind || !startBehind->isVisible()) << "the start page shows beside the notice";
    inWindow<QPushButton>(member, "maintenanceAdminButton")->click();
    // The code field only has to exist after the click, so the poll tests for the pointer before
    // the next line uses it.
    ASSERT_TRUE(pollUntil([&] { return inWindow<QLineEdit>(member, "maintenanceCodeField") != nullptr; }));
    // The same code that was typed into the console above.
    inWindow<QLineEdit>(member, "maintenanceCodeField")->setText(QStringLiteral("246810"));
    inWindow<QPushButton>(member, "maintenanceUnlockButton")->click();
    EXPECT_TRUE(member.waitFor("startScreenSignIn", 60000));
}

// Follows one message from the form to the recipient's row in member_notifications, including the
// choice of the recipient on a page of its own.
TEST_F(AdminMaintenanceWindow, APersonalPushFromTheConsoleLandsInTheMembersInbox) {
    // The id is looked up because it is needed twice: the recipient's card carries it in its
    // object name, and the inbox rows are selected by it.
    const std::string steward =
        b.sql("SELECT id::text FROM public.members WHERE member_number = '4711-2'")[0][0].value_or("");
    ASSERT_FALSE(steward.empty());

    WindowApp console(b, {.folder = dir.path()});
    AppNavigator *more = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConsoleMoreTab(console, more));
    ASSERT_TRUE(widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_push"))));
    ASSERT_TRUE(
        widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_push_member_card"))));
    auto *form = qobject_cast<admin::AdminPushMemberScreen *>(more->topPage());
    ASSERT_NE(form, nullptr);
    form->findChild<QPushButton *>(QStringLiteral("admin_push_recipient"))->click();
    const QString card = QStringLiteral("admin_push_member_") + QString::fromStdString(steward);
    ASSERT_TRUE(pollUntil([&] { return more->topPage()->findChild<QWidget *>(card) != nullptr; }));
    ASSERT_TRUE(widgets::pressPressable(more->topPage()->findChild<QWidget *>(card)));
    // Choosing a card closes the list and returns to the very form opened before, so the pointer
    // taken earlier is still the one to fill in.
    ASSERT_TRUE(pollUntil([&] { return more->topPage() == form; }));
    form->titleField()->setText(QStringLiteral("Einlass"));
    form->messageField()->setPlainText(QStringLiteral("Bitte zum Tor 3"));
    // Blanks instead of nothing, to show that a link of spaces counts as no link.
    form->linkField()->setText(QStringLiteral("  "));
    // Checked before the click, because Qt ignores a click on a disabled button and the poll below
    // would then only run out.
    ASSERT_TRUE(form->sendButton()->isEnabled());
    form->sendButton()->click();
    ASSERT_TRUE(pollUntil([&] {
        const auto rows = b.sql("SELECT title, body, data::text FROM public.member_notifications "
                                "WHERE member_id = $1 AND notification_type = 'admin_direct'",
                                {steward});
        // Exactly one: a message delivered twice would not end the poll.
        return rows.size() == 1;
    }));
    // The ->> operator gives SQL null both for a missing key and for a JSON null, so either form
    // of "no address" satisfies the check on the third column.
    const auto row = b.sql("SELECT title, body, data ->> 'target_url' FROM public.member_notifications "
                           "WHERE member_id = $1 AND notification_type = 'admin_direct'",
                           {steward})[0];
    EXPECT_EQ(row[0], std::optional<std::string>("Einlass"));
    EXPECT_EQ(row[1], std::optional<std::string>("Bitte zum Tor 3"));
    EXPECT_EQ(row[2], std::nullopt) << "a blank link sends no address";
    // The fields empty after the send, so the button waits for a new title and message.
    EXPECT_TRUE(pollUntil([&] { return form->titleField()->text().isEmpty(); }));
    EXPECT_FALSE(form->sendButton()->isEnabled());
}

// Goes from two known releases to a third by way of the form, then to a fourth written straight
// into the database to try the refresh.
TEST_F(AdminMaintenanceWindow, ANewReleaseTakesTheSuggestedNextVersionOfItsChannel) {
    // Cleared first, so that the list's size and the suggested version depend on the two rows
    // inserted next and on nothing else.
    b.sql("DELETE FROM public.app_releases");
    b.sql("INSERT INTO public.app_releases (version, build_number) VALUES ('1.4.9', 9), ('1.4.10', 1)");

    WindowApp console(b, {.folder = dir.path()});
    AppNavigator *more = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConsoleMoreTab(console, more));
    ASSERT_TRUE(widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_releases"))));
    auto *list = qobject_cast<admin::AdminReleaseNotesScreen *>(more->topPage());
    ASSERT_NE(list, nullptr);
    // The two releases have to be loaded before the form opens, as its suggestion is expected to
    // follow from them.
    ASSERT_TRUE(pollUntil([&] { return list->releases().size() == 2; }));
    list->findChild<QPushButton *>(QStringLiteral("admin_release_new"))->click();
    auto *form = qobject_cast<admin::AdminReleaseNoteEditScreen *>(more->topPage());
    ASSERT_NE(form, nullptr);
    // The parts of a version count as numbers: 10 is above 9, so the highest is 1.4.10 and the
    // next 1.4.11. Compared as text, 1.4.9 would come last and 1.4.10 would be suggested, a
    // version that already exists.
    EXPECT_EQ(form->versionField()->text(), QStringLiteral("1.4.11"));
    EXPECT_EQ(form->buildField()->text(), QStringLiteral("1"));
    // Only the Android code is filled in, so the two platforms can be told apart in the stored
    // result.
    form->findChild<QLineEdit *>(QStringLiteral("admin_release_android_code"))->setText(QStringLiteral("27"));
    form->findChild<QPushButton *>(QStringLiteral("admin_release_save"))->click();
    // Saving has to return to the same list page and bring in the new release without a refresh.
    ASSERT_TRUE(pollUntil([&] { return more->topPage() == list && list->releases().size() == 3; }));
    // Folds the platform rows into one string, ordered by platform so that it is stable. A missing
    // store build number turns into a dash: Android gives pending:27 and iOS pending:-.
    const auto row =
        b.sql("SELECT r.is_active::text, string_agg(s.platform || '=' || s.status || ':' || "
              "coalesce(s.store_build_number::text, '-'), ',' ORDER BY s.platform) "
              "FROM public.app_releases r JOIN public.app_release_platform_status s ON s.release_id = r.id "
              "WHERE r.version = '1.4.11' AND r.build_number = 1 GROUP BY r.is_active")[0];
    EXPECT_EQ(row[0], std::optional<std::string>("false")) << "a new release starts inactive";
    EXPECT_EQ(row[1], std::optional<std::string>("android=pending:27,ios=pending:-"));

    // A release written elsewhere shows after the refresh, on the same page, the list kept meanwhile.
    b.sql("INSERT INTO public.app_releases (version, build_number) VALUES ('2.0.0', 1)");
    auto *refresh = list->findChild<QToolButton *>(QStringLiteral("admin_release_refresh"));
    ASSERT_NE(refresh, nullptr);
    // The button also tells the state of loading: enabled here, and enabled again in the poll
    // below once the reload is over.
    ASSERT_TRUE(refresh->isEnabled());
    refresh->click();
    auto *progress = list->findChild<QProgressBar *>();
    // Looked at straight after the click, before the poll waits for the reload to finish. A page
    // without a progress bar passes too.
    EXPECT_FALSE(progress && progress->isVisibleTo(list)) << "a reload keeps the list on screen";
    ASSERT_TRUE(pollUntil([&] { return list->releases().size() == 4 && refresh->isEnabled(); }));
    EXPECT_EQ(more->topPage(), list);
    // The highest version is expected on top, so 2.0.0 stands before 1.4.11.
    EXPECT_EQ(list->releases().front().version, QStringLiteral("2.0.0"));
    // The entry is sought by the id in its object name, which shows that the release has a widget
    // on the page and not only a place in the loaded data.
    EXPECT_NE(list->findChild<QWidget *>(QStringLiteral("admin_release_") + list->releases().front().id), nullptr);
}

// Uploads a PDF through the legal pages and checks the outcome twice, in the page's state and in
// the table.
TEST_F(AdminMaintenanceWindow, ANewGermanTermsVersionBecomesTheCurrentOne) {

    WindowApp::Options options;
    options.folder = dir.path();
    // Stands in for the file dialog, so a click on the pick button leads straight to the prepared
    // PDF.
    options.filePicker = std::make_shared<OnePdfPicker>();
    // A gateway of its own that keeps the uploaded files.
    auto config = b.config();
    // Changes only this test's copy of the settings and puts the uploads inside the test's folder.
    config.storageDir = dir.filePath(QStringLiteral("storage"));
    QString url;
    // The pointer has to be kept, as it owns the gateway. It is declared before the console, so it
    // is destroyed after it and outlasts the application's requests. The call also fills in the
    // address that the options need next.
    const std::unique_ptr<gateway::Gateway> files = b.startGateway(config, &url);
    options.url = url;
    WindowApp console(b, options);
    AppNavigator *more = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConsoleMoreTab(console, more));
    ASSERT_TRUE(widgets::pressPressable(more->topPage()->findChild<QWidget *>(QStringLiteral("admin_tile_legal"))));
    // Held on its own, because the navigator's top page changes once the document opens.
    QWidget *overview = more->topPage();
    ASSERT_TRUE(
        pollUntil([&] { return overview->findChild<QWidget *>(QStringLiteral("admin_legal_card_terms")) != nullptr; }));
    ASSERT_TRUE(widgets::pressPressable(overview->findChild<QWidget *>(QStringLiteral("admin_legal_card_terms"))));
    auto *detail = qobject_cast<admin::AdminLegalDocumentDetailScreen *>(more->topPage());
    ASSERT_NE(detail, nullptr);
    // The one existing version has to be listed first, so that the growth to two below can only
    // come from the upload.
    ASSERT_TRUE(pollUntil([&] { return detail->state().versions().size() == 1; }));
    detail->findChild<QPushButton *>(QStringLiteral("admin_legal_pick"))->click();
    QStringList notices;
    ASSERT_TRUE(pollUntil([&] {
        // Notices come and go, so each different text is kept while polling and printed if the
        // second version never appears.
        if (auto *notice = widgets::CustomSnackBar::current(console.window())) {
            if (!notices.contains(notice->text())) {
                notices << notice->text();
            }
        }
        return detail->state().versions().size() == 2;
    })) << notices.join(QStringLiteral(" | ")).toStdString();
    // The new version is expected at the front of the list, with number 3 and marked current.
    EXPECT_EQ(detail->state().versions().first().versionNumber, 3);
    EXPECT_TRUE(detail->state().versions().first().isCurrent);
    const auto current =
        b.sql("SELECT version_number::text, requires_consent::text FROM public.legal_document_versions "
              "WHERE document_key = 'terms' AND language_code = 'de' AND is_current "
              "AND sync_deleted_at IS NULL");
    // One row and no more: the version that was current before must have lost its mark, or the
    // query would return both.
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0][0], std::optional<std::string>("3"));
    EXPECT_EQ(current[0][1], std::optional<std::string>("true"));
}
