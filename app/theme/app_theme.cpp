/*
 * Gives the application its light look from three sources that have to agree: a palette, a base
 * font and one style sheet. The sheet joins a font rule, the built-in rules and the area files,
 * and then has its @names turned into colours. lightTheme() installs all three; later, setRole()
 * and setStyleProperty() change the properties that selectors test, and repolish() has the widget
 * matched against the rules again. The font family and the finished sheet sit in function statics,
 * so they are fixed at first use, which has to come after the QApplication exists.
 */
#include "theme/app_theme.h"

#include "theme/app_colors.h"
#include "widgets/keyboard_access.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

namespace quorvel::theme {

using namespace AppColors;

// Supplies the colours that the style sheet leaves to the palette, such as the text and
// placeholder of input fields. The tooltip roles repeat the dark fill and white text of the
// sheet's QToolTip rule, so change both together.
QPalette AppTheme::lightPalette() {
    QPalette p;
    const QColor white(Qt::white);
    const QColor text(textPrimary);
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
    p.setColor(QPalette::ToolTipBase, QColor(textPrimary));
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Link, QColor(secondary));
    p.setColor(QPalette::BrightText, QColor(error));
    p.setColor(QPalette::Mid, QColor(inputBorder));
    p.setColor(QPalette::Dark, QColor(mutedText));
    // Has to follow the calls above: setColor() without a group writes the active, inactive and
    // disabled groups alike, so an earlier disabled colour would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(disabledText));
    }
    return p;
}

QString AppTheme::fontFamily() {
    // The font database is asked once, so a family added after the first call goes unnoticed. The
    // query needs the application object to exist.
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
    // Pixels rather than points, the same unit as the sheet's font-size rules. Text that no such
    // rule reaches is shown at this size.
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Not ready for Qt as returned: the @names are no style sheet syntax and have to pass through
// resolveColours() first. Comments in this text are not stripped as those of the area sheets are,
// so an @name in one would be resolved or reported too. Border and padding are balanced between
// states: a field has 1 + 9 = 10px above its text at rest and 2 + 8 = 10px with focus, so the text
// does not jump. The outlined button's 2 + 8 likewise equals the plain button's 10.
QString AppTheme::baseStyleSheet() {
    // The raw literal ends at the first closing parenthesis followed directly by a double quote,
    // so no rule may contain that pair.
    return QStringLiteral(R"(
QWidget { color: @textPrimary; }
QToolTip { background: @textPrimary; color: white; border: none; border-radius: 6px; padding: 5px 8px; font-size: 12px; }

QPushButton {
  background: @brand; color: white; border: none; border-radius: 8px;
  padding: 10px 20px; font-size: 16px; font-weight: 600; min-height: 24px;
}
QPushButton:hover { background: @brandHover; }
QPushButton:pressed { background: @brandPressed; }
QPushButton:disabled { background: @disabledFill; color: @surfaceMuted; }
QPushButton[kitRole="text"] {
  background: transparent; color: @brand; font-size: 14px; font-weight: 500; padding: 8px 12px;
}
QPushButton[kitRole="text"]:hover { background: @brand/0.06; }
QPushButton[kitRole="text"]:disabled { color: @disabledText; background: transparent; }
QPushButton[kitRole="mutedText"] {
  background: transparent; color: @mutedText; font-size: 15px; font-weight: 600; padding: 10px 16px;
}
QPushButton[kitRole="mutedText"]:hover { background: @shade/0.05; }
QPushButton[kitRole="outlined"] {
  background: transparent; color: @brand; border: 2px solid @brand; padding: 8px 18px;
}
QPushButton[kitRole="outlined"]:hover { background: @brand/0.06; }

QToolButton { background: transparent; border: none; border-radius: 20px; padding: 6px; }
QToolButton:hover { background: @shade/0.06; }
QToolButton:pressed { background: @shade/0.10; }
QToolButton[kitRole="onDark"]:hover { background: @onAccent/0.14; }
QToolButton[kitRole="onDark"]:pressed { background: @onAccent/0.22; }
QToolButton::menu-indicator { image: none; width: 0; }
#qt_calendar_navigationbar QToolButton { color: white; }
#qt_calendar_navigationbar QToolButton:hover { background: @onAccent/0.14; }

/* Fields take text and placeholder colours from the palette: a colour set here would have Qt draw
   the placeholder at half its opacity, too faint to read (about 3.2:1). */
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QTimeEdit, QComboBox {
  background: @inputFill; border: 1px solid @inputBorder; border-radius: 8px; padding: 9px 12px;
  font-size: 15px; color: none; selection-background-color: @brand; selection-color: white;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateTimeEdit:focus, QTimeEdit:focus, QComboBox:focus { border: 2px solid @brand; padding: 8px 11px; }
QLineEdit[error="true"], QPlainTextEdit[error="true"] { border: 1px solid @errorNotice; }
QLineEdit[error="true"]:focus, QPlainTextEdit[error="true"]:focus { border: 2px solid @errorNotice; }
QLineEdit:disabled { color: @disabledText; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: white; border: 1px solid @inputBorder; selection-background-color: @surfaceMuted; selection-color: @textPrimary; }
/* Column headers (the file dialog's, say) would take the navy button colour under dark text. */
QHeaderView::section { background: @surfaceMuted; color: @textPrimary; border: none; border-right: 1px solid @inputBorder;
  border-bottom: 1px solid @inputBorder; padding: 6px 8px; font-weight: 600; }

QLabel[kitRole="displayLarge"] { font-size: 32px; font-weight: 700; color: @brand; }
QLabel[kitRole="displayMedium"] { font-size: 28px; font-weight: 700; color: @brand; }
QLabel[kitRole="headlineSmall"] { font-size: 20px; font-weight: 600; color: @brand; }
QLabel[kitRole="titleLarge"] { font-size: 18px; font-weight: 600; color: @brand; }
QLabel[kitRole="labelLarge"] { font-size: 14px; font-weight: 600; color: @brand; }
QLabel[kitRole="bodyLarge"] { font-size: 16px; color: @mutedText; }
QLabel[kitRole="bodyMedium"] { font-size: 14px; color: @mutedText; }
QLabel[kitRole="dialogTitle"] { font-size: 18px; font-weight: 700; color: @textPrimary; }
QLabel[kitRole="dialogBody"] { font-size: 14px; color: @mutedText; }
QLabel[kitRole="fieldLabel"] { font-size: 13px; font-weight: 600; color: @textPrimary; }
QLabel[kitRole="fieldError"] { font-size: 12px; font-weight: 600; color: @errorNotice; }
QLabel[kitRole="infoLabel"] { font-size: 13px; font-weight: 600; color: @mutedText; }
QLabel[kitRole="infoValue"] { font-size: 14px; font-weight: 600; color: @textPrimary; }
QLabel[kitRole="cardTitle"] { font-size: 16px; font-weight: 600; color: @textPrimary; }
QLabel[kitRole="cardDetail"] { font-size: 13px; color: @mutedText; }
QLabel[kitRole="emptyTitle"] { font-size: 18px; font-weight: 700; color: @mutedText; }
QLabel[kitRole="emptyMessage"] { font-size: 14px; color: @mutedText; }
QLabel[kitRole="headerTitle"] { font-size: 20px; font-weight: 600; color: white; }

QFrame[kitRole="divider"] { background: @borderSubtle; border: none; min-height: 1px; max-height: 1px; }

QMenu { background: white; border: 1px solid @borderSubtle; border-radius: 10px; padding: 6px 0; }
QMenu::item { padding: 0 20px 0 14px; min-height: 48px; font-size: 14px; color: @textPrimary; }
QMenu::item:selected { background: @surfaceMuted; }
QMenu::icon { padding-left: 14px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @brand/0.22; border-radius: 3px; min-height: 32px; margin: 0 2px; }
QScrollBar::handle:vertical:hover { background: @brand/0.38; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: @brand/0.22; border-radius: 3px; min-width: 32px; margin: 2px 0; }
)");
}

// Works in one pass from left to right, copying the text between tokens unchanged. A colour's own
// alpha is not used: a bare name gives #rrggbb, and with an opacity the sheet's number becomes the
// alpha.
QString AppTheme::resolveColours(const QString &sheet, QStringList *unknown) {
    // @name or @name/opacity; the opacity is a plain decimal (0.06, .5, 1).
    static const QRegularExpression token(QStringLiteral(R"(@([A-Za-z][A-Za-z0-9]*)(?:/([0-9]*\.?[0-9]+))?)"));
    QString out;
    out.reserve(sheet.size());
    // End of the last token handled. In "color: @brand;" the token spans 7 to 13, so the first 7
    // characters are copied, this becomes 13, and the append after the loop adds the semicolon.
    qsizetype at = 0;
    auto it = token.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(sheet).mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
        // The pattern takes the longest run of letters and digits, so @brandHover is looked up
        // whole and not as @brand followed by text.
        const std::optional<QRgb> rgb = AppColors::named(match.capturedView(1));
        if (!rgb) {
            if (unknown) {
                // Added once per occurrence, so a name used twice is listed twice.
                unknown->append(match.captured(1));
            }
            out += match.capturedView(0);
            continue;
        }
        const QColor colour = QColor::fromRgba(*rgb);
        // The second group has length 0 when no opacity was written. For a colour 0xff102030, an
        // opacity of 0.06 gives rgba(16, 32, 48, 0.06), and no opacity gives #102030.
        if (match.capturedLength(2) > 0) {
            out += QStringLiteral("rgba(%1, %2, %3, %4)")
                       .arg(colour.red())
                       .arg(colour.green())
                       .arg(colour.blue())
                       .arg(match.capturedView(2));
        } else {
            out += colour.name(QColor::HexRgb);
        }
    }
    out += QStringView(sheet).mid(at);
    return out;
}

// The order counts: styleSheet() appends the files in this sequence, and between rules of equal
// specificity the later one wins.
QStringList AppTheme::areaSheetPaths() {
    return {QStringLiteral(":/theme/settings.qss"), QStringLiteral(":/theme/gameday.qss"),
            QStringLiteral(":/theme/stadium.qss"), QStringLiteral(":/theme/shell.qss")};
}

QString AppTheme::areaSheet(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // qFatal() ends the process, so callers get no error value to check.
        qFatal("The style sheet %s is missing from the resources", qPrintable(path));
    }
    // Comments go: they may speak of @names, and every widget's polish would carry them.
    static const QRegularExpression comment(QStringLiteral(R"(/\*.*?\*/)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    // The lazy match stops at the first end mark, which keeps the rules that stand between two
    // comments. The dot also matches line breaks, so comments over several lines go too.
    return QString::fromUtf8(file.readAll()).remove(comment);
}

QString AppTheme::styleSheet() {
    static const QString sheet = [] {
        // arg() applies to the font rule alone, before the base sheet is joined on, so a percent
        // sign followed by a digit in the sheet could not be taken for a placeholder.
        QString css = QStringLiteral("* { font-family: \"%1\"; }\n").arg(fontFamily()) + baseStyleSheet();
        for (const QString &path : areaSheetPaths()) {
            css += QLatin1Char('\n') + areaSheet(path);
        }
        QStringList unknown;
        QString resolved = resolveColours(css, &unknown);
        // An unknown name does not stop the start: its token stays in the sheet and the log names
        // it.
        if (!unknown.isEmpty()) {
            qWarning("Style sheet colours not in app_colors.h: %s", qPrintable(unknown.join(QStringLiteral(", "))));
        }
        return resolved;
    }();
    return sheet;
}

// Font and sheet both take their family from fontFamily(), so widgets get the same one by either
// route.
void AppTheme::lightTheme(QApplication &app) {
    app.setPalette(lightPalette());
    app.setFont(baseFont());
    app.setStyleSheet(styleSheet());
    widgets::installKeyboardAccess(app);
}

// Repolishes even when the role is unchanged, unlike setStyleProperty().
void AppTheme::setRole(QWidget *widget, const char *role) {
    widget->setProperty("kitRole", QString::fromLatin1(role));
    repolish(widget);
}

void AppTheme::setStyleProperty(QWidget *widget, const char *name, const QVariant &value) {
    // A property never set reads as an invalid QVariant, which differs from a first real value, so
    // that one goes through. Setting error to true twice restyles once.
    if (widget->property(name) == value) {
        return;
    }
    widget->setProperty(name, value);
    repolish(widget);
}

void AppTheme::repolish(QWidget *widget) {
    // A widget not polished yet reads its properties at its first polish: polishing it here as
    // well doubled the style work of every card built with a role.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        return;
    }
    // Changing a property does not make Qt match the selectors again; taking the style off and
    // applying it anew does.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // A border or padding the new rule brings moves the contents: the widget and its layout learn
    // of it by the event a style sheet of its own would send.
    QEvent change(QEvent::StyleChange);
    // Delivered before the call returns, so the event can live on the stack.
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
}

} // namespace quorvel::theme
