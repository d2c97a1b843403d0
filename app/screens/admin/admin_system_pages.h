#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quorvel {
class AppNavigator;
}

// Small pieces shared by the console's maintenance, push, legal document and release pages.
namespace quorvel::admin {

// The navigator that holds from (its own tab's stack), or none.
AppNavigator *adminSystemNavigator(QWidget *from);
// Pushes page on from's navigator; without one the page is dropped.
void adminSystemOpen(QWidget *from, QWidget *page);
// Closes page in its navigator.
void adminSystemClose(QWidget *page);

// The full-width navy button of a page.
QPushButton *adminSystemPrimaryButton(const QString &iconName, const QString &label, const QString &objectName);
// A grey note that wraps.
QLabel *adminSystemNote(const QString &text);
// A bold label above field (its buddy), both in one box.
QWidget *adminSystemLabelled(const QString &label, QWidget *field);

} // namespace quorvel::admin
