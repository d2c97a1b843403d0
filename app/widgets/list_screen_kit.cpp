/*
 * Builds the parts of a list screen: the page with its header bar, options menu and side drawer,
 * and the search field, cards, empty state and grid that fill it. The page is assembled once, in
 * its constructor, from a config that it keeps, because the menu and the drawer are created from
 * that config at each opening. One refresh hook is shared by all screens and may wrap a screen's
 * body while the screen is built. Search field and cards read the accent of the chosen background
 * once, when they are constructed.
 */
#include "widgets/list_screen_kit.h"

#include "widgets/keyboard_access.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidgetAction>

namespace quorvel::widgets {

using namespace theme::AppColors;

namespace {
// The one hook of the process. Screens read it only in their constructor, so a hook set later
// leaves existing screens as they are.
ListRefreshHook &refreshHook() {
    static ListRefreshHook hook;
    return hook;
}

// A 48 high menu row: icon 20, a gap of 12, the label, both in the entry's colour.
class MenuRow : public QWidget {
public:
    explicit MenuRow(const ListScreenMenuItem &item) : _item(item) {
        setFixedHeight(48);
        setMinimumWidth(200);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent asks underMouse()
        // and would otherwise show a stale highlight.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        if (!item.key.isEmpty()) {
            setObjectName(item.key);
        } else {
            setObjectName(QStringLiteral("list_menu_item_") + item.value);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor hover(theme::AppColors::brand);
            hover.setAlpha(14);
            p.fillRect(rect(), hover);
        }
        const QColor colour = _item.color.value_or(QColor::fromRgba(textPrimary));
        // The top offset of 14 centres the icon in the row: (48 - 20) / 2.
        widgets::paintIcon(p, _item.icon, QRectF(16, 14, 20, 20), colour);
        QFont font = theme::AppTheme::baseFont();
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(colour);
        // The text starts at 48, after margin, icon and gap; a width of width() - 60 then ends it
        // 12 before the right edge.
        p.drawText(QRect(16 + 20 + 12, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, _item.label);
    }
    QSize sizeHint() const override {
        QFont font = theme::AppTheme::baseFont();
        // A label measuring 150 gives 48 + 150 + 28 = 226; one measuring 100 gives 176 and is
        // raised to 200.
        return {std::max(200, 16 + 20 + 12 + QFontMetrics(font).horizontalAdvance(_item.label) + 28), 48};
    }

private:
    ListScreenMenuItem _item;
};

// A centred, wrapping text of the empty list in the look of its role.
QLabel *emptyListText(const QString &text, const QString &objectName, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    theme::AppTheme::setRole(label, role);
    return label;
}

} // namespace

SideDrawer::SideDrawer(QWidget *host, QWidget *content) : ModalOverlay(host, 0.45, 250, 200) {
    setObjectName(QStringLiteral("side_drawer"));
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("side_drawer_panel"));
    // A plain child widget paints no background of its own; with this flag it fills itself with
    // the palette's Window colour, set to white below, so the page does not show through.
    _panel->setAutoFillBackground(true);
    QPalette palette = _panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    _panel->setPalette(palette);
    auto *layout = widgets::newLayout<QVBoxLayout>(_panel, {0, 0, 0, 0});
    if (content) {
        layout->addWidget(content);
    }
}

// Places the panel for the current progress: at 0 it lies just beyond the right edge, at 1 it is
// fully in view. At least 56 of the host stays uncovered where there is room. With a host 360
// wide, w is 304 and progress 0.5 puts x at 360 - 152 = 208; a host 320 wide gets a panel of 264,
// and one under 56 gets zero, not a negative width.
void SideDrawer::layoutSurface() {
    const int w = std::min(304, std::max(0, width() - 56));
    const int x = width() - qRound(w * progress());
    _panel->setGeometry(x, 0, w, height());
}

QColor currentListAccent() {
    const AppBackgroundService *service = AppBackgroundService::current();
    return listAccentFor(service ? service->selected() : AppBackgroundVariant::standard);
}

// Replaces the hook for screens built from now on. A hook without scopeOrganizationId or wrap
// turns wrapping off.
void BaseListScreen::setRefreshHook(ListRefreshHook hook) {
    refreshHook() = std::move(hook);
}

// Everything below reads _config, since the parameter config has been moved from. The bar's
// trailing side is filled in a fixed order: the caller's actions, then options, then menu, the
// last two only if the config has something for them to open.
BaseListScreen::BaseListScreen(BaseListScreenConfig config, QWidget *parent)
    : QWidget(parent), _config(std::move(config)) {
    setObjectName(QStringLiteral("base_list_screen"));
    auto *column = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    _bar = new AppHeaderBar(_config.title, this);
    _bar->setCenterTitle(false);
    auto *back = AppHeaderBar::makeButton(
        QStringLiteral("arrow_back"), kitText("kitBack"),
        _config.backButtonKey.isEmpty() ? QStringLiteral("list_screen_back") : _config.backButtonKey, _bar);
    connect(back, &QToolButton::clicked, this, [this] {
        // onBack replaces the signal: with a handler set, closeRequested is not emitted and the
        // handler has to leave the screen itself.
        if (_config.onBack) {
            _config.onBack();
        } else {
            emit closeRequested();
        }
    });
    _bar->setLeading(back);
    for (QWidget *action : _config.actions) {
        _bar->addAction(action);
    }
    if (!_config.menuItems.isEmpty()) {
        _options = AppHeaderBar::makeButton(QStringLiteral("more_vert"), kitText("kitOptions"),
                                            QStringLiteral("list_screen_options"), _bar);
        connect(_options, &QToolButton::clicked, this, [this] { openMenu(); });
        _bar->addAction(_options);
    }
    if (_config.drawer) {
        _menu = AppHeaderBar::makeButton(QStringLiteral("menu"), kitText("kitMenu"), QStringLiteral("list_screen_menu"),
                                         _bar);
        connect(_menu, &QToolButton::clicked, this, [this] { openDrawer(); });
        _bar->addAction(_menu);
    }
    column->addWidget(_bar);

    QWidget *body = _config.body ? _config.body : new QWidget;
    const auto &hook = refreshHook();
    // The body is wrapped only if the hook is complete and the config names both areas to watch
    // and a refresh action. The hook must also report a current organisation. A config without an
    // organisation accepts whichever that is; one with an organisation must match it, so "a" under
    // a scope of "b" stays unwrapped.
    if (hook.scopeOrganizationId && hook.wrap && !_config.refreshAreas.isEmpty() && _config.onRefresh) {
        const std::optional<QString> scopeOrganization = hook.scopeOrganizationId();
        if (scopeOrganization && (!_config.organizationId || *_config.organizationId == *scopeOrganization)) {
            ListRefreshRequest request{
                _config.refreshAreas,          _config.onRefresh,           _config.notifyOnly, _config.manualRefresh,
                kitText("listRefreshNewData"), kitText("listRefreshReload")};
            // A null result keeps the plain body. Otherwise only the wrapper is added to the page,
            // so it has to contain the original body.
            if (QWidget *wrapped = hook.wrap(body, request)) {
                body = wrapped;
                _refreshWrapped = true;
            }
        }
    }

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("list_screen_page"));
    auto *pageLayout = widgets::newLayout<QVBoxLayout>(page, {0, 0, 0, 0}, 0);
    // A collapsible header shares the scroll area with the body and scrolls away with it. In the
    // other branch it stays fixed above the body; that branch also serves a collapsible config
    // that has no header.
    if (_config.collapsibleHeader && _config.header) {
        auto *scroll = widgets::plainScrollArea(page);
        scroll->setObjectName(QStringLiteral("list_screen_scroll"));
        auto *content = new QWidget;
        auto *contentLayout = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0});
        contentLayout->addWidget(_config.header);
        contentLayout->addWidget(body, 1);
        scroll->setWidget(content);
        pageLayout->addWidget(scroll);
    } else {
        if (_config.header) {
            pageLayout->addWidget(_config.header);
        }
        pageLayout->addWidget(body, 1);
    }
    column->addWidget(new AppBackground(page), 1);
}

// Shows a fresh menu and returns without waiting for a choice. The menu deletes itself after
// closing, so a caller must not keep the returned pointer beyond that.
QMenu *BaseListScreen::openMenu() {
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("list_screen_options_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ListScreenMenuItem &item : _config.menuItems) {
        auto *action = new QWidgetAction(menu);
        const QString value = item.value;
        // The shared reaction of pointer and keyboard. The menu closes before the callback runs,
        // so a dialog opened there does not meet an open popup. Closing only schedules the menu's
        // deletion, which keeps this lambda alive until it returns.
        const auto choose = [this, menu, value] {
            menu->close();
            if (_config.onMenuSelected) {
                _config.onMenuSelected(value);
            }
        };
        // The menu reads and triggers the action by the keyboard; the row is what a pointer taps.
        action->setText(item.label);
        connect(action, &QAction::triggered, menu, choose);
        auto *row = new MenuRow(item);
        makePressable(row, item.label, choose);
        action->setDefaultWidget(row);
        menu->addAction(action);
    }
    // Anchored at the screen's top right corner.
    const QSize size = menu->sizeHint();
    // The width is known only after all rows are added. On a screen 400 wide a menu of 216 starts
    // at 400 - 216 - 8 = 176 and ends 8 before the right edge.
    menu->popup(mapToGlobal(QPoint(width() - size.width() - 8, 8)));
    return menu;
}

// The config's drawer is a factory that runs at each opening, so every drawer gets content of its
// own. Without a factory the drawer opens empty.
SideDrawer *BaseListScreen::openDrawer() {
    auto *drawer = new SideDrawer(this, _config.drawer ? _config.drawer() : nullptr);
    drawer->open();
    return drawer;
}

// The focused frame is one pixel thicker and its padding one pixel smaller (1 + 10 = 2 + 9, 1 + 12
// = 2 + 11), so the text does not shift when the field gains focus. Change border and padding
// together.
ListScreenSearchBar::ListScreenSearchBar(const QString &hint, std::function<void(const QString &)> onChanged,
                                         QWidget *parent)
    : QLineEdit(parent), _accent(currentListAccent()) {
    setObjectName(QStringLiteral("list_screen_search"));
    setPlaceholderText(hint);
    addAction(widgets::icon(QStringLiteral("search"), QColor(theme::AppColors::iconEmpty), 20),
              QLineEdit::LeadingPosition);
    setClearButtonEnabled(true);
    const auto rgba = [](const QColor &c, double a) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(a);
    };
    // The frame takes the list accent of the background the member chose: its own colour, not the theme's.
    // "color: none" keeps the palette's text and placeholder colours (see AppTheme::styleSheet).
    setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: none; border: 1px solid %1; border-radius: 12px;"
                       " padding: 10px 12px; font-size: 15px; }"
                       " QLineEdit:focus { border: 2px solid %2; padding: 9px 11px; }")
            .arg(rgba(_accent, 0.26), rgba(_accent, 0.55)));
    // Calling an empty std::function throws, hence the check. textChanged also fires for the clear
    // button and for setText() in code, not only for typing.
    if (onChanged) {
        connect(this, &QLineEdit::textChanged, this, [onChanged](const QString &text) { onChanged(text); });
    }
}

// _trailing reads _config because config is already moved from at that point; _config must
// therefore stay declared ahead of _trailing in the class.
ListItemCard::ListItemCard(ListItemCardConfig config, QWidget *parent)
    : QWidget(parent), _config(std::move(config)), _accent(currentListAccent()),
      _trailing(_config.trailingIcon.value_or(QStringLiteral("chevron_right"))) {
    setObjectName(QStringLiteral("list_item_card"));
    setAttribute(Qt::WA_Hover);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {16, 14, 12, 14}, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    if (_config.leadingBadges) {
        row->addWidget(_config.leadingBadges, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    if (_config.title) {
        texts->addWidget(_config.title);
    }
    if (!_config.detailLines.isEmpty()) {
        texts->addSpacing(8);
        auto *details = new QVBoxLayout;
        details->setSpacing(4);
        for (QWidget *line : _config.detailLines) {
            details->addWidget(line);
        }
        texts->addLayout(details);
    }
    row->addLayout(texts, 1);
    auto *trailing = new QLabel(this);
    trailing->setObjectName(QStringLiteral("list_item_card_trailing"));
    trailing->setPixmap(widgets::iconPixmap(_trailing, theme::withOpacity(_accent, 0.75), 22));
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    outer->addLayout(row);
    if (_config.footer) {
        outer->addWidget(_config.footer);
    }
    // Lets mouse events on labels and other plain parts fall through to the card, so a press there
    // presses the card. This has to follow outer->addLayout(row) and the footer: only then are the
    // parts children of the card, where findChildren can see them.
    for (auto *child : findChildren<QWidget *>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents, !child->inherits("QAbstractButton"));
    }
    if (_config.onTap) {
        setCursor(Qt::PointingHandCursor);
        // Comes last because shownText(this) collects the texts of labels already in the card.
        // With a title, only the title's text becomes the accessible name.
        makePressable(this, _config.title ? shownText(_config.title) : shownText(this), _config.onTap);
    }
}

// The label has no parent yet; it gets one when a card built with it adds it to its layout.
QLabel *ListItemCard::titleLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    theme::AppTheme::setRole(label, "cardTitle");
    return label;
}

QLabel *ListItemCard::detailLabel(const QString &text, std::optional<QString> icon) {
    auto *label = new QLabel;
    label->setWordWrap(true);
    theme::AppTheme::setRole(label, "cardDetail");
    if (icon) {
        // Icon and text in one rich-text line so that they wrap together.
        label->setText(text);
        label->setIndent(0);
    }
    label->setText(text);
    return label;
}

void ListItemCard::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the shadow, which would be cut off at the widget's edge. The
    // widest layer, i = 4, reaches 2 further to each side and 3.6 further down, within the margins
    // of 2 and 4.
    const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -4);
    p.setPen(Qt::NoPen);
    for (int i = 1; i <= 4; ++i) {
        // Each wider layer is fainter: 0.08, 0.04, about 0.027, then 0.02. They overlap, so the
        // shadow is densest close to the card.
        p.setBrush(theme::withOpacity(_accent, 0.08 / i));
        p.drawRoundedRect(card.adjusted(-i * 0.5, i * 0.6, i * 0.5, i * 0.9), 18, 18);
    }
    QColor fill(255, 255, 255, qRound(255 * 0.96));
    if (isPressedDown(this)) {
        fill = QColor(theme::AppColors::surfaceMuted);
    } else if (underMouse() && _config.onTap) {
        // Hovering changes the fill only on a card that can be tapped, so a purely informative
        // card gives no sign of being clickable.
        fill = QColor(theme::AppColors::surfaceMuted);
    }
    p.setBrush(fill);
    p.setPen(QPen(theme::withOpacity(_accent, 0.28), 1.3));
    p.drawRoundedRect(card, 18, 18);
}

EmptyListWidget::EmptyListWidget(QString icon, const QString &title, const QString &message, const QString &actionLabel,
                                 std::function<void()> action, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("empty_list"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    auto *scroll = widgets::plainScrollArea(this);
    auto *content = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(content, {32, 24, 32, 24}, 10);
    // The spare height is split 1 to 2 with the stretch at the end, which sets the content above
    // the middle: of 300 spare, 100 goes above and 200 below.
    column->addStretch(1);
    auto *iconLabel = new QLabel(content);
    iconLabel->setPixmap(widgets::iconPixmap(icon, QColor(theme::AppColors::iconEmpty), 64));
    iconLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(iconLabel);
    column->addSpacing(6);
    column->addWidget(emptyListText(title, QStringLiteral("empty_list_title"), "emptyTitle", content));
    column->addWidget(emptyListText(message, QStringLiteral("empty_list_message"), "emptyMessage", content));
    column->addSpacing(14);
    auto *button = new QPushButton(widgets::icon(QStringLiteral("add"), Qt::white, 20), actionLabel, content);
    button->setObjectName(QStringLiteral("empty_list_action"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [action] {
        // The button is shown even without an action; a click then does nothing.
        if (action) {
            action();
        }
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(2);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

ResponsiveGrid::ResponsiveGrid(QList<QWidget *> children, QWidget *parent)
    : QWidget(parent), _children(std::move(children)) {
    setObjectName(QStringLiteral("responsive_grid"));
    for (QWidget *child : _children) {
        child->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a surrounding layout ask heightForWidth(). The grid has no layout of its own and
    // places its children by hand in resizeEvent.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Rows are rounded up: 5 children in 2 columns give (5 + 1) / 2 = 3. At width 412 a cell is (412 -
// 12) / 2 = 200 wide and 200 / 2.1, rounded to 95, high, so the grid needs 3 * 95 + 2 * 12 = 309.
// No children give 0, where the formula alone would give -12. The column count must be at least 1.
int ResponsiveGrid::heightForWidth(int width) const {
    const int cols = columnsFor(width);
    const int rows = (static_cast<int>(_children.size()) + cols - 1) / cols;
    const double cellWidth = (width - 12.0 * (cols - 1)) / cols;
    const int cellHeight = qRound(cellWidth / 2.1);
    return rows == 0 ? 0 : rows * cellHeight + (rows - 1) * 12;
}

// Repeats the cell arithmetic of heightForWidth; change both together, or the last row no longer
// fits the height asked for. With two columns at width 412, child 3 lands in row 1, column 1, at x
// 212 and y 107. The cell width stays fractional until each x is rounded, so rounding errors do
// not add up across a row.
void ResponsiveGrid::resizeEvent(QResizeEvent *) {
    const int cols = columns();
    const double cellWidth = (width() - 12.0 * (cols - 1)) / cols;
    const int cellHeight = qRound(cellWidth / 2.1);
    for (int i = 0; i < _children.size(); ++i) {
        const int r = i / cols;
        const int c = i % cols;
        _children.at(i)->setGeometry(qRound(c * (cellWidth + 12)), r * (cellHeight + 12), qRound(cellWidth),
                                     cellHeight);
    }
}

} // namespace quorvel::widgets
