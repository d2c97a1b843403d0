#pragma once

#include "widgets/material_icons.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QToolButton>

namespace quorvel::widgets {

// A borderless icon button at the end of a list's row or card; name is its tooltip and its
// accessible name, and it takes the keyboard focus like any other button.
inline QToolButton *iconToolButton(QString icon, const QColor &colour, const QString &name, const QString &objectName) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setIcon(widgets::icon(icon, colour, 20));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace quorvel::widgets
