// The game-day grid follows the arrangement saved on the positioning screen: the demo club's lead
// swaps the first two radio partners of a game in its workspace, saves, and finds them swapped on
// the game day's grid, all through the real window against the local backend.

#include "../../home/dashboard_games.h"
#include "backend_harness.h"
#include "demo_window_test.h"
#include "first_value.h"
#include "window_app.h"
#include "window_steps.h"

#include "screens/auth/sign_in_context.h"
#include "screens/game_unified/game_unified_screen.h"
#include "screens/gameday/gameday_screen.h"
#include "screens/home/dashboard_view.h"
#include "screens/home/home_frame.h"
#include "screens/home/home_screen.h"
#include "screens/unit/unit_positioning_screen.h"
#include "services/game_unified/game_unified_rights.h"
#include "support/coro_test.h"
#include "widgets/interactive_units_carousel.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using namespace std::chrono_literals;

class RadioPartnerGridWindowTest : public DemoWindowTest {
protected:
    // The unit at position in the arrangement the backend keeps for the game.
    std::string storedAt(const QString &gameId, int position) {
        return firstValue(b,
                          "SELECT unit_id::text FROM public.game_unit_layouts WHERE game_id = $1 AND position = $2 AND "
                          "sync_deleted_at IS NULL",
                          {gameId.toStdString(), std::to_string(position)});
    }
};

} // namespace

TEST_F(RadioPartnerGridWindowTest, TheGameDayGridFollowsTheArrangementSavedOnThePositioningScreen) {
    ASSERT_TRUE(app->signInByHand(QStringLiteral("4711-1"), QStringLiteral("demo-lead-2024")))
        << app->topName().toStdString();
    auto *frame = qobject_cast<home::HomeFrame *>(app->top());
    ASSERT_TRUE(frame);

    // The dashboard's game management opens the game's workspace.
    auto *workspace = openFirstGameWorkspace(*app);
    ASSERT_TRUE(workspace) << app->topName().toStdString();
    const QString gameId = workspace->state().current().id;
    workspace->state().switchToTabKey(kTabRadioPartners);
    QToolButton *positioning = nullptr;
    ASSERT_TRUE(pollUntil(
        [&] {
            positioning = workspace->findChild<QToolButton *>(QStringLiteral("units_edit_positioning"));
            return positioning && positioning->isVisible();
        },
        60s));

    // On the positioning screen the first two partners change places and the arrangement is saved.
    positioning->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("unit_positioning_screen"); }));
    auto *arranging = qobject_cast<UnitPositioningScreen *>(app->top());
    ASSERT_TRUE(arranging);
    // The first two slots that hold a partner.
    std::vector<int> held;
    for (std::size_t i = 0; i < arranging->state().slotList().size() && held.size() < 2; ++i) {
        if (arranging->state().slotList()[i]) {
            held.push_back(int(i));
        }
    }
    ASSERT_EQ(held.size(), 2u) << "the demo game holds two partners";
    const int a = held[0];
    const int later = held[1];
    const std::string first = arranging->state().slotList()[std::size_t(a)]->toStdString();
    const std::string second = arranging->state().slotList()[std::size_t(later)]->toStdString();
    arranging->state().swapSlots(a, later);
    ASSERT_TRUE(arranging->state().hasChanges());
    app->find<QPushButton>("unit_positioning_save")->click();
    ASSERT_TRUE(pollUntil([&] { return app->topName() == QStringLiteral("gameUnifiedScreen"); }))
        << app->topName().toStdString();
    // Saved on the device first; the outbox then brings the arrangement to the backend.
    EXPECT_TRUE(
        app->sendOutboxUntil([&] { return storedAt(gameId, a) == second && storedAt(gameId, later) == first; }, 60s))
        << storedAt(gameId, a);

    // Back on the dashboard, the game's card opens its game day, whose grid shows the new order.
    ASSERT_TRUE(backToHomeFrame(*app));
    // The game's card on the dashboard, clicked once it is shown.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto *home = app->top()->findChild<HomeScreen *>();
            return home && clickDashboardGame(home->dashboard(), gameId);
        },
        90s))
        << [&] {
               std::string shown;
               auto *home = app->top() ? app->top()->findChild<HomeScreen *>() : nullptr;
               if (home) {
                   shown += shownDashboardGameIds(home->dashboard()).join(u' ').toStdString();
               }
               return app->topName().toStdString() + (home ? " home" : " no home") + " cards: " + shown;
           }();
    ASSERT_TRUE(pollUntil([&] { return qobject_cast<GameDayScreen *>(app->top()) != nullptr; }, 60s))
        << app->topName().toStdString();
    auto *gameDay = qobject_cast<GameDayScreen *>(app->top());
    const auto unitInSlot = [&](int slot) {
        for (auto *tile : gameDay->findChildren<widgets::CarouselTile *>()) {
            if (tile->property("slot").toInt() == slot && tile->unit()) {
                return tile->unit()->id.toStdString();
            }
        }
        return std::string();
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            auto *grid = gameDay->findChild<widgets::InteractiveUnitsCarousel *>();
            return grid && grid->logicalPageInView() == 0 && unitInSlot(a) == second && unitInSlot(later) == first;
        },
        75s))
        << unitInSlot(a) << " / " << unitInSlot(later);
}
