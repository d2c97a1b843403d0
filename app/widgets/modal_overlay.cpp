/*
 * Carries a modal layer from opening to completion. open() remembers the focus and animates
 * _progress to 1; setProgress() lays out the surface and repaints the barrier at each step.
 * closeWith() stores the result and animates back to 0, after which finishClose() restores the
 * focus, takes the overlay out of the window and completes the shared completion. Event filters
 * run alongside: the window's keeps the geometry in step, the page's hides and reveals the overlay
 * with its page.
 */
#include "widgets/modal_overlay.h"

#include "theme/app_colors.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace quorvel::widgets {

ModalOverlay::ModalOverlay(QWidget *host, double barrierOpacity, int openMs, int closeMs)
    : QWidget(host ? host->window() : nullptr), _window(host ? host->window() : nullptr),
      _barrierOpacity(barrierOpacity), _openMs(KitEnvironment::duration(openMs)),
      _closeMs(KitEnvironment::duration(closeMs)) {
    setObjectName(QStringLiteral("modal_barrier"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (_window) {
        setGeometry(_window->rect());
        _window->installEventFilter(this);
    }
    // The overlay belongs to the page that opened it, not to the window it covers: it goes with
    // that page at once and is never left over a page that knows nothing of it. The page is
    // looked up rather than the host itself, which may be a row that a refresh rebuilds.
    for (QWidget *widget = host; widget && widget != _window && !_page; widget = widget->parentWidget()) {
        if (widget->property(kRoutePageProperty).toBool()) {
            _page = widget;
        } else if (auto *outer = qobject_cast<ModalOverlay *>(widget)) {
            // An overlay is a child of the window, so climbing on from it would pass no page. An
            // overlay opened from inside another therefore takes over the outer one's page.
            _page = outer->_page;
            break;
        }
    }
    if (_page) {
        // A page pushed over this one hides it: the overlay hides with it rather than covering the
        // new page, and comes back when its page does.
        _page->installEventFilter(this);
        // This path bypasses finishClose(): closed() is not emitted, and the waiting caller gets
        // its null result from the destructor once deleteLater() takes effect.
        connect(_page, &QObject::destroyed, this, [this] {
            hide();
            setEnabled(false);
            deleteLater();
        });
    }
    // Hidden explicitly, because Qt would otherwise show a new child along with its window; open()
    // decides when it appears.
    hide();
}

ModalOverlay::~ModalOverlay() {
    if (_window) {
        _window->removeEventFilter(this);
    }
    // The host went away with the overlay still open: the caller gets "no result".
    _completion->setValue(QVariant());
}

void ModalOverlay::open() {
    QWidget *before = QApplication::focusWidget();
    if (before && before != this && !isAncestorOf(before)) {
        _returnFocus = before;
    }
    _opened = true;
    // While the page is hidden nothing is shown and no animation starts. eventFilter() does both
    // when the page's Show event arrives.
    if (_page && !_page->isVisibleTo(_window)) {
        _waitingForPage = true;
        return;
    }
    reveal();
    animateTo(1.0, _openMs);
}

void ModalOverlay::reveal() {
    if (_window) {
        setGeometry(_window->rect());
    }
    show();
    raise();
    layoutSurface();
    const QList<QWidget *> stops = tabStops();
    // With no control to focus, the overlay takes the focus itself, so that Escape still arrives
    // at keyPressEvent().
    if (stops.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
    } else {
        stops.front()->setFocus(Qt::OtherFocusReason);
    }
}

QList<QWidget *> ModalOverlay::tabStops() const {
    QList<QWidget *> stops;
    // Qt's focus chain is a ring through the whole window, so the walk ends on coming back to this
    // overlay and keeps just its own usable descendants. Widgets with a focus proxy are left out:
    // the focus would land on the proxy, and focusNextPrevChild() could not find them as the
    // current stop.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(this) &&
            w->isEnabled() && !w->focusProxy()) {
            stops.push_back(w);
        }
    }
    return stops;
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty()) {
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    // The focus is on the overlay itself or on something that is no tab stop: Tab enters at the
    // first control, Shift+Tab at the last.
    if (at < 0) {
        to = next ? 0 : stops.size() - 1;
    } else {
        // Stepping back adds size - 1 instead of subtracting 1, so the left side of % is never
        // negative. With three stops, Shift+Tab from 0 gives (0 + 2) % 3 = 2, and Tab from 2 gives
        // 3 % 3 = 0.
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalOverlay::closeWith(QVariant result) {
    if (_closing) {
        return;
    }
    // Set before animating and not reset afterwards, so the first result wins and an overlay
    // serves for one opening. closeWith() does not ask dismissAllowed(); that check belongs to
    // requestDismiss().
    _closing = true;
    _result = std::move(result);
    animateTo(0.0, _closeMs);
}

void ModalOverlay::requestDismiss() {
    if (!_closing && dismissAllowed()) {
        closeWith(QVariant());
    }
}

void ModalOverlay::animateTo(double target, int ms) {
    if (_animation) {
        // Cut off before it is stopped, so that neither a late value nor the finished handler of
        // the old run can interfere with the new one.
        _animation->disconnect(this);
        _animation->stop();
        _animation->deleteLater();
        _animation = nullptr;
    }
    const bool closing = target == 0.0;
    // Without a duration everything happens inside this call: closeWith() returns with
    // finishClose() already done.
    if (ms <= 0) {
        setProgress(target);
        if (closing) {
            finishClose();
        }
        return;
    }
    auto *animation = new QVariantAnimation(this);
    // Starts from the current progress, so closing halfway through the opening does not jump: from
    // 0.6 it runs down to 0, still over the full closing time.
    animation->setStartValue(_progress);
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->setEasingCurve(closing ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, animation, closing] {
        if (_animation == animation) {
            _animation = nullptr;
            animation->deleteLater();
        }
        if (closing) {
            finishClose();
        }
    });
    _animation = animation;
    animation->start();
}

void ModalOverlay::setProgress(double value) {
    _progress = value;
    layoutSurface();
    update();
}

void ModalOverlay::finishClose() {
    QWidget *focus = QApplication::focusWidget();
    // The focus goes back only if it is nowhere or still inside the overlay; a control elsewhere
    // that has taken it meanwhile keeps it.
    if ((!focus || focus == this || isAncestorOf(focus)) && _returnFocus && _returnFocus->isVisible() &&
        _returnFocus->isEnabled()) {
        _returnFocus->setFocus(Qt::OtherFocusReason);
    }
    releaseFocusWithin(this);
    hide();
    emit closed();
    // Held in locals so that the last step does not depend on this object's members. The
    // completion is set at the very end, when the overlay is already hidden, out of the window and
    // due for deletion.
    auto completion = _completion;
    const QVariant result = _result;
    // Out of the window at once, so that a finished overlay is never found or painted again.
    if (_window) {
        _window->removeEventFilter(this);
        _window = nullptr;
    }
    if (_page) {
        _page->removeEventFilter(this);
    }
    _waitingForPage = false;
    setParent(nullptr);
    deleteLater();
    completion->setValue(result);
}

void ModalOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The opacity is rounded to a whole alpha step: barrier 0.5 at progress 0.5 gives 63.75, hence
    // 64 / 255.
    painter.fillRect(rect(), theme::withOpacity(Qt::black, qRound(255 * _barrierOpacity * _progress) / 255.0));
    paintBehindSurface(painter);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event) {
    QWidget *content = surface();
    // geometry() is in the parent's coordinates, so this test relies on the surface being a direct
    // child of the overlay.
    if (content && content->geometry().contains(event->position().toPoint())) {
        return;
    }
    if (barrierDismissible()) {
        requestDismiss();
    }
    // Accepted even when the barrier does not dismiss, so that the press does not travel on to the
    // window.
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestDismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        setGeometry(_window->rect());
        layoutSurface();
    }
    if (watched == _page && _opened && _window) {
        // Spontaneous hides come from the window system, such as minimising, and leave the overlay
        // as it is.
        if (event->type() == QEvent::Hide && !event->spontaneous() && isVisible()) {
            _waitingForPage = true;
            releaseFocusWithin(this);
            hide();
        } else if (event->type() == QEvent::Show && _waitingForPage) {
            _waitingForPage = false;
            // Tells an opening put off by open() from a return to the page. An overlay that has
            // already begun to open is just revealed at its current progress.
            const bool first = _progress == 0 && !_closing && !_animation;
            reveal();
            if (first) {
                animateTo(1.0, _openMs);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The pointer is taken by value: the coroutine keeps the completion alive after the overlay is
// deleted.
QCoro::Task<QVariant> awaitOverlay(std::shared_ptr<Completion<QVariant>> completion) {
    QVariant result = co_await Completion<QVariant>::wait(completion);
    co_return result;
}

} // namespace quorvel::widgets
