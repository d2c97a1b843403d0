#pragma once

#include "widgets/app_header_bar.h"
#include "widgets/styled_box.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace quorvel::widgets {

// The top of a page: the page's column (no margins, no spacing) with a header bar in it whose
// back button runs onBack; the page's other parts go below in the column.
struct PageTop {
    QVBoxLayout *column = nullptr;
    AppHeaderBar *bar = nullptr;
    QToolButton *back = nullptr;
};

inline PageTop addPageTop(QWidget *page, const QString &title, const QString &backTooltip, const QString &backName,
                          std::function<void()> onBack) {
    auto *column = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
    auto *bar = new AppHeaderBar(title, page);
    QToolButton *back = bar->addBackButton(backTooltip, backName);
    QObject::connect(back, &QToolButton::clicked, page, std::move(onBack));
    column->addWidget(bar);
    return {column, bar, back};
}

} // namespace quorvel::widgets
