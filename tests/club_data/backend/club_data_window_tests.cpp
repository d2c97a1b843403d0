// The demo club's lead changes the club's name and logo through the real window, the drawer and
// the sign-in cards' logo copy follow, and the offline data screen clears the club's copy.
#include "backend_harness.h"
#include "own_gateway.h"
#include "window_app.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/home/home_frame.h"
#include "screens/settings/offline_mode_screen.h"
#include "screens/settings/organization_settings_screen.h"
#include "services/branding/organization_branding_cache.h"
#include "services/local_db/local_database_service.h"
#include "services/local_db/organization_store.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "support/coro_test.h"
#include "support/fake_file_picker.h"
#include "support/solid_png.h"
#include "widgets/keyboard_access.h"

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The id of the demo club's row, as the seed file creates it. The same club has the text id 4711,
// which the member number and the logo's folder are built from.
const std::string kDemoOrg = "d0000000-0000-4000-8000-000000000001";

// Returns the first column of the first row as text. No row and a NULL both become an empty
// string, so a comparison with "" cannot tell them apart.
std::string one(BackendHarness &b, const std::string &statement,
                const std::vector<std::optional<std::string>> &p = {}) {
    const auto rows = b.sql(statement, p);
    return rows.empty() || !rows[0][0] ? std::string() : *rows[0][0];
}

// Walks one signed-in session through the window by its object names: home, drawer, settings, club
// data, back home, and on to the offline data. Results are read from the database, the preferences
// and the local database rather than from what the window says.
TEST(ClubDataWindow, TheLeadRenamesTheClubAndChangesItsLogoWhichTheDrawerCopyFollowsThenClearsTheOfflineCopy) {
    BackendHarness &b = BackendHarness::instance();
    // The demo members have to exist before the sign-in below, which uses one of them.
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    QTemporaryDir dir;
    // Shared, because the application's options hold the picker while the test keeps answering it.
    auto picker = std::make_shared<FakeFilePicker>();
    // A gateway that stores objects, for the logo.
    OwnGateway own(b, dir.filePath(QStringLiteral("storage")));
    // The language has to be German, since the settings tiles are found by object names that
    // contain their German titles, such as "settings_tile_Meine Vereinsdaten".
    auto app = std::make_unique<WindowApp>(
        b, WindowApp::Options{dir.path(), own.url(), QStringLiteral("de"), {1280, 800}, picker});
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    auto *frame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(frame);
    // Opens the drawer, presses an entry and reports whether the settings screen came up. It uses
    // EXPECT because ASSERT returns void and cannot stand in a lambda that returns a value; the
    // callers assert the result instead.
    const auto openFromDrawer = [&](const char *entry) {
        frame->menuButton()->click();
        QWidget *found = nullptr;
        EXPECT_TRUE(pollUntil([&] {
            // Looked up again on each poll, because the drawer appears some time after the click.
            // Setting the pointer back to null while there is no drawer keeps a stale entry from
            // being pressed.
            found = frame->currentDrawer() ? frame->currentDrawer()->findChild<QWidget *>(entry) : nullptr;
            return found && found->isEnabled();
        }));
        if (found) {
            widgets::pressPressable(found);
        }
        return pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); });
    };
    // On the settings screen: the tile's category opened when the tile is hidden, then the tile pressed.
    const auto pressSettingsTile = [&](const char *category, const char *tile) {
        if (!app->waitFor(category)) {
            return false;
        }
        // The category is clicked only if the tile cannot be found yet. The wait below then gives
        // the tile time to appear.
        if (!app->find<QPushButton>(tile)) {
            app->find<QPushButton>(category)->click();
        }
        if (!app->waitFor(tile)) {
            return false;
        }
        app->find<QPushButton>(tile)->click();
        return true;
    };

    ASSERT_TRUE(openFromDrawer("drawer_club_settings"));
    ASSERT_TRUE(pressSettingsTile("settings_category_header_team", "settings_tile_Meine Vereinsdaten"));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("organizationSettingsScreen"); }));
    auto *club = qobject_cast<OrganizationSettingsScreen *>(app->top());
    // The screen is on top before its club is loaded. The name field is read after the form view
    // has been reached.
    ASSERT_TRUE(pollUntil([&] { return club->state().view() == OrganizationSettingsState::View::form; }));
    auto *name = club->findChild<QLineEdit *>(QStringLiteral("org_settings_name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("FC Demo Quorvel"));

    name->setText(QStringLiteral("FC Demo Quorvel 1911"));
    club->findChild<QPushButton *>(QStringLiteral("org_settings_save"))->click();
    // A click on the button gives no task to wait for, so the database is polled until the new
    // name has arrived.
    ASSERT_TRUE(pollUntil([&] {
        return one(b, "SELECT name FROM public.organizations WHERE id = $1", {kDemoOrg}) == "FC Demo Quorvel 1911";
    }));

    // 300 x 200 already lies within the 512 pixel bound that the cached copy is held to below.
    const QByteArray bytes = solidPng(QColor(0x00, 0x5C, 0xA9), QSize(300, 200));
    club->findChild<QPushButton *>(QStringLiteral("org_settings_upload"))->click();
    ASSERT_TRUE(pollUntil([&] { return picker->opened == 1; }));
    // Answers the picker that the upload button opened. The poll before it makes sure that the
    // upload is already waiting for this answer.
    picker->finish(FilePickerResult{
        {PickedFile{QStringLiteral("wappen.png"), QStringLiteral("/tmp/wappen.png"), bytes.size(), bytes}}});
    // rfind with position 0 tests for a prefix. The end of the object's name is made during the
    // upload and not known here.
    ASSERT_TRUE(pollUntil([&] {
        return one(b, "SELECT logo_url FROM public.organizations WHERE id = $1", {kDemoOrg})
                   .rfind("org_icons/4711/", 0) == 0;
    }));
    // The row can already hold the new path while the upload is still at work on the device's
    // copies. The cache and the preferences are read only after logoBusy() has turned false.
    ASSERT_TRUE(pollUntil([&] { return !club->state().logoBusy(); }));
    const std::string logoPath = one(b, "SELECT logo_url FROM public.organizations WHERE id = $1", {kDemoOrg});
    // The logo cache and the member's copy, which the drawer and the sign-in cards show, hold the
    // new logo, scaled to fit 512 x 512.
    AppServices &services = app->services();
    const std::optional<QImage> cached = services.organizationBranding().providerFor(QString::fromStdString(kDemoOrg));
    ASSERT_TRUE(cached);
    EXPECT_LE(std::max(cached->width(), cached->height()), 512);
    const QString member = services.preferences().getString(QStringLiteral("member_id")).value_or(QString());
    // The member's copy is spread over several preferences with this common stem: the bare key
    // holds the logo's storage path, and the one ending in "_path" holds the local file.
    const QString base = QStringLiteral("org_logo_member_") + member;
    EXPECT_EQ(services.preferences().getString(base), QString::fromStdString(logoPath));
    const std::optional<QString> drawerFile = services.preferences().getString(base + QStringLiteral("_path"));
    ASSERT_TRUE(drawerFile);
    EXPECT_TRUE(QImage(*drawerFile).size().isValid());

    // The offline data screen of the general settings clears the club's copy on the device.
    ASSERT_TRUE(nav::popTop(club));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    nav::popTop(app->top());
    ASSERT_TRUE(pollUntil([&] { return app->top() == frame; }));
    // The drawer may still be open after the way back. It is dismissed and given half a second to
    // leave, so that the next click on the menu button starts from a closed drawer.
    if (frame->currentDrawer()) {
        frame->currentDrawer()->requestDismiss();
        drainEvents(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(openFromDrawer("drawer_general_settings"));
    ASSERT_TRUE(pressSettingsTile("settings_category_header_general", "settings_tile_Offline-Modus"));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("offlineModeScreen"); }));
    auto *offline = qobject_cast<OfflineModeScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return !offline->state().loading(); }));
    EXPECT_EQ(offline->countText(QStringLiteral("organizations")), QStringLiteral("1"));
    // The clear itself counts what is left and says so; a sync pass of the signed-in device may fill
    // the copy again right after, so the screen's later figures are no measure of the clear.
    std::vector<OfflineNoticeKind> notices;
    // The connection writes into a local vector and has no context object to end it. The
    // application is therefore destroyed at the end of the test while the vector still exists.
    QObject::connect(&offline->state(), &OfflineModeState::notice,
                     [&notices](OfflineNoticeKind kind, const QString &) { notices.push_back(kind); });
    // Called on the state directly, which skips the question that the screen's clear button asks
    // first.
    runTask(offline->state().clearData());
    // Comparing the whole vector also rules out a second notice, for example a failure after the
    // success.
    EXPECT_EQ(notices, std::vector<OfflineNoticeKind>{OfflineNoticeKind::success});
    LocalDatabaseService &local = services.backendServices().localDatabase();
    EXPECT_FALSE(runTask(local.organizations().getOrganizationByUuid(QString::fromStdString(kDemoOrg))));
    EXPECT_FALSE(runTask(local.organizations().getOrganizationByTextId(QStringLiteral("4711"))));
    // Lets work that is still queued run while the window and its services exist.
    drainEvents(std::chrono::milliseconds(500));
    // Ends the application explicitly, before the locals declared after it, such as the notice
    // list, go out of scope.
    app.reset();
}

} // namespace
