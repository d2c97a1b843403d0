#pragma once

#include <QString>

class QLayout;
class QVBoxLayout;
class QWidget;

namespace quorvel::widgets {
class AppHeaderBar;
}

// The frame most full pages of the club's settings, members, planning and tasks build alike.
namespace quorvel::page_scaffold {

// The page's own column, edge to edge and without gaps, for the header bar and the body below it.
QVBoxLayout *pageColumn(QWidget *page);

// A header bar titled title whose back button (backLabel, named backName) closes page.
widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName);

// Empties a list before it is filled again; its widgets go at the next turn of the event loop
// (hidden at once where hideWidgets, so that they never show beside the new ones).
void discardItems(QLayout *layout, bool hideWidgets = false);

} // namespace quorvel::page_scaffold
