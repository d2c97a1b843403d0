// The unit positioning through the running application's window against the local backend: the
// demo club's lead opens a game's workspace, its radio partner tab and "Positionierung", drags one
// unit onto another, saves, and the backend then holds the swapped slots in the game's layout.
// With $QUORVEL_RENDER_DIR set, the positioning screen is saved.

#include "backend_harness.h"
#include "demo_window_test.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/game_unified/game_unified_screen.h"
#include "screens/unit/unit_positioning_screen.h"
#include "services/game_unified/game_unified_rights.h"
#include "support/coro_test.h"
#include "support/screen_look.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Reads the stored slot straight from the backend's table, so the last check does not rest on what
// the app shows or keeps locally.
class UnitPositioningWindowTest : public DemoWindowTest {
protected:
    // Answers nullopt for no row, for more than one row and for a NULL position. An empty optional
    // compares unequal to any number, so a poll that runs before the rows have arrived tries again
    // instead of failing.
    std::optional<qint64> backendPosition(const QString &gameId, const QString &unitId) {
        const auto rows =
            b.sql("SELECT position::text FROM public.game_unit_layouts WHERE game_id = $1 AND unit_id = $2 "
                  "AND sync_deleted_at IS NULL",
                  {gameId.toStdString(), unitId.toStdString()});
        if (rows.size() != 1 || !rows.at(0).at(0)) {
            return std::nullopt;
        }
        return std::stoll(*rows.at(0).at(0));
    }
};

TEST_F(UnitPositioningWindowTest, TheLeadSwapsTwoUnitsAndTheBackendHoldsTheNewSlots) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")));
    auto *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    const QString gameId = workspace->state().current().id;
    QToolButton *tab = workspace->tabBar()->tabButton(kTabRadioPartners);
    ASSERT_TRUE(tab);
    tab->click();
    QToolButton *open = nullptr;
    // The button is looked up anew on each round, since it may not exist until the tab has built
    // its content. A click on a disabled button does nothing, so the wait includes the enabled
    // state.
    ASSERT_TRUE(pollUntil(
        [&] {
            open = workspace->findChild<QToolButton *>(QStringLiteral("units_edit_positioning"));
            return open && open->isVisible() && open->isEnabled();
        },
        std::chrono::seconds(60)));
    open->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unit_positioning_screen"); }))
        << app->topName().toStdString();
    auto *screen = qobject_cast<UnitPositioningScreen *>(app->top());
    ASSERT_TRUE(screen);

    // The first two units of the middle page, swapped by a drag of the first onto the second.
    std::vector<qint64> filled;
    // Gathered in ascending order. With units in slots 0 and 3, filled is {0, 3}: the first unit
    // is dragged to 3 and the second has to end up in 0.
    for (qint64 p = 0; p < 8; ++p) {
        if (screen->state().slotList()[std::size_t(p)]) {
            filled.push_back(p);
        }
    }
    ASSERT_GE(filled.size(), 2u) << "the demo game has fewer than two units";
    // Both ids are copied before the drag, because the drag changes the slot list they are read
    // from.
    const QString first = *screen->state().slotList()[std::size_t(filled[0])];
    const QString second = *screen->state().slotList()[std::size_t(filled[1])];
    auto *target = screen->findChild<QWidget *>(QStringLiteral("unit_positioning_slot_%1").arg(filled[1]));
    ASSERT_TRUE(target);
    // The drag handlers are called directly with a point in global coordinates, so the test needs
    // no real mouse events.
    const QPoint drop = target->mapToGlobal(target->rect().center());
    screen->dragStarted(filled[0]);
    screen->dragMoved(drop);
    screen->dragEnded(drop);
    EXPECT_EQ(screen->state().slotList()[std::size_t(filled[1])], std::optional<QString>(first));
    const QString folder = renderFolder();
    if (!folder.isEmpty()) {
        app->window()->grab().save(folder + QStringLiteral("/unit_positioning_window.png"));
    }
    // A QPointer turns null when the button is destroyed, so the failure message below can print
    // "gone" instead of reading a dead widget.
    QPointer<QPushButton> save = screen->findChild<QPushButton *>(QStringLiteral("unit_positioning_save"));
    ASSERT_TRUE(save && save->isEnabled());
    save->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString()
        << " save: " << (save ? save->text().toStdString() + (save->isEnabled() ? " enabled" : " disabled") : "gone")
        << " message: "
        << (widgets::CustomSnackBar::current(app->window())
                ? widgets::CustomSnackBar::current(app->window())->text().toStdString()
                : std::string("none"));

    // Leaving the screen does not prove that the backend has the change. Both rows must match in
    // the same round; checking one alone would also pass with two units in one slot.
    ASSERT_TRUE(app->sendOutboxUntil(
        [&] { return backendPosition(gameId, first) == filled[1] && backendPosition(gameId, second) == filled[0]; },
        std::chrono::seconds(90)));
}

} // namespace
