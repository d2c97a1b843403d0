// The demo club's lead opens every tile of the settings hub, general and club, through the running
// application's window against the local backend: each tile opens its own page over the hub, and
// closing that page shows the hub again.

#include "demo_window_test.h"
#include "window_steps.h"

#include "screens/core/navigation.h"
#include "screens/home/home_frame.h"
#include "screens/settings/settings_screen.h"
#include "support/coro_test.h"

#include <QPushButton>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

// Adds to the demo window fixture what this walk needs: English titles, an accepted set of terms
// and a way to reach a tile inside a closed category.
class SettingsPagesWindowTest : public DemoWindowTest {
protected:
    // GoogleTest runs the constructor before SetUp, so the language is already chosen when the
    // set-up begins. The titles in the table below are English and depend on it.
    SettingsPagesWindowTest() { language = QStringLiteral("en"); }
    void seed() override {
        // The row added next refers to the demo club and a document version by id, so the base
        // seed goes first. ON CONFLICT DO NOTHING lets the insert pass when an earlier run has
        // left the row behind.
        DemoWindowTest::seed();
        // The club has accepted its newest terms, so no consent gate covers the dashboard.
        b.sql("INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, "
              "document_key, version_number) VALUES ('d0000000-0000-4000-8000-000000000001', "
              "'d0000000-0000-4000-8000-000000000981', 'terms', 2) ON CONFLICT DO NOTHING");
    }
    void TearDown() override {
        DemoWindowTest::TearDown();
        // Key and version must match the row that seed() inserts, 'terms' and 2; whoever raises
        // the version there has to raise it here too.
        b.sql("DELETE FROM public.organization_legal_document_acceptances WHERE document_key = 'terms' AND "
              "version_number = 2");
    }

    // The hub's tile of that title, its category opened first; none when the hub shows no such tile.
    QPushButton *tileOf(SettingsScreen &hub, const char *category, const char *title) {
        const QString header = QStringLiteral("settings_category_header_") + QString::fromLatin1(category);
        // An open category is recognised by its "expanded_" widget, for example expanded_team. The
        // header is clicked only when that widget is missing, since the category may still be open
        // from the tile before.
        if (!hub.findChild<QWidget *>(QStringLiteral("expanded_") + QString::fromLatin1(category))) {
            if (auto *button = hub.findChild<QPushButton *>(header)) {
                button->click();
            }
        }
        QPushButton *tile = nullptr;
        // The result of the poll is not used, because the return line checks the tile itself. The
        // lookup is repeated each time, as the tile may appear only after the category has opened.
        pollUntil(
            [&] {
                tile = hub.findChild<QPushButton *>(QStringLiteral("settings_tile_") + QString::fromLatin1(title));
                return tile && tile->isVisible();
            },
            10s);
        // A tile that exists but stays hidden counts as missing, so the caller reports it instead
        // of clicking something a user could not see.
        return tile && tile->isVisible() ? tile : nullptr;
    }
};

// The title serves twice: it completes the object name of the tile and labels the fault. The page
// is the name expected on top after the click.
struct TilePage {
    const char *category;
    const char *title;
    const char *page;
};

TEST_F(SettingsPagesWindowTest, EveryTileOpensItsPageOverTheHubAndClosingItShowsTheHubAgain) {
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    ASSERT_TRUE(app->waitForQuietSync());

    // The tiles are listed by hand, so a new tile is covered only once it has a row here. The row
    // "stadium", "Radio Partners", "unitsScreen" opens the stadium category, clicks
    // settings_tile_Radio Partners and expects unitsScreen on top.
    const struct {
        const char *drawerEntry;
        std::vector<TilePage> tiles;
    } hubs[] = {
        {"drawer_general_settings",
         {{"general", "Display Settings", "displaySettingsScreen"},
          {"general", "Notifications", "notificationSettingsScreen"},
          {"general", "Dashboard shortcuts", "dashboardShortcutsScreen"},
          {"general", "App Help", "appHelpScreen"},
          {"general", "Tutorials", "tutorialsScreen"},
          {"general", "Offline Mode", "offlineModeScreen"},
          {"legal", "Privacy Policy", "legalDocumentScreen"},
          {"legal", "Trademark & logo notices", "clubBrandNoticesScreen"}}},
        {"drawer_club_settings",
         {{"team", "My Club Data", "organizationSettingsScreen"},
          {"team", "Member Management", "membersScreen"},
          {"team", "Role Management", "roleManagementScreen"},
          {"team", "Competitions", "competitionsScreen"},
          {"stadium", "Radio Partners", "unitsScreen"},
          {"stadium", "Radio Partner Layouts", "radioPartnerLayoutsScreen"}}},
    };
    // Faults are gathered and reported together at the end, so one broken tile does not hide the
    // state of those after it.
    QStringList faults;
    for (const auto &hubRow : hubs) {
        SCOPED_TRACE(hubRow.drawerEntry);
        ASSERT_TRUE(pressDrawerEntry(*frame, QString::fromLatin1(hubRow.drawerEntry)));
        SettingsScreen *hub = nullptr;
        ASSERT_TRUE(pollUntil([&] { return (hub = qobject_cast<SettingsScreen *>(app->top())) != nullptr; }, 20s));
        for (const TilePage &row : hubRow.tiles) {
            const QString name = QString::fromLatin1(row.title);
            QPushButton *tile = tileOf(*hub, row.category, row.title);
            if (!tile) {
                faults << name + QStringLiteral(": no tile");
                continue;
            }
            tile->click();
            // A wrong page is noted but not the end: the pages above the hub are still closed
            // below, and the next tile gets its turn.
            if (!pollUntil([&] { return app->topName() == QString::fromLatin1(row.page); }, 20s)) {
                faults << name + QStringLiteral(": opened ") + app->topName();
            }
            // Compares the address, not the page name, so the very hub that was opened has to come
            // back. Without it the remaining tiles cannot be reached, hence the break.
            if (!popPagesUntil(*app, [hub](QWidget &top) { return &top == hub; })) {
                faults << name + QStringLiteral(": the hub did not come back");
                break;
            }
        }
        // The next drawer entry is pressed on the home frame, so the walk must be back there
        // before the next hub.
        ASSERT_TRUE(backToHomeFrame(*app)) << app->topName().toStdString();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
