// Turning the game day's radio partner pages: the chevrons and a sideways drag slide the pages
// across (300 ms, easing in and out), a drag that starts on a tile turns the page instead of
// tapping it, and without animations the page turns at once.

#include "widgets/interactive_units_carousel.h"
#include "widgets/kit_environment.h"

#include "../support/coro_test.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

GameUnit pagedUnit(int slot) {
    Unit unit;
    unit.id = QStringLiteral("u%1").arg(slot);
    unit.organizationId = QStringLiteral("org-1");
    unit.name = QStringLiteral("Einheit %1").arg(slot);
    unit.icon = QStringLiteral("security");
    GameUnit g;
    g.id = QStringLiteral("g%1").arg(slot);
    g.gameId = QStringLiteral("game-1");
    g.unitId = unit.id;
    g.position = slot;
    g.unit = unit;
    return g;
}

void sendMouse(QWidget *to, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

class CarouselPagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(720, 600);
        widgets::InteractiveUnitsCarousel::Callbacks callbacks;
        callbacks.onUnitTap = [this](const Unit &u) { taps << u.id; };
        carousel = new widgets::InteractiveUnitsCarousel(std::move(callbacks), {}, window.get());
        carousel->resize(720, 600);
        // Slots 0 and 8: logical pages 0 and 1, shown in the order 0, 1.
        carousel->setGameUnits({pagedUnit(0), pagedUnit(8)});
        window->show();
        drainEvents(20ms);
    }
    void TearDown() override {
        window.reset();
        widgets::KitEnvironment::setAnimationsEnabledProvider({});
    }
    widgets::CarouselTile *tile(int slot) const {
        return window->findChild<widgets::CarouselTile *>(QStringLiteral("gameday_unit_g%1").arg(slot));
    }

    std::unique_ptr<QWidget> window;
    widgets::InteractiveUnitsCarousel *carousel = nullptr;
    QStringList taps;
};

} // namespace

TEST_F(CarouselPagingTest, ADragAcrossATileTurnsThePageAndAShortOneStillTaps) {
    ASSERT_EQ(carousel->pageCount(), 2);
    ASSERT_EQ(carousel->logicalPageInView(), 0);
    struct Case {
        int slot;  // the tile the finger starts on
        double dx; // how far it moves sideways before it lifts
        double dy;
        int logicalAfter;
        QStringList tapped;
    };
    for (const Case &c : {Case{0, 10, 0, 0, {"u0"}},  // a wobble is a tap
                          Case{0, -40, 0, 0, {}},     // sideways but too short to turn: nothing
                          Case{0, -120, 10, 1, {}},   // to the left: the next page
                          Case{8, -120, 0, 1, {}},    // no page beyond the last
                          Case{8, 120, 0, 0, {}},     // to the right: back
                          Case{0, 20, 140, 0, {}}}) { // mostly downwards: not a swipe, and off the tile
        taps.clear();
        widgets::CarouselTile *start = tile(c.slot);
        ASSERT_TRUE(start) << c.slot;
        const QPointF from(start->width() / 2.0, start->height() / 2.0);
        sendMouse(start, QEvent::MouseButtonPress, from, Qt::LeftButton);
        sendMouse(start, QEvent::MouseMove, from + QPointF(c.dx / 2, c.dy / 2), Qt::LeftButton);
        sendMouse(start, QEvent::MouseMove, from + QPointF(c.dx, c.dy), Qt::LeftButton);
        sendMouse(start, QEvent::MouseButtonRelease, from + QPointF(c.dx, c.dy), Qt::NoButton);
        carousel->pageSlide()->setCurrentTime(carousel->pageSlide()->duration());
        EXPECT_EQ(carousel->logicalPageInView(), c.logicalAfter) << c.slot << " dx " << c.dx;
        EXPECT_EQ(taps, c.tapped) << c.slot << " dx " << c.dx;
    }
}

TEST_F(CarouselPagingTest, TheChevronsSlideThePagesAndWithoutAnimationsTheyTurnAtOnce) {
    auto *forward = window->findChild<QToolButton *>(QStringLiteral("gameday_page_forward"));
    auto *back = window->findChild<QToolButton *>(QStringLiteral("gameday_page_back"));
    forward->click();
    // The page in view is the new one at once; the slide only shows the way there.
    EXPECT_EQ(carousel->logicalPageInView(), 1);
    EXPECT_TRUE(carousel->pageSliding());
    EXPECT_EQ(carousel->pageSlide()->duration(), 300);
    EXPECT_EQ(carousel->pageSlide()->easingCurve().type(), QEasingCurve::InOutCubic);
    carousel->pageSlide()->setCurrentTime(150);
    EXPECT_TRUE(carousel->pageSliding());
    // A tap while it slides reaches the page beneath.
    tile(8)->click();
    EXPECT_EQ(taps, QStringList{"u8"});
    carousel->pageSlide()->setCurrentTime(300);
    EXPECT_FALSE(carousel->pageSliding());

    widgets::KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    back->click();
    EXPECT_EQ(carousel->logicalPageInView(), 0);
    EXPECT_FALSE(carousel->pageSliding());
}

} // namespace quorvel::test
