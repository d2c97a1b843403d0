#pragma once

#include "widgets/material_icons.h"

#include <QColor>
#include <QLabel>
#include <QString>

namespace quorvel::widgets {

// A Material icon as a picture of exactly its size, as rows and cards show their glyphs.
inline QLabel *iconLabel(const QString &name, const QColor &colour, int size, QWidget *parent = nullptr) {
    auto *label = new QLabel(parent);
    label->setPixmap(iconPixmap(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace quorvel::widgets
