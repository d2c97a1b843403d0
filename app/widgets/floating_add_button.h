#pragma once

#include "widgets/material_icons.h"

#include <QColor>
#include <QSize>
#include <QToolButton>

namespace quorvel::widgets {

// The round button with a white plus that floats over a list page's lower right corner; label is
// its tooltip and its accessible name. The page places it with keepAddButtonInCorner.
inline QToolButton *floatingAddButton(QWidget *page, const QString &objectName, const QString &label, int iconSize) {
    auto *button = new QToolButton(page);
    button->setObjectName(objectName);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setIcon(widgets::icon(QStringLiteral("add"), Qt::white, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(56, 56);
    return button;
}

// Keeps button 16 pixels in from page's lower right corner, above the page's other children: for
// the page's resize event.
inline void keepAddButtonInCorner(QToolButton *button, const QWidget *page) {
    button->move(page->width() - button->width() - 16, page->height() - button->height() - 16);
    button->raise();
}

} // namespace quorvel::widgets
