#include "screens/admin/admin_system_pages.h"

#include "screens/core/app_navigator.h"
#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::admin {

AppNavigator *adminSystemNavigator(QWidget *from) {
    for (QObject *object = from; object; object = object->parent()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(object)) {
            return navigator;
        }
    }
    return nullptr;
}

void adminSystemOpen(QWidget *from, QWidget *page) {
    if (AppNavigator *navigator = adminSystemNavigator(from)) {
        navigator->push(page);
    } else {
        delete page;
    }
}

void adminSystemClose(QWidget *page) {
    if (AppNavigator *navigator = adminSystemNavigator(page)) {
        navigator->closeRouteOf(page);
    }
}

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
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new QLabel(label);
    caption->setProperty("shellRole", QStringLiteral("adminSystemCaption"));
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}

} // namespace quorvel::admin
