/*
 * Builds the common widgets of the planning pages, so that cards, captions, fields and notices
 * look and read alike. The functions keep no state: each creates or adapts widgets and hands them
 * back, and looks are chosen by style names and properties rather than set here in detail.
 */
#include "screens/planning/planning_widgets.h"

#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QScrollArea>
#include <QToolButton>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvel::planning_ui {

QString text(const char *key) {
    return widgets::kitText(key);
}

// The icon takes any accent, but the title knows two looks: an accent equal to kRed gives the red
// one, every other colour the navy one. content is written without a null test, so it must point
// to a variable.
QWidget *sectionCard(QString icon, const QString &title, QVBoxLayout **content, QWidget *parent, const QColor &accent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("planningCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(card, {16, 14, 16, 16}, 10);
    auto *head = new QWidget(card);
    auto *row = widgets::newLayout<QHBoxLayout>(head, {0, 0, 0, 0}, 8);
    auto *iconLabel = new QLabel(head);
    iconLabel->setPixmap(widgets::iconPixmap(icon, accent, 20));
    iconLabel->setAccessibleName(title);
    row->addWidget(iconLabel);
    row->addWidget(plainLabel(title, accent == kRed ? "planning-red-16-bold" : "navy-16-bold", head), 1);
    column->addWidget(head);
    *content = column;
    return card;
}

// Moves field into the new box whatever parent it had. An accessible name set beforehand is kept;
// label only fills an empty one.
QWidget *labelled(const QString &label, QWidget *field, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0}, 4);
    auto *caption = plainLabel(label, "slate-13-semibold", box);
    caption->setBuddy(field);
    column->addWidget(caption);
    field->setParent(box);
    column->addWidget(field);
    if (field->accessibleName().isEmpty()) {
        field->setAccessibleName(label);
    }
    return box;
}

QLabel *plainLabel(const QString &text, const char *look, QWidget *parent) {
    return office::officeLabel(text, look, {}, parent);
}

QString dayText(const QDateTime &moment) {
    return moment.toString(QStringLiteral("dd.MM.yyyy"));
}

// There is no default branch, so a new kind shows nothing until it gets its own case.
void showNotice(QWidget *screen, PlanningNoticeKind kind, const QString &message) {
    switch (kind) {
    case PlanningNoticeKind::success:
        widgets::CustomSnackBar::showSuccess(screen, message);
        break;
    case PlanningNoticeKind::error:
        widgets::CustomSnackBar::showError(screen, message);
        break;
    case PlanningNoticeKind::info:
        widgets::CustomSnackBar::showInfo(screen, message);
        break;
    }
}

QLineEdit *lineEdit(const QString &objectName, const QString &accessibleName, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(accessibleName);
    edit->setProperty("planningField", true);
    return edit;
}

widgets::AppHeaderBar *headerBar(QWidget *page, const QString &title, const char *backName) {
    return page_scaffold::backHeaderBar(page, title, text("planningBack"), QString::fromLatin1(backName));
}

// The scroll area takes ownership of content. A name already set on content survives; only an
// unnamed one gets the default.
QScrollArea *transparentScroll(QWidget *content) {
    auto *scroll = widgets::plainScrollArea();
    const QString name =
        content->objectName().isEmpty() ? QStringLiteral("planningScrollContent") : content->objectName();
    content->setObjectName(name);
    content->setProperty("officeTransparent", true);
    scroll->setWidget(content);
    return scroll;
}

} // namespace quorvel::planning_ui
