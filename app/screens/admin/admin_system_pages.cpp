/*
 * Builds the form parts and the loading body that several console pages share. The widgets are
 * returned without a parent, so the caller has to place them in a layout or give them one. Their
 * look hangs on the shellRole property, which a style sheet can select on, and the object names
 * let a caller or test find them.
 */
#include "screens/admin/admin_system_pages.h"

#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin {

QPushButton *adminSystemPrimaryButton(const QString &iconName, const QString &label, const QString &objectName) {
    auto *button = new QPushButton(widgets::icon(iconName, Qt::white, 20), label);
    button->setObjectName(objectName);
    button->setMinimumHeight(48);
    button->setProperty("shellRole", QStringLiteral("adminSystemButton"));
    return button;
}

QLabel *adminSystemNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setProperty("shellRole", QStringLiteral("adminSystemNote"));
    return label;
}

QWidget *adminSystemLabelled(const QString &label, QWidget *field) {
    auto *box = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0}, 4);
    auto *caption = new QLabel(label);
    caption->setProperty("shellRole", QStringLiteral("adminSystemCaption"));
    // With a buddy set, QLabel takes an ampersand in a plain caption as a shortcut key that moves
    // the focus to field.
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

namespace {

// A form field of the given kind, named for tests and the screen reader, with its hint.
template <typename Field>
Field *adminSystemNamedField(const QString &objectName, const QString &label, const QString &placeholder) {
    // A template, because QLineEdit and QPlainTextEdit both have setPlaceholderText but share no
    // base class that declares it.
    auto *field = new Field;
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

QLineEdit *adminSystemLineField(const QString &objectName, const QString &label, const QString &placeholder,
                                int maxLength) {
    auto *field = adminSystemNamedField<QLineEdit>(objectName, label, placeholder);
    // QLineEdit cuts longer text, pasted text included, at this length.
    field->setMaxLength(maxLength);
    return field;
}

QPlainTextEdit *adminSystemTextArea(const QString &objectName, const QString &label, const QString &placeholder,
                                    int lines) {
    auto *area = adminSystemNamedField<QPlainTextEdit>(objectName, label, placeholder);
    area->setTabChangesFocus(true);
    // Measured once, with the font the area has now. At a line spacing of 17, four lines give 4 *
    // 17 + 16 = 84 pixels.
    area->setFixedHeight(area->fontMetrics().lineSpacing() * lines + 16);
    return area;
}

// progress and content are written unchecked and must not be null; column may be, as
// adminScrollList tests it. Bar and list are both left unhidden, so the caller switches between
// them.
QWidget *adminSystemBusyList(const QString &loadingName, QProgressBar **progress, QWidget **content,
                             QVBoxLayout **column) {
    auto *body = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(body, {0, 0, 0, 0});
    auto *bar = new QProgressBar;
    // An empty range makes QProgressBar show endless motion instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    bar->setAccessibleName(loadingName);
    bodyColumn->addStretch(1);
    bodyColumn->addWidget(bar, 0, Qt::AlignHCenter);
    bodyColumn->addStretch(1);
    QWidget *list = adminScrollList(column);
    // While the list is hidden, the two equal stretches centre the bar. Once it shows, its factor
    // of 100 against 1 and 1 leaves them about 2 percent of the spare height.
    bodyColumn->addWidget(list, 100);
    *progress = bar;
    *content = list;
    return body;
}

} // namespace quorvel::admin
