#pragma once

#include "utils/lifetime_guard.h"
#include "widgets/app_dialog.h"

#include <QString>

#include <functional>

class QColor;
class QFrame;
class QLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quorvel::widgets {
class AppHeaderBar;
}

// The frame most full pages of the club's settings, members, planning and tasks build alike.
namespace quorvel::page_scaffold {

// The page's own column, edge to edge and without gaps, for the header bar and the body below it.
QVBoxLayout *pageColumn(QWidget *page);

// A glass card named objectName, for the screen to lay out.
QFrame *glassCard(const QString &objectName);
// A white card named objectName; its column (16 all round, 10 apart) is given back in column.
QFrame *whiteCard(const QString &objectName, QVBoxLayout **column);

// A header bar titled title whose back button (backLabel, named backName) closes page.
widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName);
// The same bar whose back button runs onBack, for pages that decide where back leads.
widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName, std::function<void()> onBack);
// Adds to page's bar the menu button (label, named objectName) that opens the app's drawer through open.
void addDrawerButton(QWidget *page, widgets::AppHeaderBar *bar, const QString &label, const QString &objectName,
                     std::function<void()> open);

// A state's notice as a snack bar on screen: a success's or, otherwise, an error's.
void showOutcome(QWidget *screen, bool success, const QString &text);

// Empties a list before it is filled again; its widgets go at the next turn of the event loop
// (hidden at once where hideWidgets, so that they never show beside the new ones).
void discardItems(QLayout *layout, bool hideWidgets = false);

// The body of a searched list page: a spinner (prefix + "_loading") while it loads, else the scrolled
// content (prefix + "_scroll", prefix + "_content"), its column spaced spacing apart.
struct SpinnerScrollBody {
    QWidget *body = nullptr;
    QVBoxLayout *bodyColumn = nullptr;
    QWidget *spinner = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};
SpinnerScrollBody openSpinnerScrollBody(const QString &prefix, const QColor &spinnerColour, int spacing);
// Ends the content's column with the list (returned) and the room below it, and puts the scroll in the body.
QVBoxLayout *closeSpinnerScrollBody(const SpinnerScrollBody &parts);

// The search field of a list, named name, with its magnifier in iconColour.
QLineEdit *searchField(QWidget *parent, const QString &name, const QString &hint, const QString &accessibleName,
                       const QColor &iconColour);

// Asks before a change that cannot be taken back and makes it when the user agrees; a screen
// closed meanwhile (alive gone) stops both.
template <typename Change>
QCoro::Task<void> confirmThen(QWidget *screen, LifetimeGuard::Token alive, QString title, QString message,
                              widgets::ConfirmOptions options, Change change) {
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(screen, title, message, options));
    if (!co_await asking) {
        co_return;
    }
    auto changing = guarded(alive, change());
    co_await changing;
}

// The same with the question's two answers: confirmLabel makes the change (in the dialog's warning
// look), cancelLabel leaves things as they are.
template <typename Change>
QCoro::Task<void> confirmThen(QWidget *screen, LifetimeGuard::Token alive, QString title, QString message,
                              QString confirmLabel, QString cancelLabel, Change change) {
    widgets::ConfirmOptions options;
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = std::move(cancelLabel);
    return confirmThen(screen, std::move(alive), std::move(title), std::move(message), std::move(options),
                       std::move(change));
}

} // namespace quorvel::page_scaffold
