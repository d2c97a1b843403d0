#include "screens/admin/admin_system_pages.h"

#include "screens/admin/ui/admin_kit.h"
#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QColor>
#include <QLabel>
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

AdminSystemBusyList adminSystemBusyList(const QString &loadingName) {
    AdminSystemBusyList parts{};
    parts.body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(parts.body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    parts.progress = new QProgressBar;
    parts.progress->setRange(0, 0);
    parts.progress->setTextVisible(false);
    parts.progress->setFixedWidth(160);
    parts.progress->setAccessibleName(loadingName);
    bodyColumn->addStretch(1);
    bodyColumn->addWidget(parts.progress, 0, Qt::AlignHCenter);
    bodyColumn->addStretch(1);
    parts.content = adminScrollList(&parts.column);
    bodyColumn->addWidget(parts.content, 100);
    return parts;
}

} // namespace quorvel::admin
