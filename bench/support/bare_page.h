#pragma once

// The floor of a list screen that is shown: a page with a heading and one list view holding a line
// per row, shown at 1280x720 under the application's style sheet, laid out, painted and drawn into an image.
// Whatever a screen draws around its rows, it makes, shows and paints at least this much.

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace quorvel::bench {

inline void showBarePage(const QString &heading, const QStringList &lines, QImage &image) {
    auto page = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(page.get());
    column->addWidget(new QLabel(heading, page.get()));
    auto *list = new QListView(page.get());
    // Lines of one height, as a minimal list would: the view measures only the first.
    list->setUniformItemSizes(true);
    list->setModel(new QStringListModel(lines, list));
    column->addWidget(list, 1);
    page->resize(image.size());
    page->show();
    // Its window shown and painted, as a screen's is, then drawn into the image as the screens are.
    QCoreApplication::processEvents();
    page->render(&image);
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace quorvel::bench
