// The workspace's Photos tab through the running application's window against the local backend:
// the demo club's lead opens a game's workspace from the dashboard, goes to the Photos tab and
// finds the entry that has a photo, counted, and opens its photo detail. With $QUORVEL_RENDER_DIR
// set, the tab and the detail are saved there.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "domain_seed.h"
#include "own_gateway.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/game_unified/game_unified_screen.h"
#include "screens/game_unified/game_unified_widgets.h"
#include "screens/media/game_photo_detail_screen.h"
#include "screens/media/game_photo_gallery_screen.h"
#include "services/connectivity/connectivity_service.h"
#include "services/outbox/offline_queue_service.h"
#include "services/outbox/photo_upload_operation.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "support/coro_test.h"
#include "support/screen_look.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class PhotoTabWindowTest : public DemoWindowTest {
protected:
    void seed() override {
        DemoWindowTest::seed();
        // Every demo game gets one entry with a photo.
        b.sql("INSERT INTO public.game_logs (game_id, message) SELECT id, 'Foto vom Block C' FROM public.games "
              "WHERE organization_id = 'd0000000-0000-4000-8000-000000000001'");
        b.sql("INSERT INTO public.game_files (organization_id, game_id, file_path, file_type, game_log_id) "
              "SELECT g.organization_id, l.game_id, l.game_id || '/block-c.jpg', 'photo', l.id "
              "FROM public.game_logs l JOIN public.games g ON g.id = l.game_id WHERE l.message = 'Foto vom Block C'");
    }

    // From the dashboard's first game to its workspace's Photos tab; none when it did not get there.
    GamePhotoGalleryScreen *openGallery() {
        auto *screen = openFirstGameWorkspace(*app);
        if (!screen || !screen->tabBar()->tabButton(kTabPhotos)) {
            return nullptr;
        }
        screen->tabBar()->tabButton(kTabPhotos)->click();
        GamePhotoGalleryScreen *gallery = nullptr;
        pollUntil(
            [&] {
                gallery = screen->pages()->currentWidget()->findChild<GamePhotoGalleryScreen *>();
                return gallery && !gallery->state().loading();
            },
            std::chrono::seconds(60));
        return gallery && !gallery->state().loading() ? gallery : nullptr;
    }
};

TEST_F(PhotoTabWindowTest, TheLeadFindsTheGamesPhotosInItsWorkspace) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(app->waitForQuietSync());
    auto *screen = openFirstGameWorkspace(*app);
    ASSERT_TRUE(screen) << app->topName().toStdString();
    ASSERT_TRUE(screen->state().visibleTabKeys().contains(kTabPhotos));
    QToolButton *photos = screen->tabBar()->tabButton(kTabPhotos);
    ASSERT_TRUE(photos);
    photos->click();
    GamePhotoGalleryScreen *gallery = nullptr;
    // What the tab showed when it did not come, so a failure says where it stopped.
    const auto seen = [&] {
        std::string text = "tab " + std::to_string(screen->state().currentGlobalTabKey()) + ", " +
                           std::to_string(screen->state().visibleLogs().size()) + " entries in the workspace, ";
        if (!gallery) {
            return text + "no gallery on the current page";
        }
        return text + (gallery->state().loading() ? "gallery loading, " : "gallery loaded, ") +
               std::to_string(gallery->state().entries().size()) + " entries with photos, " +
               std::to_string(gallery->cards().size()) + " cards";
    };
    ASSERT_TRUE(pollUntil(
        [&] {
            gallery = screen->pages()->currentWidget()->findChild<GamePhotoGalleryScreen *>();
            return gallery && !gallery->state().loading() && gallery->cards().size() == 1;
        },
        std::chrono::seconds(60)))
        << seen();
    EXPECT_EQ(gallery->countLabel()->text(), QStringLiteral("1 Einträge mit Fotos"));
    EXPECT_EQ(gallery->state().entries().front().message, QStringLiteral("Foto vom Block C"));
    const QString folder = renderFolder();
    if (!folder.isEmpty()) {
        drainEvents(std::chrono::milliseconds(500));
        app->window()->grab().save(folder + QStringLiteral("/photo_tab_window_de_1280x720.png"));
    }
    gallery->openDetail(gallery->state().entries().front().id);
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gamePhotoDetailScreen"); }))
        << app->topName().toStdString();
    if (!folder.isEmpty()) {
        drainEvents(std::chrono::milliseconds(500));
        app->window()->grab().save(folder + QStringLiteral("/photo_detail_window_de_1280x720.png"));
    }
    app->top()->findChild<QToolButton *>(QStringLiteral("game_photo_detail_back"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString();
}

// The same tab on a gateway of its own, which the test takes away and brings back.
class PhotoTabOfflineWindowTest : public PhotoTabWindowTest {
protected:
    PhotoTabOfflineWindowTest() { withOwnGateway = true; }
};

TEST_F(PhotoTabOfflineWindowTest, APhotoQueuedOnThisDeviceCountsAtOnceAndOnceMoreNeverAfterItsUpload) {
    const QString entry = QStringLiteral("d0000000-0000-4000-8000-000000000831");
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    ASSERT_TRUE(app->waitForQuietSync());
    GamePhotoGalleryScreen *gallery = openGallery();
    ASSERT_TRUE(gallery) << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return gallery->state().entries().size() == 1; }, std::chrono::seconds(30)));

    // The backend goes away; a photo of the entry "Einlass Nord geöffnet" waits in the outbox.
    own->stop();
    emit app->services().backendServices().core().connectivity().changed();
    drainEvents(std::chrono::milliseconds(500));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x60, 0x90));
    const QString picked = dir.filePath(QStringLiteral("einlass.png"));
    ASSERT_TRUE(image.save(picked, "PNG"));
    PickedGamePhoto photo;
    photo.path = picked;
    photo.name = QStringLiteral("einlass.png");
    photo.mediaType = QStringLiteral("image/png");
    photo.gameId = kDemoGame1;
    photo.organizationId = kDemoOrg;
    photo.gameLogId = entry;
    photo.memberId = kDemoLeadMember;
    runTask(app->services().backendServices().photoUploads().queuePhoto(photo));

    // Counted at once, without a reload, and drawn from the copy on this device.
    ASSERT_TRUE(pollUntil([&] { return gallery->state().entries().size() == 2; }, std::chrono::seconds(10)))
        << gallery->countLabel()->text().toStdString();
    EXPECT_EQ(gallery->countLabel()->text(), QStringLiteral("2 Einträge mit Fotos"));
    EXPECT_EQ(gallery->state().photosByEntry().value(entry).size(), 1u);
    // The seeded photo has no file in storage, and the backend is away: what draws is the copy.
    EXPECT_TRUE(pollUntil([&] { return gallery->shownThumbnails() == 1; }, std::chrono::seconds(10)))
        << gallery->shownThumbnails();

    // Back online, the photo is sent; the entry is still counted once, with one photo.
    ASSERT_TRUE(own->restart());
    emit app->services().backendServices().core().connectivity().changed();
    const auto uploaded = [&] {
        const auto rows = b.sql("SELECT count(*) FROM public.game_files WHERE game_log_id = $1", {entry.toStdString()});
        return !rows.empty() && rows[0][0] && *rows[0][0] == "1";
    };
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] { return uploaded() && runTask(app->services().backendServices().offlineQueue().pendingCount()) == 0; },
        std::chrono::seconds(150)));
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto photos = gallery->state().photosByEntry().value(entry);
            return photos.size() == 1 && !photos.front().id.startsWith(QStringLiteral("queued_"));
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(gallery->state().entries().size(), 2u);
}

} // namespace
