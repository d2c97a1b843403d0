// The radio partners through the running application's window against the local backend: the
// demo club's lead opens a game's workspace, its menu's "Funkpartner verwalten", adds a radio
// partner with the editor, and the backend then holds the new unit; the list shows it, and a
// search for it finds it alone. With $QUORVEL_RENDER_DIR set, the units screen is saved.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/game_unified/game_unified_screen.h"
#include "screens/home/home_frame.h"
#include "screens/unit/radio_partner_layout_wizard.h"
#include "screens/unit/radio_partner_layouts_screen.h"
#include "screens/unit/unit_edit_screen.h"
#include "screens/unit/units_screen.h"
#include "services/core/service_errors.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "support/coro_test.h"
#include "widgets/keyboard_access.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The tests steer the window through the inherited app and read the database through the inherited
// b, so what a screen shows and what the backend stores are checked separately.
class UnitsWindowTest : public DemoWindowTest {
protected:
    // The name must match exactly, including case and spaces, and rows with sync_deleted_at set
    // are left out. Comparing with 1 instead of asking for a non-empty result also fails when the
    // same unit was stored twice.
    bool backendHasUnit(const QString &name) {
        return b.sql("SELECT id FROM public.units WHERE name = $1 AND sync_deleted_at IS NULL", {name.toStdString()})
                   .size() == 1;
    }
};

TEST_F(UnitsWindowTest, TheLeadAddsARadioPartnerFromTheWorkspaceMenu) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    auto *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    workspace->chooseMenuItem(QStringLiteral("manage_units"));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unitsScreen"); }))
        << app->topName().toStdString();
    // The pointer is used again after the editor has closed, so the test relies on this screen
    // staying alive underneath the editor.
    auto *screen = qobject_cast<UnitsScreen *>(app->top());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(
        pollUntil([&] { return screen->state().mayManage() && !screen->state().loading(); }, std::chrono::seconds(30)));
    // The list follows the local copy, which the first sync may still be filling.
    ASSERT_TRUE(pollUntil([&] { return !screen->state().units().empty(); }, std::chrono::seconds(30)))
        << "the demo club has no radio partners";
    // The later check is relative to this count, which keeps the test independent of the size of
    // the demo data: with 4 partners before, it waits for 5.
    const std::size_t before = screen->state().units().size();

    screen->findChild<QPushButton *>(QStringLiteral("unitsAddUnit"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unitEditScreen"); }))
        << app->topName().toStdString();
    auto *editor = qobject_cast<UnitEditScreen *>(app->top());
    ASSERT_TRUE(editor);
    // The spaces around the name matter: the backend is asked for exactly "Fensterprobe" at the
    // end, so the test passes only if they are trimmed before the unit is stored.
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_name"))->setText(QStringLiteral("  Fensterprobe  "));
    editor->findChild<QLineEdit *>(QStringLiteral("unit_edit_description"))->setText(QStringLiteral("FP"));
    editor->findChild<QToolButton *>(QStringLiteral("unitEditIcon_security"))->click();
    editor->findChild<QPushButton *>(QStringLiteral("unit_edit_save"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unitsScreen"); }))
        << app->topName().toStdString();
    ASSERT_TRUE(pollUntil([&] { return screen->state().units().size() == before + 1; }, std::chrono::seconds(30)));

    // The search text differs from the stored name in case, so a hit needs a comparison that
    // ignores case. The result is read on the next line without polling, so the filter has to
    // apply within setText.
    screen->findChild<QLineEdit *>(QStringLiteral("units_search"))->setText(QStringLiteral("fensterPROBE"));
    ASSERT_EQ(screen->state().shownUnits().size(), 1u);
    // The description identifies the single hit as the unit entered above.
    EXPECT_EQ(screen->state().shownUnits()[0].description, std::optional<QString>(QStringLiteral("FP")));
    const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        app->window()->grab().save(folder + QStringLiteral("/units_window.png"));
    }
    // The condition queries the database and not the app's state, so the unit must really have
    // arrived there, not just appear in the list.
    ASSERT_TRUE(
        app->sendOutboxUntil([&] { return backendHasUnit(QStringLiteral("Fensterprobe")); }, std::chrono::seconds(90)));
}

// The layout service is called directly, with no wizard in between that could reject a name first.
// The order counts: the taken name is tried while there is still room, so its refusal cannot be
// the limit, and the limit is tried with a fresh name, so its refusal cannot be the duplicate.
TEST_F(UnitsWindowTest, TheBackendsLayoutLimitsReachTheAppAsTheirOwnCodes) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    RadioPartnerLayoutService &layouts = app->services().backendServices().layoutService();
    const QString club = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    // Turns each ending into a string, so success and refusal can be compared in the same way. A
    // StateError gives its own code; a different exception gives a fixed text that matches no
    // expected code, so the test reports it instead of aborting.
    const auto codeOf = [](QCoro::Task<RadioPartnerLayout> task) {
        try {
            runTask(std::move(task));
        } catch (const StateError &e) {
            return e.code();
        } catch (...) {
            return QStringLiteral("another failure");
        }
        return QStringLiteral("stored");
    };
    // The demo club holds "Heimspiel"; a second device's wizard would not know of it.
    EXPECT_EQ(codeOf(layouts.createLayout(club, QStringLiteral("HEIMSPIEL"))),
              RadioPartnerLayoutService::kNameTakenCode);
    // The refused "HEIMSPIEL" took no place: one existing layout plus these four makes five.
    for (const char *name : {"Pokal", "Derby", "Testspiel", "Turnier"}) {
        EXPECT_EQ(codeOf(layouts.createLayout(club, QString::fromUtf8(name))), QStringLiteral("stored")) << name;
    }
    EXPECT_EQ(codeOf(layouts.createLayout(club, QStringLiteral("Sechstes"))), RadioPartnerLayoutService::kLimitCode);
    // Confirms that neither refused call left a row behind: 1 + 4 = 5.
    EXPECT_EQ(
        b.sql("SELECT id FROM public.radio_partner_layouts WHERE organization_id = $1 AND sync_deleted_at IS NULL",
              {club.toStdString()})
            .size(),
        5u);
}

// Walks the wizard through steps 0 to 3, lets the save collide with a row inserted behind its
// back, then goes back, changes only the name and saves again. The final database check shows that
// the radio partner chosen before the refusal was kept.
TEST_F(UnitsWindowTest, TheLeadMakesALayoutWithTheWizardAndANameTakenMeanwhileKeepsWhatWasEntered) {
    home::HomeFrame *frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(signInToHomeFrame(*app, QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024"), frame));
    ASSERT_TRUE(pressDrawerEntry(*frame, QStringLiteral("drawer_club_settings")));
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("settingsScreen"); }));
    ASSERT_TRUE(app->waitFor("settings_category_header_stadium"));
    // Opens the category only if its tile is not there yet, so the test works from either starting
    // state.
    if (!app->find<QPushButton>("settings_tile_Funkpartnerlayouts")) {
        app->find<QPushButton>("settings_category_header_stadium")->click();
    }
    ASSERT_TRUE(app->waitFor("settings_tile_Funkpartnerlayouts"));
    app->find<QPushButton>("settings_tile_Funkpartnerlayouts")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("radioPartnerLayoutsScreen"); }))
        << app->topName().toStdString();
    auto *layouts = qobject_cast<RadioPartnerLayoutsScreen *>(app->top());
    ASSERT_TRUE(pollUntil([&] { return layouts->state().mayManage() && !layouts->state().loading(); },
                          std::chrono::seconds(30)));

    layouts->findChild<QPushButton *>(QStringLiteral("layoutsAdd"))->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("radioPartnerLayoutWizard"); }))
        << app->topName().toStdString();
    auto *wizard = qobject_cast<RadioPartnerLayoutWizard *>(app->top());
    // This reference points into the wizard, so it must not be read after the last save, which
    // closes the wizard. The unitId taken below is a copy and stays usable.
    RadioPartnerLayoutWizardState &state = wizard->state();
    // The club's units arrive with the first copy, which several windows at once slow down.
    ASSERT_TRUE(
        pollUntil([&] { return !state.isLoading() && !state.availableUnits().empty(); }, std::chrono::seconds(90)))
        << "loading " << state.isLoading() << ", units " << state.availableUnits().size();
    // Key clicks go through the field's normal input handling, whereas setText would not emit
    // textEdited.
    QTest::keyClicks(wizard->nameField(), QStringLiteral("Auswaerts"));
    wizard->nextButton()->click();
    ASSERT_TRUE(pollUntil([&] { return state.currentStep() == 1; }));
    const QString unitId = state.availableUnits().front().id;
    static_cast<QPushButton *>(wizard->unitTile(unitId))->click();
    wizard->nextButton()->click();
    ASSERT_TRUE(pollUntil([&] { return state.currentStep() == 2; }));
    wizard->nextButton()->click();
    ASSERT_TRUE(pollUntil([&] { return state.currentStep() == 3; }));

    // Another device stores the name meanwhile: the backend refuses this one and nothing typed goes.
    const std::string club = "d0000000-0000-4000-8000-000000000001";
    // The insert comes after the name step was passed, so the wizard has already accepted
    // "Auswaerts". The upper-case spelling also makes the collision depend on ignoring case.
    b.sql("INSERT INTO public.radio_partner_layouts (organization_id, name) VALUES ($1, 'AUSWAERTS')", {club});
    wizard->nextButton()->click();
    ASSERT_TRUE(pollUntil([&] { return !state.isSaving() && !state.isLoading(); }, std::chrono::seconds(30)));
    // Comparing the pointer shows that the same wizard is still open, not a new one with its
    // fields filled in again.
    EXPECT_EQ(app->top(), wizard);
    EXPECT_EQ(state.currentStep(), 3);
    EXPECT_EQ(state.layoutName(), QStringLiteral("Auswaerts"));
    EXPECT_EQ(state.selectedUnitIds(), QStringList{unitId});
    EXPECT_TRUE(state.isLayoutNameExists(QStringLiteral("Auswaerts"))) << "the name step knows the other layout now";

    // Back to the name, another one, and the layout is stored with its radio partner.
    for (int i = 0; i < 3; ++i) {
        // Three clicks lead from step 3 to step 0. Nothing is polled in between, so each step back
        // must take effect at once.
        wizard->backButton()->click();
    }
    ASSERT_EQ(state.currentStep(), 0);
    EXPECT_FALSE(wizard->nextButton()->isEnabled());
    // The typed text is added to what the field still holds, giving "Auswaerts 2", the name the
    // query below looks for.
    QTest::keyClicks(wizard->nameField(), QStringLiteral(" 2"));
    // The unit tile is not clicked again on the way, so the selection has to survive from the
    // first pass.
    for (int step = 1; step <= 3; ++step) {
        wizard->nextButton()->click();
        ASSERT_TRUE(pollUntil([&] { return state.currentStep() == step; })) << step;
    }
    wizard->nextButton()->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("radioPartnerLayoutsScreen"); },
                          std::chrono::seconds(30)))
        << app->topName().toStdString();
    // The join gives one row for each live unit of the layout, so a layout stored without its unit
    // gives none. The query is not polled: the rows must be in the backend by the time the wizard
    // has closed.
    const auto stored =
        b.sql("SELECT u.unit_id::text FROM public.radio_partner_layouts l "
              "JOIN public.radio_partner_layout_units u ON u.layout_id = l.id "
              "AND u.sync_deleted_at IS NULL WHERE l.name = 'Auswaerts 2' AND l.sync_deleted_at IS NULL");
    ASSERT_EQ(stored.size(), 1u);
    // A null column becomes an empty string, so the comparison fails instead of throwing.
    EXPECT_EQ(stored[0][0].value_or(std::string()), unitId.toStdString());
    EXPECT_TRUE(pollUntil(
        [&] {
            // The list is fetched again on each poll, so a replaced vector is never read through
            // an old reference.
            const std::vector<RadioPartnerLayout> &shown = layouts->state().layouts();
            return std::any_of(shown.begin(), shown.end(), [](const RadioPartnerLayout &layout) {
                return layout.name == QStringLiteral("Auswaerts 2");
            });
        },
        std::chrono::seconds(30)))
        << "the layouts screen shows the new layout";
}

} // namespace
