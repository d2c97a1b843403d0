#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the C++20 library headers behind these
#include "utils/completion.h"
#include <qcoro/qcorotask.h>
#endif

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class QPainter;
class QVariantAnimation;

namespace quorvel::widgets {

// Set (true) on each page of a navigator: the overlays opened from within a page belong to it.
inline constexpr char kRoutePageProperty[] = "quorvelRoutePage";

// The base of the kit's dialogs, sheets and drawers: a layer over the whole host window that
// dims what is below (a barrier), keeps pointer input away from it, and carries one surface.
// It completes once, with the result it was closed with, after its closing animation finished;
// closing without a result gives a null QVariant. Destroying the page that opened it (the
// navigator page around host, or the page of the overlay host lies in) removes the overlay and
// completes it with null.
class ModalOverlay : public QWidget {
    Q_OBJECT

public:
    // host: any widget of the window to cover; the overlay covers host->window().
    ModalOverlay(QWidget *host, double barrierOpacity, int openMs, int closeMs);
    ~ModalOverlay() override;

    // Shows the overlay and starts the opening animation.
    void open();

    // Closes with result once the closing animation ran. Later calls do nothing.
    void closeWith(QVariant result);
    // A request from the user (barrier tap, Escape, close button); refused when dismissal is
    // not allowed at the moment.
    void requestDismiss();

    bool isClosing() const { return _closing; }
    std::shared_ptr<Completion<QVariant>> completion() const { return _completion; }
    // The running opening or closing animation, or null (tests jump it to its end).
    QVariantAnimation *animation() const { return _animation; }
    // 0 while closed, 1 while fully open.
    double progress() const { return _progress; }

signals:
    void closed();

protected:
    // The surface that receives input; taps outside it count as barrier taps.
    virtual QWidget *surface() const = 0;
    // Places the surface for the current size and progress.
    virtual void layoutSurface() = 0;
    virtual bool barrierDismissible() const { return true; }
    virtual bool dismissAllowed() const { return true; }
    // Painted between the barrier and the surface (shadows).
    virtual void paintBehindSurface(QPainter &) {}

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go round the surface's controls and never reach the page below.
    bool focusNextPrevChild(bool next) override;

private:
    void animateTo(double target, int ms);
    // Shows and raises the overlay and puts the focus on its surface.
    void reveal();
    void setProgress(double value);
    void finishClose();

    QList<QWidget *> tabStops() const;

    QPointer<QWidget> _window;
    // The navigator page this overlay belongs to, or null.
    QPointer<QWidget> _page;
    // The control that had the focus before the overlay opened; it gets it back on close.
    QPointer<QWidget> _returnFocus;
    double _barrierOpacity;
    int _openMs;
    int _closeMs;
    double _progress = 0;
    bool _closing = false;
    bool _opened = false;
    // Hidden while its page is: shown again when the page is.
    bool _waitingForPage = false;
    QVariant _result;
    QVariantAnimation *_animation = nullptr;
    std::shared_ptr<Completion<QVariant>> _completion = std::make_shared<Completion<QVariant>>();
};

// Awaits an overlay's result. The overlay must have been created and opened already.
QCoro::Task<QVariant> awaitOverlay(std::shared_ptr<Completion<QVariant>> completion);

} // namespace quorvel::widgets
