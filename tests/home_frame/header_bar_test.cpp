// The header bar's title: how it shrinks, when it scrolls and for how long, and the ellipsis under
// reduced motion.

#include "widgets/app_header_bar.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace quorvel::widgets;

namespace {

// A title whose width falls by `perStep` pixels with each half point below 20.
std::function<double(double)> titleOf(double widthAt20, double perStep = 10) {
    // With the default step, a title 350 wide at 20 measures 350 - (20 - 17.5) / 0.5 * 10 = 300 at
    // size 17.5, which is the row that just fits into 300.
    return [=](double size) { return widthAt20 - (20 - size) / 0.5 * perStep; };
}

struct FitCase {
    const char *what;
    double available;
    double widthAt20;
    double size;
    bool overflows;
    double distance; // 0 when it fits
    int durationMs;  // 0 when it fits
};

// Each row runs as its own test, and `what` goes into the failure message so that the broken row
// can be told from the others.
class HeaderTitleFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(HeaderTitleFitTest, ShrinksThenScrollsForItsOverflow) {
    const FitCase c = GetParam();
    const HeaderTitleFit fit = fitHeaderTitle(c.available, headerTitleStartSize, titleOf(c.widthAt20));
    EXPECT_DOUBLE_EQ(fit.fontSize, c.size) << c.what;
    EXPECT_EQ(fit.overflows, c.overflows) << c.what;
    // Distance and duration are compared only for a title that overflows, so the zeros in the
    // fitting rows are placeholders that nothing checks.
    if (c.overflows) {
        // The rows expect the overflow plus 12 pixels, at 22 ms a pixel, held between 1200 and
        // 6500 ms. A title 490 wide at 20 measures 400 at 15.5, so it scrolls 100 + 12 = 112
        // pixels in 2464 ms. For 52 pixels the 1144 ms are raised to 1200, and for 412 the 9064 ms
        // are cut to 6500.
        const double distance = headerMarqueeDistance(fit.width, c.available);
        EXPECT_NEAR(distance, c.distance, 1e-9) << c.what;
        EXPECT_EQ(headerMarqueeDurationMs(distance), c.durationMs) << c.what;
    }
}

// At 15.5 a title is 90 narrower than at 20 (nine steps of 10).
INSTANTIATE_TEST_SUITE_P(
    Titles, HeaderTitleFitTest,
    ::testing::Values(FitCase{"fits at the start size", 300, 250, 20, false, 0, 0},
                      FitCase{"fits only at 17.5", 300, 350, 17.5, false, 0, 0},
                      FitCase{"100 too wide at the floor", 300, 490, 15.5, true, 112, 2464},
                      FitCase{"40 too wide: the lower limit", 300, 430, 15.5, true, 52, 1200},
                      FitCase{"400 too wide: the upper limit", 300, 790, 15.5, true, 412, 6500},
                      FitCase{"half a pixel over counts as fitting", 300, 390.5, 15.5, false, 0, 0},
                      FitCase{"just over half a pixel scrolls", 300, 390.6, 15.5, true, 12.6, 1200}));

// The start of 15 is already below the 15.5 floor, so there is nothing to shrink to: the measuring
// function may run just once, and its 100 against the available 10 is reported as overflow.
TEST(HeaderTitleFit, AStartAtOrBelowTheFloorIsUsedAsItIs) {
    int layouts = 0;
    const HeaderTitleFit fit = fitHeaderTitle(10, 15, [&](double) {
        ++layouts;
        return 100.0;
    });
    EXPECT_DOUBLE_EQ(fit.fontSize, 15);
    EXPECT_TRUE(fit.overflows);
    EXPECT_EQ(layouts, 1);
}

class HeaderBarWidgetTest : public ::testing::Test {
protected:
    // The provider is static and outlives a test, so without this reset the reduced motion set by
    // one test would leak into the next.
    void TearDown() override { KitEnvironment::setAnimationsEnabledProvider({}); }

    // The bar shown at a phone's width, its title laid out.
    static AdaptiveHeaderTitle *shownTitle(AppHeaderBar &bar) {
        // The fit depends on the width, so the bar gets its size first, and the pending events are
        // processed before a test reads the title's state.
        bar.resize(360, AppHeaderBar::preferredHeight);
        bar.show();
        QApplication::processEvents();
        return bar.adaptiveTitle();
    }

    const QString longTitle = QStringLiteral("Spieltag FC Demo 1911 gegen SV Musterstadt 1899 – Rückrunde");
};

TEST_F(HeaderBarWidgetTest, ALongTitleWaitsThenScrollsAndAShortOneNeverStartsATimer) {
    AppHeaderBar bar(QStringLiteral("Dashboard"));
    AdaptiveHeaderTitle *title = shownTitle(bar);
    EXPECT_FALSE(title->fit().overflows);
    EXPECT_FALSE(title->marqueeRunning());
    EXPECT_EQ(title->pendingTimer(), nullptr);

    // No events are processed between this call and the checks, so setTitle has to measure the
    // text and arm the timer before it returns.
    bar.setTitle(longTitle);
    ASSERT_TRUE(title->fit().overflows);
    EXPECT_DOUBLE_EQ(title->fit().fontSize, headerTitleMinimumSize);
    // The marquee counts as running during its opening pause already, while the pending timer
    // still holds the scroll back.
    EXPECT_TRUE(title->marqueeRunning());
    ASSERT_NE(title->pendingTimer(), nullptr);
    EXPECT_EQ(title->pendingTimer()->interval(), marqueeStartPauseMs);
    EXPECT_EQ(title->controller()->duration(), headerMarqueeDurationMs(title->marqueeDistance()));
    EXPECT_TRUE(title->toolTip().isEmpty());

    // A new title stops the scroll at once; a short one does not start it again.
    bar.setTitle(QStringLiteral("Dashboard"));
    EXPECT_FALSE(title->marqueeRunning());
    EXPECT_EQ(title->pendingTimer(), nullptr);
    EXPECT_DOUBLE_EQ(title->marqueeDistance(), 0);
}

TEST_F(HeaderBarWidgetTest, UnderReducedMotionALongTitleIsCutAndShowsItselfAsTooltip) {
    // Set before the bar is built, so that the title's first layout already happens under reduced
    // motion.
    KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    AppHeaderBar bar(longTitle);
    AdaptiveHeaderTitle *title = shownTitle(bar);
    EXPECT_TRUE(title->fit().overflows);
    EXPECT_TRUE(title->elided());
    EXPECT_EQ(title->toolTip(), longTitle);
    EXPECT_FALSE(title->marqueeRunning());
    EXPECT_EQ(title->pendingTimer(), nullptr);
    // The cut is for the eye only: the screen reader still gets the whole title.
    EXPECT_EQ(title->accessibleName(), longTitle);
}

TEST_F(HeaderBarWidgetTest, ATabBarAddsItsHeight) {
    AppHeaderBar bar(QStringLiteral("Dashboard"));
    EXPECT_EQ(bar.preferredBarHeight(), 56);
    auto *tabs = new QWidget;
    tabs->setFixedHeight(48);
    bar.setTabBar(tabs);
    // The bar's own 56 plus the tab bar's fixed 48 make 104, and the size hint has to follow at
    // once so that a layout reserves the same height.
    EXPECT_EQ(bar.preferredBarHeight(), 104);
    EXPECT_EQ(bar.sizeHint().height(), 104);
}

} // namespace
