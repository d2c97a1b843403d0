// A download of the club's copy as the demo lead sees it on the home, in the running application
// against the local backend: a line with tables and rows while it runs, gone once the copy is
// there. With $QUORVEL_RENDER_DIR set, the home is saved as PNG while it downloads.

#include "demo_window_test.h"

#include "screens/home/download_progress_banner.h"
#include "services/coordinator/offline_sync_coordinator_service.h"
#include "support/coro_test.h"
#include "utils/fire_and_forget.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class HomeDownloadWindowTest : public DemoWindowTest {
protected:
    HomeDownloadWindowTest() {
        language = QStringLiteral("en");
        size = {1280, 800};
    }
};

TEST_F(HomeDownloadWindowTest, ADownloadShowsTablesAndRowsUntilTheCopyIsThere) {
    MirrorProgressBoard &board = app->services().mirrorProgress();
    // The demo club's copy is small and quick: the home is looked at after each report, once the
    // screen has taken it in, rather than by polling.
    QStringList shownWhileRunning;
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    QObject::connect(
        &board, &MirrorProgressBoard::changed, app->window(),
        [&] {
            auto *banner =
                app->top() ? app->top()->findChild<home::DownloadProgressBanner *>("homeDownloadProgress") : nullptr;
            if (!banner || !board.state().running || !banner->isVisible()) {
                return;
            }
            if (shownWhileRunning.isEmpty() && !folder.isEmpty()) {
                QDir().mkpath(folder);
                app->window()->grab().save(folder + QStringLiteral("/home_download_en.png"));
            }
            shownWhileRunning << banner->progressText();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    // The first copy is done while the greeting still shows; a change on the backend makes the
    // next run download again, with the home on view.
    ASSERT_TRUE(app->waitForQuietSync());
    shownWhileRunning.clear();
    b.sql("UPDATE public.units SET name = name || ' ' WHERE id = (SELECT id FROM public.units WHERE "
          "organization_id = $1 ORDER BY id LIMIT 1)",
          {demo_seed::kOrg});
    fireAndForget(app->services().backendServices().syncCoordinator().refreshNow(), QStringLiteral("test"),
                  QStringLiteral("refresh"));
    ASSERT_TRUE(app->waitForQuietSync());
    ASSERT_FALSE(shownWhileRunning.isEmpty());
    EXPECT_TRUE(shownWhileRunning.last().contains(QStringLiteral(" of 43 tables · ")))
        << shownWhileRunning.last().toStdString();
    EXPECT_NE(shownWhileRunning.first(), shownWhileRunning.last());
    auto *banner = app->top()->findChild<home::DownloadProgressBanner *>("homeDownloadProgress");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    app.reset();
}

} // namespace
