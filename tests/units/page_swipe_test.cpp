// Swiping the radio partner pages with a finger or the mouse, on the game day's grid and on the
// positioning screen: a short drag turns nothing, a long one turns one page against its direction
// (none beyond the first or the last page), a drag that starts on a unit of the positioning screen
// moves that unit and leaves the page where it is, and without animations the page turns at once.

#include "screens/unit/unit_positioning_screen.h"
#include "theme/app_theme.h"
#include "widgets/interactive_units_carousel.h"
#include "widgets/kit_environment.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QHash>
#include <QPointingDevice>
#include <QTest>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

enum class SwipePointer { Mouse, Touch };
// Where the finger goes down: the free space beside the tiles, a tile without a unit, the stadium
// tile of the middle page, a unit's tile.
enum class SwipeOrigin { FreeSpace, EmptyTile, ReservedTile, UnitTile };

const char *swipePointerName(SwipePointer pointer) {
    return pointer == SwipePointer::Mouse ? "mouse" : "touch";
}

GameUnit swipeUnitAt(const QString &id, qint64 position) {
    Unit unit;
    unit.id = id;
    unit.organizationId = QStringLiteral("org-1");
    unit.name = QStringLiteral("Einheit ") + id;
    unit.icon = QStringLiteral("security");
    GameUnit g;
    g.id = QStringLiteral("g-") + id;
    g.gameId = QStringLiteral("game-1");
    g.unitId = id;
    g.position = position;
    g.unit = unit;
    return g;
}

// A press at from, five steps on the way and the release at to, through the window as the
// platform delivers them.
void swipeAcross(QWindow *window, SwipePointer pointer, QPoint from, QPoint to) {
    static QPointingDevice *finger = QTest::createTouchDevice();
    const auto at = [&](int step) { return from + (to - from) * step / 5; };
    if (pointer == SwipePointer::Mouse) {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 5; ++step) {
            QTest::mouseMove(window, at(step));
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    } else {
        QTest::touchEvent(window, finger).press(0, from, window);
        for (int step = 1; step <= 5; ++step) {
            QTest::touchEvent(window, finger).move(0, at(step), window);
        }
        QTest::touchEvent(window, finger).release(0, to, window);
    }
    QCoreApplication::processEvents();
}

class PageSwipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        widgets::KitEnvironment::setLanguageProvider([] { return QStringLiteral("de"); });
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
    }
    void TearDown() override {
        window.reset();
        drainEvents(10ms);
        widgets::KitEnvironment::setLanguageProvider({});
        widgets::KitEnvironment::setAnimationsEnabledProvider({});
    }
    void show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents(20ms);
    }
    QPoint inWindow(const QWidget *widget, QPoint at) const { return widget->mapTo(window.get(), at); }
    // A game's positioning screen over the whole window, units a and b on the first two of four tiles.
    UnitPositioningScreen *positioningScreen() {
        auto *screen = new UnitPositioningScreen(
            {QStringLiteral("game-1"), {swipeUnitAt(QStringLiteral("a"), 0), swipeUnitAt(QStringLiteral("b"), 1)}, 4},
            UnitPositioningScreen::Actions{}, window.get());
        screen->resize(window->size());
        return screen;
    }

    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(PageSwipeTest, ThePositioningPagesSwipeFromTheFreeSpaceAndATileWithoutAUnit) {
    auto *screen = positioningScreen();
    show();
    auto *card = window->findChild<QWidget *>(QStringLiteral("unit_positioning_card"));
    ASSERT_TRUE(card);
    // Physical pages 2, 0, 1, 3: the screen opens on the second, logical page 0.
    ASSERT_EQ(screen->currentPage(), 1);
    struct Case {
        const char *what;
        SwipePointer pointer;
        int startPage;
        SwipeOrigin origin;
        int dx;
        int dy;
        int pageAfter;
    };
    const Case cases[] = {
        {"a short drag turns nothing", SwipePointer::Mouse, 1, SwipeOrigin::FreeSpace, -40, 0, 1},
        {"to the left: the next page", SwipePointer::Mouse, 1, SwipeOrigin::FreeSpace, -220, 10, 2},
        {"to the right: the previous page", SwipePointer::Touch, 1, SwipeOrigin::FreeSpace, 220, 0, 0},
        {"a finger from an empty tile", SwipePointer::Touch, 1, SwipeOrigin::EmptyTile, -220, 0, 2},
        {"the mouse from an empty tile", SwipePointer::Mouse, 2, SwipeOrigin::EmptyTile, 220, 0, 1},
        {"a finger from the stadium tile", SwipePointer::Touch, 1, SwipeOrigin::ReservedTile, -220, 0, 2},
        {"mostly downwards is no swipe", SwipePointer::Mouse, 1, SwipeOrigin::FreeSpace, -70, 140, 1},
        {"nothing before the first page", SwipePointer::Touch, 0, SwipeOrigin::FreeSpace, 220, 0, 0},
        {"nothing after the last page", SwipePointer::Mouse, 3, SwipeOrigin::EmptyTile, -220, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + swipePointerName(c.pointer));
        screen->goToPage(c.startPage);
        drainEvents(5ms);
        const int logical = screen->logicalPageInView();
        QPoint from;
        if (c.origin == SwipeOrigin::FreeSpace) {
            // The card's margin beside the tiles, on the side the drag leaves from.
            from = inWindow(card, QPoint(c.dx < 0 ? card->width() - 6 : 6, card->height() / 2));
        } else {
            // Slot 2 of the page in view is empty on every page; with every unit placed, it takes
            // no press of its own.
            auto *tile =
                window->findChild<QWidget *>(c.origin == SwipeOrigin::ReservedTile
                                                 ? QStringLiteral("unit_positioning_reserved_6")
                                                 : QStringLiteral("unit_positioning_slot_%1").arg(logical * 8 + 2));
            ASSERT_TRUE(tile);
            from = inWindow(tile, tile->rect().center());
        }
        swipeAcross(window->windowHandle(), c.pointer, from, from + QPoint(c.dx, c.dy));
        EXPECT_EQ(screen->currentPage(), c.pageAfter);
        if (c.pageAfter != c.startPage) {
            // The same slide as the paging buttons'.
            EXPECT_TRUE(screen->pageSliding());
            EXPECT_EQ(screen->pageSlide()->duration(), UnitPositioningScreen::kButtonSlideMs);
            screen->pageSlide()->setCurrentTime(screen->pageSlide()->duration());
        }
        EXPECT_FALSE(screen->state().hasChanges());
        EXPECT_FALSE(screen->isDragging());
    }

    // With a unit left to place, an empty tile offers it on a tap; a swipe from there only turns
    // the page, and without animations the page is there at once.
    screen->goToPage(1);
    screen->state().removeAt(1);
    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    auto *assign = window->findChild<QWidget *>(QStringLiteral("unit_positioning_slot_2"));
    ASSERT_TRUE(assign && assign->isEnabled());
    const QPoint from = inWindow(assign, assign->rect().center());
    swipeAcross(window->windowHandle(), SwipePointer::Mouse, from, from - QPoint(220, 0));
    EXPECT_EQ(screen->currentPage(), 2);
    EXPECT_FALSE(screen->pageSliding());
    drainEvents(20ms);
    const QWidgetList all = QApplication::allWidgets();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](QWidget *w) {
        return w->objectName() == QLatin1String("app_picker_sheet") && w->isVisible();
    }));
}

TEST_F(PageSwipeTest, ADragFromAUnitMovesTheUnitAndNeverThePage) {
    auto *screen = positioningScreen();
    show();
    for (const SwipePointer pointer : {SwipePointer::Mouse, SwipePointer::Touch}) {
        SCOPED_TRACE(swipePointerName(pointer));
        // From the right column to the left one: far enough sideways for any swipe.
        auto *right = window->findChild<QWidget *>(QStringLiteral("unit_positioning_slot_1"));
        auto *left = window->findChild<QWidget *>(QStringLiteral("unit_positioning_slot_0"));
        ASSERT_TRUE(right && left);
        const std::optional<QString> before0 = screen->state().slotList()[0];
        const std::optional<QString> before1 = screen->state().slotList()[1];
        swipeAcross(window->windowHandle(), pointer, inWindow(right, right->rect().center()),
                    inWindow(left, left->rect().center()));
        EXPECT_EQ(screen->currentPage(), 1);
        EXPECT_FALSE(screen->pageSliding());
        EXPECT_EQ(screen->state().slotList()[0], before1);
        EXPECT_EQ(screen->state().slotList()[1], before0);
        EXPECT_TRUE(screen->state().hasChanges());
        EXPECT_FALSE(screen->isDragging());
    }
}

TEST_F(PageSwipeTest, TheGameDayGridSwipesFromItsTilesAndItsFreeSpaceAndATapStillTaps) {
    QStringList taps;
    widgets::InteractiveUnitsCarousel::Callbacks callbacks;
    callbacks.onUnitTap = [&taps](const Unit &u) { taps << u.id; };
    callbacks.onChatTap = [&taps] { taps << QStringLiteral("chat"); };
    auto *grid = new widgets::InteractiveUnitsCarousel(std::move(callbacks), {}, window.get());
    grid->resize(window->size());
    // Slots 0, 8 and 16: logical pages 0, 1 and 2, in the physical order 2, 0, 1.
    grid->setGameUnits({swipeUnitAt(QStringLiteral("u0"), 0), swipeUnitAt(QStringLiteral("u8"), 8),
                        swipeUnitAt(QStringLiteral("u16"), 16)});
    show();
    ASSERT_EQ(grid->currentPage(), 1);
    struct Case {
        const char *what;
        SwipePointer pointer;
        int startPage;
        SwipeOrigin origin;
        int dx;
        int pageAfter;
        QStringList tapped;
    };
    const Case cases[] = {
        {"a wobble on a unit is a tap", SwipePointer::Touch, 1, SwipeOrigin::UnitTile, 8, 1, {"u0"}},
        {"a short drag turns nothing", SwipePointer::Mouse, 1, SwipeOrigin::FreeSpace, -40, 1, {}},
        {"a finger across a unit: the next page", SwipePointer::Touch, 1, SwipeOrigin::UnitTile, -220, 2, {}},
        {"the free space to the right", SwipePointer::Mouse, 1, SwipeOrigin::FreeSpace, 220, 0, {}},
        {"an empty tile to the left", SwipePointer::Touch, 0, SwipeOrigin::EmptyTile, -220, 1, {}},
        {"the chat tile to the left", SwipePointer::Mouse, 1, SwipeOrigin::ReservedTile, -220, 2, {}},
        {"a tap on the chat tile", SwipePointer::Touch, 1, SwipeOrigin::ReservedTile, 5, 1, {"chat"}},
        {"nothing before the first page", SwipePointer::Touch, 0, SwipeOrigin::FreeSpace, 220, 0, {}},
        {"nothing after the last page", SwipePointer::Mouse, 2, SwipeOrigin::UnitTile, -220, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + swipePointerName(c.pointer));
        grid->goToPage(c.startPage);
        drainEvents(5ms);
        taps.clear();
        // Each page holds its unit in slot 0 and nothing in slot 2; the middle page has the chat
        // in slot 7.
        QHash<int, widgets::CarouselTile *> bySlot;
        for (widgets::CarouselTile *tile : window->findChildren<widgets::CarouselTile *>()) {
            bySlot.insert(tile->property("slot").toInt(), tile);
        }
        widgets::CarouselTile *unitTile = bySlot.value(0);
        widgets::CarouselTile *emptyTile = bySlot.value(2);
        widgets::CarouselTile *chatTile = bySlot.value(7);
        ASSERT_TRUE(unitTile && emptyTile && chatTile);
        ASSERT_EQ(unitTile->kind(), widgets::CarouselTile::Kind::Unit);
        ASSERT_EQ(emptyTile->kind(), widgets::CarouselTile::Kind::Empty);
        QPoint from;
        switch (c.origin) {
        case SwipeOrigin::FreeSpace: {
            // The page's inset beside the tiles, on the side the drag leaves from.
            QWidget *page = unitTile->parentWidget();
            from = inWindow(page, QPoint(c.dx < 0 ? page->width() - 5 : 5, unitTile->geometry().center().y()));
            break;
        }
        case SwipeOrigin::EmptyTile:
            from = inWindow(emptyTile, emptyTile->rect().center());
            break;
        case SwipeOrigin::ReservedTile:
            ASSERT_EQ(chatTile->kind(), widgets::CarouselTile::Kind::Chat);
            from = inWindow(chatTile, chatTile->rect().center());
            break;
        case SwipeOrigin::UnitTile:
            from = inWindow(unitTile, unitTile->rect().center());
            break;
        }
        swipeAcross(window->windowHandle(), c.pointer, from, from + QPoint(c.dx, 0));
        EXPECT_EQ(grid->currentPage(), c.pageAfter);
        EXPECT_EQ(taps, c.tapped);
        if (c.pageAfter != c.startPage) {
            EXPECT_TRUE(grid->pageSliding());
            grid->pageSlide()->setCurrentTime(grid->pageSlide()->duration());
        }
    }
}

} // namespace quorvel::test
