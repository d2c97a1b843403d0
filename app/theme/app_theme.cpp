#include "theme/app_theme.h"

#include "theme/app_colors.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QWidget>

namespace quorvel::theme {

using namespace AppColors;

namespace {
QString hex(QRgb rgb) {
    return QColor(rgb).name(QColor::HexRgb);
}
} // namespace

QPalette AppTheme::lightPalette() {
    QPalette p;
    const QColor white(Qt::white);
    const QColor text(darkText);
    p.setColor(QPalette::Window, white);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, QColor(inputFill));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor(placeholderText));
    p.setColor(QPalette::Button, QColor(brand));
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::Highlight, QColor(brand));
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::ToolTipBase, QColor(darkText));
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Link, QColor(secondary));
    p.setColor(QPalette::BrightText, QColor(error));
    p.setColor(QPalette::Mid, QColor(inputBorder));
    p.setColor(QPalette::Dark, QColor(mutedText));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(0xFFA0A4AC));
    }
    return p;
}

QString AppTheme::fontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Inter"))) {
            return QStringLiteral("Inter");
        }
        return QStringLiteral("DejaVu Sans");
    }();
    return family;
}

QFont AppTheme::baseFont() {
    QFont font(fontFamily());
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QString AppTheme::styleSheet() {
    QString css = QStringLiteral(R"(
* { font-family: "%FONT%"; }
QWidget { color: %DARK%; }
QToolTip { background: %DARK%; color: white; border: none; border-radius: 6px; padding: 5px 8px; font-size: 12px; }

QPushButton {
  background: %BRAND%; color: white; border: none; border-radius: 8px;
  padding: 10px 20px; font-size: 16px; font-weight: 600; min-height: 24px;
}
QPushButton:hover { background: #0A2A66; }
QPushButton:pressed { background: #00123A; }
QPushButton:disabled { background: #C9CFDA; color: #F4F6FA; }
QPushButton[kitRole="text"] {
  background: transparent; color: %BRAND%; font-size: 14px; font-weight: 500; padding: 8px 12px;
}
QPushButton[kitRole="text"]:hover { background: rgba(0, 26, 77, 0.06); }
QPushButton[kitRole="text"]:disabled { color: #A0A4AC; background: transparent; }
QPushButton[kitRole="mutedText"] {
  background: transparent; color: %MUTED%; font-size: 15px; font-weight: 600; padding: 10px 16px;
}
QPushButton[kitRole="mutedText"]:hover { background: rgba(0, 0, 0, 0.05); }
QPushButton[kitRole="outlined"] {
  background: transparent; color: %BRAND%; border: 2px solid %BRAND%; padding: 8px 18px;
}
QPushButton[kitRole="outlined"]:hover { background: rgba(0, 26, 77, 0.06); }

QToolButton { background: transparent; border: none; border-radius: 20px; padding: 6px; }
QToolButton:hover { background: rgba(0, 0, 0, 0.06); }
QToolButton:pressed { background: rgba(0, 0, 0, 0.10); }
QToolButton[kitRole="onDark"]:hover { background: rgba(255, 255, 255, 0.14); }
QToolButton[kitRole="onDark"]:pressed { background: rgba(255, 255, 255, 0.22); }
QToolButton::menu-indicator { image: none; width: 0; }
#qt_calendar_navigationbar QToolButton { color: white; }
#qt_calendar_navigationbar QToolButton:hover { background: rgba(255, 255, 255, 0.14); }

/* Fields take text and placeholder colours from the palette: a colour set here would have Qt draw
   the placeholder at half its opacity, too faint to read (about 3.2:1). */
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QTimeEdit, QComboBox {
  background: %FILL%; border: 1px solid %BORDER%; border-radius: 8px; padding: 9px 12px;
  font-size: 15px; color: none; selection-background-color: %BRAND%; selection-color: white;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateTimeEdit:focus, QTimeEdit:focus, QComboBox:focus { border: 2px solid %BRAND%; padding: 8px 11px; }
QLineEdit[error="true"], QPlainTextEdit[error="true"] { border: 1px solid %INERR%; }
QLineEdit[error="true"]:focus, QPlainTextEdit[error="true"]:focus { border: 2px solid %INERR%; }
QLineEdit:disabled { color: #A0A4AC; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: white; border: 1px solid %BORDER%; selection-background-color: #EEF1F7; selection-color: %DARK%; }
/* Column headers (the file dialog's, say) would take the navy button colour under dark text. */
QHeaderView::section { background: #EEF1F7; color: %DARK%; border: none; border-right: 1px solid %BORDER%;
  border-bottom: 1px solid %BORDER%; padding: 6px 8px; font-weight: 600; }

QLabel[kitRole="displayLarge"] { font-size: 32px; font-weight: 700; color: %BRAND%; }
QLabel[kitRole="displayMedium"] { font-size: 28px; font-weight: 700; color: %BRAND%; }
QLabel[kitRole="headlineSmall"] { font-size: 20px; font-weight: 600; color: %BRAND%; }
QLabel[kitRole="titleLarge"] { font-size: 18px; font-weight: 600; color: %BRAND%; }
QLabel[kitRole="labelLarge"] { font-size: 14px; font-weight: 600; color: %BRAND%; }
QLabel[kitRole="bodyLarge"] { font-size: 16px; color: %MUTED%; }
QLabel[kitRole="bodyMedium"] { font-size: 14px; color: %MUTED%; }
QLabel[kitRole="dialogTitle"] { font-size: 18px; font-weight: 700; color: %DARK%; }
QLabel[kitRole="dialogBody"] { font-size: 14px; color: %MUTED%; }
QLabel[kitRole="fieldLabel"] { font-size: 13px; font-weight: 600; color: %DARK%; }
QLabel[kitRole="fieldError"] { font-size: 12px; font-weight: 600; color: %INERR%; }
QLabel[kitRole="infoLabel"] { font-size: 13px; font-weight: 600; color: %MUTED%; }
QLabel[kitRole="infoValue"] { font-size: 14px; font-weight: 600; color: %DARK%; }
QLabel[kitRole="cardTitle"] { font-size: 16px; font-weight: 600; color: %DARK%; }
QLabel[kitRole="cardDetail"] { font-size: 13px; color: %MUTED%; }
QLabel[kitRole="emptyTitle"] { font-size: 18px; font-weight: 700; color: %MUTED%; }
QLabel[kitRole="emptyMessage"] { font-size: 14px; color: %MUTED%; }
QLabel[kitRole="headerTitle"] { font-size: 20px; font-weight: 600; color: white; }

QFrame[kitRole="divider"] { background: %DIVIDER%; border: none; min-height: 1px; max-height: 1px; }

QMenu { background: white; border: 1px solid %DIVIDER%; border-radius: 10px; padding: 6px 0; }
QMenu::item { padding: 0 20px 0 14px; min-height: 48px; font-size: 14px; color: %DARK%; }
QMenu::item:selected { background: #EEF1F7; }
QMenu::icon { padding-left: 14px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(0, 26, 77, 0.22); border-radius: 3px; min-height: 32px; margin: 0 2px; }
QScrollBar::handle:vertical:hover { background: rgba(0, 26, 77, 0.38); }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: rgba(0, 26, 77, 0.22); border-radius: 3px; min-width: 32px; margin: 2px 0; }
)");
    css.replace(QStringLiteral("%FONT%"), fontFamily());
    css.replace(QStringLiteral("%BRAND%"), hex(brand));
    css.replace(QStringLiteral("%DARK%"), hex(darkText));
    css.replace(QStringLiteral("%MUTED%"), hex(mutedText));
    css.replace(QStringLiteral("%FILL%"), hex(inputFill));
    css.replace(QStringLiteral("%BORDER%"), hex(inputBorder));
    css.replace(QStringLiteral("%INERR%"), hex(errorNotice));
    css.replace(QStringLiteral("%DIVIDER%"), hex(divider));
    return css;
}

void AppTheme::lightTheme(QApplication &app) {
    app.setPalette(lightPalette());
    app.setFont(baseFont());
    app.setStyleSheet(styleSheet());
    widgets::installKeyboardAccess(app);
}

void AppTheme::setRole(QWidget *widget, const char *role) {
    widget->setProperty("kitRole", QString::fromLatin1(role));
    repolish(widget);
}

void AppTheme::repolish(QWidget *widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace quorvel::theme
