#pragma once

// Mouse clicks as a person makes them: given to the window at a point over a widget, so that the
// window finds what lies under the pointer there (a cover, a label, the widget itself) and the
// press and release travel as they do on the desktop.

#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace quorvel::test {

// The point at of target (its centre when none) in its window's coordinates.
inline QPoint windowPointOf(const QWidget *target, QPoint at = QPoint(-1, -1)) {
    const QPoint local = at == QPoint(-1, -1) ? target->rect().center() : at;
    return target->mapTo(target->window(), local);
}

// The name of what the window finds under the pointer at target's point, when that is neither
// target nor one of its children (something covers it there); empty otherwise.
inline QString coveredBy(const QWidget *target, QPoint at = QPoint(-1, -1)) {
    QWidget *under = target->window()->childAt(windowPointOf(target, at));
    if (under == target || (under && target->isAncestorOf(under))) {
        return {};
    }
    if (!under) {
        return QStringLiteral("the window itself");
    }
    return QString::fromLatin1(under->metaObject()->className()) + QLatin1Char(' ') + under->objectName();
}

// A click of button over target at (its centre when none), through its window.
inline void clickThroughWindow(const QWidget *target, Qt::MouseButton button = Qt::LeftButton,
                               QPoint at = QPoint(-1, -1)) {
    QWindow *window = target->window()->windowHandle();
    QTest::mouseClick(window, button, {}, windowPointOf(target, at));
}

// The left button pressed over target and let go at a point of the window (off the widget, say).
inline void pressThenReleaseAt(const QWidget *target, QPoint releaseInWindow) {
    QWindow *window = target->window()->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, windowPointOf(target));
    QTest::mouseMove(window, releaseInWindow);
    QTest::mouseRelease(window, Qt::LeftButton, {}, releaseInWindow);
}

} // namespace quorvel::test
