/*
 * Builds the blocks of a settings page: rows with a switch, the cards that frame them, and info,
 * warning and progress blocks. Parts are created without a parent and adopted by the layout they
 * are added to, so a caller only has to give the returned outer widget an owner. The active
 * argument changes colours, text looks and card opacity but does not disable the switch. Frames
 * carry object names, while label looks go through office::setOfficeText.
 */
#include "screens/settings/settings_switch_cards.h"

#include "screens/settings/office_look.h"
#include "theme/app_colors.h"
#include "widgets/form_kit.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"
#include "widgets/switch_toggle.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace quorvel::settings_cards {

namespace {

const QColor kNavy(theme::AppColors::brand);
const QColor kGrey(theme::AppColors::textFaint);

// The 20 pixel icon is centred in a fixed 36 pixel box, which leaves 8 pixels on each side and
// lines up the texts of rows below each other.
QLabel *iconBox(const QString &icon, const QColor &colour) {
    auto *box = new QLabel;
    box->setFixedSize(36, 36);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(widgets::iconPixmap(icon, colour, 20));
    office::setOfficeText(box, "switch-icon");
    return box;
}

} // namespace

// The switch shows the given value but is connected to nothing here; reacting to it is left to
// whoever uses the row.
SwitchRow::SwitchRow(const QString &icon, const QString &title, const QString &description, bool value, bool active,
                     bool divider, QWidget *parent)
    : QWidget(parent) {
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 6, 0, 0}, 6);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const QColor colour = active ? kNavy : kGrey;
    row->addWidget(iconBox(icon, colour), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title);
    titleLabel->setWordWrap(true);
    office::setOfficeText(titleLabel, active ? "ink-15-bold" : "faint-15-bold");
    texts->addWidget(titleLabel);
    // An empty description gets no label at all, since an empty one would still take up spacing
    // under the title.
    if (!description.isEmpty()) {
        auto *text = new QLabel(description);
        text->setWordWrap(true);
        office::setOfficeText(text, active ? "body-13" : "switch-inactive-13");
        texts->addWidget(text);
    }
    row->addLayout(texts, 1);
    _toggle = new widgets::SwitchToggle(kNavy);
    // Set before anyone outside can connect to the switch, so the starting value is not mistaken
    // for a change by the user.
    _toggle->setChecked(value);
    _toggle->setAccessibleName(title);
    // With a buddy set, Qt reads a single & in a plain-text title as a shortcut mark, so a literal
    // one has to be doubled.
    titleLabel->setBuddy(_toggle);
    row->addWidget(_toggle, 0, Qt::AlignTop);
    _busy = busyCircle();
    // Hidden explicitly, or it would appear beside the switch as soon as the row is shown.
    _busy->hide();
    row->addWidget(_busy, 0, Qt::AlignTop);
    // Until here the inner layout belongs to no widget; joining it to the column makes this row
    // the parent of the labels, the switch and the spinner.
    column->addLayout(row);
    if (divider) {
        auto *line = new QFrame;
        line->setFixedHeight(1);
        line->setObjectName(QStringLiteral("settingsSwitchDivider"));
        column->addWidget(line);
    }
}

// Exactly one of the two is visible after a call. The switch is only hidden, so its checked state
// survives the wait.
void SwitchRow::setBusy(bool busy) {
    _toggle->setVisible(!busy);
    _busy->setVisible(busy);
}

SwitchRow *switchRow(const QString &icon, const QString &title, const QString &description, bool value, bool active,
                     bool divider) {
    return new SwitchRow(icon, title, description, value, active, divider);
}

// The frame takes ownership of the rows and shows them in list order, so a row must not be put
// into two cards.
QWidget *card(const QList<QWidget *> &rows) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("settingsCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(frame, {16, 12, 16, 12}, 6);
    for (QWidget *row : rows) {
        column->addWidget(row);
    }
    return frame;
}

// The heading goes in as the first row of an ordinary card, so both kinds share frame and margins.
QWidget *categoryCard(const QString &icon, const QString &title, const QList<QWidget *> &rows, bool active) {
    auto *heading = new QWidget;
    auto *line = widgets::newLayout<QHBoxLayout>(heading, {0, 0, 0, 4}, 8);
    auto *symbol = new QLabel;
    symbol->setPixmap(widgets::iconPixmap(icon, active ? kNavy : kGrey, 22));
    line->addWidget(symbol);
    auto *label = new QLabel(title);
    office::setOfficeText(label, active ? "navy-17-bold" : "faint-17-bold");
    line->addWidget(label, 1);
    QList<QWidget *> all{heading};
    all.append(rows);
    QWidget *frame = card(all);
    auto *effect = new QGraphicsOpacityEffect(frame);
    effect->setOpacity(active ? 1.0 : 0.92);
    // The frame owns the effect, and a widget holds only one: setting another later deletes this
    // one and with it the 0.92 fading of an inactive card.
    frame->setGraphicsEffect(effect);
    return frame;
}

QWidget *infoBox(const QString &icon, const QString &text) {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("settingsInfoBox"));
    auto *row = widgets::newLayout<QHBoxLayout>(box, {14, 12, 14, 12}, 10);
    auto *symbol = new QLabel;
    symbol->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::accentIndigo), 22));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    office::setOfficeText(label, "ink-14");
    // The stretch gives the text all the width the icon leaves, and word wrap turns longer text
    // into more lines.
    row->addWidget(label, 1);
    return box;
}

QWidget *warningCard(const QString &title, const QString &text) {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("settingsWarningCard"));
    auto *column = widgets::newLayout<QVBoxLayout>(box, {14, 12, 14, 12});
    auto *heading = new QLabel(title);
    office::setOfficeText(heading, "warning-15-bold");
    column->addWidget(heading);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    office::setOfficeText(label, "warning-14");
    column->addWidget(label);
    return box;
}

// Equal stretches on both sides keep the spinner centred at any width.
QWidget *progressRow() {
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->addStretch(1);
    row->addWidget(new widgets::BusySpinner(kNavy, 36));
    row->addStretch(1);
    return holder;
}

// Without a parent, as in SwitchRow, the spinner belongs to the caller until a layout adopts it.
QWidget *busyCircle(QWidget *parent) {
    return new widgets::BusySpinner(kNavy, 22, parent);
}

} // namespace quorvel::settings_cards
