#include "widgets/completer_clicks.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace quorvel::widgets {

namespace {

class ClickBesideList final : public QObject {
public:
    ClickBesideList(QCompleter *completer, QAbstractItemView *list)
        : QObject(list), _completer(completer), _list(list) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != _list || event->type() != QEvent::MouseButtonPress) {
            return false;
        }
        auto *press = static_cast<QMouseEvent *>(event);
        const QPoint global = press->globalPosition().toPoint();
        if (_list->rect().contains(_list->mapFromGlobal(global))) {
            return false;
        }
        _list->hide();
        // What lies under the press in the field's own window (the list belonged to it).
        QWidget *field = _completer ? _completer->widget() : nullptr;
        QWidget *window = field ? field->window() : nullptr;
        QPointer<QWidget> target = window ? window->childAt(window->mapFromGlobal(global)) : nullptr;
        if (!target) {
            return true;
        }
        // A press made here is not the window system's, so the focus is given as it would be.
        for (QWidget *w = target; w && w != window; w = w->parentWidget()) {
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
        }
        // The list has gone: the press goes where it would have gone without it, and its release
        // follows it there by itself.
        QMouseEvent replay(QEvent::MouseButtonPress, QPointF(target->mapFromGlobal(global)), QPointF(global),
                           press->button(), press->buttons(), press->modifiers());
        QCoreApplication::sendEvent(target, &replay);
        return true;
    }

private:
    QPointer<QCompleter> _completer;
    QAbstractItemView *_list;
};

} // namespace

void passClicksBesideList(QCompleter *completer) {
    if (!completer || !completer->popup()) {
        return;
    }
    QAbstractItemView *list = completer->popup();
    list->installEventFilter(new ClickBesideList(completer, list));
}

} // namespace quorvel::widgets
