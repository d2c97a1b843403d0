#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVariant>

class QApplication;
class QWidget;

namespace quorvel::theme {

// The application's one light theme around the brand's dark blue. apply() installs the
// palette, the font and one style sheet on the whole application; widgets choose a look by
// their "kitRole" property (e.g. a QPushButton with kitRole "text"), not by colours of their own.
class AppTheme {
public:
    static QPalette lightPalette();
    // The whole application's style sheet: the kit's rules, then each area's sheet
    // (app/theme/sheets), with their @colour names resolved. Built once.
    static QString styleSheet();
    static QString baseStyleSheet();
    static QStringList areaSheetPaths();
    // The area sheet at path as the application reads it (without its comments).
    static QString areaSheet(const QString &path);
    // sheet with every @name and @name/opacity replaced by its colour from app_colors.h; names not
    // listed there stay as written and are added to unknown.
    static QString resolveColours(const QString &sheet, QStringList *unknown = nullptr);
    static QFont baseFont();
    // The family the theme writes, Inter when installed, else DejaVu Sans.
    static QString fontFamily();
    static void lightTheme(QApplication &app);

    // Re-polishes a widget after its kitRole or another styled property changed.
    static void setRole(QWidget *widget, const char *role);
    static void repolish(QWidget *widget);
    // Sets a property the style sheet selects on (e.g. [state="error"]) and re-polishes the widget
    // only when the value changed.
    static void setStyleProperty(QWidget *widget, const char *name, const QVariant &value);
};

} // namespace quorvel::theme
