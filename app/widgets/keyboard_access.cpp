/*
 * Gives widgets keyboard operation, a visible focus ring and accessible roles. An event filter on
 * the application sees key presses, clicks and focus changes, notes whether the keyboard was used
 * last, and shows or hides one shared ring to match. makePressable turns a plain widget into a
 * button by marking it with a dynamic property and giving it a child event filter that holds the
 * callback. Mouse, keys and assistive technology all end in that callback. The accessible factory
 * and the Escape search read such properties too, so the marks must be set before they are looked
 * for.
 */
#include "widgets/keyboard_access.h"

#include "theme/app_colors.h"
#include "widgets/modal_overlay.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quorvel::widgets {

namespace {

// Dynamic property names that tie the free functions to the filters and the factory: a widget
// needs no special base class, only the mark. The third holds text, the tooltip last used as a
// name, while the others are flags.
const char *const kPressableProperty = "kitPressable";
const char *const kDecorativeProperty = "kitDecorative";
const char *const kNameFromTipProperty = "kitNameFromTip";
const char *const kEscapeProperty = "kitEscapePresses";

// Enter on the numeric keypad carries KeypadModifier, so that one is masked out; with Shift, Ctrl
// or Alt the key is left to others. Auto-repeat is refused so that holding the key down presses
// once.
bool isPressKey(const QKeyEvent *key) {
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier || key->isAutoRepeat()) {
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        return true;
    default:
        return false;
    }
}

// Holds what a pressable widget runs and presses it from the keyboard and the mouse. A left click
// presses it as it does a button: pressed down inside, let go inside; letting go outside does
// nothing. The press is taken here, so that it does not travel on to the widgets around.
class PressHandler : public QObject {
public:
    // The widget owns its handler as a child, so both go together and the callback lives no longer
    // than the widget.
    PressHandler(QWidget *widget, std::function<void()> onPress) : QObject(widget), _onPress(std::move(onPress)) {
        setObjectName(QStringLiteral("kitPressHandler"));
        widget->installEventFilter(this);
    }
    void press() const {
        if (_onPress) {
            _onPress();
        }
    }
    // Both flags are needed: dragging out with the button held keeps _down but drops the pressed
    // look, and dragging back in restores it.
    bool isDown() const { return _down && _inside; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::KeyPress:
            // Returning true keeps the key from the widget and its parents; a disabled widget lets
            // it pass on.
            if (isPressKey(static_cast<QKeyEvent *>(event)) && widget->isEnabled()) {
                run();
                return true;
            }
            return false;
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press. Without this case the release
        // after it would find _down false, and every second quick click would be lost.
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || !widget->isEnabled()) {
                return false;
            }
            setDown(widget, true, true);
            mouse->accept();
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!_down) {
                return false;
            }
            // The widget holds the mouse grab during a press, so moves outside it arrive here too.
            // On a widget 100 wide, x = 120 ends the pressed look and x = 80 brings it back.
            setDown(widget, true, widget->rect().contains(mouse->position().toPoint()));
            mouse->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || !_down) {
                return false;
            }
            // The state is cleared before the callback runs, because the callback may delete this
            // handler and the widget.
            setDown(widget, false, false);
            mouse->accept();
            if (widget->isEnabled() && widget->rect().contains(mouse->position().toPoint())) {
                run();
            }
            return true;
        }
        // After any of these the release may never arrive here, so the press is dropped; otherwise
        // a later move or release would still count as part of it. The widget gets the event as
        // well.
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::UngrabMouse:
            setDown(widget, false, false);
            return false;
        default:
            return false;
        }
    }

private:
    // Runs a local copy of the callback: if the call deletes this handler, the member function
    // object goes with it, but the copy being executed stays alive until it returns.
    void run() const {
        // The press may close the page and with it this handler: nothing is touched after it.
        std::function<void()> onPress = _onPress;
        if (onPress) {
            onPress();
        }
    }
    // The widget shows itself pressed (see isPressedDown) while the button is down over it.
    void setDown(QWidget *widget, bool down, bool inside) {
        // Compares the visible state before and after, so that the many moves inside a pressed
        // widget cause no repaint.
        const bool was = isDown();
        _down = down;
        _inside = inside;
        if (was != isDown()) {
            widget->update();
        }
    }

    std::function<void()> _onPress;
    bool _down = false;
    bool _inside = false;
};

// PressHandler has no Q_OBJECT, so findChild cannot tell it from other QObjects by type. The
// object name alone identifies it and must not be given to another direct child of a pressable
// widget.
PressHandler *pressHandlerOf(const QWidget *widget) {
    return widget ? widget->findChild<PressHandler *>(QStringLiteral("kitPressHandler"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

// A pressable widget as assistive technology sees it: a button with a press action.
class PressableInterface : public QAccessibleWidget {
public:
    explicit PressableInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    // The press comes first, ahead of the actions the base class offers, so that it reads as the
    // main one.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    // Takes the same callback as a click or a key. A press on a disabled widget ends here without
    // effect and is not handed to the base class.
    void doAction(const QString &action) override {
        if (action == pressAction()) {
            if (widget()->isEnabled()) {
                pressPressable(widget());
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == pressAction()) {
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// An icon a field shows (QLineEdit::addAction) is a tool button inside the field. Its action may get
// its text after the button was made, so its role is read each time: with a text it is a button
// named by it (a password's eye), without one it does nothing of its own and is a picture.
class FieldIconInterface : public QAccessibleWidget {
public:
    explicit FieldIconInterface(QToolButton *icon) : QAccessibleWidget(icon, QAccessible::Button) {}

    QAccessible::Role role() const override { return decorative() ? QAccessible::Graphic : QAccessible::Button; }
    // The name is read from the action at each call, so an action text set or changed later shows
    // without rebuilding the interface.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !decorative()) {
            return action()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return decorative() ? QStringList() : QStringList{pressAction()}; }
    void doAction(const QString &name) override {
        if (name == pressAction() && !decorative() && widget()->isEnabled()) {
            static_cast<QToolButton *>(widget())->click();
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    const QAction *action() const { return static_cast<QToolButton *>(widget())->defaultAction(); }
    // No default action and an action without text count alike; role, name and actions all follow
    // from this one test and so cannot disagree.
    bool decorative() const { return !action() || action()->text().isEmpty(); }
};

// Only a tool button whose direct parent is a line edit counts; tool buttons elsewhere keep Qt's
// own interface.
QToolButton *fieldIcon(QWidget *widget) {
    auto *icon = qobject_cast<QToolButton *>(widget);
    return icon && qobject_cast<QLineEdit *>(widget->parentWidget()) ? icon : nullptr;
}

// Returning null lets Qt try its other factories and its built-in interfaces. The pressable mark
// is tested first, so a widget with both marks is a button. Qt keeps the interface it gets for an
// object, so a mark set after the first query does not change the role.
QAccessibleInterface *kitAccessibleFactory(const QString &, QObject *object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto *widget = static_cast<QWidget *>(object);
    if (widget->property(kPressableProperty).toBool()) {
        return new PressableInterface(widget);
    }
    if (widget->property(kDecorativeProperty).toBool()) {
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    }
    if (QToolButton *icon = fieldIcon(widget)) {
        return new FieldIconInterface(icon);
    }
    return nullptr;
}

// Text inputs get no ring from refresh. A combo box belongs to them only while it is editable; one
// that merely offers a choice still gets the ring.
bool drawsOwnFocus(const QWidget *widget) {
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
        qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)) {
        return true;
    }
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

// The ring over the window, just outside the focused control; it lets every input through.
class FocusRing : public QWidget {
public:
    // The ring covers the whole control and is raised above it, so without mouse transparency it
    // would swallow the clicks meant for the control. The decorative mark makes the factory report
    // it as a graphic.
    FocusRing() {
        setObjectName(QStringLiteral("kit_focus_ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setProperty(kDecorativeProperty, true);
    }

    // Moves the ring to target, or hides it for null. The filter goes on the target and every
    // ancestor below the window, because scrolling or laying out a container shifts the control in
    // the window without the control itself getting a Move event. The old filters come off first,
    // so that widgets left behind no longer move the ring.
    void follow(QWidget *target) {
        for (const QPointer<QWidget> &watched : _watched) {
            if (watched) {
                watched->removeEventFilter(this);
            }
        }
        _watched.clear();
        _target = target;
        if (!target) {
            hide();
            return;
        }
        QWidget *window = target->window();
        // Changing the parent hides a widget; place() shows the ring again if the target is
        // visible.
        if (parentWidget() != window) {
            setParent(window);
        }
        for (QWidget *w = target; w && w != window; w = w->parentWidget()) {
            w->installEventFilter(this);
            _watched.push_back(w);
        }
        place();
    }

    QWidget *target() const { return _target; }

protected:
    // Only watches: false lets every event go on to its widget.
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        if (!_target) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(_clip);
        // Two strokes of width b lie side by side in the margin of 2 * b around the control. A
        // stroke is centred on its path, hence the half-width inset. With a band of 2, the outer
        // path lies 1 in from the edge and covers 0 to 2, the inner lies at 3 and covers 2 to 4,
        // ending where the control begins.
        const int b = FocusRingColors::band;
        const QRectF outer = QRectF(rect()).adjusted(b / 2.0, b / 2.0, -b / 2.0, -b / 2.0);
        const QRectF inner = outer.adjusted(b, b, -b, -b);
        const double radius = ringRadius();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(FocusRingColors::inner(), b));
        painter.drawRoundedRect(inner, std::max(0.0, radius - b), std::max(0.0, radius - b));
        painter.setPen(QPen(FocusRingColors::outer(), b));
        painter.drawRoundedRect(outer, radius, radius);
    }

private:
    // A control can set its own corner radius through the focusRingRadius property; the padding is
    // added so that the ring stays parallel to it. Otherwise the size decides: 40 by 38 counts as
    // square and gives 19 plus padding, 200 by 36 gives min(18, 10) = 10 plus padding.
    double ringRadius() const {
        bool ok = false;
        const double own = _target->property("focusRingRadius").toDouble(&ok);
        const int pad = 2 * FocusRingColors::band;
        if (ok) {
            return own + pad;
        }
        const QSize size = _target->size();
        // Square controls (icon buttons) are round in the kit; everything else has soft corners.
        if (std::abs(size.width() - size.height()) <= 4) {
            return size.height() / 2.0 + pad;
        }
        return std::min(size.height() / 2.0, 10.0) + pad;
    }

    // Puts the ring around the target's present position, or hides it when the target is gone, not
    // visible or now in another window. It runs on every watched event, so it must cope with all
    // these states.
    void place() {
        QWidget *window = parentWidget();
        if (!_target || !window || !_target->isVisible() || _target->window() != window) {
            hide();
            return;
        }
        const int pad = 2 * FocusRingColors::band;
        const QPoint origin = _target->mapTo(window, QPoint(0, 0));
        setGeometry(QRect(origin, _target->size()).adjusted(-pad, -pad, pad, pad));
        // A control half scrolled away gets the ring only where it can be seen.
        const QRect seen = _target->visibleRegion().boundingRect();
        // The visible part is in the target's coordinates; the ring starts pad further left and
        // up, hence the shift, then the margin is added. With pad 4 and a control of 100 by 40
        // whose lower 15 rows are hidden, 100 by 25 becomes a clip of 108 by 33, which leaves out
        // the bottom edge of the 48 high ring.
        _clip = seen == _target->rect() ? rect() : seen.translated(pad, pad).adjusted(-pad, -pad, pad, pad);
        show();
        // Siblings created or raised later would otherwise cover the ring.
        raise();
        update();
    }

    // Guarded pointers, since the target or an ancestor may be destroyed while the ring follows
    // it.
    QPointer<QWidget> _target;
    QList<QPointer<QWidget>> _watched;
    QRect _clip;
};

class KeyboardAccess : public QObject {
public:
    explicit KeyboardAccess(QApplication &app) : QObject(&app) {
        setObjectName(QStringLiteral("kitKeyboardAccess"));
        app.installEventFilter(this);
    }
    ~KeyboardAccess() override { delete _ring; }

protected:
    // Only a key press can be consumed here; everything else is observed and passed on. The filter
    // sits on the application, so it sees events before the widgets and their own filters do.
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            return keyPress(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            // The first click or touch after keyboard use removes the ring, even if the focus does
            // not move.
            if (_keyboard) {
                _keyboard = false;
                refresh();
            }
            break;
        case QEvent::FocusIn:
            if (watched == QApplication::focusWidget()) {
                refresh();
            }
            break;
        case QEvent::FocusOut:
            // When the focus passes to another widget, that widget's FocusIn does the refresh;
            // only a focus that goes nowhere needs handling here.
            if (!QApplication::focusWidget()) {
                refresh();
            }
            break;
        case QEvent::ToolTipChange:
            nameFromToolTip(watched);
            break;
        case QEvent::Polish:
            // A plain scroll area is a frame around controls, not a stop of its own: Tab goes
            // straight to what it holds (and the area scrolls to show it).
            if (watched->metaObject() == &QScrollArea::staticMetaObject) {
                // The meta-object is compared exactly, so a scroll area subclass with its own
                // Q_OBJECT keeps its focus policy.
                static_cast<QWidget *>(watched)->setFocusPolicy(Qt::NoFocus);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool keyPress(QObject *watched, QKeyEvent *key) {
        QWidget *focus = QApplication::focusWidget();
        if (watched != focus) {
            return false; // the same key again on its way up to the parents
        }
        if (!_keyboard) {
            _keyboard = true;
        }
        // Any key brings the ring up, also one that nothing here handles, such as Tab or an arrow.
        refresh();
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            return goBack(focus);
        }
        // Qt's buttons already react to Space; the rest of this method adds Return and Enter for
        // push and tool buttons. Widgets from makePressable are not QAbstractButtons, so their
        // keys pass through to their PressHandler.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            return false;
        }
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat()) {
            return false;
        }
        auto *button = qobject_cast<QAbstractButton *>(focus);
        if (!button || !button->isEnabled() ||
            !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))) {
            return false;
        }
        auto *push = qobject_cast<QPushButton *>(button);
        // Clicking here as well would take the key away from the button's own handling of Return.
        if (push && (push->autoDefault() || push->isDefault())) {
            return false; // inside a dialog the button presses itself
        }
        auto *tool = qobject_cast<QToolButton *>(button);
        if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            // As Space does; queued, since the menu runs an event loop of its own.
            QMetaObject::invokeMethod(tool, &QToolButton::showMenu, Qt::QueuedConnection);
            return true;
        }
        button->click();
        return true;
    }

    // Escape on a page presses its way back, the nearest one around the focus; a dialog or sheet
    // takes Escape itself.
    static bool goBack(QWidget *focus) {
        QWidget *window = focus->window();
        if (window->windowType() == Qt::Popup || window->windowType() == Qt::Dialog) {
            return false; // a menu or a dialog window closes itself on Escape
        }
        if (QApplication::activePopupWidget()) {
            // A completer's list keeps the focus on its field: Escape closes the list, not the page.
            return false;
        }
        for (QWidget *w = focus; w && w != window; w = w->parentWidget()) {
            if (qobject_cast<ModalOverlay *>(w)) {
                return false;
            }
        }
        // Searches outwards from the focus, one ancestor at a time up to and including the window,
        // so the marked button in the smallest surrounding part wins. Buttons that are hidden, as
        // on a page not in view, or disabled are skipped. It returns right after the click, which
        // may delete the page and the widgets in the list.
        for (QWidget *around = focus; around; around = around == window ? nullptr : around->parentWidget()) {
            for (QAbstractButton *button : around->findChildren<QAbstractButton *>()) {
                if (button->property(kEscapeProperty).toBool() && button->isVisible() && button->isEnabled()) {
                    button->click();
                    return true;
                }
            }
        }
        return false;
    }

    // Brings the ring in line with the present state: it shows only if the keyboard was used last
    // and the focused widget accepts focus and is not a text input. It is made on first need.
    void refresh() {
        QWidget *focus = QApplication::focusWidget();
        const bool show = _keyboard && focus && !drawsOwnFocus(focus) && focus->focusPolicy() != Qt::NoFocus;
        if (!show) {
            if (_ring) {
                _ring->follow(nullptr);
            }
            return;
        }
        if (!_ring) {
            _ring = new FocusRing;
        }
        // Repeated keys on the same control cost nothing; a ring that place() has hidden is set up
        // again.
        if (_ring->target() != focus || !_ring->isVisible()) {
            _ring->follow(focus);
        }
    }

    // Gives a button without text its tooltip as accessible name and remembers that tip. If the
    // tip changes from Show to Hide, the name still equals the remembered Show and is updated; a
    // name such as Back, set elsewhere, differs from it and stays.
    static void nameFromToolTip(QObject *watched) {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->text().isEmpty()) {
            return;
        }
        const QString previous = button->property(kNameFromTipProperty).toString();
        if (!button->accessibleName().isEmpty() && button->accessibleName() != previous) {
            return; // a name of its own wins
        }
        button->setAccessibleName(button->toolTip());
        button->setProperty(kNameFromTipProperty, button->toolTip());
    }

    bool _keyboard = false;
    // The ring is a child of the window it was last shown in and is deleted with it; the guarded
    // pointer then turns null and refresh makes a new one.
    QPointer<FocusRing> _ring;
};

} // namespace

QColor FocusRingColors::outer() {
    return QColor::fromRgba(theme::AppColors::brand);
}

QColor FocusRingColors::inner() {
    return QColor(Qt::white);
}

// The named child of the application marks the work as done, so a second call adds neither another
// factory nor another filter.
void installKeyboardAccess(QApplication &app) {
    if (app.findChild<QObject *>(QStringLiteral("kitKeyboardAccess"), Qt::FindDirectChildrenOnly)) {
        return;
    }
    QAccessible::installFactory(kitAccessibleFactory);
    new KeyboardAccess(app);
}

// May be called again on the same widget to replace its name and callback. An empty description
// leaves an earlier one in place, and a focus policy other than NoFocus is kept.
void makePressable(QWidget *widget, const QString &name, std::function<void()> onPress, const QString &description) {
    widget->setProperty(kPressableProperty, true);
    widget->setAccessibleName(name);
    if (!description.isEmpty()) {
        widget->setAccessibleDescription(description);
    }
    if (widget->focusPolicy() == Qt::NoFocus) {
        widget->setFocusPolicy(Qt::StrongFocus);
    }
    // The old handler must go first: both would bear the same name, and the lookup could return
    // the old one with its outdated callback.
    delete pressHandlerOf(widget);
    new PressHandler(widget, std::move(onPress));
}

bool isPressedDown(const QWidget *widget) {
    const PressHandler *handler = pressHandlerOf(widget);
    return handler && handler->isDown();
}

// The result says whether the widget is pressable, not whether the callback did anything. The
// enabled state is not looked at here; doAction tests it before calling.
bool pressPressable(QWidget *widget) {
    PressHandler *handler = pressHandlerOf(widget);
    if (!handler) {
        return false;
    }
    handler->press();
    return true;
}

// Collects the texts of the widget and its labels, for instance as an accessible name: labels
// "Home" and " 3 " give "Home, 3". Rich text is reduced to plain text so that no markup is read
// out, and blank labels leave no stray comma. The widget must not be null.
QString shownText(const QWidget *widget) {
    QStringList parts;
    const auto take = [&parts](const QWidget *w) {
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            const QString text = Qt::mightBeRichText(label->text())
                                     ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                     : label->text();
            if (!text.trimmed().isEmpty()) {
                parts << text.trimmed();
            }
        }
    };
    take(widget);
    for (const QWidget *child : widget->findChildren<QWidget *>()) {
        if (!child->isHidden()) {
            take(child);
        }
    }
    return parts.join(QStringLiteral(", "));
}

// Only sets the mark; goBack looks for it when Escape is pressed, so the button may be moved,
// hidden or disabled at any time.
void pressOnEscape(QAbstractButton *button) {
    button->setProperty(kEscapeProperty, true);
}

// Besides the application's focus widget, each ancestor records which descendant last had the
// focus, and Qt may return the focus there. All records pointing into the part are cleared, the
// part's own included. A null part is ignored.
void releaseFocusWithin(QWidget *part) {
    if (!part) {
        return;
    }
    // isAncestorOf is false for the widget itself, so the part is compared separately.
    const auto inside = [part](QWidget *widget) { return widget && (widget == part || part->isAncestorOf(widget)); };
    if (QWidget *focused = QApplication::focusWidget(); inside(focused)) {
        focused->clearFocus();
    }
    // clearFocus walks up from the widget, so it must run while the part is still in the window.
    for (QWidget *ancestor = part->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (QWidget *recorded = ancestor->focusWidget(); inside(recorded)) {
            recorded->clearFocus();
        }
    }
    if (QWidget *recorded = part->focusWidget(); inside(recorded)) {
        recorded->clearFocus();
    }
}

// The pointer holds fractions of the map from 0 to 1, with y growing downwards. A step stops at
// the edge: 0.95 plus 0.1 gives 1.0. The result is true for every arrow key, also when the edge
// allows no movement, so the caller can tell the key was meant for the map.
bool moveMapPointer(QPointF &pointer, int key, double step) {
    switch (key) {
    case Qt::Key_Left:
        pointer.setX(std::max(0.0, pointer.x() - step));
        return true;
    case Qt::Key_Right:
        pointer.setX(std::min(1.0, pointer.x() + step));
        return true;
    case Qt::Key_Up:
        pointer.setY(std::max(0.0, pointer.y() - step));
        return true;
    case Qt::Key_Down:
        pointer.setY(std::min(1.0, pointer.y() + step));
        return true;
    default:
        return false;
    }
}

} // namespace quorvel::widgets
