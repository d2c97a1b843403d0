#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

namespace quorvel::widgets {

// A new layout on parent (nullptr for one to nest) with the given margins, and the given spacing
// where the screen sets one (else the style's own spacing stays).
template <typename Layout> Layout *newLayout(QWidget *parent, QMargins margins) {
    auto *layout = parent ? new Layout(parent) : new Layout;
    layout->setContentsMargins(margins);
    return layout;
}

template <typename Layout> Layout *newLayout(QWidget *parent, QMargins margins, int spacing) {
    auto *layout = newLayout<Layout>(parent, margins);
    layout->setSpacing(spacing);
    return layout;
}

// Makes box a panel the style sheet paints by its object name and gives it a layout of the given
// margins and spacing, which it returns.
template <typename Layout> Layout *styleBox(QWidget *box, const QString &objectName, QMargins margins, int spacing) {
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    return newLayout<Layout>(box, margins, spacing);
}

} // namespace quorvel::widgets
