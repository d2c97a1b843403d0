/*
 * Checks two widget geometries: popups are shifted to stay within their window, first as plain
 * rectangles and then with a real menu, and a switch shows its knob at the end matching its state,
 * read from grabbed pixels.
 */
#include "widgets/popup_bounds.h"
#include "widgets/switch_toggle.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using widgets::keptInside;

TEST(PopupBounds, AMenuStaysInsideItsWindow) {
    const QRect window(100, 100, 400, 300); // right 499, bottom 399
    // Popups are moved, never resized. One 100 wide at x 450 would end at 549, so it moves to 400
    // and ends at 499. When both edges cannot fit, the top-left corner wins.
    const struct {
        QRect popup;
        QRect placed;
    } cases[] = {
        {{150, 150, 100, 80}, {150, 150, 100, 80}},   // fits: untouched
        {{450, 150, 100, 80}, {400, 150, 100, 80}},   // past the right edge
        {{150, 350, 100, 80}, {150, 320, 100, 80}},   // past the bottom
        {{40, 60, 100, 80}, {100, 100, 100, 80}},     // before the top-left corner
        {{300, 200, 600, 500}, {100, 100, 600, 500}}, // larger than the window: its start shows
    };
    for (const auto &c : cases) {
        EXPECT_EQ(keptInside(c.popup, window), c.placed) << c.popup.x() << "," << c.popup.y();
    }

    // A real menu asked to open at the window's bottom-right corner.
    widgets::PopupBounds bounds(QCoreApplication::instance());
    QWidget host;
    host.setGeometry(100, 100, 400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QMenu menu(&host);
    for (const char *entry : {"Bearbeiten", "Duplizieren", "Löschen"}) {
        menu.addAction(QString::fromUtf8(entry));
    }
    // Four pixels from the corner leaves no room for three entries, so the menu has to be moved to
    // pass.
    menu.popup(host.geometry().bottomRight() - QPoint(4, 4));
    QApplication::processEvents();
    EXPECT_TRUE(host.geometry().contains(menu.geometry())) << menu.geometry().x() << "," << menu.geometry().y();
    menu.hide();
}

TEST(SwitchToggle, TheKnobSitsAtTheEndThatSaysOnOrOff) {
    const QColor accent(0, 26, 77);
    widgets::SwitchToggle toggle(accent);
    const auto pixel = [&](bool on, int x) {
        toggle.setChecked(on);
        return toggle.grab().toImage().pixelColor(x, toggle.height() / 2);
    };
    // The knob's centre is sampled half the height in from either end.
    const int knobOff = toggle.height() / 2;
    const int knobOn = toggle.width() - toggle.height() / 2;
    EXPECT_EQ(pixel(false, knobOff), QColor(Qt::white));
    EXPECT_NE(pixel(false, knobOn), QColor(Qt::white));
    EXPECT_EQ(pixel(true, knobOn), QColor(Qt::white));
    EXPECT_EQ(pixel(true, knobOff), accent);
}
