#pragma once

#include <QFontMetrics>
#include <QWidget>

namespace quorvel::widgets {

// Lets a text field stand between fewest and most lines of its font tall; padding is what its frame
// and margins add.
inline void setHeightInLines(QWidget *field, int fewest, int most, int padding) {
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * fewest + padding);
    field->setMaximumHeight(line * most + padding);
}

} // namespace quorvel::widgets
