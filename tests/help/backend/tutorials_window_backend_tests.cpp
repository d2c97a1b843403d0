// The demo club's lead opens the tutorials from the settings hub, starts the club set-up on the
// real dashboard, follows its coach marks into the hub and the club data, and ends the tutorial:
// the tutorials list is left as the only page, its back arrow leads on to the settings hub and the
// hub's back arrow to the dashboard.
#include "backend_harness.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/help/tutorials_screen.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "screens/planning/competitions_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/units_screen.h"
#include "support/coro_test.h"
#include "widgets/keyboard_access.h"
#include "widgets/tutorial_spotlight_overlay.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

widgets::TutorialSpotlightOverlay *tutorialSpotlightIn(QWidget *page) {
    if (!page) {
        return nullptr;
    }
    for (auto *overlay : page->findChildren<widgets::TutorialSpotlightOverlay *>()) {
        if (overlay->isVisible()) {
            return overlay;
        }
    }
    return nullptr;
}

TEST(TutorialsWindow, TheSetUpTourLeadsIntoTheHubAndEndsOnTheTutorialsListWithAWayBack) {
    BackendHarness &b = BackendHarness::instance();
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    QTemporaryDir dir;
    auto app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("en"), {1280, 800}});
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));

    // Drawer → general settings → the "Tutorials" tile.
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_general_settings")));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    ASSERT_TRUE(app->waitFor("settings_tile_Tutorials"));
    app->find<QPushButton>("settings_tile_Tutorials")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("tutorialsScreen"); }));

    // The club set-up card opens the dashboard in its tutorial: the coach mark on the menu button.
    app->find<QPushButton>("tutorialsSetupCard")->click();
    widgets::TutorialSpotlightOverlay *spotlight = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(app->top());
        return spotlight && spotlight->logTag() == QStringLiteral("Home/MenuButton") && spotlight->highlightRect();
    }));
    auto *setupFrame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(setupFrame);
    spotlight->actionButton()->click();
    // The drawer opens and the coach mark moves to its settings entry.
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(setupFrame->currentDrawer());
        return spotlight && spotlight->logTag() == QStringLiteral("Home/DrawerSettingsButton") &&
               spotlight->highlightRect();
    }));
    spotlight->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    auto *hub = qobject_cast<SettingsScreen *>(app->top());
    ASSERT_TRUE(hub && hub->state().setupTutorialActive());
    ASSERT_TRUE(pollUntil([&] {
        return hub->setupSpotlight() && hub->setupSpotlight()->logTag() == QStringLiteral("Settings/MyClubDataTile") &&
               hub->setupSpotlight()->highlightRect();
    }));

    // Step 1: the club data, free to edit under a card, then its back arrow lit.
    hub->setupSpotlight()->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("organizationSettingsScreen"); }));
    QWidget *club = app->top();
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(club);
        return spotlight && spotlight->logTag() == QStringLiteral("OrganizationSettings/EditData");
    }));
    spotlight->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(club);
        return spotlight && spotlight->logTag() == QStringLiteral("OrganizationSettings/BackButton") &&
               spotlight->highlightRect();
    }));
    spotlight->targetButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->top() == hub; }));
    ASSERT_TRUE(pollUntil([&] {
        return hub->state().setupStep() == SettingsState::SetupStep::competitions && hub->setupSpotlight() &&
               hub->setupSpotlight()->logTag() == QStringLiteral("Settings/CompetitionsTile");
    }));

    // Ending the tour leaves the tutorials list alone, and its back arrow leads to the hub.
    hub->setupSpotlight()->endButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->window()->findChild<QPushButton *>("app_confirm_accept") != nullptr; }));
    app->window()->findChild<QPushButton *>("app_confirm_accept")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("tutorialsScreen"); }));
    AppNavigator *navigator = nav::navigatorOf(app->top());
    ASSERT_TRUE(navigator);
    EXPECT_EQ(navigator->depth(), 1);
    ASSERT_TRUE(app->find<QToolButton>("tutorialsMenu"));
    app->find<QToolButton>("tutorialsBack")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    auto *plain = qobject_cast<SettingsScreen *>(app->top());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->state().setupTutorialActive());
    EXPECT_TRUE(plain->menuButton()->isVisible());
    // The hub is the only page too: its back arrow leads to the dashboard.
    plain->findChild<QToolButton *>("settings_back")->click();
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<home::HomeFrame *>(app->top()) != nullptr; }));
    EXPECT_EQ(nav::navigatorOf(app->top())->depth(), 1);
}

// The tour's own rows go again, so that the demo club keeps its counts for the other suites.
void removeTourRows(BackendHarness &b) {
    b.sql("DELETE FROM public.competitions WHERE organization_id = $1 AND name = 'Kreispokal'",
          {"d0000000-0000-4000-8000-000000000001"});
    b.sql("DELETE FROM public.units WHERE organization_id = $1 AND name = 'Ordner Nord'",
          {"d0000000-0000-4000-8000-000000000001"});
}

TEST(TutorialsWindow, TheWholeSetUpTourCreatesACompetitionAndARadioPartnerAndEndsOnTheCompletionPage) {
    BackendHarness &b = BackendHarness::instance();
    runSeedFile(b, QStringLiteral(QUORVEL_DEMO_SEED));
    removeTourRows(b);
    struct Cleanup {
        BackendHarness &b;
        ~Cleanup() { removeTourRows(b); }
    } cleanup{b};
    QTemporaryDir dir;
    auto app = std::make_unique<WindowApp>(b, WindowApp::Options{dir.path(), {}, QStringLiteral("en"), {1280, 800}});
    // The dashboard's own suggestion road: the set-up mode on the home screen, then its settings step.
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    auto *home = frame->findChild<HomeScreen *>();
    ASSERT_TRUE(home);
    home->state().startSetupTutorial();
    home->state().setupTutorialDrawerOpened();
    widgets::TutorialSpotlightOverlay *spotlight = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(frame);
        return spotlight && spotlight->logTag() == QStringLiteral("Home/DrawerSettingsButton");
    }));
    spotlight->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    auto *hub = qobject_cast<SettingsScreen *>(app->top());
    ASSERT_TRUE(hub && hub->state().setupTutorialActive());
    ASSERT_TRUE(pollUntil([&] { return hub->setupSpotlight() && hub->setupSpotlight()->highlightRect(); }));

    // Step 1 straight back.
    hub->setupSpotlight()->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("organizationSettingsScreen"); }));
    QWidget *club = app->top();
    ASSERT_TRUE(pollUntil([&] { return (spotlight = tutorialSpotlightIn(club)) != nullptr; }));
    spotlight->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(club);
        return spotlight && spotlight->logTag() == QStringLiteral("OrganizationSettings/BackButton");
    }));
    spotlight->actionButton()->click();

    // Step 2: a competition is created, then the lit back arrow returns to the hub.
    ASSERT_TRUE(pollUntil([&] {
        return app->top() == hub && hub->setupSpotlight() &&
               hub->setupSpotlight()->logTag() == QStringLiteral("Settings/CompetitionsTile");
    }));
    hub->setupSpotlight()->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("competitionsScreen"); }));
    auto *competitions = qobject_cast<CompetitionsScreen *>(app->top());
    ASSERT_TRUE(competitions);
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(competitions);
        return spotlight && spotlight->logTag() == QStringLiteral("Competitions/CreateButton") &&
               spotlight->highlightRect();
    }));
    runTask(competitions->state()->create(CompetitionSheetResult{QStringLiteral("Kreispokal"), true, {}, false}));
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(competitions);
        return spotlight && spotlight->logTag() == QStringLiteral("Competitions/BackButton") &&
               spotlight->highlightRect();
    }));
    spotlight->targetButton()->click();

    // Step 3: a new radio partner, then the lit back arrow opens the completion page.
    ASSERT_TRUE(pollUntil([&] {
        return app->top() == hub && hub->setupSpotlight() &&
               hub->setupSpotlight()->logTag() == QStringLiteral("Settings/RadioPartnersTile") &&
               hub->setupSpotlight()->highlightRect();
    }));
    hub->setupSpotlight()->targetButton()->click();
    UnitsScreen *units = nullptr;
    ASSERT_TRUE(pollUntil([&] {
        return (units = app->top()->findChild<UnitsScreen *>()) != nullptr ||
               (units = qobject_cast<UnitsScreen *>(app->top())) != nullptr;
    }));
    QWidget *unitsPage = app->top();
    ASSERT_TRUE(pollUntil([&] {
        spotlight = tutorialSpotlightIn(unitsPage);
        return spotlight && spotlight->logTag() == QStringLiteral("Units/CreateButton") && spotlight->highlightRect();
    }));
    spotlight->actionButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unitEditScreen"); }));
    auto *editor = qobject_cast<UnitEditScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return tutorialSpotlightIn(editor) != nullptr; }));
    auto *name = editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Ordner Nord"));
    ASSERT_TRUE(
        pollUntil([&] { return editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->isEnabled(); }));
    editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->click();
    ASSERT_TRUE(pollUntil([&] {
        spotlight = app->top() == unitsPage ? tutorialSpotlightIn(unitsPage) : nullptr;
        return spotlight && spotlight->logTag() == QStringLiteral("Units/BackButton") && spotlight->highlightRect();
    }));
    spotlight->targetButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("setupTutorialCompletionScreen"); }));

    // "Return to app" leaves the tutorials list as the one page.
    app->find<QPushButton>("setupTutorialReturn")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("tutorialsScreen"); }));
    EXPECT_EQ(nav::navigatorOf(app->top())->depth(), 1);
}

} // namespace
