#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace quorvel::widgets {

// The lit window around a target: the target grown by 8 on every side and clamped 2 inside the
// screen; a target wholly off screen keeps its own rectangle. None without a target.
std::optional<QRectF> tutorialHighlightRect(const std::optional<QRectF> &target, const QSizeF &screen);

// The progress bar's share, whatever the caller passed.
double tutorialProgressShare(double progress);

struct TutorialSpotlightOptions {
    // Finds the control to light up; asked again until it has a layout (it may be rebuilt).
    std::function<QWidget *()> findTarget;
    QString message;
    QString actionLabel;
    std::function<void()> onAction;
    std::function<void()> onTargetTap;
    QString progressLabel;
    double progress = 0;
    QString logTag;
    std::function<void()> onEndTutorial;
    // False: only the card, and the screen stays free to use (a step that waits for input).
    bool dimmed = true;
};

// The guided tutorial's coach mark: it covers its host, dims everything but a rounded window
// around one target with a pulsing ring, and explains the step in a card at the bottom. Taps
// outside the ring and the card do nothing, so the user can only take the step or end the tour.
class TutorialSpotlightOverlay : public QWidget {
    Q_OBJECT

public:
    TutorialSpotlightOverlay(QWidget *host, TutorialSpotlightOptions options);
    ~TutorialSpotlightOverlay() override;

    std::optional<QRectF> highlightRect() const { return _highlight; }
    QPushButton *actionButton() const { return _action; }
    QToolButton *endButton() const { return _end; }
    QPushButton *targetButton() const { return _ring; }
    QProgressBar *progressBar() const { return _bar; }
    QLabel *messageLabel() const { return _message; }
    const QString &logTag() const { return _options.logTag; }
    // Looks for the target again at once (also done after every frame while it is missing).
    void refreshTarget();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QRectF> resolveTargetRect() const;
    void scheduleTargetRetry();
    void layoutCard();
    void log(const QString &message) const;

    TutorialSpotlightOptions _options;
    QPointer<QWidget> _host;
    QPointer<QWidget> _watchedTarget;
    std::optional<QRectF> _highlight;
    bool _readyLogged = false;
    bool _pendingLogged = false;
    QTimer *_retry = nullptr;
    QVariantAnimation *_pulse = nullptr;
    double _pulseValue = 0;
    QWidget *_card = nullptr;
    QLabel *_message = nullptr;
    QPushButton *_action = nullptr;
    QToolButton *_end = nullptr;
    QProgressBar *_bar = nullptr;
    QPushButton *_ring = nullptr;
};

} // namespace quorvel::widgets
