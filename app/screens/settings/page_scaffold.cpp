#include "screens/settings/page_scaffold.h"

#include "screens/auth/sign_in_context.h"
#include "widgets/app_header_bar.h"

#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::page_scaffold {

QVBoxLayout *pageColumn(QWidget *page) {
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName) {
    auto *bar = new widgets::AppHeaderBar(title, page);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, backLabel, backName, bar);
    bar->setLeading(back);
    QObject::connect(back, &QToolButton::clicked, page, [page] { signin::popTop(page); });
    return bar;
}

void discardItems(QLayout *layout, bool hideWidgets) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (hideWidgets) {
                widget->hide();
            }
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace quorvel::page_scaffold
