#pragma once

#include "theme/app_colors.h"
#include "widgets/material_icons.h"

#include <QMenu>
#include <QPoint>
#include <QToolButton>

namespace quorvel::widgets {

// The three-dots button of a list card; label is its tooltip and its name for the screen reader.
inline QToolButton *cardMenuButton(const QString &objectName, const QString &label, QWidget *card) {
    auto *button = new QToolButton(card);
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(QStringLiteral("more_vert"), QColor(theme::AppColors::textBody), 22));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    return button;
}

// A card's or a page's popup menu, found by its object name while open and gone once closed.
inline QMenu *newPopupMenu(QWidget *owner, const QString &objectName) {
    auto *menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(objectName);
    return menu;
}

// Opens menu under anchor, at its left edge.
inline void popupBelow(QMenu *menu, QWidget *anchor) {
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

} // namespace quorvel::widgets
