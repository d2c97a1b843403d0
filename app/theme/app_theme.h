#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace quorvel::theme {

// The application's one light theme around the brand's dark blue. apply() installs the
// palette, the font and one style sheet on the whole application; widgets choose a look by
// their "kitRole" property (e.g. a QPushButton with kitRole "text"), not by colours of their own.
class AppTheme {
public:
    static QPalette lightPalette();
    static QString styleSheet();
    static QFont baseFont();
    // The family the theme writes, Inter when installed, else DejaVu Sans.
    static QString fontFamily();
    static void lightTheme(QApplication &app);

    // Re-polishes a widget after its kitRole or another styled property changed.
    static void setRole(QWidget *widget, const char *role);
    static void repolish(QWidget *widget);
};

} // namespace quorvel::theme
