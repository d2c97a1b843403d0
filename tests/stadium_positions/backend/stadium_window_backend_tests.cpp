// The running application against the local backend with the demo club: the club lead opens the
// stadium page from the drawer, adds a position, gives it an instruction PDF, renames it in the
// editor and deletes it; each change reaches the backend.

#include "demo_window_test.h"
#include "own_gateway.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/home/home_frame.h"
#include "screens/stadium/stadium_position_edit_screen.h"
#include "screens/stadium/stadium_settings_screen.h"
#include "support/fake_file_picker.h"
#include "support/screen_look.h"
#include "utils/fire_and_forget.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Fixture for the run against the local backend. GoogleTest constructs it before SetUp runs, so
// the options set in the constructor are in place before any set-up step reads them.
class StadiumWindowTest : public DemoWindowTest {
protected:
    StadiumWindowTest() {
        withOwnGateway = true;
        // The member initializer of picker has already run when this body starts, so filePicker
        // receives a live object and both pointers share it.
        filePicker = picker;
        closeAfter = std::chrono::milliseconds(2000);
    }

    // Kept here as the concrete fake so that the test can see how often the picker was opened and
    // what was asked, and can answer with finish().
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
};

// One long scenario whose steps build on each other: the id read after the add is used by every
// later query and widget lookup. The waits use ASSERT because a step that timed out would leave
// the next ones working on an empty id or a null page.
TEST_F(StadiumWindowTest, TheLeadAddsEquipsRenamesAndDeletesAPosition) {
    // A fatal failure inside a helper returns only from that helper; this wrapper also ends the
    // test, so nothing runs on a page that did not open.
    ASSERT_NO_FATAL_FAILURE(openFromDrawerAsLead(*app, QStringLiteral("drawer_stadium"), std::chrono::seconds(30)));

    // Waits for the page to be on top and its first load to be over, since the position list is
    // read through its state from here on.
    auto *screen = topOnceReady<stadium::StadiumSettingsScreen>(
        *app, [](stadium::StadiumSettingsScreen &page) { return !page.state().loading(); }, std::chrono::seconds(30));
    ASSERT_TRUE(screen) << app->topName().toStdString();
    const QString organization = screen->state().organizationId();

    // Added through the outbox.
    stadium::NewPositionValues values;
    values.name = QStringLiteral("Fenstertor");
    values.shortName = QStringLiteral("FT");
    values.color = QStringLiteral("#1976D2");
    values.positionTag = QStringLiteral("home");
    // The task is started and not awaited: the row appears on the backend only once the outbox is
    // sent, which the wait below drives.
    fireAndForget(screen->state().createPosition(values), QStringLiteral("test"), QStringLiteral("add"));
    QString id;
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            // Only rows without a deletion mark count, so a deleted position of the same name is
            // not taken for the new one. The lambda leaves the id in the outer variable, empty
            // until the row is found.
            const auto row = backendValue("SELECT id::text FROM public.stadium_locations WHERE name = 'Fenstertor' "
                                          "AND sync_deleted_at IS NULL");
            id = row ? QString::fromStdString(*row) : QString();
            return !id.isEmpty();
        },
        std::chrono::seconds(60)));
    // Cards carry the position's id in their object name, so this finds the card of exactly the
    // row the backend returned.
    ASSERT_TRUE(
        pollUntil([&] { return screen->findChild<QWidget *>(QStringLiteral("stadiumPositionCard_") + id) != nullptr; },
                  std::chrono::seconds(30)));

    // The instruction PDF goes to the bucket and the row names it.
    fireAndForget(screen->state().uploadInstruction(id), QStringLiteral("test"), QStringLiteral("upload"));
    // The upload task cannot go on until the picker is answered, so the test first waits for the
    // request and only then calls finish().
    ASSERT_TRUE(pollUntil([&] { return picker->opened == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(picker->lastRequest.allowedExtensions, QStringList{QStringLiteral("pdf")});
    PickedFile file;
    // The blank, the '#' and the capital extension are deliberate: none of them may reach the
    // stored path, which is expected to end in a lower-case ".pdf".
    file.name = QStringLiteral("Dienst anweisung #1.PDF");
    file.bytes = QByteArray("%PDF-1.4\n% stadium window test\n");
    file.size = file.bytes->size();
    picker->finish(FilePickerResult{{file}});
    std::optional<std::string> path;
    // The row already exists, so what is awaited is a value in its path column. The streamed text
    // is evaluated only on failure, when it reports the message the page is showing.
    ASSERT_TRUE(pollUntil(
        [&] {
            path = backendValue("SELECT instruction_pdf_path FROM public.stadium_locations WHERE id = $1",
                                {id.toStdString()});
            return path.has_value();
        },
        std::chrono::seconds(30)))
        << (widgets::CustomSnackBar::current(screen) ? widgets::CustomSnackBar::current(screen)->text().toStdString()
                                                     : std::string("no message"));
    // For organisation "o" and position "i" the path has to begin with "o/o_i_": the organisation
    // is both the folder and the first part of the object name.
    EXPECT_TRUE(QString::fromStdString(*path).startsWith(organization + QLatin1Char('/') + organization +
                                                         QLatin1Char('_') + id + QLatin1Char('_')));
    EXPECT_TRUE(QString::fromStdString(*path).endsWith(QStringLiteral(".pdf")));
    // The path in the row must name an object that is really in the bucket, so the count is taken
    // with the very path just read.
    EXPECT_EQ(backendValue("SELECT count(*)::text FROM storage.objects WHERE bucket_id = 'instructions_pdf' "
                           "AND name = $1",
                           {*path}),
              std::string("1"));
    // The device's copy names it too: the card, its menu and the editor offer the instruction.
    EXPECT_TRUE(pollUntil(
        [&] {
            const std::optional<StadiumLocation> shown = screen->state().positionById(id);
            return shown && shown->instructionPdfPath == std::optional<QString>(QString::fromStdString(*path));
        },
        std::chrono::seconds(30)));

    // Renamed in the editor, which closes with the saved position.
    fireAndForget(screen->state().editPosition(id), QStringLiteral("test"), QStringLiteral("edit"));
    // Assigned inside the polled condition: the cast gives null as long as another page is on top,
    // so the pointer is usable once the wait has succeeded.
    stadium::StadiumPositionEditScreen *editor = nullptr;
    ASSERT_TRUE(
        pollUntil([&] { return (editor = qobject_cast<stadium::StadiumPositionEditScreen *>(app->top())) != nullptr; },
                  std::chrono::seconds(10)));
    // The editor offers the uploaded instruction rather than saying there is none.
    auto *pdfStatus = editor->findChild<QLabel *>(QStringLiteral("stadiumEditPdfStatus"));
    ASSERT_TRUE(pdfStatus);
    // Compared with the kit's own text rather than a literal, which keeps the check independent of
    // the language in use.
    EXPECT_NE(pdfStatus->text(), widgets::kitText("stadiumPdfNone"));
    auto *viewPdf = editor->findChild<QWidget *>(QStringLiteral("stadiumEditPdfView"));
    // isVisibleTo asks whether the button would show if the editor did, so the result does not
    // depend on the window being on screen.
    EXPECT_TRUE(viewPdf && viewPdf->isVisibleTo(editor));
    editor->nameField()->setText(QStringLiteral("Fenstertor Nord"));
    editor->saveButton()->click();
    // Comparing with the pointer from the start shows that the editor went back to the same page
    // rather than to a new one.
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<stadium::StadiumSettingsScreen *>(app->top()) == screen; },
                          std::chrono::seconds(10)));
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            // A query without a value gives an empty optional, which is unequal to any string, so
            // the wait simply goes on.
            return backendValue("SELECT name FROM public.stadium_locations WHERE id = $1", {id.toStdString()}) ==
                   std::string("Fenstertor Nord");
        },
        std::chrono::seconds(60)));
    const QString out = renderFolder();
    // An empty folder name means that no picture is wanted.
    if (!out.isEmpty()) {
        app->window()->grab().save(out + QStringLiteral("/stadium_window.png"));
    }

    // Deleted offline first, then on the backend.
    fireAndForget(screen->state().deletePosition(id), QStringLiteral("test"), QStringLiteral("delete"));
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] {
            // True both when the row carries a deletion mark and when it is gone altogether, as
            // either leaves no matching row.
            return !backendValue("SELECT id::text FROM public.stadium_locations WHERE id = $1 "
                                 "AND sync_deleted_at IS NULL",
                                 {id.toStdString()})
                        .has_value();
        },
        std::chrono::seconds(60)));
    // The list reloads after the delete; the card goes with that reload, which may end after the upload.
    EXPECT_TRUE(
        pollUntil([&] { return screen->findChild<QWidget *>(QStringLiteral("stadiumPositionCard_") + id) == nullptr; },
                  std::chrono::seconds(30)));
}

} // namespace
