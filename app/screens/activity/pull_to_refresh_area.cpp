/*
 * Watches the wheel and mouse events of a scroll area's viewport and runs a refresh coroutine once
 * a pull past the top is long enough. eventFilter measures the pull, pull turns away repeats, and
 * runRefresh holds _refreshing and the indicator until the callback has finished.
 */
#include "screens/activity/pull_to_refresh_area.h"

#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/caught_failure.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/form_kit.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quorvel {

namespace {
// A wheel pause longer than this ends the gesture.
constexpr qint64 kWheelGestureMs = 600;
} // namespace

PullToRefreshArea::PullToRefreshArea(std::function<QCoro::Task<void>()> onRefresh, QWidget *parent)
    : QWidget(parent), _onRefresh(std::move(onRefresh)) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _indicator = new QWidget(this);
    _indicator->setObjectName(QStringLiteral("pull_to_refresh_indicator"));
    auto *row = widgets::newLayout<QHBoxLayout>(_indicator, {0, 6, 0, 10});
    row->addWidget(new widgets::BusySpinner(QColor(theme::AppColors::accentBlueVivid), 26, _indicator), 0,
                   Qt::AlignCenter);
    _indicator->hide();
    column->addWidget(_indicator);
    _scroll = new QScrollArea(this);
    column->addWidget(_scroll, 1);
    // Wheel and mouse input of a scroll area arrives at its viewport, so the filter is set there
    // and not on _scroll.
    _scroll->viewport()->installEventFilter(this);
}

bool PullToRefreshArea::atTop() const {
    const QScrollBar *bar = _scroll->verticalScrollBar();
    // Content that fits without scrolling counts as being at the top too.
    return !bar || bar->value() <= bar->minimum();
}

void PullToRefreshArea::pull() {
    if (_refreshing) {
        return;
    }
    fireAndForget(runRefresh(), QStringLiteral("PullToRefresh"), QStringLiteral("refresh"));
}

QCoro::Task<void> PullToRefreshArea::runRefresh() {
    const LifetimeGuard::Token alive = _lifetime.token();
    _refreshing = true;
    _indicator->show();
    auto refreshing = guardedFailure(alive, _onRefresh());
    const std::exception_ptr failure = co_await refreshing;
    _refreshing = false;
    _indicator->hide();
    // The failure is held back until flag and indicator are reset; thrown earlier, it would leave
    // _refreshing set and block later pulls.
    if (failure) {
        std::rethrow_exception(failure); // logged by the launcher; what is shown stays
    }
}

bool PullToRefreshArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _scroll->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A common wheel notch has an angle delta of 120 and counts as 60, so two notches within
        // one gesture pass the 72 pixels.
        const int up = wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 2;
        if (!_lastWheel.isValid() || _lastWheel.elapsed() > kWheelGestureMs || up <= 0 || !atTop()) {
            _wheelPull = 0;
        }
        // Restarted by each wheel event, so the limit applies to the pause between two events, not
        // to the whole gesture.
        _lastWheel.restart();
        if (up > 0 && atTop()) {
            _wheelPull += up;
            if (_wheelPull >= kPullDistance) {
                _wheelPull = 0;
                pull();
            }
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && atTop()) {
            _dragStartY = qRound(mouse->position().y());
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_dragStartY && qRound(mouse->position().y()) - *_dragStartY >= kPullDistance) {
            // Clearing the start lets one drag trigger one refresh, however far it goes on.
            _dragStartY.reset();
            pull();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _dragStartY.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
