#pragma once

#include "screens/core/app_navigator.h"

#include <any>

class QWidget;

namespace quorvel {

// Opening and closing pages of the navigator that holds a widget.
namespace nav {

AppNavigator *navigatorOf(QWidget *page);
// The topmost navigator page that holds widget.
void push(QWidget *from, QWidget *page, bool fade);
void replace(QWidget *from, QWidget *page, bool fade);
// Replaces every route with page; false (and page deleted) when from is in no navigator.
bool replaceAll(QWidget *from, QWidget *page, bool fade);
// Closes the topmost page when there is one below it.
bool popTop(QWidget *from);
// Closes the page that holds from and the pages above it, wherever it lies; for the bottom page
// only those above it, and false (as in no navigator), so that the caller replaces it.
bool closeRoute(QWidget *from);
// Opens the page of a named route over from: the route is looked up in from's navigator and the
// navigators around it, the page goes where push puts it. Answers the page, or null when no
// navigator has the route or the route built no page.
QWidget *openRoute(QWidget *from, const QString &name, std::any arguments, bool fade, bool replacing);
template <RouteArguments Args> QWidget *open(QWidget *from, Args arguments, bool fade = true) {
    return openRoute(from, routeName<Args>(), std::any(std::move(arguments)), fade, false);
}
// The same in place of from (as replace does).
template <RouteArguments Args> QWidget *openReplacing(QWidget *from, Args arguments, bool fade = true) {
    return openRoute(from, routeName<Args>(), std::any(std::move(arguments)), fade, true);
}

// Fades page in over ms (nothing for 0).
void fadeIn(QWidget *page, int ms);

} // namespace nav
} // namespace quorvel
