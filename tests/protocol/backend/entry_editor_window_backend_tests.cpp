// The running application against the local backend with the demo club: the club lead opens the
// first demo game's day, edits a protocol entry from its protocol page in the entry editor, and
// the changed message reaches the backend through the outbox while unit and reporter stay.
// With $QUORVEL_RENDER_DIR set, the editor is saved as a picture.

#include "demo_window_test.h"
#include "domain_seed.h"
#include "window_app.h"

#include "screens/core/app_navigator.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/media/game_photo_detail_screen.h"
#include "screens/protocol/edit_game_log_screen.h"
#include "screens/protocol/game_logs_screen.h"
#include "services/core/deep_link_service.h"
#include "startup/shell_services.h"
#include "support/screen_look.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The one entry these tests work on: seed() sets its message, the photo row points to it, and the
// object name of its menu action ends in it.
const QString kEditorEntry = QStringLiteral("d0000000-0000-4000-8000-000000000831");

// Runs the application on the seeded demo club and gives the tests a path to the entry's editor
// and a direct look at the entry's row in the backend.
class EntryEditorWindowTest : public DemoWindowTest {
protected:
    EntryEditorWindowTest() { closeAfter = std::chrono::milliseconds(2000); }
    // The base seed runs first, because the update needs the demo entry to exist. The fixed
    // message gives the edit test a known text to find in the form.
    void seed() override {
        DemoWindowTest::seed();
        b.sql("UPDATE public.game_logs SET message = 'Einlass Nord geöffnet' WHERE id = $1",
              {kEditorEntry.toStdString()});
    }

    // From the game day's protocol page to the entry's editor; none when it did not get there.
    EditGameLogScreen *openEditor() {
        // The order matters: the sync has to go quiet after the sign-in, before the link asks for
        // a game that the device may not have yet. The first step that fails ends the attempt with
        // a null result.
        if (!app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")) ||
            !app->waitForQuietSync()) {
            return nullptr;
        }
        DeepLinkCoordinator *links = app->shell().shell().deepLinkCoordinator();
        if (!links || !links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)) ||
            !pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; },
                       std::chrono::seconds(60))) {
            return nullptr;
        }
        auto *day = qobject_cast<GameDayScreen *>(app->top());
        GameLogsScreen *list = nullptr;
        const bool listed = pollUntil(
            [&] {
                // Looked up again on every poll, because the day page can be on top before its
                // list exists. The last pointer found is kept for the menu below.
                list = day->findChild<GameLogsScreen *>();
                if (!list) {
                    return false;
                }
                // A list on screen is not enough; the menu is opened for this entry, so the wait
                // goes on until its row has arrived.
                const auto &entries = list->state().entries();
                return std::any_of(entries.begin(), entries.end(),
                                   [](const GameLog &entry) { return entry.id == kEditorEntry; });
            },
            std::chrono::seconds(60));
        // A list that never showed the entry also ends as a null menu, so one check covers both
        // cases.
        QMenu *menu = listed ? list->openEntryMenu(kEditorEntry) : nullptr;
        if (!menu) {
            return nullptr;
        }
        for (QAction *action : menu->actions()) {
            // Matched by object name and not by label, so that the same path works when the
            // application runs in English.
            if (action->objectName() == QStringLiteral("protocol_log_edit_") + kEditorEntry) {
                action->trigger();
                break;
            }
        }
        // Triggering the action from code does not close the menu as a click in it would.
        menu->close();
        // The poll's result is not needed: if the editor did not open in time, the cast below
        // gives null and the caller's assertion reports it.
        pollUntil([&] { return qobject_cast<EditGameLogScreen *>(app->top()) != nullptr; }, std::chrono::seconds(10));
        return qobject_cast<EditGameLogScreen *>(app->top());
    }
    // The entry's photo tile opens the full-screen viewer, which pages, shares and goes back.
    void aPhotoTileOpensTheViewer(const QString &render) {
        // The row is in place before openEditor() signs in. It names both the game and the entry,
        // and its path starts with the game's id.
        b.sql("INSERT INTO public.game_files (id, organization_id, game_id, file_path, file_type, game_log_id) "
              "VALUES ('d0000000-0000-4000-8000-000000000951', 'd0000000-0000-4000-8000-000000000001', $1, $2, "
              "'photo', $3)",
              {kDemoGame1.toStdString(), kDemoGame1.toStdString() + "/einlass-nord.jpg", kEditorEntry.toStdString()});
        // Set up right after the insert, because a failed ASSERT returns from this function at
        // once and the row must still go.
        const auto restore = qScopeGuard(
            [&] { b.sql("DELETE FROM public.game_files WHERE id = 'd0000000-0000-4000-8000-000000000951'"); });
        EditGameLogScreen *editor = openEditor();
        ASSERT_TRUE(editor) << app->topName().toStdString();
        QToolButton *tile = nullptr;
        ASSERT_TRUE(pollUntil(
            [&] {
                // The tile's name ends in the id of the file row inserted above, so no other photo
                // can be mistaken for it.
                tile = editor->findChild<QToolButton *>(QStringLiteral("protocol_edit_photo_"
                                                                       "d0000000-0000-4000-8000-000000000951"));
                return tile && tile->isVisible();
            },
            std::chrono::seconds(30)));
        tile->click();
        ASSERT_TRUE(pollUntil([&] { return qobject_cast<FullScreenPhotoViewer *>(app->top()) != nullptr; }))
            << app->topName().toStdString();
        auto *viewer = qobject_cast<FullScreenPhotoViewer *>(app->top());
        // The inserted row is the entry's one photo, so the viewer counts a single page.
        EXPECT_EQ(viewer->positionText(), QStringLiteral("1 / 1"));
        EXPECT_TRUE(viewer->shareButton()->isVisible());
        // Gives the viewer time to settle before the window is grabbed.
        drainEvents(std::chrono::milliseconds(500));
        const QString out = renderFolder();
        if (!out.isEmpty()) {
            app->window()->grab().save(out + QLatin1Char('/') + render);
        }
        // Escape must lead back to the very editor that was open, which is why the pointer is
        // compared below and not just the page's type.
        QTest::keyClick(viewer, Qt::Key_Escape);
        ASSERT_TRUE(pollUntil([&] { return app->top() == editor; })) << app->topName().toStdString();
    }

    // Reads straight from the backend, past the application's local data. A column cannot be a
    // bound parameter, so the name becomes part of the SQL text, which also lets callers add a
    // cast as in "unit_id::text".
    std::optional<std::string> column(const char *name) {
        return backendValue(std::string("SELECT ") + name + " FROM public.game_logs WHERE id = $1",
                            {kEditorEntry.toStdString()});
    }
};

TEST_F(EntryEditorWindowTest, TheLeadEditsAnEntryFromTheProtocolPageAndTheBackendHasIt) {
    // These values are taken before the sign-in, and so before this device can send a change of
    // its own. The end of the test compares against them.
    const std::optional<std::string> unitBefore = column("unit_id::text");
    const std::optional<std::string> memberBefore = column("member_id::text");
    // The demo entry may lie days ahead of the device's date: its date must survive the picker.
    const std::optional<std::string> timeBefore = column("occurred_at::text");
    // The way to the editor is walked here with an assertion at each step, so that a failure names
    // the step, where openEditor() would only return null.
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    ASSERT_TRUE(app->waitForQuietSync());
    DeepLinkCoordinator *links = app->shell().shell().deepLinkCoordinator();
    ASSERT_TRUE(links);
    ASSERT_TRUE(links->handleDeepLink(QUrl(QStringLiteral("qorv://game/") + kDemoGame1)));
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(60)))
        << app->topName().toStdString();
    auto *day = qobject_cast<GameDayScreen *>(app->top());
    GameLogsScreen *list = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            list = day->findChild<GameLogsScreen *>();
            if (!list) {
                return false;
            }
            const auto &entries = list->state().entries();
            return std::any_of(entries.begin(), entries.end(),
                               [](const GameLog &entry) { return entry.id == kEditorEntry; });
        },
        std::chrono::seconds(60)));

    // "Bearbeiten" in the entry's menu opens the editor over the game day.
    QMenu *menu = list->openEntryMenu(kEditorEntry);
    ASSERT_TRUE(menu);
    QAction *edit = nullptr;
    for (QAction *action : menu->actions()) {
        // This test runs in German and checks the visible label as well, unlike openEditor(),
        // which goes by object name.
        if (action->text() == QStringLiteral("Bearbeiten")) {
            edit = action;
        }
    }
    ASSERT_TRUE(edit);
    edit->trigger();
    menu->close();
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<EditGameLogScreen *>(app->top()) != nullptr; }, std::chrono::seconds(10)))
        << app->topName().toStdString();
    auto *editor = qobject_cast<EditGameLogScreen *>(app->top());
    // The seeded text in the form shows that the backend's row came through the sync into the
    // editor.
    EXPECT_EQ(editor->state().form().message, QStringLiteral("Einlass Nord geöffnet"));
    drainEvents(std::chrono::milliseconds(800));
    const QString out = renderFolder();
    if (!out.isEmpty()) {
        app->window()->grab().save(out + QStringLiteral("/entry_editor_window.png"));
    }
    app->find<QPlainTextEdit>("protocol_edit_message")->setPlainText(QStringLiteral("Einlass Nord: Andrang"));
    app->find<QPushButton>("protocol_edit_save")->click();

    // The editor closes; the outbox brings the message to the backend, unit and reporter kept.
    ASSERT_TRUE(
        pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, std::chrono::seconds(10)));
    // Saving only closes the page at first; the backend changes later, when the outbox is sent.
    // The condition therefore reads the backend's row itself, and on a timeout the message found
    // there is printed.
    ASSERT_TRUE(app->sendOutboxUntil([&] { return column("message") == std::string("Einlass Nord: Andrang"); },
                                     std::chrono::seconds(90)))
        << column("message").value_or("<none>");
    // Only the message was edited, so a save that dropped or rewrote another field of the form
    // would show up here.
    EXPECT_EQ(column("unit_id::text"), unitBefore);
    EXPECT_EQ(column("member_id::text"), memberBefore);
    EXPECT_EQ(column("occurred_at::text"), timeBefore);
}

TEST_F(EntryEditorWindowTest, APhotoTileOfTheEntryOpensTheFullScreenViewer) {
    aPhotoTileOpensTheViewer(QStringLiteral("entry_editor_viewer_de_1280x720.png"));
}

// The same window and seed with the interface in English. The language is set in the constructor,
// which googletest runs before SetUp().
class EnglishEntryEditorWindowTest : public EntryEditorWindowTest {
protected:
    EnglishEntryEditorWindowTest() { language = QStringLiteral("en"); }
};

TEST_F(EnglishEntryEditorWindowTest, APhotoTileOfTheEntryOpensTheFullScreenViewer) {
    aPhotoTileOpensTheViewer(QStringLiteral("entry_editor_viewer_en_1280x720.png"));
}

} // namespace
