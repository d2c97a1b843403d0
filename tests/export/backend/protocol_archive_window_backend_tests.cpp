// The running application against the local backend with the demo club: the club lead opens the
// protocol archive from the drawer, selects the season's games, exports them as one ZIP through
// the save dialog, and the backend records the batch in the activity log.
// With $QUORVEL_RENDER_DIR set, the archive is saved as a picture.

#include "demo_window_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/export/protocol_archive_screen.h"
#include "screens/home/home_frame.h"
#include "support/screen_look.h"
#include "widgets/keyboard_access.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class ProtocolArchiveWindowTest : public DemoWindowTest {
protected:
    ProtocolArchiveWindowTest() { closeAfter = std::chrono::milliseconds(2000); }
};

TEST_F(ProtocolArchiveWindowTest, TheLeadExportsTheSeasonAsZipFromTheDrawer) {
    ASSERT_NO_FATAL_FAILURE(
        openFromDrawerAsLead(*app, QStringLiteral("drawer_protocol_archive"), std::chrono::seconds(30)));

    auto *archive = topOnceReady<ProtocolCenterScreen>(
        *app, [](ProtocolCenterScreen &page) { return !page.state().loading(); }, std::chrono::seconds(60));
    ASSERT_TRUE(archive) << app->topName().toStdString();
    ASSERT_TRUE(archive->state().mayView());
    ASSERT_TRUE(archive->state().mayExport());
    // The season list may still be on its way from the first download; the screen fills in when
    // it arrives.
    ASSERT_TRUE(pollUntil([&] { return archive->state().visibleGames().size() == 3u; }, std::chrono::seconds(30)))
        << archive->state().visibleGames().size();
    archive->findChild<QPushButton *>(QStringLiteral("protocol_archive_select_all"))->click();
    drainEvents(std::chrono::milliseconds(300));
    const QString out = renderFolder();
    if (!out.isEmpty()) {
        app->window()->grab().save(out + QStringLiteral("/protocol_archive_window.png"));
    }
    archive->findChild<QPushButton *>(QStringLiteral("protocol_export_selected"))->click();
    QWidget *zip = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] { return (zip = app->window()->findChild<QWidget *>(QStringLiteral("protocol_format_zip"))) != nullptr; },
        std::chrono::seconds(10)));
    drainEvents(std::chrono::milliseconds(400));
    ASSERT_TRUE(widgets::pressPressable(zip));

    // The save dialog asks where the archive goes.
    QFileDialog *save = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            save = app->window()->findChild<QFileDialog *>(QStringLiteral("share_target_dialog"));
            return save && save->isVisible();
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(save->selectedFiles().value(0).endsWith(QStringLiteral(".zip")));
    const QString name = QFileInfo(save->selectedFiles().value(0)).fileName();
    save->setDirectory(dir.path());
    save->selectFile(name);
    const QString target = save->selectedFiles().value(0);
    EXPECT_EQ(QFileInfo(target).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QMetaObject::invokeMethod(save, "accept");
    ASSERT_TRUE(pollUntil([&] { return !archive->state().exporting(); }, std::chrono::seconds(30)));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(2) == "PK");

    std::vector<std::vector<std::optional<std::string>>> rows;
    ASSERT_TRUE(pollUntil(
        [&] {
            rows = b.sql("SELECT entity_type, context->>'count', context->>'format' FROM quorvel.activity_log "
                         "WHERE action = 'protocol_batch_export'");
            return !rows.empty();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(rows[0][0], std::string("game_batch"));
    EXPECT_EQ(rows[0][1], std::string("3"));
    EXPECT_EQ(rows[0][2], std::string("zip"));
}

} // namespace
