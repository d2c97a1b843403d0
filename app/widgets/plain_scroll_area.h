#pragma once

#include <QFrame>
#include <QScrollArea>

namespace quorvel::widgets {

// A scroll area without a frame whose content is sized to it, as every scrolling page uses.
inline QScrollArea *plainScrollArea(QWidget *parent = nullptr) {
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

} // namespace quorvel::widgets
