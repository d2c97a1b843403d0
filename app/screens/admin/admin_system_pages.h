#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Small pieces shared by the console's maintenance, push, legal document and release pages.
namespace quorvel::admin {

// The full-width navy button of a page.
QPushButton *adminSystemPrimaryButton(const QString &iconName, const QString &label, const QString &objectName);
// A grey note that wraps.
QLabel *adminSystemNote(const QString &text);
// A bold label above field (its buddy), both in one box.
QWidget *adminSystemLabelled(const QString &label, QWidget *field);
// A one-line field named label for the screen reader, holding at most maxLength characters.
QLineEdit *adminSystemLineField(const QString &objectName, const QString &label, const QString &placeholder,
                                int maxLength);
// A text area lines high that Tab leaves (a form goes on to its next field), named label for the
// screen reader.
QPlainTextEdit *adminSystemTextArea(const QString &objectName, const QString &label, const QString &placeholder,
                                    int lines);

// A page body with a centred busy bar (named loadingName) for the load and the scroll list
// (content, filled through column) that the page shows once it is read.
QWidget *adminSystemBusyList(const QString &loadingName, QProgressBar **progress, QWidget **content,
                             QVBoxLayout **column);

} // namespace quorvel::admin
