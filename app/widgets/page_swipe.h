#pragma once

#include <QPointF>

#include <functional>
#include <optional>

class QAbstractButton;
class QMouseEvent;

namespace quorvel::widgets {

// The sideways swipe of a pager, fed with the mouse events of its free space and of the buttons
// on its pages (a finger arrives as the mouse events Qt makes of it). A press becomes a swipe once
// it has moved kStartDistance sideways, more sideways than up or down; from then on it is no tap.
// Released kTurnDistance or more from where it began, it turns one page against its direction: a
// swipe to the left brings the next page (step +1), one to the right the previous one (-1).
class PageSwipe {
public:
    static constexpr double kStartDistance = 24;
    static constexpr double kTurnDistance = 60;

    explicit PageSwipe(std::function<void(int step)> turn);

    // The free space of the pages: every press, move and release there belongs to the swipe.
    // True when the event was taken.
    bool feedFreeSpace(QMouseEvent *event);
    // A button on a page (or, with none, another pressable such as a card): the press stays the
    // button's as well; from the move that makes it a swipe on, the button is let go and the
    // release gives no click. True when the event was taken and the button must not handle it.
    bool feedButton(QAbstractButton *button, QMouseEvent *event);
    // Forgets a press that became something else (a held press, a drag of a unit).
    void cancel();
    // A pager of one page does not swipe: its buttons tap as any other.
    void setEnabled(bool enabled);

    bool pressed() const { return _start.has_value(); }
    bool swiping() const { return _swiping; }

private:
    void press(QPointF globalAt);
    bool move(QPointF globalAt);
    // True when the press was a swipe; turns the page when it went far enough.
    bool release(QPointF globalAt);

    std::function<void(int)> _turn;
    std::optional<QPointF> _start;
    bool _swiping = false;
    bool _enabled = true;
};

} // namespace quorvel::widgets
