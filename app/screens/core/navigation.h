#pragma once

class QWidget;

namespace quorvel {

class AppNavigator;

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
// Fades page in over ms (nothing for 0).
void fadeIn(QWidget *page, int ms);

} // namespace nav
} // namespace quorvel
