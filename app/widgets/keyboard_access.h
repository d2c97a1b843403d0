#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include <functional>

class QAbstractButton;
class QApplication;
class QWidget;

namespace quorvel::widgets {

// What the kit does for people who use a keyboard or a screen reader, once per application:
// - a focus ring around the focused control while the keyboard is in use (not after a click);
//   text fields keep their own focus border;
// - Enter and Return press a focused push or tool button, as Space does;
// - plain scroll areas are no Tab stops of their own;
// - a button without text (an icon button) takes its tooltip as its accessible name;
// - Escape presses the way back of the page that has the focus (see pressOnEscape); an open
//   dialog or sheet takes Escape itself;
// - widgets made pressable below are buttons to assistive technology;
// - a field's icon without a text of its own is a picture to assistive technology, not a button.
// The theme installs it; calling it again does nothing.
void installKeyboardAccess(QApplication &app);

// Makes a clickable widget that is no QAbstractButton (a card, a row, a tile) a button: it takes
// the focus by Tab, Enter and Space press it, a left click on it presses it (down and up inside
// it, as on a button), and assistive technology sees a button named name (the widget's visible
// title) that it can press. onPress runs for each press. The widget needs no mouse handling of
// its own; one would press it twice.
void makePressable(QWidget *widget, const QString &name, std::function<void()> onPress,
                   const QString &description = {});
// Whether the left button is held down over a pressable widget now (for its pressed look).
bool isPressedDown(const QWidget *widget);
// Presses a pressable widget as a key would; false for any other widget.
bool pressPressable(QWidget *widget);

// The texts a widget shows (its own and its visible labels'), joined by ", ": the name of a card or
// row that is made of labels.
QString shownText(const QWidget *widget);

// Clears the focus from a part about to be taken out of its window (setParent(nullptr)). Every
// ancestor of a focused widget keeps a pointer to it, and Qt does not always clear the window's
// when the part leaves (seen when the drawer closed with its avatar focused): the window then
// points at a widget deleted with the part, and its next focus query reads freed memory.
void releaseFocusWithin(QWidget *part);

// Makes button the page's way back: Escape anywhere on its page presses it. The header bar does
// this for its leading (back) button.
void pressOnEscape(QAbstractButton *button);

// Moves a map's keyboard pointer (in map coordinates, 0..1 on both axes) by step for an arrow key,
// staying on the map. False for any other key, which the caller then handles.
bool moveMapPointer(QPointF &pointer, int key, double step);

// The ring: a band in ringOuter around a band in ringInner, each two pixels wide, drawn just
// outside the control, so that on any background one of the two stands out.
struct FocusRingColors {
    static QColor outer();
    static QColor inner();
    static constexpr int band = 2;
};

} // namespace quorvel::widgets
