// The check-ins map under zoom and pan: a tap finds pins and live markers within the same screen
// distances at every zoom and pan (the radii are screen pixels, the points are zoomed), the zoom
// stays within 1 … 5 around the point under the pointer, the pan stops 24 px beyond the edges,
// a drag pans instead of tapping, and the keyboard zooms, moves its pointer with the map following
// and taps there.

#include "screens/checkins/checkin_rules.h"
#include "screens/checkins/checkins_map_view.h"

#include "support/coro_test.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::checkins;

namespace {

struct CapturedMapTap {
    QPointF tap;
    QSizeF area;
    double scale = 0;
};

class CheckinsMapZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 2:1 map filling a 600 by 300 view, so the area is the whole widget.
        view.setImage({}, 2.0);
        view.resize(600, 300);
        view.setPins({MapPin{QStringLiteral("p"), QPointF(0.5, 0.5), QStringLiteral("1"), false}});
        view.setOnTap([this](QPointF tap, QSizeF area, double scale) { taps.push_back({tap, area, scale}); });
        StadiumLocation position;
        position.id = QStringLiteral("p");
        position.name = QStringLiteral("Block A");
        positions = {position};
        points = {{QStringLiteral("p"), QPointF(0.5, 0.5)}};
        MemberLiveLocation person;
        person.id = QStringLiteral("l");
        live = {{person, QPointF(0.5, 0.5)}};
    }
    // What a tap at a widget point hits, through the view's transform and the hit rules.
    QStringList hitsAtWidget(const QPointF &at) {
        taps.clear();
        view.tapAtWidgetPoint(at);
        if (taps.empty()) {
            return {QStringLiteral("<no tap>")};
        }
        const HitInput input{&positions, &points, &live, true, true};
        QStringList ids;
        for (const MapHit &hit : hitsAt(input, taps.back().tap, taps.back().area, taps.back().scale)) {
            ids << (hit.position ? hit.position->id : hit.live->id);
        }
        return ids;
    }
    void press(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    CheckinsMapView view;
    std::vector<CapturedMapTap> taps;
    std::vector<StadiumLocation> positions;
    QHash<QString, QPointF> points;
    QList<std::pair<MemberLiveLocation, std::optional<QPointF>>> live;
};

TEST_F(CheckinsMapZoomTest, HitsKeepTheirScreenRadiiUnderEveryZoomAndPan) {
    ASSERT_EQ(view.areaRect(), QRectF(0, 0, 600, 300));
    const struct {
        double factor; // zoom around centre, then a pan by panned
        QPointF centre;
        QPointF panned;
    } views[] = {
        {1.0, {}, {}},         {1.0, {}, {-40, 30}}, // at scale 1 the pan stops at 24 px
        {2.0, {120, 80}, {}},  {2.0, {120, 80}, {60, -60}}, {5.0, {120, 80}, {-500, -200}},
        {9.0, {300, 150}, {}}, // held at 5
    };
    const struct {
        double dx;
        double dy;
        QStringList hits;
    } offsets[] = {
        {0, 0, {"p", "l"}},                   // on the shared point: the position first
        {25, 0, {"p", "l"}},                  // screen pixels, however far the map is zoomed
        {0, -25, {"p", "l"}}, {27, 0, {"l"}}, // beyond the pin's 26 px, within the marker's 30 px
        {-20, 20, {"l"}},                     // 28.3 px away
        {29, 0, {"l"}},       {0, 31, {}},
    };
    for (const auto &v : views) {
        view.resetView();
        view.zoomAt(v.centre, v.factor);
        view.panBy(v.panned);
        const QPointF tip = view.widgetPointOf(QPointF(0.5, 0.5));
        ASSERT_TRUE(view.areaRect().contains(tip)) << v.factor;
        for (const auto &t : offsets) {
            SCOPED_TRACE(QStringLiteral("zoom %1 pan %2,%3 tap %4,%5")
                             .arg(v.factor)
                             .arg(v.panned.x())
                             .arg(v.panned.y())
                             .arg(t.dx)
                             .arg(t.dy)
                             .toStdString());
            EXPECT_EQ(hitsAtWidget(tip + QPointF(t.dx, t.dy)), t.hits);
        }
    }
    // The point moved with the map: where it stood unzoomed there is nothing now.
    view.resetView();
    view.zoomAt(QPointF(0, 0), 3.0);
    EXPECT_EQ(view.widgetPointOf(QPointF(0.5, 0.5)), QPointF(900, 450));
    EXPECT_EQ(hitsAtWidget(QPointF(300, 150)), QStringList());
    // A tap outside the map box reports nothing.
    view.resize(800, 300);
    EXPECT_EQ(hitsAtWidget(QPointF(10, 150)), QStringList{QStringLiteral("<no tap>")});
}

TEST_F(CheckinsMapZoomTest, ZoomKeepsThePointUnderThePointerAndThePanStopsAtTheMargin) {
    const QPointF under(150, 100);
    const QPointF mapPoint(0.25, 1.0 / 3.0); // the normalised point at (150, 100)
    view.zoomAt(under, 2.0);
    EXPECT_DOUBLE_EQ(view.scale(), 2.0);
    EXPECT_NEAR(view.widgetPointOf(mapPoint).x(), under.x(), 1e-9);
    EXPECT_NEAR(view.widgetPointOf(mapPoint).y(), under.y(), 1e-9);
    view.zoomAt(under, 100);
    EXPECT_DOUBLE_EQ(view.scale(), CheckinsMapView::kMaxScale);
    view.zoomAt(under, 0.001);
    EXPECT_DOUBLE_EQ(view.scale(), CheckinsMapView::kMinScale);
    // Zoomed out fully, the map may still move 24 px each way, and no further.
    EXPECT_EQ(view.pan(), QPointF(0, 0));
    view.panBy({500, -500});
    EXPECT_EQ(view.pan(), QPointF(24, -24));
    view.resetView();
    view.zoomAt({0, 0}, 2.0);
    view.panBy({-5000, -5000});
    // Its right and bottom edges, with their (zoomed) 48 px margin, meet the view's.
    EXPECT_EQ(view.pan(), QPointF(600 - 2 * 624, 300 - 2 * 324));
    EXPECT_EQ(view.widgetPointOf({1, 1}), QPointF(600 - 48, 300 - 48));

    // The wheel zooms one step around the pointer, and at either end leaves the event to the page.
    view.resetView();
    const auto wheel = [this](int delta) {
        QWheelEvent event(QPointF(300, 150), view.mapToGlobal(QPointF(300, 150)), {}, QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(-120));
    EXPECT_TRUE(wheel(120));
    EXPECT_DOUBLE_EQ(view.scale(), CheckinsMapView::kZoomStep);
    EXPECT_TRUE(wheel(-120));
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
}

TEST_F(CheckinsMapZoomTest, ADragPansWithoutATapAndAStillPressTaps) {
    view.zoomAt({300, 150}, 2.0);
    const QPointF before = view.pan();
    taps.clear();
    mouse(QEvent::MouseButtonPress, {300, 150}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {280, 150}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {260, 140}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {260, 140}, Qt::NoButton);
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(view.pan(), before + QPointF(-40, -10));
    mouse(QEvent::MouseButtonPress, {300, 150}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {301, 150}, Qt::NoButton);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_DOUBLE_EQ(taps.back().scale, 2.0);
}

TEST_F(CheckinsMapZoomTest, TheKeyboardZoomsMovesItsPointerWithTheMapAndTaps) {
    view.show();
    // The pointer starts on the pin: Enter there hits it.
    press(Qt::Key_Plus);
    press(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view.scale(), CheckinsMapView::kZoomStep * CheckinsMapView::kZoomStep);
    taps.clear();
    press(Qt::Key_Return);
    ASSERT_EQ(taps.size(), 1u);
    const HitInput input{&positions, &points, &live, true, false};
    EXPECT_EQ(hitsAt(input, taps.back().tap, taps.back().area, taps.back().scale).size(), 1);
    // Walking right to the map's edge keeps the pointer in sight.
    for (int i = 0; i < 200; ++i) {
        press(Qt::Key_Right);
    }
    EXPECT_DOUBLE_EQ(view.keyboardPointer().x(), 1.0);
    EXPECT_TRUE(view.areaRect().contains(view.widgetPointOf(view.keyboardPointer())));
    EXPECT_LT(view.pan().x(), 0);
    press(Qt::Key_0);
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_EQ(view.pan(), QPointF(0, 0));
}

} // namespace
