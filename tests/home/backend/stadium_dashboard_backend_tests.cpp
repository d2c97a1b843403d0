// The stadium dashboard panel in the running application against the local backend: the demo
// lead opens it from the drawer's stadium page, sees the club's link, and a new PIN saved there
// is what the backend holds. With $QUORVEL_RENDER_DIR set, the panel is saved as PNG.

#include "backend_harness.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/home/home_frame.h"
#include "screens/home/stadium_dashboard_panel.h"
#include "support/coro_test.h"
#include "widgets/keyboard_access.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Every test here starts by loading the demo seed into the shared backend and then opens a
// WindowApp on a temporary directory, with English texts. The test works the real widgets by
// object name and checks the outcome from two sides: an SQL read shows what was stored, the
// panel's state and fields show what the user sees. Backend answers arrive through the event loop,
// so each step that depends on one polls before it goes on. Teardown clears the PIN, lets events
// run out and only then destroys the app.
class StadiumDashboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
        app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("en")});
    }
    void TearDown() override {
        // The harness is one shared instance, so a PIN left in the row would still be there for
        // later users of the backend.
        b.sql("UPDATE public.organizations SET dashboard_code = NULL WHERE id = $1", {demo_seed::kOrg});
        // Runs while the window still exists, so that work already under way can settle before its
        // objects go.
        drainEvents(std::chrono::milliseconds(2000));
        app.reset();
    }

    BackendHarness &b = BackendHarness::instance();
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first even when TearDown did not reset it; the app
    // works on that directory.
    std::unique_ptr<WindowApp> app;
};

} // namespace

TEST_F(StadiumDashboardWindowTest, TheLeadSetsThePinFromTheDrawersStadiumEntry) {
    // The leading zeros matter: a PIN handled as a number would come back as 42 and fail the
    // comparison below.
    b.sql("UPDATE public.organizations SET dashboard_code = '0042' WHERE id = $1", {demo_seed::kOrg});
    home::HomeFrame *frame = nullptr;
    // A fatal assertion inside the helper only leaves the helper; without this wrapper the test
    // would go on and dereference a null frame.
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_stadium")));
    // The stadium page shows the panel in its "Dashboard" tab.
    ASSERT_TRUE(app->waitFor("stadiumSettingsTab_2"));
    app->find<QToolButton>("stadiumSettingsTab_2")->click();
    ASSERT_TRUE(app->waitFor("stadiumDashboardPanel"));
    auto *panel = app->find<home::StadiumDashboardPanel>("stadiumDashboardPanel");
    using Phase = home::StadiumDashboardState::Phase;
    // The panel can exist before its data is there, so the field is read only once the phase is
    // viewing.
    ASSERT_TRUE(pollUntil([&] { return panel->state().phase() == Phase::viewing; }, std::chrono::seconds(30)));
    EXPECT_EQ(panel->findChild<QLineEdit *>(QStringLiteral("stadiumDashPin"))->text(), QStringLiteral("0042"));
    EXPECT_TRUE(
        panel->state().link().endsWith(QStringLiteral("dashboard.php?org=") + QString::fromStdString(demo_seed::kOrg)))
        << panel->state().link().toStdString();

    panel->findChild<QPushButton *>(QStringLiteral("stadiumDashEdit"))->click();
    panel->findChild<QLineEdit *>(QStringLiteral("stadiumDashPin"))->setText(QStringLiteral("0815"));
    panel->findChild<QPushButton *>(QStringLiteral("stadiumDashSave"))->click();
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto rows = b.sql("SELECT dashboard_code FROM public.organizations WHERE id = $1", {demo_seed::kOrg});
            // The column is NULL when no PIN is set, so the value is tested before it is
            // dereferenced.
            return !rows.empty() && rows[0][0] && *rows[0][0] == "0815";
        },
        std::chrono::seconds(30)));
    // The row can hold the new PIN before the panel has handled the answer to its save, so the
    // panel is awaited separately.
    ASSERT_TRUE(pollUntil([&] { return panel->state().phase() == Phase::viewing; }));
    EXPECT_EQ(panel->findChild<QLineEdit *>(QStringLiteral("stadiumDashPin"))->text(), QStringLiteral("0815"));

    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        drainEvents(std::chrono::milliseconds(400));
        QDir().mkpath(folder);
        app->window()->grab().save(folder + QStringLiteral("/stadium_dashboard_window_en.png"));
    }
}
