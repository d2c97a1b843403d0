/*
 * Builds the small widgets that the radio screens are put together from and marks them with
 * properties such as radioGround and radioButton, which the style sheet reads. A colour passed in
 * serves mostly as a key: it is compared with the palette functions here and turned into a name
 * for the sheet. A card is built in steps: the card itself, then its row, then labels with the
 * card as parent, and for a tappable card rpPassClicks last. Widgets made without a parent belong
 * to the caller until a layout takes them.
 */
#include "screens/radio_protocol/radio_protocol_kit.h"

#include "theme/app_colors.h"
#include "widgets/icon_label.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// The header's extern declaration gives this const external linkage; a namespace-level const on
// its own would be private to one source file.
const QString kRadioScreensTag = QStringLiteral("RadioProtocol");

// rpButton compares its colour with this one to choose the red tone, so a red button has to be
// asked for with exactly this value.
QColor rpRed() {
    return QColor(theme::AppColors::dangerStrong);
}
// Doubles as the key of the "recording" ground, which rpGround recognises by equality.
QColor rpLightRed() {
    return QColor(theme::AppColors::dangerSurface);
}
QColor rpBlueGrey() {
    return QColor(theme::AppColors::accentBlueGrey);
}
QColor rpGreen() {
    return QColor(theme::AppColors::successMark);
}
QColor rpOrange() {
    return QColor(theme::AppColors::queued);
}
QColor rpPanel() {
    return QColor(theme::AppColors::surfaceMuted);
}

QString rpText(const char *key) {
    return widgets::kitText(key);
}

// Takes items from index 0 until the layout is empty and enters nested layouts by recursion. The
// layout itself stays and can be filled again at once.
void rpClear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *child = item->layout()) {
            // A nested layout is its own item.
            rpClear(child);
            // takeAt has already detached the child, and the layout object is the item itself, so
            // this one delete frees both; deleting item as well would free it twice.
            delete child;
            continue;
        }
        if (QWidget *widget = item->widget()) {
            // Until the event loop runs the deferred delete, the widget is still a child of its
            // parent and would be painted among the new content; hiding it takes it off the screen
            // at once.
            widget->hide();
            widget->deleteLater();
        }
        // A layout item does not own its widget, so this frees the item alone.
        delete item;
    }
}

// A label's look is one of the sheet's QLabel[radioText="…"] rules.
QLabel *rpLabel(const QString &text, const char *look, QWidget *parent) {
    QLabel *label = widgets::lookLabel(text, "radioText", look, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

// The sheet's name of a card's ground: white, the light red of a running recording, or the level panel's.
namespace {

// Compares by exact value. A colour other than the two keys gives "white", so a new ground needs a
// branch here as well as a rule in the sheet.
QString rpGround(const QColor &background) {
    if (background == rpLightRed()) {
        return QStringLiteral("recording");
    }
    return background == rpPanel() ? QStringLiteral("panel") : QStringLiteral("white");
}

} // namespace

QFrame *rpCard(const QColor &background, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("radio_card"));
    card->setProperty("radioGround", rpGround(background));
    return card;
}

// A card the user taps (or presses Enter on): a flat button holding a row of labels.
QPushButton *rpTapCard(const QString &objectName, const QString &accessibleName, const QColor &background,
                       QWidget *parent) {
    auto *card = new QPushButton(parent);
    card->setObjectName(objectName);
    card->setAccessibleName(accessibleName);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(64);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    card->setProperty("radioGround", rpGround(background));
    return card;
}

QHBoxLayout *rpCardRow(QWidget *card) {
    auto *row = new QHBoxLayout(card);
    // A button's own size hint knows nothing of its labels: the row sets the least height.
    row->setSizeConstraint(QLayout::SetMinimumSize);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    return row;
}

// Labels on a tap card let the button take the click.
void rpPassClicks(QWidget *card) {
    // findChildren searches the whole tree below the card but sees only what exists now, so this
    // runs after the last label is added; a later label would catch clicks meant for the button.
    for (QWidget *child : card->findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QPushButton *rpButton(const QString &text, const QString &icon, const QString &objectName, bool filled,
                      const QColor &requested, QWidget *parent) {
    // A default-constructed QColor is invalid and stands for the brand colour.
    const QColor color = requested.isValid() ? requested : QColor(theme::AppColors::brand);
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    if (!icon.isEmpty()) {
        button->setIcon(widgets::icon(icon, filled ? Qt::white : color, 20));
    }
    // The radio screens' buttons are navy or, for recording and its stop, red; filled or outlined.
    const QString tone = color == rpRed() ? QStringLiteral("Red") : QStringLiteral("Navy");
    // Gives one of four names, such as filledRed or outlinedNavy. A colour other than rpRed() gets
    // the Navy tone and then shows only in the icon of an outlined button.
    button->setProperty("radioButton", (filled ? QStringLiteral("filled") : QStringLiteral("outlined")) + tone);
    return button;
}

QWidget *rpSpinner(const QString &name, QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    // A range of 0 to 0 puts a QProgressBar into its busy state, which needs no value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(200);
    bar->setAccessibleName(name);
    return bar;
}

QLabel *rpSection(const QString &text) {
    auto *label = rpLabel(text, "section");
    label->setAccessibleName(text);
    return label;
}

QWidget *rpHint(const QString &icon, const QString &text) {
    QFrame *card = rpCard(Qt::white);
    QHBoxLayout *row = rpCardRow(card);
    row->addWidget(widgets::iconLabel(icon, rpBlueGrey(), 24, card));
    row->addWidget(rpLabel(text, "hint", card), 1);
    card->setAccessibleName(text);
    return card;
}

// The frame of every radio screen: header with back and actions, the page background, a
// scrolling column that rebuild() fills.
QWidget *rpFrame(QWidget *screen, const QString &title, QList<QWidget *> actions, QVBoxLayout *&body) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("radio_screen_content"));
    body = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);
    auto *scroll = widgets::plainScrollArea();
    auto *column = new QWidget;
    auto *centred = widgets::newLayout<QHBoxLayout>(column, {0, 0, 0, 0});
    // The limit sits on the inner widget, so the column around it can be wider.
    content->setMaximumWidth(900);
    centred->addWidget(content);
    scroll->setWidget(column);
    widgets::BaseListScreenConfig config;
    config.title = title;
    config.body = scroll;
    config.actions = actions;
    auto *frame = new widgets::BaseListScreen(config, screen);
    // Installs the screen's own layout, so the screen must not have one yet.
    auto *layout = widgets::newLayout<QVBoxLayout>(screen, {0, 0, 0, 0});
    layout->addWidget(frame);
    // Calls closeRequested by name because the screen is known here only as a QWidget. A missing
    // or renamed signal shows up at run time, not when compiling.
    QObject::connect(frame, &widgets::BaseListScreen::closeRequested, screen,
                     [screen] { QMetaObject::invokeMethod(screen, "closeRequested"); });
    return frame;
}

QToolButton *rpAction(const QString &icon, const QString &text, const QString &objectName) {
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(widgets::icon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

QString rpLocal(const Timestamp &moment, const char *format) {
    return moment.toLocal().toQDateTime().toString(QLatin1String(format));
}

QPushButton *rpEntryCard(const RadioProtocolEntry &entry, const QString &leading, bool withWarningBelowTime,
                         const QString &trailingIcon, QWidget *parent) {
    const QString speaker = entry.displaySpeaker();
    const QString text = entry.displayText();
    const QString state = entry.isFinal() ? QStringLiteral("final") : rpText("radioLogProvisional");
    QPushButton *card =
        rpTapCard(QStringLiteral("radio_entry_") + entry.id,
                  leading + QStringLiteral(", ") + speaker + QStringLiteral(": ") + text, Qt::white, parent);
    QHBoxLayout *row = rpCardRow(card);
    auto *time = new QVBoxLayout;
    QLabel *clock = rpLabel(leading, "clock", card);
    clock->setWordWrap(false);
    clock->setAlignment(Qt::AlignCenter);
    clock->setMinimumHeight(26);
    clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    time->addWidget(clock);
    if (withWarningBelowTime && entry.needsReview) {
        time->addWidget(widgets::iconLabel(QStringLiteral("warning"), rpOrange(), 16, card), 0, Qt::AlignHCenter);
    }
    row->addLayout(time);
    auto *texts = new QVBoxLayout;
    texts->addWidget(rpLabel(speaker, "bold", card));
    texts->addWidget(rpLabel(text, "entryText", card));
    row->addLayout(texts, 1);
    auto *trailing = new QVBoxLayout;
    QString icon = trailingIcon;
    QColor color = rpBlueGrey();
    // An empty trailingIcon lets the entry choose: an orange warning when it needs review, else a
    // green check. A given icon stays blue-grey.
    if (icon.isEmpty()) {
        icon = entry.needsReview ? QStringLiteral("warning") : QStringLiteral("check");
        color = entry.needsReview ? rpOrange() : rpGreen();
    }
    trailing->addWidget(widgets::iconLabel(icon, color, 20, card), 0, Qt::AlignHCenter);
    trailing->addWidget(rpLabel(state, "entryState", card), 0, Qt::AlignHCenter);
    row->addLayout(trailing);
    // Comes last, when the labels and icons are already children of the card.
    rpPassClicks(card);
    return card;
}

} // namespace quorvel
