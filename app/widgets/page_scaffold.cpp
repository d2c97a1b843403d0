/*
 * Builds the common parts of pages: styled labels, a busy page, scrolling columns and a button
 * sized by its layout. The builder functions return widgets or layouts that the caller goes on to
 * fill or place. pageClosed() is separate from them: it lets a coroutine wait for a page's
 * destruction.
 */
#include "widgets/page_scaffold.h"

#include "utils/completion.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace quorvel::widgets {

QLabel *lookLabel(const QString &text, const char *lookProperty, const char *look, QWidget *parent,
                  const QString &objectName) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Set before the label is first shown, so that the style sheet's property selector already
    // matches when the label is polished.
    label->setProperty(lookProperty, QString::fromLatin1(look));
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

QWidget *busyPage(const QString &progressName, const QString &accessibleName) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setObjectName(progressName);
    // Equal minimum and maximum of 0 make a QProgressBar show a busy indicator instead of a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    progress->setAccessibleName(accessibleName);
    column->addStretch(1);
    column->addWidget(progress, 0, Qt::AlignCenter);
    column->addStretch(1);
    return page;
}

QVBoxLayout *appendListColumn(QVBoxLayout *pageColumn, QWidget *host, int spacing) {
    auto *list = widgets::newLayout<QVBoxLayout>(host, {0, 0, 0, 0}, spacing);
    pageColumn->addWidget(host);
    // The stretch takes the free height, so anything added to pageColumn after this call ends up
    // below it.
    pageColumn->addStretch(1);
    return list;
}

CentredScrollColumn centredScrollColumn(const QString &contentName, int maxWidth) {
    auto *scroll = widgets::plainScrollArea();
    auto *content = new QWidget;
    content->setObjectName(contentName);
    auto *centre = widgets::newLayout<QHBoxLayout>(content, {16, 16, 16, 24});
    auto *host = new QWidget(content);
    host->setMaximumWidth(maxWidth);
    auto *column = widgets::newLayout<QVBoxLayout>(host, {0, 0, 0, 0}, 12);
    // AlignTop settles just the vertical place. Across, host fills the row up to its maximum width
    // and is centred once that limit holds it back.
    centre->addWidget(host, 1, Qt::AlignTop);
    scroll->setWidget(content);
    return {scroll, host, column};
}

QScrollArea *backgroundScroll(QWidget *body) {
    auto *scroll = widgets::plainScrollArea();
    // QScrollArea::setWidget() turns on the body's automatic background fill; this attribute keeps
    // that fill from being painted over the app's background.
    body->setAttribute(Qt::WA_TranslucentBackground);
    body->setMaximumWidth(960);
    scroll->setAlignment(Qt::AlignHCenter);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

LayoutSizedButton::LayoutSizedButton(Floor floor, QWidget *parent) : QPushButton(parent), _floor(floor) {}

QSize LayoutSizedButton::sizeHint() const {
    const QSize own = QPushButton::sizeHint();
    // The layout decides, but the hint does not go below the plain button's own width or the
    // minimum height.
    return layout() ? layout()->sizeHint().expandedTo(QSize(own.width(), minimumHeight())) : own;
}

QSize LayoutSizedButton::minimumSizeHint() const {
    if (!layout()) {
        return QPushButton::minimumSizeHint();
    }
    const QSize wanted = layout()->minimumSize();
    // With a layout minimum of 40 and a minimum height of 56, ownMinimumHeight answers 56 and
    // layout answers 40.
    return _floor == Floor::ownMinimumHeight ? wanted.expandedTo(QSize(0, minimumHeight())) : wanted;
}

bool LayoutSizedButton::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int LayoutSizedButton::heightForWidth(int width) const {
    // Wrapped labels need more height as the button narrows; totalHeightForWidth() counts the
    // layout's margins in.
    return std::max(minimumHeight(), layout() ? layout()->totalHeightForWidth(width) : 0);
}

QCoro::Task<void> pageClosed(QPointer<QWidget> page) {
    // A page that is already gone will emit no signal, so waiting for one would not end.
    if (!page) {
        co_return;
    }
    // The page's own destroyed signal must not wake the wait inside its destructor.
    auto closed = std::make_shared<Completion<void>>();
    // Both lambdas share ownership of the completion, so it exists until the timer has fired.
    // Hiding the page does not end the wait; its destruction does.
    QObject::connect(page.data(), &QObject::destroyed,
                     [closed] { QTimer::singleShot(0, [closed] { closed->setValue(); }); });
    auto waiting = Completion<void>::wait(closed);
    co_await waiting;
}

} // namespace quorvel::widgets
