// The entry editor as a reader, a keyboard and an eye meet it: the walk in German and English
// with photos, a queued photo and clips shown, and, with $QUORVEL_RENDER_DIR set, the page rendered
// there at two window sizes.

#include "screens/core/app_navigator.h"
#include "screens/media/game_photo_detail_screen.h"
#include "screens/media/photo_zoom_view.h"
#include "screens/protocol/edit_game_log_screen.h"
#include "support/accessibility_walk.h"
#include "support/sample_records.h"
#include "support/solid_png.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"

#include "fake_edit_game_log_environment.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Ties the fixture's data together: the stored photo and the queued upload both name this entry.
const QString kScreenLog = QStringLiteral("7c7c7c7c-1111-4222-8333-444455556666");
// Texts that come from the records and not from the interface, so they stay German in the English
// walk too. The last one joins the member's number and name as build() sets them.
const QStringList kScreenData = {"Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert", "Nord", "Anna Berg",
                                 "004711 - Anna Berg"};

// A coloured square of 120 by 120 with a white block from (20, 60) to (99, 99), so a picture that
// is shown cannot be confused with a plain fill. The painter is ended before the image is encoded,
// so that all drawing is finished.
QByteArray pictureBytes(const QColor &colour) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(20, 60, 80, 40, Qt::white);
    painter.end();
    return pngBytes(image);
}

// Gives the editor one stored photo, one photo still waiting for upload and one audio clip. Tests
// may change env or occurredAt before they create the screen.
class EditGameLogScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::AppTheme::lightTheme(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        env = std::make_unique<FakeEditGameLogEnvironment>(dir.filePath(QStringLiteral("prefs.json")));
        // Stored photos are blue and the queued one is orange, which tells them apart in a
        // rendered page.
        env->photoData = pictureBytes(QColor(0x1D, 0x4E, 0xD8));
        env->files = std::vector<Json>{Json{
            {"id", "f1"}, {"game_id", "g"}, {"game_log_id", kScreenLog.toStdString()}, {"file_path", "g/f1_tor.jpg"}}};
        // The queued upload carries a path and no bytes, so a real file has to lie there. It is
        // closed before the operation is listed, so its content is complete on disk.
        const QString queuedCopy = dir.filePath(QStringLiteral("queued.png"));
        QFile copy(queuedCopy);
        copy.open(QIODevice::WriteOnly);
        copy.write(pictureBytes(QColor(0xEA, 0x58, 0x0C)));
        copy.close();
        // Nothing but the gameLogId inside the payload links this waiting upload to the entry.
        env->operations = std::vector<Json>{Json{
            {"id", "p1"},
            {"type", "uploadGameFile"},
            {"payload",
             Json{{"gameLogId", kScreenLog.toStdString()}, {"uploadId", "u1"}, {"path", queuedCopy.toStdString()}}}}};
        env->audio =
            std::vector<Json>{Json{{"id", "a1"},
                                   {"storage_path", "game_logs/g/log_1.m4a"},
                                   {"duration_seconds", 12},
                                   {"transcript", "Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert"}}};
    }
    // The provider is shared by the whole process and would otherwise carry this test's language
    // into the next one.
    void TearDown() override { widgets::KitEnvironment::setLanguageProvider({}); }

    // Opens the editor on its own, without a navigator, so a request to close arrives only as the
    // screen's signal. Entries reported as saved are collected in savedEntries.
    std::unique_ptr<EditGameLogScreen> build(const QString &language, QSize size) {
        // Set before the screen is created, so that its texts are built in this language. The
        // lambda holds its own copy, because it is called after this function has returned.
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
        EditGameLogArguments args;
        args.entry.id = kScreenLog;
        args.entry.gameId = QStringLiteral("g");
        args.entry.eventType = QStringLiteral("unit_log");
        args.entry.message = QStringLiteral("Pyrotechnik im Gästeblock gezündet, Feuerwehr informiert");
        args.entry.unitId = QStringLiteral("u-nord");
        args.entry.memberId = QStringLiteral("m1");
        // Read from the fixture at this moment, so a test that wants another time must set it
        // before calling build().
        args.entry.occurredAt = occurredAt;
        // 725 seconds, which is 12:05 on the game clock.
        args.entry.gameTimeSeconds = 12 * 60 + 5;
        args.units = {clubUnit(QStringLiteral("u-nord"), QStringLiteral("Nord"))};
        Member anna = namedMember(QStringLiteral("m1"), QStringLiteral("Anna"), QStringLiteral("Berg"));
        anna.memberNumber = QStringLiteral("004711");
        args.members = {anna};
        args.organizationId = QStringLiteral("org-1");
        auto screen = std::make_unique<EditGameLogScreen>(
            *env, std::move(args), [this](const GameLog &entry) { savedEntries.push_back(entry); });
        screen->resize(size);
        screen->show();
        // Lets the screen's first loads and its layout run before a test looks at it.
        drainEvents(60ms);
        return screen;
    }

    // Declared before env and therefore destroyed after it, so the folder outlives the environment
    // that keeps its preferences there.
    QTemporaryDir dir;
    std::unique_ptr<FakeEditGameLogEnvironment> env;
    std::vector<GameLog> savedEntries;
    Timestamp occurredAt = Timestamp::parse(u"2026-05-02T13:42:00Z");
};

TEST_F(EditGameLogScreenTest, PassesTheReaderWalkInBothLanguagesAndRenders) {
    const QString out = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        // Two languages at two sizes make four walks, each on a new screen. With a render folder
        // set, each leaves its own picture, such as protocol_editor_de_1280x720.png.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            auto screen = build(language, size);
            const QStringList faults = AccessibilityWalk{language, kScreenData}.faults(screen.get());
            EXPECT_EQ(faults, QStringList()) << language.toStdString();
            EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("protocol_edit_retranscribe")));
            EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("protocol_edit_add_photo")));
            if (!out.isEmpty()) {
                QDir().mkpath(out);
                screen->grab().save(QStringLiteral("%1/protocol_editor_%2_%3x%4.png")
                                        .arg(out, language)
                                        .arg(size.width())
                                        .arg(size.height()));
            }
        }
    }
}

TEST_F(EditGameLogScreenTest, APhotoTileOpensTheFullScreenViewerThatPagesZoomsAndShares) {
    // Added before the editor is created, so the entry has two stored photos when it loads: f1 at
    // index 0 and f2 at index 1.
    env->files.push_back(Json{
        {"id", "f2"}, {"game_id", "g"}, {"game_log_id", kScreenLog.toStdString()}, {"file_path", "g/f2_block.jpg"}});
    env->shareFolder = dir.path();
    widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
    AppNavigator navigator;
    // Without animations a page change is done after the short drains below.
    navigator.setAnimationsEnabled(false);
    navigator.resize(1280, 720);
    navigator.show();
    EditGameLogArguments args;
    args.entry.id = kScreenLog;
    args.entry.gameId = QStringLiteral("g");
    args.entry.eventType = QStringLiteral("unit_log");
    args.entry.message = QStringLiteral("Pyrotechnik im Gästeblock");
    args.entry.occurredAt = occurredAt;
    args.organizationId = QStringLiteral("org-1");
    auto *editor = new EditGameLogScreen(*env, std::move(args), [](const GameLog &) {});
    navigator.push(editor);
    QToolButton *tile = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        tile = editor->findChild<QToolButton *>(QStringLiteral("protocol_edit_photo_f2"));
        return tile && tile->isVisible();
    }));
    // The delete button on the tile deletes; the tile itself opens the viewer at its photo.
    tile->click();
    drainEvents(60ms);
    auto *viewer = qobject_cast<FullScreenPhotoViewer *>(navigator.topPage());
    ASSERT_TRUE(viewer);
    // f2 was clicked, so the viewer starts at index 1 and shows "2 / 2". The total also shows that
    // the queued upload is not one of the viewer's pages.
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("2 / 2"));
    EXPECT_TRUE(env->deletedFiles.isEmpty());
    // The page may not exist yet and its photo arrives later still, so both are waited for, the
    // page first.
    ASSERT_TRUE(pollUntil([&] { return viewer->page(1) && viewer->page(1)->hasPhoto(); }));
    // The keys page through the photos as a swipe would; the wheel's and the keys' zoom stays bounded.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->positionText(), QStringLiteral("1 / 2"));
    // A second step to the left on the first photo stays there; paging does not wrap round to the
    // last.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->currentIndex(), 0);
    PhotoZoomView *page = viewer->page(0);
    ASSERT_TRUE(pollUntil([&] { return page->hasPhoto(); }));
    // Twenty presses are meant to go well past the limit, so an exact match with kMaxZoom shows
    // that the zoom stops there.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(page, Qt::Key_Plus);
    }
    EXPECT_DOUBLE_EQ(page->zoom(), PhotoZoomView::kMaxZoom);
    // Sharing hands the photo on screen, written into the temporary folder, to the share target.
    runTask(viewer->shareCurrent());
    ASSERT_EQ(env->share.shared.size(), 1);
    EXPECT_TRUE(env->share.shared.front().startsWith(dir.path()));
    QFile written(env->share.shared.front());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The shared file holds the same bytes the environment served, so the photo is passed on
    // without being encoded again.
    EXPECT_EQ(written.readAll(), env->photoData);
    // Escape goes back to the editor.
    QTest::keyClick(viewer, Qt::Key_Escape);
    drainEvents(60ms);
    EXPECT_EQ(navigator.topPage(), editor);
}

TEST_F(EditGameLogScreenTest, TheSaveButtonStoresTheFormAndClosesThePage) {
    auto screen = build(QStringLiteral("en"), QSize(1280, 720));
    bool closed = false;
    // Connected before the click, so the signal cannot be missed.
    QObject::connect(screen.get(), &EditGameLogScreen::closeRequested, [&closed] { closed = true; });
    auto *message = screen->findChild<QPlainTextEdit *>(QStringLiteral("protocol_edit_message"));
    ASSERT_TRUE(message);
    message->setPlainText(QStringLiteral("Feuerwehr vor Ort"));
    auto *unit = screen->findChild<QComboBox *>(QStringLiteral("protocol_edit_unit"));
    ASSERT_EQ(unit->currentText(), QStringLiteral("Nord"));
    // Index 0 is the choice without a unit, which is why the saved unitId is expected to be empty
    // below.
    unit->setCurrentIndex(0);
    screen->findChild<QPushButton *>(QStringLiteral("protocol_edit_save"))->click();
    // Saving runs asynchronously. Once the page asks to close, the save must already have reached
    // the environment, so the checks below need no wait of their own.
    ASSERT_TRUE(pollUntil([&] { return closed; }, 2s));
    ASSERT_EQ(env->saved.size(), 1u);
    EXPECT_EQ(env->saved.front().entry.message, QStringLiteral("Feuerwehr vor Ort"));
    EXPECT_EQ(env->saved.front().entry.unitId, std::nullopt);
    // The member was not touched and has to survive the change of unit.
    EXPECT_EQ(env->saved.front().entry.memberId, QStringLiteral("m1"));
    // The caller's callback must have run too, and just once.
    ASSERT_EQ(savedEntries.size(), 1u);
}

TEST_F(EditGameLogScreenTest, AnEntryDatedPastTomorrowKeepsItsDateAndTime) {
    // The device clock says 2 May; the entry was logged on a device whose clock ran days ahead.
    occurredAt = Timestamp::parse(u"2026-05-09T13:42:30Z");
    auto screen = build(QStringLiteral("de"), QSize(1280, 720));
    // The form keeps a local date, so the expected one is converted as well: 13:42 UTC on 9 May is
    // already 10 May in a zone eleven hours ahead.
    EXPECT_EQ(screen->state().form().date, occurredAt.toQDateTime().toLocalTime().date());
    screen->findChild<QPushButton *>(QStringLiteral("protocol_edit_save"))->click();
    ASSERT_TRUE(pollUntil([&] { return !env->saved.empty(); }, 2s));
    // An empty time in the save stands for "unchanged", so the entry keeps its own. A date pulled
    // back to the picker's limit would have been sent as a new time.
    EXPECT_EQ(env->saved.front().occurredAt, std::nullopt) << "nothing moved the time";
}

} // namespace
} // namespace quorvel::test
