/*
 * Builds the shared widgets of the settings-style pages: the page column, cards, header bars,
 * outcome messages, the spinner-and-scroll body and the search field. The functions keep no state
 * between calls; what they build is handed back or attached to the widgets passed in. The body is
 * made in two steps: openSpinnerScrollBody creates the pieces, the caller may add its own rows to
 * the content column, and closeSpinnerScrollBody then appends the list and installs the scroll
 * area.
 */
#include "screens/settings/page_scaffold.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::page_scaffold {

QVBoxLayout *pageColumn(QWidget *page) {
    auto *column = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
    return column;
}

// The card has no parent yet, so the caller owns it until it is placed in a layout or given a
// parent.
QFrame *glassCard(const QString &objectName) {
    auto *card = new QFrame;
    card->setObjectName(objectName);
    card->setProperty("officeCard", QStringLiteral("glass"));
    return card;
}

// column must not be null, since it is written through unconditionally. The layout belongs to the
// frame, which itself starts without a parent.
QFrame *whiteCard(const QString &objectName, QVBoxLayout **column) {
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setProperty("officeCard", QStringLiteral("white"));
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(16, 16, 16, 16);
    (*column)->setSpacing(10);
    return frame;
}

widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName) {
    return backHeaderBar(page, title, backLabel, backName, [page] { nav::popTop(page); });
}

widgets::AppHeaderBar *backHeaderBar(QWidget *page, const QString &title, const QString &backLabel,
                                     const QString &backName, std::function<void()> onBack) {
    auto *bar = new widgets::AppHeaderBar(title, page);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), backLabel, backName, bar);
    bar->setLeading(back);
    // With page as the context object, the connection ends when page is destroyed, so onBack may
    // capture page.
    QObject::connect(back, &QToolButton::clicked, page, std::move(onBack));
    return bar;
}

void addDrawerButton(QWidget *page, widgets::AppHeaderBar *bar, const QString &label, const QString &objectName,
                     std::function<void()> open) {
    auto *menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), label, objectName, bar);
    bar->addAction(menu);
    QObject::connect(menu, &QToolButton::clicked, page, std::move(open));
}

void showOutcome(QWidget *screen, bool success, const QString &text) {
    if (success) {
        widgets::CustomSnackBar::showSuccess(screen, text);
    } else {
        widgets::CustomSnackBar::showError(screen, text);
    }
}

void discardItems(QLayout *layout, bool hideWidgets) {
    // takeAt(0) moves the remaining items up, so index 0 is read until it gives null; an empty
    // layout skips the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            if (hideWidgets) {
                widget->hide();
            }
            // Deferred deletion lets a widget's own signal handler trigger the refill without the
            // widget being destroyed under it.
            widget->deleteLater();
        }
        // takeAt hands over the item, and deleting it does not delete its widget.
        delete item;
    }
}

SpinnerScrollBody openSpinnerScrollBody(const QString &prefix, const QColor &spinnerColour, int spacing) {
    SpinnerScrollBody parts;
    parts.body = new QWidget;
    parts.bodyColumn = widgets::newLayout<QVBoxLayout>(parts.body, {0, 0, 0, 0});
    // Neither the spinner nor the scroll area is hidden here; switching between them is left to
    // the caller.
    parts.spinner = new widgets::BusySpinner(spinnerColour, 32, parts.body);
    parts.spinner->setObjectName(prefix + QStringLiteral("_loading"));
    parts.bodyColumn->addWidget(parts.spinner, 0, Qt::AlignCenter);
    parts.scroll = widgets::plainScrollArea(parts.body);
    parts.scroll->setObjectName(prefix + QStringLiteral("_scroll"));
    parts.content = new QWidget;
    parts.content->setObjectName(prefix + QStringLiteral("_content"));
    parts.column = widgets::newLayout<QVBoxLayout>(parts.content, {16, 16, 16, 24}, spacing);
    return parts;
}

QVBoxLayout *closeSpinnerScrollBody(const SpinnerScrollBody &parts) {
    auto *listHost = new QWidget(parts.content);
    QVBoxLayout *list = widgets::appendListColumn(parts.column, listHost, 10);
    // The scroll area takes ownership of the content here, after its layout was set.
    parts.scroll->setWidget(parts.content);
    // Stretch 1 against the spinner's 0 gives the scroll area the spare height.
    parts.bodyColumn->addWidget(parts.scroll, 1);
    return list;
}

QLineEdit *searchField(QWidget *parent, const QString &name, const QString &hint, const QString &accessibleName,
                       const QColor &iconColour) {
    auto *search = new QLineEdit(parent);
    search->setObjectName(name);
    search->setPlaceholderText(hint);
    search->setAccessibleName(accessibleName);
    search->addAction(widgets::icon(QStringLiteral("search"), iconColour, 18), QLineEdit::LeadingPosition);
    return search;
}

} // namespace quorvel::page_scaffold
