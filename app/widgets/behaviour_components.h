#pragma once

#include "utils/clock.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quorvel::widgets {

// Rebuilds a piece of a screen every interval (running clocks, elapsed times), but only while
// it can be seen: shown (not on a covered route or a hidden tab) and the application active.
class VisiblePeriodicBuilder : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<void(QWidget *self, const QDateTime &now)>;

    VisiblePeriodicBuilder(Builder builder, std::chrono::milliseconds interval = std::chrono::seconds(1),
                           QWidget *parent = nullptr, Clock *clock = nullptr);
    ~VisiblePeriodicBuilder() override;

    bool isTicking() const { return _timer != 0; }
    bool countsAsVisible() const;

public slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void reevaluate();
    void schedule();
    void tick();
    void build();

    Builder _builder;
    std::chrono::milliseconds _interval;
    Clock &_clock;
    Clock::TimerId _timer = 0;
    std::optional<Qt::ApplicationState> _lifecycle;
};

// Takes the keyboard focus away when the user presses outside the focused field inside it.
class KeyboardDismissRegion : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardDismissRegion(QWidget *child, QWidget *parent = nullptr);
    ~KeyboardDismissRegion() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The outermost frame of every page; the platform's text scale applies unchanged.
class AppTextScale : public QWidget {
public:
    explicit AppTextScale(QWidget *child, QWidget *parent = nullptr);
};

// The short farewell shown on sign-out: 600 ms, then onComplete (once).
class LogoutAnimationOverlay : public QWidget {
    Q_OBJECT

public:
    LogoutAnimationOverlay(QWidget *host, std::function<void()> onComplete);
    QVariantAnimation *animation() const { return _animation; }
    // Paints the frame at progress t (0..1) for reviews of the look.
    void setProgressForPreview(double t);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> _onComplete;
    bool _completed = false;
    double _t = 0;
    QVariantAnimation *_animation = nullptr;
};

} // namespace quorvel::widgets
