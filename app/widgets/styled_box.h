#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

namespace quorvel::widgets {

// Makes box a panel the style sheet paints by its object name and gives it a layout of the given
// margins and spacing, which it returns.
template <typename Layout> Layout *styleBox(QWidget *box, const QString &objectName, QMargins margins, int spacing) {
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new Layout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace quorvel::widgets
