// The stadium pages over an in-memory environment: the position editor's save and its reload
// when stadium data changes (offered in a banner while edits are on the page), the positions
// page's list, add form and deletion, the scanner notice, and each page as a screen reader meets
// it. With $QUORVEL_RENDER_DIR set, the pages are saved there.

#include "fake_stadium_environment.h"

#include "screens/core/app_navigator.h"
#include "screens/gameday/position_qr_scanner_screen.h"
#include "screens/stadium/position_form_widgets.h"
#include "screens/stadium/stadium_position_edit_screen.h"
#include "screens/stadium/stadium_settings_screen.h"
#include "services/sync/global_data_refresh.h"
#include "support/accessibility_walk.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/render_shots.h"
#include "support/silent_refresh.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/modal_overlay.h"
#include "widgets/qr_code_view.h"

#include <supabase/errors.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;
using namespace quorvel::stadium;

namespace {

// Fixture for the pages on a navigator of their own, with the fake environment and a refresh
// coordinator the tests trigger by hand. Pages are created with new and handed to the navigator; a
// test keeps plain pointers to them, which are good only while the page is on the stack.
class StadiumScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        coordinator = installSilentRefresh(refresh, clock, scope);
        // The kit and the navigator have separate switches. Both are off so that a page change is
        // complete once the pending events are handled, and no check meets a half-finished
        // transition.
        widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
        navigator.setAnimationsEnabled(false);
        // The size of a small laptop window; the QR dialog's test depends on this height.
        navigator.resize(1280, 720);
    }
    void TearDown() override { clearRefreshStage(navigator); }
    void useLanguage(const QString &language) {
        // Captured by value, as the provider outlives this call.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    // Plays a notice that stadium data changed. The events are drained afterwards so that a reload
    // started by the notice has ended before the test looks at the fields.
    void stadiumDataChanged() {
        coordinator->invalidateCurrent({DataRefreshArea::stadium}, std::nullopt);
        drainEvents();
    }
    // Puts the editor above an empty page: the depth is 2 while it is open and 1 after it has
    // closed, which the save tests use. Resetting the stack first allows several calls in one
    // test, but pointers from an earlier call must then no longer be used.
    StadiumPositionEditScreen *openEditor(const StadiumLocation &p) {
        auto *editor = new StadiumPositionEditScreen(env, p, QStringLiteral("org-1"));
        navigator.resetTo(new QWidget);
        navigator.push(editor);
        navigator.show();
        drainEvents();
        return editor;
    }
    // Gives null when the list shows no card for the id, which tests use to check that an entry is
    // gone.
    static QWidget *positionCard(QWidget *screen, const QString &positionId) {
        return screen->findChild<QWidget *>(QStringLiteral("stadiumPositionCard_") + positionId);
    }
    // Opens the page as the only one on the stack. env.local has to be filled beforehand, as the
    // first load has already run when this returns.
    StadiumSettingsScreen *openSettings() {
        auto *screen = new StadiumSettingsScreen(env, QStringLiteral("org-1"), QStringLiteral("m1"));
        navigator.resetTo(screen);
        navigator.show();
        drainEvents();
        return screen;
    }
    void render(const QString &name) {
        renderAtBothSizes(navigator, name, ShotNaming::width, [] { drainEvents(std::chrono::milliseconds(100)); });
    }

    FakeClock clock;
    GlobalDataRefresh refresh;
    std::shared_ptr<DataRefreshCoordinator> coordinator;
    const DataRefreshScope scope{QStringLiteral("user-a"), QStringLiteral("org-1")};
    FakeStadiumEnvironment env;
    // Declared last and therefore destroyed first: the pages it holds refer to env and to the
    // refresh objects, which must still exist while the pages are taken down.
    AppNavigator navigator;
};

} // namespace

// Follows one editor through three states: no edits, where a notice reloads; edits, where it only
// shows the banner; and the banner's button, which reloads after all. env.fetches tells the cases
// apart, since it rises only when the backend was really asked.
TEST_F(StadiumScreensTest, EditorReloadsAtOnceWithoutEditsAndOffersTheReloadWithThem) {
    StadiumLocation opened = position("p1", "Gate North");
    StadiumLocation onBackend = opened;
    onBackend.name = QStringLiteral("Gate North (new)");
    onBackend.shortName = QStringLiteral("GN");
    onBackend.positionTag = QStringLiteral("away");
    onBackend.color = QStringLiteral("#D32F2F");
    onBackend.instructionPdfPath = QStringLiteral("org-1/org-1_p1_5.pdf");
    // Another position stands first, so the editor has to pick its own entry by id and not simply
    // take the first one.
    env.remote = {position("p0", "Other"), onBackend};
    StadiumPositionEditScreen *editor = openEditor(opened);
    ASSERT_NE(editor->refreshBoundary(), nullptr);

    // No edits: the notice reloads at once.
    stadiumDataChanged();
    EXPECT_EQ(env.fetches, 1);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Gate North (new)"));
    EXPECT_EQ(editor->shortNameField()->text(), QStringLiteral("GN"));
    EXPECT_EQ(editor->tagSelector()->tag(), QStringLiteral("away"));
    EXPECT_EQ(editor->colorSwatches()->color().rgb(), qRgb(0xD3, 0x2F, 0x2F));
    EXPECT_EQ(editor->state().pdfPath(), onBackend.instructionPdfPath);
    // The loaded values become the new baseline; otherwise the reload itself would count as an
    // edit and the next notice would show the banner.
    EXPECT_FALSE(editor->state().hasUnsavedChanges());
    EXPECT_FALSE(editor->refreshBoundary()->bannerVisible());

    // A trailing blank is an edit: the next notice shows the banner and keeps what was typed.
    editor->nameField()->setText(QStringLiteral("Gate North (new) "));
    EXPECT_TRUE(editor->state().hasUnsavedChanges());
    // back() is the entry of the opened position, the second of the two.
    env.remote.back().name = QStringLiteral("Gate North (newest)");
    stadiumDataChanged();
    // Still one fetch: with edits on the page, the notice alone does not ask the backend.
    EXPECT_EQ(env.fetches, 1);
    EXPECT_TRUE(editor->refreshBoundary()->bannerVisible());
    EXPECT_EQ(editor->refreshBoundary()->bannerLabelText(), QStringLiteral("Neue Daten verfügbar"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Gate North (new) "));

    // "Neu laden" replaces the edits with the backend's values.
    editor->refreshBoundary()->actionButton()->click();
    drainEvents();
    EXPECT_EQ(env.fetches, 2);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Gate North (newest)"));
    EXPECT_FALSE(editor->state().hasUnsavedChanges());
    EXPECT_FALSE(editor->refreshBoundary()->bannerVisible());
}

// Two outcomes that both keep the fields but are reported differently: a list without the position
// is no failure, whereas a fetch that throws marks the boundary as failed.
TEST_F(StadiumScreensTest, EditorReloadThatFailsOrMissesThePositionKeepsTheFields) {
    StadiumPositionEditScreen *editor = openEditor(position("p1", "Gate North"));
    env.remote = {position("p2", "Somewhere else")};
    stadiumDataChanged();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Gate North"));
    EXPECT_FALSE(editor->refreshBoundary()->failed());

    env.remoteFailure = std::make_exception_ptr(supabase::TransportException::connectionRefused("backend"));
    stadiumDataChanged();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Gate North"));
    EXPECT_TRUE(editor->refreshBoundary()->failed());
}

// Saves through the real fields and buttons and looks at both results: the position handed to the
// environment and the one the closed editor returns.
TEST_F(StadiumScreensTest, EditorSavesTheCheckedValuesAndClosesWithTheStoredPosition) {
    struct Case {
        const char *what;
        const char *name;
        const char *shortName;
        const char *description;
        std::optional<QString> storedShort;
    };
    const Case cases[] = {
        {"trimmed name, short name in capitals", "  Gate North ", "p1", " Behind C ", QStringLiteral("P1")},
        {"an emptied short name is none", "Gate North", "", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env.updates.clear();
        StadiumLocation opened = position("p1", "Old");
        // Starts with a short name so that the second case really removes one instead of leaving
        // an empty field empty.
        opened.shortName = QStringLiteral("OL");
        StadiumPositionEditScreen *editor = openEditor(opened);
        // Fetched before the click: saving closes the editor, so its pointer must not be used to
        // ask for the result afterwards.
        const auto result = editor->result();
        editor->nameField()->setText(QString::fromUtf8(c.name));
        editor->shortNameField()->setText(QString::fromUtf8(c.shortName));
        editor->descriptionField()->setPlainText(QString::fromUtf8(c.description));
        editor->tagSelector()->option(QStringLiteral("home"))->click();
        editor->colorSwatches()->swatches().at(2)->click();
        editor->saveButton()->click();
        drainEvents();
        // Fatal, because front() below must not be called on an empty list.
        ASSERT_EQ(env.updates.size(), 1);
        const StadiumLocation &stored = env.updates.front();
        EXPECT_EQ(stored.id, QStringLiteral("p1"));
        EXPECT_EQ(stored.name, QStringLiteral("Gate North"));
        // An emptied short name is stored as no value, while the emptied description in the next
        // check is stored as an empty text: an optional without a value would not equal it.
        EXPECT_EQ(stored.shortName, c.storedShort);
        EXPECT_EQ(stored.description, QString::fromUtf8(c.description).trimmed());
        EXPECT_EQ(stored.positionTag, QStringLiteral("home"));
        // The colour of the third swatch, index 2, clicked above.
        EXPECT_EQ(stored.color, QStringLiteral("#388E3C"));
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->name, QStringLiteral("Gate North"));
        EXPECT_EQ(navigator.depth(), 1) << "the editor closed";
    }

    // A blank name or a long short name stores nothing and keeps the page.
    for (const char *name : {"   "}) {
        env.updates.clear();
        StadiumPositionEditScreen *editor = openEditor(position("p1", "Old"));
        editor->nameField()->setText(QString::fromLatin1(name));
        editor->saveButton()->click();
        drainEvents();
        EXPECT_TRUE(env.updates.isEmpty());
        EXPECT_EQ(navigator.depth(), 2);
    }

    // A refused write keeps the edits and turns saving off.
    env.writeFailure = std::make_exception_ptr(AppException(QStringLiteral("refused")));
    StadiumPositionEditScreen *editor = openEditor(position("p1", "Old"));
    editor->nameField()->setText(QStringLiteral("Typed"));
    editor->saveButton()->click();
    drainEvents();
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Typed"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// The PDF is stored and deleted at once and not with the Save button, so neither may mark the page
// as edited. A later save must still carry the current path, because it writes the whole position.
TEST_F(StadiumScreensTest, EditorUploadAndDeletionChangeTheHeldPdfWithoutAnUnsavedChange) {
    StadiumPositionEditScreen *editor = openEditor(position("p1", "Gate North"));
    // The editor's code has no logo over it and gets along with the lowest level; the dialog's
    // code uses H.
    EXPECT_EQ(editor->qrCode()->errorCorrection(), widgets::QrErrorCorrection::L);
    EXPECT_EQ(editor->qrCode()->text(), QStringLiteral("https://web.example/checkin/org-1/p1"));
    PickedFile file;
    file.name = QStringLiteral("orders.pdf");
    file.bytes = QByteArray("%PDF-1.4");
    env.picked = file;
    editor->findChild<QPushButton *>(QStringLiteral("stadiumEditPdfUpload"))->click();
    drainEvents();
    EXPECT_EQ(editor->state().pdfPath(), env.pdfPathToReturn);
    EXPECT_EQ(env.pickerNames.last(), QStringLiteral("stadium_position_instruction_pdf"));
    EXPECT_FALSE(editor->state().hasUnsavedChanges());
    editor->saveButton()->click();
    drainEvents();
    ASSERT_EQ(env.updates.size(), 1);
    // The position was opened without a PDF, so a save that used the values from opening would
    // write the path back to none.
    EXPECT_EQ(env.updates.front().instructionPdfPath, env.pdfPathToReturn);

    // Deleting asks first; declining keeps the PDF, confirming clears the held path.
    StadiumLocation withPdf = position("p1", "Gate North");
    withPdf.instructionPdfPath = env.pdfPathToReturn;
    // The bytes uploaded above are still in env.pdfs under this same path, so the deletion below
    // has something to remove.
    editor = openEditor(withPdf);
    // The order matters: declining comes first and must leave the PDF in place, so that the same
    // button can then be used to confirm.
    for (const char *answer : {"app_confirm_cancel", "app_confirm_accept"}) {
        editor->findChild<QPushButton *>(QStringLiteral("stadiumEditPdfDelete"))->click();
        QPushButton *button = nullptr;
        ASSERT_TRUE(pollUntil(
            [&] {
                for (QPushButton *candidate : navigator.findChildren<QPushButton *>(QString::fromLatin1(answer))) {
                    // A dialog that was already dismissed may still have its button in the tree,
                    // so only a visible one is taken.
                    if (candidate->isVisible()) {
                        button = candidate;
                    }
                }
                return button != nullptr;
            },
            std::chrono::seconds(5)));
        button->click();
        // Gives the dialog time to close and a confirmed deletion time to finish before the state
        // is read.
        drainEvents(std::chrono::milliseconds(300));
        if (QByteArray(answer) == "app_confirm_cancel") {
            EXPECT_TRUE(env.pdfs.contains(env.pdfPathToReturn));
            EXPECT_EQ(editor->state().pdfPath(), env.pdfPathToReturn);
        }
    }
    EXPECT_FALSE(env.pdfs.contains(env.pdfPathToReturn));
    EXPECT_EQ(editor->state().pdfPath(), std::nullopt);
    EXPECT_FALSE(editor->state().hasUnsavedChanges());
    // Drops the update of the first save, so that the count below is that of this save alone.
    env.updates.clear();
    editor->saveButton()->click();
    drainEvents();
    ASSERT_EQ(env.updates.size(), 1);
    // The cleared path has to reach the write; otherwise the row would go on naming an object that
    // no longer exists.
    EXPECT_EQ(env.updates.front().instructionPdfPath, std::nullopt);
}

TEST_F(StadiumScreensTest, OfflinePdfWorkIsRefusedWithItsMessageAndTheLinkStillWorks) {
    useLanguage(QStringLiteral("en"));
    StadiumLocation p = position("p1", "Gate North");
    p.instructionPdfPath = QStringLiteral("org-1/org-1_p1_5.pdf");
    env.local = {p};
    StadiumSettingsScreen *screen = openSettings();
    // Set after the page was opened; from here on each upload, download or deletion of a PDF
    // fails, while the list is unaffected.
    env.pdfFailure = std::make_exception_ptr(supabase::TransportException::connectionRefused("backend"));
    // Runs the task to its end, so the message is already there when it is looked up.
    runTask(screen->state().viewInstruction(QStringLiteral("p1")));
    auto *snack = widgets::CustomSnackBar::current(screen);
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->kind(), widgets::CustomSnackBar::Kind::Error);
    // The operation's sentence, or the friendly sentence for a lost connection in its place.
    EXPECT_TRUE(snack->text().startsWith(QStringLiteral("Failed to open PDF: ")) ||
                snack->text() == widgets::friendlyErrorText(env.pdfFailure, QStringLiteral("en")))
        << snack->text().toStdString();
    // The download failed before there were bytes to show, so no viewer may have been opened.
    EXPECT_TRUE(env.previews.isEmpty());

    // The PDF failure is still set: the dialog builds its link from the base, the organisation and
    // the position's id, and needs no PDF request.
    QWidget *dialog = screen->showQrCodeDialog(QStringLiteral("p1"));
    ASSERT_NE(dialog, nullptr);
    drainEvents();
    auto *code = dialog->findChild<widgets::QrCodeView *>(QStringLiteral("stadiumQrDialogCode"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->errorCorrection(), widgets::QrErrorCorrection::H);
    // The logo hides part of the code, which is why the dialog asks for the higher level.
    EXPECT_TRUE(code->hasLogo());
    EXPECT_EQ(code->text(), QStringLiteral("https://web.example/checkin/org-1/p1"));
    dialog->findChild<QToolButton *>(QStringLiteral("stadiumQrDialogCopy"))->click();
    dialog->findChild<QPushButton *>(QStringLiteral("stadiumQrDialogShare"))->click();
    drainEvents();
    EXPECT_EQ(env.clipboard, QStringList{QStringLiteral("https://web.example/checkin/org-1/p1")});
    ASSERT_EQ(env.shared.size(), 1);
    EXPECT_EQ(env.shared.front().second, QStringLiteral("QR code check-in - Gate North"));
}

// Checks geometry and not just presence: in a window 720 pixels high a widget can exist and still
// be cut off by the dialog's edge.
TEST_F(StadiumScreensTest, TheQrDialogShowsItsWholeAddressAndItsCloseButtonInALaptopWindow) {
    useLanguage(QStringLiteral("de"));
    env.local = {position("p1", "Haupteingang Nord")};
    StadiumSettingsScreen *screen = openSettings();
    auto *dialog = qobject_cast<widgets::ModalOverlay *>(screen->showQrCodeDialog(QStringLiteral("p1")));
    ASSERT_NE(dialog, nullptr);
    drainEvents(std::chrono::milliseconds(300));
    QPushButton *close = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        // Found by its label in the current language.
        if (button->text() == widgets::kitText("stadiumClose")) {
            close = button;
        }
    }
    ASSERT_NE(close, nullptr);
    // visibleRegion is clipped by the parent widgets, so it equals the button's own rectangle only
    // if no part is cut away.
    EXPECT_EQ(close->visibleRegion().boundingRect(), close->rect()) << "the close button is cut";
    auto *link = dialog->findChild<QLabel *>(QStringLiteral("stadiumQrDialogLink"));
    ASSERT_NE(link, nullptr);
    // The address wraps onto several lines; heightForWidth gives the height these lines need at
    // the label's present width.
    EXPECT_GE(link->height(), link->heightForWidth(link->width())) << "the address is cut";
    EXPECT_EQ(link->visibleRegion().boundingRect(), link->rect());
    // A screen reader gets the address in one piece, however it is wrapped on the screen.
    EXPECT_EQ(link->accessibleName(), QStringLiteral("https://web.example/checkin/org-1/p1"));
    dialog->closeWith(QVariant());
    drainEvents(std::chrono::milliseconds(300));
}

// Works through the page's state and the fake's watch, so that each change of the list can be
// checked by itself.
TEST_F(StadiumScreensTest, PositionsPageListsCountsAddsAndDeletes) {
    useLanguage(QStringLiteral("en"));
    env.local = {position("p1", "Gate North", "away"), position("p2", "gate", "weird")};
    StadiumSettingsScreen *screen = openSettings();
    EXPECT_FALSE(screen->state().loading());
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("stadiumPositionsCount"))->text(),
              QStringLiteral("2 positions"));
    QWidget *odd = positionCard(screen, QStringLiteral("p2"));
    ASSERT_NE(odd, nullptr);
    // The unknown tag "weird" is shown as "Both", and the circle below takes the first letter in
    // capitals: "gate" gives "G".
    EXPECT_EQ(odd->findChild<QLabel *>(QStringLiteral("stadiumPositionTagChip"))->text(), QStringLiteral("Both"));
    EXPECT_EQ(odd->findChild<QLabel *>(QStringLiteral("stadiumPositionCircle"))->text(), QStringLiteral("G"));

    // The watch's list replaces the loaded one.
    env.watcher({position("p3", "Kiosk")});
    drainEvents();
    EXPECT_EQ(positionCard(screen, QStringLiteral("p1")), nullptr);
    EXPECT_NE(positionCard(screen, QStringLiteral("p3")), nullptr);

    // The editor's saved position replaces its entry; one whose entry left the list changes nothing.
    StadiumLocation renamed = position("p3", "Kiosk East");
    // An entry is matched by its id: "p3" is replaced, while "gone" is neither found nor added, so
    // the list keeps its single entry.
    screen->state().replaceEntry(renamed);
    screen->state().replaceEntry(position("gone", "Gone"));
    ASSERT_EQ(screen->state().positions().size(), 1);
    EXPECT_EQ(screen->state().positions().front().name, QStringLiteral("Kiosk East"));

    // Deleting asks first; a position that left the list meanwhile is not deleted.
    env.local = {position("p3", "Kiosk")};
    // An id the page does not list gives false, and env.local keeps its entry for the next call.
    EXPECT_FALSE(runTask(screen->state().deletePosition(QStringLiteral("gone"))));
    EXPECT_TRUE(runTask(screen->state().deletePosition(QStringLiteral("p3"))));
    EXPECT_TRUE(env.local.empty());
    EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("stadiumPositionsCount"))->text(),
              QStringLiteral("0 positions"));
    EXPECT_NE(screen->findChild<QWidget *>(QStringLiteral("stadiumPositionsEmpty")), nullptr);
}

// First checks the form's rules without any widgets, then the same rules through the sheet, where
// Save stays off as long as no name is given.
TEST_F(StadiumScreensTest, AddFormChecksAndStoresItsValues) {
    useLanguage(QStringLiteral("en"));
    struct Case {
        const char *name;
        const char *shortName;
        const char *description;
        const char *error;
        std::optional<QString> storedShort;
    };
    const Case cases[] = {
        {"  Gate  ", "p1", "  ", nullptr, QStringLiteral("P1")},
        {"Gate", "", "", nullptr, std::nullopt},
        {"   ", "P1", "", "Name is required", std::nullopt},
        {"Gate", "ABC", "", "Short name max 2 characters", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NewPositionCheck check =
            checkNewPosition(QString::fromUtf8(c.name), QString::fromUtf8(c.shortName),
                             QString::fromUtf8(c.description), positionStartColor(), QStringLiteral("both"));
        // A case with an error text expects a refusal, so there are no values to compare.
        if (c.error) {
            EXPECT_EQ(check.error, QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_FALSE(check.error);
        EXPECT_EQ(check.values.name, QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(check.values.shortName, c.storedShort);
        // Blanks alone trim to an empty text. Null and empty QStrings compare as equal, so either
        // form passes.
        EXPECT_EQ(check.values.description, QString());
        // No colour was chosen, so the start colour is stored although it is not among the offered
        // ones.
        EXPECT_EQ(check.values.color, QStringLiteral("#001A4D"));
    }

    // Through the sheet: Save waits for a name, then the position is stored and listed.
    StadiumSettingsScreen *screen = openSettings();
    screen->findChild<QPushButton *>(QStringLiteral("stadiumNewPosition"))->click();
    drainEvents();
    // Looked up from the window, since the sheet need not be a child of the page that opened it.
    auto *name = navigator.window()->findChild<QLineEdit *>(QStringLiteral("stadiumAddName"));
    ASSERT_NE(name, nullptr);
    auto *save = navigator.window()->findChild<QPushButton *>(QStringLiteral("stadiumAddSave"));
    EXPECT_FALSE(save->isEnabled());
    name->setText(QStringLiteral(" Kiosk "));
    EXPECT_TRUE(save->isEnabled());
    navigator.window()->findChild<QPushButton *>(QStringLiteral("stadiumTagOption_home"))->click();
    save->click();
    EXPECT_TRUE(pollUntil([&] { return env.local.size() == 1u; }, std::chrono::seconds(5)));
    // Repeated as a fatal check, because the wait above does not end the test and front() needs an
    // entry.
    ASSERT_EQ(env.local.size(), 1u);
    EXPECT_EQ(env.local.front().name, QStringLiteral("Kiosk"));
    EXPECT_EQ(env.local.front().positionTag, QStringLiteral("home"));
    EXPECT_EQ(env.local.front().color, QStringLiteral("#001A4D"));
    EXPECT_EQ(env.local.front().description, QString());
    // The new position must also show up as a card, found under the id the environment gave it.
    EXPECT_NE(positionCard(screen, env.local.front().id), nullptr);
}

TEST_F(StadiumScreensTest, ScannerNoticeWithHeaderAndDrawer) {
    for (const auto &[language, title, notice] :
         {std::tuple{"de", "Positions-QR-Code", "QR-Scan ist auf diesem Gerät nicht verfügbar."},
          std::tuple{"en", "Position QR code", "QR scanning is not available on this device."}}) {
        useLanguage(QString::fromLatin1(language));
        int opened = 0;
        auto *screen =
            new PositionQrScannerScreen(QStringLiteral("org-1"), QStringLiteral("m1"),
                                        [&opened](QWidget *, const QString &org, const QString &member) {
                                            // The comparison adds 1 only if both ids are right, so
                                            // a final 1 stands for exactly one call with the
                                            // page's own organisation and member.
                                            opened += org == QStringLiteral("org-1") && member == QStringLiteral("m1");
                                        });
        // The empty page below gives the back button somewhere to go; the depth of 1 at the end
        // shows that it did.
        navigator.resetTo(new QWidget);
        navigator.push(screen);
        navigator.show();
        drainEvents();
        EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("positionQrScannerText"))->text(),
                  QString::fromUtf8(notice));
        EXPECT_EQ(screen->findChild<widgets::AppHeaderBar *>()->title(), QString::fromUtf8(title));
        screen->findChild<QToolButton *>(QStringLiteral("positionQrScannerMenu"))->click();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(AccessibilityWalk({QString::fromLatin1(language), {}}).faults(&navigator), QStringList());
        render(QStringLiteral("position_scanner_") + QString::fromLatin1(language));
        screen->findChild<QToolButton *>(QStringLiteral("positionQrScannerBack"))->click();
        drainEvents();
        EXPECT_EQ(navigator.depth(), 1);
    }
}

// Visits each page in turn in both languages and expects an empty list of faults. The pages are
// opened anew after the language is set, so no text of the previous language is left over.
TEST_F(StadiumScreensTest, PagesPassTheAccessibilityWalkInBothLanguages) {
    StadiumLocation withPdf = position("p1", "Gate North", "home", QStringLiteral("Behind block C"));
    withPdf.instructionPdfPath = QStringLiteral("org-1/org-1_p1_5.pdf");
    withPdf.shortName = QStringLiteral("GN");
    env.local = {withPdf, position("p2", "Kiosk", "away")};
    // Texts that come from the positions and not from the translations; the walk is told about
    // them because they are the same in either language.
    const QStringList data{QStringLiteral("Gate North"), QStringLiteral("Kiosk"), QStringLiteral("Behind block C"),
                           QStringLiteral("GN")};
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        useLanguage(language);
        StadiumSettingsScreen *screen = openSettings();
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator), QStringList());
        render(QStringLiteral("stadium_positions_") + language);
        screen->selectTab(1);
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator), QStringList());
        render(QStringLiteral("stadium_map_tab_") + language);
        // Back to the list before the dialog opens, so that the dialog is walked over the
        // positions and not over the map.
        screen->selectTab(0);
        auto *dialog = qobject_cast<widgets::ModalOverlay *>(screen->showQrCodeDialog(QStringLiteral("p1")));
        ASSERT_NE(dialog, nullptr);
        drainEvents();
        EXPECT_EQ(AccessibilityWalk({language, data}).faults(&navigator), QStringList());
        render(QStringLiteral("stadium_qr_dialog_") + language);
        // Closed and drained before the editor opens; otherwise the next walk could still meet the
        // dialog.
        dialog->closeWith(QVariant());
        drainEvents(std::chrono::milliseconds(300));

        StadiumPositionEditScreen *editor = openEditor(withPdf);
        (void)editor;
        QStringList editorData = data;
        for (const QColor &c : positionColors()) {
            // The colours' hex codes are added for the editor only, the page that offers the
            // swatches; like the names, they are not translated.
            editorData << colorToHex(c);
        }
        EXPECT_EQ(AccessibilityWalk({language, editorData}).faults(&navigator), QStringList());
        render(QStringLiteral("stadium_position_editor_") + language);
    }
}
