/*
 * Supplies the console's visual parts and the tabbed shell that holds its pages. The builder
 * functions return plain widgets whose children belong to them, so deleting the outer widget frees
 * the rest. In the shell, a tap travels from an AdminBottomNav entry through the tapped signal to
 * AdminShell::tapTab, which switches the stack or unwinds the current tab. The bar does not move
 * its own mark on a tap: the shell sets it, which keeps the shown page and the marked entry in
 * step.
 */
#include "screens/admin/ui/admin_kit.h"

#include "generated_l10n/app_localizations.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_header_bar.h"
#include "widgets/icon_label.h"
#include "widgets/keyboard_access.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

using namespace theme;

// The brand colour at 6 percent opacity, blurred and moved down 4 pixels. A widget holds one
// graphics effect, so setting another on the card later deletes this shadow.
void adminKitShadow(QWidget *card) {
    auto *shadow = new QGraphicsDropShadowEffect(card);
    QColor colour(AppColors::brand);
    colour.setAlphaF(0.06);
    shadow->setColor(colour);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    card->setGraphicsEffect(shadow);
}

} // namespace

// The names are also the values of the badge's adminStatus property, so a style sheet that selects
// on them must change with them. With no default case, a compiler can warn when a new status is
// not handled; neutral and a value outside the enum reach the last return.
QString adminStatusName(AdminStatus status) {
    switch (status) {
    case AdminStatus::info:
        return QStringLiteral("AdminStatus.info");
    case AdminStatus::success:
        return QStringLiteral("AdminStatus.success");
    case AdminStatus::warning:
        return QStringLiteral("AdminStatus.warning");
    case AdminStatus::danger:
        return QStringLiteral("AdminStatus.danger");
    case AdminStatus::neutral:
        break;
    }
    return QStringLiteral("AdminStatus.neutral");
}

// Each pair is background first, then foreground. Neutral leaves the switch and shares the last
// return with a value outside the enum.
AdminStatusColors adminStatusColors(AdminStatus status) {
    switch (status) {
    case AdminStatus::info:
        return {QColor(AppColors::infoTint), QColor(AppColors::secondary)};
    case AdminStatus::success:
        return {QColor(AppColors::successSurface), QColor(AppColors::successStrong)};
    case AdminStatus::warning:
        return {QColor(AppColors::cautionSurface), QColor(AppColors::warningMark)};
    case AdminStatus::danger:
        return {QColor(AppColors::errorSurface), QColor(AppColors::destructive)};
    case AdminStatus::neutral:
        break;
    }
    return {QColor(AppColors::surfaceMuted), QColor(AppColors::textInkMuted)};
}

// The whole code is compared, not its start: "EN" is English, "en_GB" is not.
bool AdminText::english(const QString &languageCode) {
    return languageCode.toLower() == QStringLiteral("en");
}

QString AdminText::t(const char *key) {
    return activeText(key);
}

// body must not be null, since it is reparented and laid out unchecked; bottomBar may be. The page
// becomes the owner of both.
AdminPage::AdminPage(const QString &title, bool showBackButton, QWidget *body, QWidget *bottomBar, QWidget *parent)
    : QWidget(parent), _body(body) {
    setObjectName(QStringLiteral("admin_page"));
    // A plain QWidget subclass does not paint a style sheet background by itself, so the colour
    // comes from the palette's Window role, which this flag makes Qt fill in.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(AppColors::surfaceMuted));
    setPalette(palette);
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    _header = new widgets::AppHeaderBar(title, this);
    _header->setCenterTitle(false);
    if (showBackButton) {
        auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), AdminText::t("adminBack"),
                                                       QStringLiteral("admin_page_back"), _header);
        connect(back, &QToolButton::clicked, this, [this] {
            // The navigator is looked up at the click because the page is built before it is
            // pushed into one. Outside a navigator the arrow does nothing.
            if (AppNavigator *navigator = nav::navigatorOf(this)) {
                navigator->closeRouteOf(this);
            }
        });
        _header->setLeading(back);
    }
    column->addWidget(_header);
    body->setParent(this);
    // The stretch gives the body all the height that the header and the bottom bar leave.
    column->addWidget(body, 1);
    if (bottomBar) {
        column->addWidget(bottomBar);
    }
}

void AdminPage::addAction(QWidget *action) {
    _header->addAction(action);
}

// The widget returned is the scroll area, while column receives the layout inside it, where the
// caller adds its rows. A null column is allowed and leaves the caller without that layout.
QWidget *adminScrollList(QVBoxLayout **column, QWidget *parent) {
    auto *scroll = widgets::plainScrollArea(parent);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("admin_scroll_content"));
    auto *layout = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 10);
    // The layout must exist before setWidget: QScrollArea does not show a content widget whose
    // layout is added only afterwards.
    scroll->setWidget(content);
    if (column) {
        *column = layout;
    }
    return scroll;
}

QWidget *adminCard(QWidget *child, int padding, QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("admin_card"));
    adminKitShadow(card);
    auto *layout = widgets::newLayout<QVBoxLayout>(card, {padding, padding, padding, padding});
    // Without a child the card is an empty padded frame, which the caller can fill through its
    // layout.
    if (child) {
        layout->addWidget(child);
    }
    return card;
}

QLabel *adminBadge(const QString &label, AdminStatus status, QWidget *parent) {
    auto *badge = new QLabel(label, parent);
    badge->setObjectName(QStringLiteral("admin_badge"));
    // Set before the badge is first shown, so the sheet's selector matches when the style is
    // applied. A later change of the property would need the style applied again.
    badge->setProperty("adminStatus", adminStatusName(status));
    // The sheet draws each status in its colours (adminStatusColors).
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

QLabel *adminSectionHeader(const QString &title, QWidget *parent) {
    auto *label = new QLabel(title.toUpper(), parent);
    label->setObjectName(QStringLiteral("admin_section_header"));
    return label;
}

QWidget *adminKeyValueRow(const QString &label, const QString &value, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = widgets::newLayout<QHBoxLayout>(row, {0, 4, 0, 4});
    auto *key = new QLabel(label, row);
    // The fixed width makes the values of rows placed under each other start at the same place.
    key->setFixedWidth(120);
    key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    key->setObjectName(QStringLiteral("admin_key_label"));
    auto *shown = new QLabel(value, row);
    shown->setObjectName(QStringLiteral("admin_key_value"));
    shown->setWordWrap(true);
    // Top alignment keeps the label beside the first line of a value that wraps.
    shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user mark and copy a value, such as an identifier.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(key, 0, Qt::AlignTop);
    layout->addWidget(shown, 1, Qt::AlignTop);
    return row;
}

QWidget *adminEmptyState(const QString &iconName, const QString &message, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("admin_empty_state"));
    auto *layout = new QVBoxLayout(box);
    // This stretch and the equal one at the end centre the icon and the message vertically.
    layout->addStretch(1);
    layout->addWidget(widgets::iconLabel(iconName, QColor(AppColors::focusSoft), 56, box), 0, Qt::AlignHCenter);
    auto *text = new QLabel(message, box);
    text->setObjectName(QStringLiteral("admin_empty_message"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

QWidget *adminIconCircle(const QString &iconName, QWidget *parent) {
    auto *circle = new QLabel(parent);
    circle->setFixedSize(40, 40);
    circle->setAlignment(Qt::AlignCenter);
    // A 22 pixel icon in the 40 pixel square leaves 9 pixels on each side.
    circle->setPixmap(widgets::iconPixmap(iconName, QColor(AppColors::brand), 22));
    circle->setObjectName(QStringLiteral("admin_icon_circle"));
    return circle;
}

// The card takes over leading, badge and trailing, so a widget given here must not be used in a
// second card. The spec comes by value because its onTap is moved out at the end.
QWidget *adminListCard(AdminListCardSpec spec, QWidget *parent) {
    auto *card = new QFrame(parent);
    // The name is set before the accent's style sheet, which is built from it.
    card->setObjectName(spec.objectName.isEmpty() ? QStringLiteral("admin_list_card") : spec.objectName);
    card->setProperty("shellRole", QStringLiteral("adminListCard"));
    // QLabel is itself a QFrame, so a rule for QFrame alone would draw the stripe on the card's
    // labels too; the object name limits it to the card. For a card named club_7 and pure red the
    // rule reads QFrame#club_7 { border-left: 4px solid #ff0000; }. A custom objectName must
    // therefore be valid as a selector, and differ from the names of the widgets inside.
    if (spec.accentColor) {
        // The stripe is the record's own colour (a club's, say), not the theme's.
        card->setStyleSheet(QStringLiteral("QFrame#%1 { border-left: 4px solid %2; }")
                                .arg(card->objectName(), spec.accentColor->name()));
    }
    adminKitShadow(card);
    auto *row = widgets::newLayout<QHBoxLayout>(card, {14, 12, 14, 12}, 12);
    if (spec.leading) {
        spec.leading->setParent(card);
        row->addWidget(spec.leading, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(spec.title, card);
    title->setObjectName(QStringLiteral("admin_list_card_title"));
    titleRow->addWidget(title, 1);
    if (spec.badge) {
        spec.badge->setParent(card);
        titleRow->addWidget(spec.badge, 0);
    }
    texts->addLayout(titleRow);
    for (const QString &line : spec.lines) {
        auto *label = new QLabel(line, card);
        label->setObjectName(QStringLiteral("admin_list_card_line"));
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    // trailing wins over the chevron: a card with both trailing and onTap shows no chevron but can
    // still be pressed.
    if (spec.trailing) {
        spec.trailing->setParent(card);
        row->addWidget(spec.trailing, 0, Qt::AlignVCenter);
    } else if (spec.onTap) {
        auto *chevron = widgets::iconLabel(QStringLiteral("chevron_right"), QColor(AppColors::textInkMuted), 22, card);
        chevron->setObjectName(QStringLiteral("admin_list_card_chevron"));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    // onTap is moved away here, so any test of it has to come before, as the chevron's does.
    if (spec.onTap) {
        card->setCursor(Qt::PointingHandCursor);
        widgets::makePressable(card, spec.title, std::move(spec.onTap));
    }
    return card;
}

// The children are stacked in a widget of their own, because adminCard takes a single child. An
// empty title leaves out the header, not the card.
QWidget *adminFormSection(const QString &title, const QList<QWidget *> &children, QWidget *parent) {
    auto *section = new QWidget(parent);
    auto *layout = widgets::newLayout<QVBoxLayout>(section, {0, 0, 0, 0}, 6);
    if (!title.isEmpty()) {
        layout->addWidget(adminSectionHeader(title, section));
    }
    auto *inner = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(inner, {0, 0, 0, 0}, 10);
    for (QWidget *child : children) {
        column->addWidget(child);
    }
    layout->addWidget(adminCard(inner, 16, section));
    return section;
}

// Returns two pointers into one tree: widget goes into the form's layout, field is for reading and
// setting the text. field is a child of widget and is deleted with it.
AdminTextField adminTextField(const QString &label, const QString &objectName, bool obscureText, const QString &hint,
                              QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0}, 4);
    auto *caption = new QLabel(label, box);
    caption->setObjectName(QStringLiteral("admin_field_caption"));
    auto *field = new QLineEdit(box);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setAccessibleName(label);
    field->setMinimumHeight(36);
    if (obscureText) {
        // Only the display is masked; text() still returns what was typed.
        field->setEchoMode(QLineEdit::Password);
    }
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    return {box, field};
}

QWidget *adminStatCard(const QString &iconName, const QString &value, const QString &label, QWidget *parent) {
    // Built without a parent; the layout in adminCard adopts it together with the icon and texts.
    auto *inner = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(inner, {0, 0, 0, 0});
    row->addWidget(adminIconCircle(iconName, inner));
    auto *texts = new QVBoxLayout;
    auto *shown = new QLabel(value, inner);
    shown->setObjectName(QStringLiteral("admin_stat_value"));
    auto *caption = new QLabel(label, inner);
    caption->setObjectName(QStringLiteral("admin_stat_caption"));
    texts->addWidget(shown);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    return adminCard(inner, 14, parent);
}

AdminBottomNav::AdminBottomNav(const std::vector<AdminTabItem> &items, int currentIndex, QWidget *parent)
    : QWidget(parent), _current(currentIndex) {
    setObjectName(QStringLiteral("admin_bottom_nav"));
    // Needed for a style sheet background to be painted on a QWidget subclass that has no
    // paintEvent of its own.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *row = widgets::newLayout<QHBoxLayout>(this, {8, 4, 8, 4});
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto *entry =
            new QPushButton(widgets::icon(items[i].icon, QColor(AppColors::textInkMuted), 22), items[i].label, this);
        entry->setObjectName(items[i].objectName);
        entry->setAccessibleName(items[i].label);
        entry->setFlat(true);
        entry->setProperty("shellRole", QStringLiteral("adminNavEntry"));
        entry->setMinimumHeight(48);
        entry->setCursor(Qt::PointingHandCursor);
        // i is captured by value, so each entry reports its own position. The signal is all a
        // click causes here; the mark moves when the owner calls setCurrentIndex.
        connect(entry, &QPushButton::clicked, this, [this, i] { emit tapped(i); });
        row->addWidget(entry, 1);
        // _entries and _icons grow together, since setCurrentIndex reads both at the same
        // position.
        _entries.push_back(entry);
        _icons.push_back(items[i].icon);
    }
    // Comes after the loop because it styles the entries that the loop has just made.
    setCurrentIndex(currentIndex);
}

// Redraws every entry, so the old mark goes as the new one comes. An index that matches no entry,
// such as -1, leaves none marked. tapped is not emitted, so the shell can call this from its own
// handler without a loop.
void AdminBottomNav::setCurrentIndex(int index) {
    _current = index;
    for (int i = 0; i < _entries.size(); ++i) {
        const bool selected = i == index;
        theme::AppTheme::setStyleProperty(_entries[i], "selected", selected);
        // The icon follows the label's colour, so the chosen tab reads as one.
        _entries[i]->setIcon(
            widgets::icon(_icons[i], QColor(selected ? AppColors::brand : AppColors::textInkMuted), 22));
        // Tells a screen reader which tab is chosen, as the colour alone cannot; the empty text
        // clears it on the others.
        _entries[i]->setAccessibleDescription(selected ? AdminText::t("adminTabSelected") : QString());
    }
}

// All tabs are built at once: each tab's page function runs here, not on the first visit, and must
// be set, as calling an empty std::function throws. initialIndex is not checked and has to name
// one of the tabs.
AdminShell::AdminShell(std::vector<AdminTabItem> tabs, int initialIndex, QWidget *parent)
    : QWidget(parent), _tabs(std::move(tabs)), _index(initialIndex) {
    setObjectName(QStringLiteral("admin_shell"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);
    // The stacked layout needs a widget of its own, since the shell's layout is already the column
    // with the navigation bar.
    auto *pages = new QWidget(this);
    _stack = new QStackedLayout(pages);
    // Reads the member, as the parameter tabs was moved from. Stack, navigators and bar entries
    // are filled in the same order, so one index fits all three.
    for (const AdminTabItem &tab : _tabs) {
        auto *navigator = new AppNavigator(pages);
        navigator->setObjectName(tab.objectName + QStringLiteral("_navigator"));
        navigator->push(tab.page());
        _stack->addWidget(navigator);
        _navigators.push_back(navigator);
    }
    column->addWidget(pages, 1);
    _nav = new AdminBottomNav(_tabs, _index, this);
    connect(_nav, &AdminBottomNav::tapped, this, &AdminShell::tapTab);
    column->addWidget(_nav);
    _stack->setCurrentIndex(_index);
    // The desktop's back key; Escape already presses the back arrow of a pushed page.
    auto *backKey = new QShortcut(QKeySequence::Back, this);
    // The key works only while the focus is in the shell or one of its children, not elsewhere in
    // the application.
    backKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKey, &QShortcut::activated, this, [this] { back(); });
}

// The one place that moves to another tab, so _index, the stack and the bar change together. The
// index is not checked: tapTab has tested it before, and back passes 0.
void AdminShell::select(int index) {
    _index = index;
    _stack->setCurrentIndex(index);
    _nav->setCurrentIndex(index);
}

// With three tabs and tab 1 selected, a tap on 2 switches, a tap on 1 unwinds that tab's pages,
// and 3 or -1 is ignored.
void AdminShell::tapTab(int index) {
    if (index < 0 || index >= _navigators.size()) {
        return;
    }
    if (index == _index) {
        AppNavigator *navigator = _navigators[index];
        navigator->popUntil({});
        _nav->setCurrentIndex(index);
        return;
    }
    select(index);
}

// From tab 2 with one page pushed over its first, the first call pops that page, the second
// selects tab 0, and the third, with nothing to pop there, returns false.
bool AdminShell::back() {
    // value gives null instead of failing when _index is out of range, hence the test below.
    AppNavigator *navigator = _navigators.value(_index);
    if (navigator && navigator->canPop()) {
        // The answer is pop's own; if it is false, the first tab is not tried in the same call.
        return navigator->pop();
    }
    if (_index != 0) {
        select(0);
        return true;
    }
    return false;
}

} // namespace quorvel::admin
