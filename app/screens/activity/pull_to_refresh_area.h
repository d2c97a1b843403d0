#pragma once

#include "utils/lifetime_guard.h"

#include <QElapsedTimer>
#include <QWidget>

#ifndef Q_MOC_RUN // moc cannot parse the C++20 library headers behind this
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>

class QScrollArea;

namespace quorvel {

// A scrolling list that refreshes when it is pulled down past its top, by the wheel or by a drag
// while it shows its first line. A progress indicator stands above the list until the refresh
// has completed; pulling again meanwhile starts nothing.
class PullToRefreshArea : public QWidget {
    Q_OBJECT

public:
    // How far past the top a pull must go, in pixels.
    static constexpr int kPullDistance = 72;

    explicit PullToRefreshArea(std::function<QCoro::Task<void>()> onRefresh, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return _scroll; }
    bool refreshing() const { return _refreshing; }
    QWidget *indicator() const { return _indicator; }
    // What a completed pull does.
    void pull();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> runRefresh();
    bool atTop() const;

    std::function<QCoro::Task<void>()> _onRefresh;
    QScrollArea *_scroll = nullptr;
    QWidget *_indicator = nullptr;
    bool _refreshing = false;
    // The wheel's overscroll adds up only within one gesture.
    int _wheelPull = 0;
    QElapsedTimer _lastWheel;
    std::optional<int> _dragStartY;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
