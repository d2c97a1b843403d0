/*
 * Keeps a stack of pages in step with a Qt stacked layout, so that the last entry of the route
 * list is the page on screen. Pages come from a route table by name or ready made. Every push adds
 * its page on top before it removes any route beneath, so the stack doesn't run empty in between.
 * Pushes and pops change the list and the layout through add() and removeAt(), then call
 * showTop(), which switches the visible page and emits routesChanged.
 */
#include "screens/core/app_navigator.h"

#include "utils/errors.h"
#include "widgets/modal_overlay.h"

#include <algorithm>

namespace quorvel {

AppNavigator::AppNavigator(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("appNavigator"));
    _stack->setContentsMargins(0, 0, 0, 0);
}

AppNavigator::~AppNavigator() = default;

void AppNavigator::setRoute(const QString &name, RouteBuilder builder) {
    _table.insert(name, std::move(builder));
}

bool AppNavigator::hasRoute(const QString &name) const {
    return _table.contains(name);
}

QWidget *AppNavigator::build(const QString &name, Json arguments, RouteSettings &settings) const {
    const auto it = _table.constFind(name);
    // A name registered with an empty builder counts as unknown here, although hasRoute() reports
    // it.
    if (it == _table.cend() || !*it) {
        throw AppException(QStringLiteral("no route named %1").arg(name));
    }
    // Filled before the builder runs, which reads it; the caller then stores the same settings
    // with the route.
    settings = RouteSettings{name, std::move(arguments)};
    QWidget *page = (*it)(settings);
    if (!page) {
        throw AppException(QStringLiteral("route %1 built no page").arg(name));
    }
    return page;
}

QWidget *AppNavigator::buildTyped(const QString &name, std::any arguments, RouteSettings &settings) const {
    const auto it = _table.constFind(name);
    if (it == _table.cend() || !*it) {
        return nullptr;
    }
    // The typed arguments travel in the std::any, the Json stays null.
    settings = RouteSettings{name, nullptr, std::move(arguments)};
    return (*it)(settings);
}

void AppNavigator::add(QWidget *page, RouteSettings settings) {
    QWidget *framed = _frame ? _frame(page) : page;
    if (!framed) {
        framed = page;
    }
    // Adding a widget to a layout that already shows one doesn't switch to it; showTop() does that
    // afterwards.
    _stack->addWidget(framed);
    if (page) {
        // The dialogs and sheets a page opens go with it.
        page->setProperty(widgets::kRoutePageProperty, true);
    }
    _routes.push_back(Entry{std::move(settings), page, framed});
    // A page that asks to be closed (a list screen's back button without its own action) is
    // popped while it is the topmost one.
    if (page && page->metaObject()->indexOfSignal("closeRequested()") >= 0) {
        // Connected by signature text because page is known only as a QWidget; any page class with
        // a parameterless closeRequested signal takes part.
        connect(page, SIGNAL(closeRequested()), this, SLOT(popPageThatAskedToClose()));
    }
}

void AppNavigator::popPageThatAskedToClose() {
    // A request from a page that has since been covered is ignored, so it can't close the page
    // above it.
    if (isTopmost(qobject_cast<QWidget *>(sender()))) {
        pop();
    }
}

void AppNavigator::removeAt(std::size_t index) {
    // Copied first, since the erase destroys the element and its pointers are still needed.
    Entry entry = _routes[index];
    _routes.erase(_routes.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.framed) {
        _stack->removeWidget(entry.framed);
        entry.framed->hide();
        // Deferred because the removal may run inside a signal of this very page, as with
        // closeRequested.
        entry.framed->deleteLater();
    }
}

void AppNavigator::showTop() {
    if (!_routes.empty() && _routes.back().framed) {
        _stack->setCurrentWidget(_routes.back().framed);
    }
    emit routesChanged();
}

QWidget *AppNavigator::pushReplacing(QWidget *page, RouteSettings settings, std::size_t replaced) {
    add(page, std::move(settings));
    // The new page is last, so size - 2 is the route right below it. With A, B, C, pushing D and
    // replaced = 1 removes C and leaves A, B, D; a larger count stops once only D is left.
    for (; replaced > 0 && _routes.size() > 1; --replaced) {
        removeAt(_routes.size() - 2);
    }
    showTop();
    return page;
}

QWidget *AppNavigator::pushNamedReplacing(const QString &name, Json arguments, std::size_t replaced) {
    RouteSettings settings;
    // Built before the stack is touched: if the name is unknown and build() throws, the routes
    // stay as they were.
    QWidget *page = build(name, std::move(arguments), settings);
    return pushReplacing(page, std::move(settings), replaced);
}

QWidget *AppNavigator::push(QWidget *page, RouteSettings settings) {
    return pushReplacing(page, std::move(settings), 0);
}

QWidget *AppNavigator::pushNamed(const QString &name, Json arguments) {
    return pushNamedReplacing(name, std::move(arguments), 0);
}

QWidget *AppNavigator::pushReplacement(QWidget *page, RouteSettings settings) {
    return pushReplacing(page, std::move(settings), 1);
}

QWidget *AppNavigator::pushReplacementNamed(const QString &name, Json arguments) {
    return pushNamedReplacing(name, std::move(arguments), 1);
}

QWidget *AppNavigator::pushAndRemoveUntil(QWidget *page, const RoutePredicate &keep, RouteSettings settings) {
    add(page, std::move(settings));
    // With A, B, C, pushing D and a keep that accepts A removes C, then B, and leaves A, D. An
    // empty predicate accepts nothing.
    while (_routes.size() > 1 && !(keep && keep(_routes[_routes.size() - 2].settings))) {
        removeAt(_routes.size() - 2);
    }
    showTop();
    return page;
}

bool AppNavigator::pop() {
    if (!canPop()) {
        return false;
    }
    removeAt(_routes.size() - 1);
    showTop();
    return true;
}

bool AppNavigator::closeRouteOf(const QWidget *page) {
    for (std::size_t index = 0; index < _routes.size(); ++index) {
        const Entry &entry = _routes[index];
        bool holds = false;
        for (const QWidget *widget = page; widget && !holds; widget = widget->parentWidget()) {
            holds = widget == entry.page || widget == entry.framed;
        }
        if (!holds) {
            continue;
        }
        // At least one route stays. For a page in route 2 of 0 to 3, routes 3 and 2 go; for one in
        // route 0, only those above it go.
        const std::size_t keep = std::max<std::size_t>(index, 1);
        const bool above = _routes.size() > keep;
        while (_routes.size() > keep) {
            removeAt(_routes.size() - 1);
        }
        // With nothing removed, routesChanged isn't emitted.
        if (above) {
            showTop();
        }
        return index > 0;
    }
    return false;
}

void AppNavigator::popUntil(const RoutePredicate &keep) {
    // The bottom route stays even when keep refuses it.
    while (canPop() && !(keep && keep(_routes.back().settings))) {
        removeAt(_routes.size() - 1);
    }
    showTop();
}

void AppNavigator::resetTo(QWidget *page, RouteSettings settings) {
    pushAndRemoveUntil(page, RoutePredicate{}, std::move(settings));
}

bool AppNavigator::isTopmost(const QWidget *page) const {
    if (_routes.empty() || !page) {
        return false;
    }
    const Entry &top = _routes.back();
    // A widget inside the top page counts too: a banner asks for the page it sits on.
    for (const QWidget *widget = page; widget; widget = widget->parentWidget()) {
        if (widget == top.page || widget == top.framed) {
            return true;
        }
    }
    return false;
}

QWidget *AppNavigator::topPage() const {
    return _routes.empty() ? nullptr : _routes.back().page.data();
}

RouteSettings AppNavigator::topRoute() const {
    return _routes.empty() ? RouteSettings{} : _routes.back().settings;
}

QList<RouteSettings> AppNavigator::routes() const {
    QList<RouteSettings> result;
    for (const Entry &entry : _routes) {
        result.push_back(entry.settings);
    }
    return result;
}

} // namespace quorvel
