/*
 * Builds the stretch layout that keeps a widget centred, bare or wrapped in a page.
 */
#include "widgets/centred_row.h"

#include <QHBoxLayout>
#include <QWidget>

namespace quorvel::widgets {

QHBoxLayout *centredRow(QWidget *content) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // At width 1020 the content gets 1000 and each side 10.
    row->addWidget(content, 100);
    row->addStretch(1);
    return row;
}

QWidget *centredPage(QWidget *content, const QString &objectName) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    QHBoxLayout *row = centredRow(content);
    row->setContentsMargins(0, 0, 0, 0);
    page->setLayout(row);
    return page;
}

} // namespace quorvel::widgets
