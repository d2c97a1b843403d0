/*
 * Tells taps from sideways swipes and calls back with a page step. Both feed methods pass mouse
 * events to press(), move() and release(), which share _start, set while a press is being
 * followed, and _swiping. They differ in what they take: free space takes the whole press, a
 * button loses it only once it is a swipe.
 */
#include "widgets/page_swipe.h"

#include <QAbstractButton>
#include <QMouseEvent>

#include <cmath>

namespace quorvel::widgets {

PageSwipe::PageSwipe(std::function<void(int step)> turn) : _turn(std::move(turn)) {}

void PageSwipe::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!enabled) {
        cancel();
    }
}

void PageSwipe::press(QPointF globalAt) {
    if (!_enabled) {
        return;
    }
    _start = globalAt;
    _swiping = false;
}

bool PageSwipe::move(QPointF globalAt) {
    if (!_start) {
        return false;
    }
    const QPointF moved = globalAt - *_start;
    // Checked only until it first holds: a move of (30, 10) starts a swipe, (30, 40) does not yet,
    // and turning back later does not undo one.
    if (!_swiping && std::abs(moved.x()) >= kStartDistance && std::abs(moved.x()) > std::abs(moved.y())) {
        _swiping = true;
    }
    return _swiping;
}

bool PageSwipe::release(QPointF globalAt) {
    if (!_start) {
        return false;
    }
    // The end point is judged like any move, so a quick swipe without a move event in between
    // still counts.
    const bool swiped = move(globalAt);
    const double dx = globalAt.x() - _start->x();
    // Reset after dx has been read from _start and before the callback, which thus finds no press
    // pending.
    cancel();
    // A dx of -70 turns to the next page. At -40 no page turns, but the result is still true, so a
    // button gets no click.
    if (swiped && std::abs(dx) >= kTurnDistance && _turn) {
        _turn(dx < 0 ? 1 : -1);
    }
    return swiped;
}

void PageSwipe::cancel() {
    _start.reset();
    _swiping = false;
}

bool PageSwipe::feedFreeSpace(QMouseEvent *event) {
    const QPointF at = event->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A quick second swipe arrives as a double click.
        if (!_enabled || event->button() != Qt::LeftButton) {
            return false;
        }
        press(at);
        break;
    case QEvent::MouseMove:
        if (!pressed()) {
            return false;
        }
        move(at);
        break;
    case QEvent::MouseButtonRelease:
        if (!pressed() || event->button() != Qt::LeftButton) {
            return false;
        }
        release(at);
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

bool PageSwipe::feedButton(QAbstractButton *button, QMouseEvent *event) {
    const QPointF at = event->globalPosition();
    bool taken = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton) {
            press(at);
        }
        return false;
    case QEvent::MouseMove:
        taken = (event->buttons() & Qt::LeftButton) && move(at);
        break;
    case QEvent::MouseButtonRelease:
        taken = event->button() == Qt::LeftButton && release(at);
        break;
    default:
        return false;
    }
    if (taken) {
        if (button) {
            // The button saw the press and is still down; since it will not handle this event, it
            // has to be let go here.
            button->setDown(false);
        }
        event->accept();
    }
    return taken;
}

} // namespace quorvel::widgets
