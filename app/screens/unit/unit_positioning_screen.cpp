/*
 * Shows the unit slots as pages of a two-column tile grid and lets the user fill, swap and clear
 * them by dragging, by pressing or from the keyboard. The slots live in the state object: gestures
 * end in a call on it, and its slotsChanged signal makes the screen throw the shown page away and
 * build a new one. Tiles are therefore short-lived, and what must outlast them, a running drag or
 * a picked-up unit, is kept in the screen as a slot position. Page numbers come in two kinds, the
 * physical place in the paging order and the logical page that gives the slot positions. Holding a
 * dragged unit at the card's edge turns the page after a timed hold, with the drag still running.
 */
#include "screens/unit/unit_positioning_screen.h"

#include "services/repositories/radio_partner_slots.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_slide_cover.h"
#include "widgets/page_top.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quorvel {

namespace AppColors = theme::AppColors;

namespace {

const QString kPositioningTag = QStringLiteral("[units][positioning]");
const QColor kPositionNavy(AppColors::brand);

QString rpText(const char *key) {
    return widgets::kitText(key);
}

} // namespace

// The kind is fixed for the tile's life, so a slot that changes its content gets a new tile.
// Reserved tiles take no focus, which also makes rebuildPage leave them out of its tab chain.
PositioningSlotTile::PositioningSlotTile(Kind kind, qint64 position, UnitPositioningScreen *screen, QWidget *parent)
    : QToolButton(parent), _kind(kind), _position(position), _screen(screen) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setFocusPolicy(kind == Kind::Reserved ? Qt::NoFocus : Qt::StrongFocus);
    setCursor(kind == Kind::Reserved ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setProperty("position", position);
    restyle();
}

// dragMoved calls this for each tile on each pointer move, so the style is renewed only when the
// value really changes.
void PositioningSlotTile::setHovered(bool hovered) {
    if (_hovered != hovered) {
        _hovered = hovered;
        restyle();
    }
}

// Both properties are written again on each call, because the style sheet rules select on the pair
// of them.
void PositioningSlotTile::restyle() {
    // The sheet's QToolButton[positioningKind=…][positioningHover=…] rules draw each kind.
    const char *kind = _kind == Kind::Reserved ? "reserved" : _kind == Kind::Unit ? "unit" : "empty";
    theme::AppTheme::setStyleProperty(this, "positioningKind", QString::fromLatin1(kind));
    theme::AppTheme::setStyleProperty(this, "positioningHover", _hovered);
}

// The cross and the image view are plain children outside any layout, so each resize has to place
// them again. The cross sits 4 pixels from the top and right edges.
void PositioningSlotTile::resizeEvent(QResizeEvent *event) {
    QToolButton::resizeEvent(event);
    if (_remove) {
        _remove->move(width() - _remove->width() - 4, 4);
    }
    if (_image) {
        // Icon and text stand centred as one block, the text one line under the icon.
        const int block = _image->height() + 4 + fontMetrics().height();
        // In a tile 120 high with a 32 high image and a 16 high font the block is 32 + 4 + 16 =
        // 52, so the image starts at (120 - 52) / 2 = 34. In a tile lower than the block the
        // maximum with 0 keeps the image from starting above the tile.
        _image->move((width() - _image->width()) / 2, std::max(0, (height() - block) / 2));
    }
}

// The press point is kept in global coordinates because the drag threshold and the screen's drag
// steps work in them. What the swipe answers to the press is ignored, so the button still gets its
// press and a plain click goes on working.
void PositioningSlotTile::mousePressEvent(QMouseEvent *event) {
    _dragging = false;
    _pressAt = event->globalPosition().toPoint();
    // A unit's tile drags its unit; every other tile lets the finger swipe the pages.
    if (_kind != Kind::Unit) {
        _screen->pageSwipe().feedButton(this, event);
    }
    QToolButton::mousePressEvent(event);
}

// A unit's tile becomes a drag once the pointer is startDragDistance away, counted as horizontal
// plus vertical distance. With a distance of 10, a move of 6 across and 4 down is enough. Shorter
// moves stay with the button and can still end as a click.
void PositioningSlotTile::mouseMoveEvent(QMouseEvent *event) {
    if (_kind != Kind::Unit && _screen->pageSwipe().feedButton(this, event)) {
        return;
    }
    const QPoint at = event->globalPosition().toPoint();
    if (_kind == Kind::Unit && _pressAt && !_dragging &&
        (at - *_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        _dragging = true;
        // The pressed look goes before dragStarted takes its picture of the tile, or the ghost
        // would show a held-down button.
        setDown(false);
        _screen->dragStarted(_position);
    }
    if (_dragging) {
        _screen->dragMoved(at);
        return;
    }
    QToolButton::mouseMoveEvent(event);
}

// The three ways out exclude each other: a finished swipe and a finished drag both return before
// the button's own handler, so neither also counts as a click on the tile.
void PositioningSlotTile::mouseReleaseEvent(QMouseEvent *event) {
    _pressAt.reset();
    // A swipe's release may turn the page: this tile goes with the old page, unused afterwards.
    if (_kind != Kind::Unit && _screen->pageSwipe().feedButton(this, event)) {
        return;
    }
    if (_dragging) {
        _dragging = false;
        setDown(false);
        // The screen rebuilds its page on a drop; nothing of this tile is used afterwards.
        _screen->dragEnded(event->globalPosition().toPoint());
        return;
    }
    QToolButton::mouseReleaseEvent(event);
}

// The close action is copied in the initializer list, before the body moves actions into the
// state; in the other order _close would be read from a moved-from object. The state comes first
// in the body because the page count, and with it the paging order, is asked from it.
UnitPositioningScreen::UnitPositioningScreen(Arguments arguments, Actions actions, QWidget *parent)
    : QWidget(parent), _close(actions.close) {
    _state = new UnitPositioningState(std::move(arguments), std::move(actions), *this, this);
    _maxPages = _state->maxPages();
    setObjectName(QStringLiteral("unit_positioning_screen"));
    setAttribute(Qt::WA_StyledBackground);
    _navigation = RadioPartnerPageNavigation(buildRadioPartnerPageOrder(_maxPages));
    _currentPage = _navigation.initialPhysicalPage();

    // The hold runs from 0 to 1 in 1100 ms with the default linear curve, so its value is also the
    // progress shown: after 550 ms the label reads 50 %.
    _edgeHold = new QVariantAnimation(this);
    _edgeHold->setDuration(1100);
    _edgeHold->setStartValue(0.0);
    _edgeHold->setEndValue(1.0);
    // Setting the time back to 0 can emit valueChanged too. The check of the direction keeps such
    // a reset from writing a text into the indicator.
    connect(_edgeHold, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (_edgeIndicator && _edgeDirection != 0) {
            _edgeIndicator->setText(QStringLiteral("%1 %2 %")
                                        .arg(_edgeDirection < 0 ? QStringLiteral("‹") : QStringLiteral("›"))
                                        .arg(int(value.toDouble() * 100)));
        }
    });
    // An animation stopped before its end does not emit finished, so a hold that was broken off
    // turns no page.
    connect(_edgeHold, &QAbstractAnimation::finished, this, &UnitPositioningScreen::triggerEdgePageChange);
    _pageSlide = new QVariantAnimation(this);
    _pageSlide->setStartValue(0.0);
    _pageSlide->setEndValue(1.0);
    _pageSlide->setEasingCurve(QEasingCurve::OutCubic);
    connect(_pageSlide, &QAbstractAnimation::finished, this, &UnitPositioningScreen::endPageSlide);

    const widgets::PageTop top = widgets::addPageTop(this, rpText("rpPositioningTitle"), rpText("rpBack"),
                                                     QStringLiteral("unit_positioning_back"), [this] { leave(); });
    QVBoxLayout *outer = top.column;
    top.bar->setCenterTitle(false);

    auto *body = widgets::newLayout<QVBoxLayout>(nullptr, {12, 12, 12, 12}, 10);
    auto *hint = new QWidget(this);
    hint->setObjectName(QStringLiteral("unit_positioning_hint"));
    hint->setAttribute(Qt::WA_StyledBackground);
    hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *hintRow = new QHBoxLayout(hint);
    auto *tune = new QLabel(hint);
    tune->setPixmap(widgets::iconPixmap(QStringLiteral("tune"), kPositionNavy, 22));
    hintRow->addWidget(tune, 0, Qt::AlignTop);
    auto *hintText = new QVBoxLayout;
    auto *hintLabel = new QLabel(rpText("rpPositioningHint"), hint);
    hintLabel->setWordWrap(true);
    hintLabel->setObjectName(QStringLiteral("unit_positioning_hint_text"));
    hintText->addWidget(hintLabel);
    _hintCounts = new QLabel(hint);
    _hintCounts->setObjectName(QStringLiteral("unit_positioning_counts"));
    hintText->addWidget(_hintCounts);
    hintRow->addLayout(hintText, 1);
    body->addWidget(hint);

    _pageCard = new QWidget(this);
    _pageCard->setObjectName(QStringLiteral("unit_positioning_card"));
    _pageCard->setAttribute(Qt::WA_StyledBackground);
    // Past this size the card grows no more, and the two stretches beside it take the spare width,
    // which keeps it centred.
    _pageCard->setMaximumSize(680, 620);
    _pageCard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    new QVBoxLayout(_pageCard);
    _pageCard->layout()->setContentsMargins(12, 12, 12, 12);
    // The indicator and the slide cover are children of the card but not in its layout. They float
    // over the page, and their geometry is set by hand when they are needed.
    _edgeIndicator = new QLabel(_pageCard);
    _edgeIndicator->setObjectName(QStringLiteral("unit_positioning_edge"));
    _edgeIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    _edgeIndicator->setAlignment(Qt::AlignCenter);
    _edgeIndicator->hide();
    _slideCover = new widgets::PageSlideCover(_pageCard);
    _slideCover->setObjectName(QStringLiteral("unit_positioning_slide"));
    connect(_pageSlide, &QVariantAnimation::valueChanged, _slideCover,
            [this](const QVariant &value) { _slideCover->setProgress(value.toDouble()); });
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(0);
    cardRow->addWidget(_pageCard, 1);
    cardRow->addStretch(0);
    body->addLayout(cardRow, 1);

    _pagingRow = new QWidget(this);
    auto *paging = widgets::newLayout<QHBoxLayout>(_pagingRow, {0, 0, 0, 0});
    _back = new QPushButton(widgets::icon(QStringLiteral("chevron_left"), Qt::white, 20), rpText("rpBack"), _pagingRow);
    _back->setObjectName(QStringLiteral("unit_positioning_prev"));
    _next =
        new QPushButton(widgets::icon(QStringLiteral("chevron_right"), Qt::white, 20), rpText("rpNext"), _pagingRow);
    _next->setObjectName(QStringLiteral("unit_positioning_next"));
    _next->setLayoutDirection(Qt::RightToLeft);
    _dots = new QLabel(_pagingRow);
    _dots->setObjectName(QStringLiteral("unit_positioning_dots"));
    _dots->setAlignment(Qt::AlignCenter);
    // Both buttons use physical page numbers. refreshCounts disables them at the ends, and
    // slideToPage clamps the target as well.
    connect(_back, &QPushButton::clicked, this, [this] { slideToPage(_currentPage - 1, kButtonSlideMs); });
    connect(_next, &QPushButton::clicked, this, [this] { slideToPage(_currentPage + 1, kButtonSlideMs); });
    paging->addWidget(_back);
    paging->addWidget(_dots, 1);
    paging->addWidget(_next);
    // With a single page there is nothing to turn, so the row is hidden and swiping is switched
    // off together.
    _pagingRow->setVisible(_maxPages > 1);
    _swipe.setEnabled(_maxPages > 1);
    body->addWidget(_pagingRow);
    outer->addLayout(body, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("unit_positioning_panel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    auto *panelColumn = widgets::newLayout<QVBoxLayout>(panel, {16, 10, 16, 14});
    _bottomCounts = new QLabel(panel);
    _bottomCounts->setObjectName(QStringLiteral("unit_positioning_counts_bottom"));
    panelColumn->addWidget(_bottomCounts);
    _save = new QPushButton(rpText("rpSave"), panel);
    _save->setObjectName(QStringLiteral("unit_positioning_save"));
    _save->setMinimumHeight(48);
    _save->setCursor(Qt::PointingHandCursor);
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->saveLayout(), kPositioningTag, QStringLiteral("save")); });
    // Changed slots need new tiles, while a change of the saving flag touches no tile and is
    // served by the cheaper refresh of labels and buttons.
    connect(_state, &UnitPositioningState::slotsChanged, this, &UnitPositioningScreen::rebuildPage);
    connect(_state, &UnitPositioningState::savingChanged, this, &UnitPositioningScreen::refreshCounts);
    panelColumn->addWidget(_save);
    outer->addWidget(panel);

    // The ghost belongs to the screen and not to the page, so it survives the rebuild when a drag
    // crosses to another page. It lets mouse events through.
    _ghost = new QLabel(this);
    _ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    _ghost->hide();
    // This must stay last: building the page ends in refreshCounts, which uses the labels and
    // buttons created above, and it also raises the edge indicator.
    rebuildPage();
}

// Brings the parts outside the grid in line with the state and the current page; rebuildPage ends
// with it.
void UnitPositioningScreen::refreshCounts() {
    const QString line = _state->countsLine();
    _hintCounts->setText(line);
    _bottomCounts->setText(line);
    // Needs unsaved changes and no save under way, so a second press cannot start another save
    // while one runs.
    _save->setEnabled(_state->hasChanges() && !_state->isSaving());
    _save->setText(_state->isSaving() ? QStringLiteral("…") : rpText("rpSave"));
    _back->setEnabled(_currentPage > 0);
    _next->setEnabled(_currentPage < _maxPages - 1);
    QString dots;
    // The dots follow the physical order: with three pages and _currentPage 1 the text is ○●○. The
    // accessible name below counts the logical page from 1 instead.
    for (int i = 0; i < _maxPages; ++i) {
        dots += i == _currentPage ? QStringLiteral("●") : QStringLiteral("○");
    }
    _dots->setText(dots);
    _dots->setAccessibleName(QStringLiteral("%1/%2").arg(logicalPageInView() + 1).arg(_maxPages));
}

// Replaces the whole page for the current page number, including the mark of a picked-up unit. It
// can run inside an event handler of one of the old tiles, so the old page is hidden and deleted
// later rather than at once.
void UnitPositioningScreen::rebuildPage() {
    // The pointers go before their widgets do, so that tileAt and the drag code cannot reach a
    // tile of the old page.
    _tiles.clear();
    if (_page) {
        _page->hide();
        // Until the event loop deletes them, the old children still hang in the widget tree.
        // Without their names a lookup by object name finds the new tiles instead of the dying
        // ones.
        for (QWidget *child : _page->findChildren<QWidget *>()) {
            child->setObjectName(QString());
        }
        _page->deleteLater();
    }
    _page = new QWidget(_pageCard);
    _page->setObjectName(QStringLiteral("unit_positioning_page_%1").arg(logicalPageInView() + 1));
    auto *grid = widgets::newLayout<QGridLayout>(_page, {0, 0, 0, 0}, 7);
    const int logical = logicalPageInView();
    const bool anyRemaining = !_state->remainingUnits().isEmpty();
    for (int i = 0; i < radio_slots::kSlotsPerPage; ++i) {
        // Positions count through all logical pages: the first tile of logical page 1 has the
        // position kSlotsPerPage, right after the last tile of page 0.
        const qint64 position = qint64(logical) * radio_slots::kSlotsPerPage + i;
        PositioningSlotTile *tile = nullptr;
        if (radio_slots::isReserved(position)) {
            tile = new PositioningSlotTile(PositioningSlotTile::Kind::Reserved, position, this, _page);
            const bool stadium = position == radio_slots::kStadiumSlot;
            tile->setText(stadium ? rpText("rpStadiumSlot") : rpText("rpTileChat"));
            tile->setIcon(widgets::icon(stadium ? QStringLiteral("stadium") : QStringLiteral("chat_bubble"),
                                        QColor(AppColors::textNeutral), 26));
            tile->setObjectName(QStringLiteral("unit_positioning_reserved_%1").arg(position));
        } else if (const std::optional<QString> &id = _state->slotList()[std::size_t(position)];
                   id && _state->unitById(*id)) {
            // This branch needs both an id in the slot and a unit for that id, so the lookup here
            // has a result. The reference is used only while the tile is built; the handlers below
            // capture the position.
            const Unit &unit = *_state->unitById(*id);
            tile = new PositioningSlotTile(PositioningSlotTile::Kind::Unit, position, this, _page);
            tile->setText(unit.name);
            if (unit.iconUrl && !unit.iconUrl->trimmed().isEmpty()) {
                // The uploaded image through the icon cache; an empty icon keeps the text's place.
                QPixmap blank(32, 32);
                blank.fill(Qt::transparent);
                tile->setIcon(QIcon(blank));
                auto *image = new widgets::UnitIconView(unit, 32, kPositionNavy, tile);
                image->setObjectName(QStringLiteral("unit_positioning_image_%1").arg(position));
                // The tile keeps the view so that its resizeEvent can lay it over the blank icon
                // of the same size.
                tile->setImageView(image);
            } else {
                tile->setIcon(widgets::icon(widgets::UnitIconHelper::getIconData(unit.icon), kPositionNavy, 32));
            }
            tile->setAccessibleName(rpText("rpMoveUnit").arg(unit.name));
            tile->setObjectName(QStringLiteral("unit_positioning_slot_%1").arg(position));
            auto *remove = new QToolButton(tile);
            remove->setObjectName(QStringLiteral("unit_positioning_remove_%1").arg(position));
            remove->setIcon(widgets::icon(QStringLiteral("close"), Qt::white, 14));
            remove->setAccessibleName(rpText("rpRemoveUnit").arg(unit.name));
            remove->setToolTip(remove->accessibleName());
            remove->setFixedSize(24, 24);
            remove->setCursor(Qt::PointingHandCursor);
            remove->setProperty("positioningKind", QStringLiteral("remove"));
            tile->setRemoveButton(remove);
            connect(remove, &QToolButton::clicked, this, [this, position] { _state->removeAt(position); });
            // A click without a drag, by mouse or keyboard, picks the unit up, or makes it the
            // swap partner when another one is already picked.
            connect(tile, &QToolButton::clicked, this, [this, position] { keyboardPick(position); });
        } else {
            // A slot whose id matches no unit is drawn as empty too.
            tile = new PositioningSlotTile(PositioningSlotTile::Kind::Empty, position, this, _page);
            tile->setObjectName(QStringLiteral("unit_positioning_slot_%1").arg(position));
            tile->setText(anyRemaining ? rpText("rpAssign") : rpText("rpNoneFree"));
            tile->setIcon(widgets::icon(anyRemaining ? QStringLiteral("add") : QStringLiteral("block"),
                                        QColor(AppColors::textMuted), 24));
            // When all units are placed, an empty tile has nothing to offer by itself, but it is
            // still a valid target while a picked-up unit waits for its new slot.
            const bool takesPresses = anyRemaining || _keyboardFrom.has_value();
            tile->setEnabled(takesPresses);
            // Without a unit to place a press goes through to the card, which swipes the pages.
            tile->setAttribute(Qt::WA_TransparentForMouseEvents, !takesPresses);
            connect(tile, &QToolButton::clicked, this, [this, position] {
                if (_keyboardFrom) {
                    keyboardPick(position);
                } else {
                    fireAndForget(pickUnitForSlot(position), kPositioningTag, QStringLiteral("assign"));
                }
            });
        }
        tile->setIconSize(QSize(32, 32));
        // The mark is derived from the stored position, so it comes back when the user pages away
        // and returns with a unit still picked up.
        if (_keyboardFrom && *_keyboardFrom == position) {
            tile->setHovered(true);
        }
        _tiles << tile;
        // Fills row by row: i = 5 lands in row 2, column 1.
        grid->addWidget(tile, i / 2, i % 2);
    }
    _pageCard->layout()->addWidget(_page);
    _page->show();
    // Tab walks the page's tiles, each unit's cross after it.
    QWidget *previous = nullptr;
    for (PositioningSlotTile *tile : std::as_const(_tiles)) {
        if (tile->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous) {
            QWidget::setTabOrder(previous, tile);
        }
        previous = tile;
        for (QToolButton *remove : tile->findChildren<QToolButton *>()) {
            QWidget::setTabOrder(previous, remove);
            previous = remove;
        }
    }
    // The page just created is the topmost child of the card and would cover the indicator.
    _edgeIndicator->raise();
    refreshCounts();
}

// Changes the page at once, without a slide. With three pages a request for 5 ends at 2 and one
// for -1 at 0. If the page stays the same nothing is rebuilt, but an edge hold is still dropped.
void UnitPositioningScreen::goToPage(int physical) {
    const int target = std::clamp(physical, 0, _maxPages - 1);
    if (target != _currentPage) {
        _currentPage = target;
        rebuildPage();
    }
    resetEdgeDragState();
}

// The page itself is switched before the slide starts; the movement is two pictures on a cover
// above the finished new page. A target equal to the current page, such as one past either end,
// does nothing more than end a running slide.
void UnitPositioningScreen::slideToPage(int physical, int ms) {
    const int target = std::clamp(physical, 0, _maxPages - 1);
    // A slide still running ends where it was going before the next begins.
    endPageSlide();
    if (target == _currentPage) {
        return;
    }
    const int duration = widgets::KitEnvironment::duration(ms);
    // Without a duration, or with a page that is hidden or has no size yet, there is nothing to
    // picture, and the page changes without a slide.
    const bool slides = duration > 0 && isVisible() && _page && !_page->size().isEmpty();
    const int direction = target > _currentPage ? 1 : -1;
    // The old page must be grabbed before goToPage, which replaces _page.
    const QPixmap from = slides ? _page->grab() : QPixmap();
    goToPage(target);
    if (!slides) {
        return;
    }
    // The new page gets its geometry from the layout, which would otherwise run only later in the
    // event loop. Without this step the cover and the second picture would take a size that is not
    // yet right.
    _pageCard->layout()->activate();
    _slideCover->setGeometry(_page->geometry());
    _slideCover->begin(from, _page->grab(), direction, Qt::white);
    _edgeIndicator->raise();
    _pageSlide->setDuration(duration);
    _pageSlide->start();
}

// slideToPage does not report whether it really slides, so the cover's visibility answers that for
// triggerEdgePageChange.
bool UnitPositioningScreen::pageSliding() const {
    return _slideCover->isVisible();
}

// Runs at the natural end of a slide and also before a new one, so it must do no harm when nothing
// slides: stopping a stopped animation has no effect, and the exchange acts on the flag once.
void UnitPositioningScreen::endPageSlide() {
    _pageSlide->stop();
    _slideCover->end();
    // An edge hold waits for the end of its slide before the next drag update may count.
    if (std::exchange(_isEdgePaging, false)) {
        resetEdgeDragState();
    }
}

QCoro::Task<void> UnitPositioningScreen::pickUnitForSlot(qint64 position) {
    // The list is read afresh because an empty tile may be pressable only for the sake of a
    // picked-up unit. With no unit left the sheet does not open.
    const QStringList remaining = _state->remainingUnits();
    if (remaining.isEmpty()) {
        co_return;
    }
    // The screen is used again after the wait, so the token of its lifetime is taken beforehand
    // and handed to guarded. The position is a value parameter and so lives in the coroutine for
    // as long as it waits.
    auto alive = _lifetime.token();
    std::function<QWidget *(const QString &)> row = [this](const QString &id) -> QWidget * {
        auto *line = new QWidget;
        auto *layout = widgets::newLayout<QHBoxLayout>(line, {16, 8, 16, 8});
        const Unit &unit = *_state->unitById(id);
        layout->addWidget(widgets::UnitIconHelper::buildUnitIconContainer(
            unit, 40, theme::withOpacity(kPositionNavy, 26 / 255.0), kPositionNavy, line));
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(unit.name, line);
        name->setObjectName(QStringLiteral("unit_positioning_pick_name"));
        texts->addWidget(name);
        if (unit.description && !unit.description->trimmed().isEmpty()) {
            auto *description = new QLabel(*unit.description, line);
            description->setObjectName(QStringLiteral("unit_positioning_pick_description"));
            texts->addWidget(description);
        }
        layout->addLayout(texts, 1);
        return line;
    };
    auto picking = guarded(alive, widgets::AppPickerSheet::show<QString>(
                                      this, row, remaining, rpText("rpSelectRadioPartner"), QStringLiteral("radio")));
    const std::optional<QString> chosen = co_await picking;
    // Without a choice the slot stays as it was.
    if (chosen) {
        _state->assign(position, *chosen);
    }
}

void UnitPositioningScreen::info(const QString &message) {
    widgets::CustomSnackBar::showInfo(this, message);
}

void UnitPositioningScreen::error(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

void UnitPositioningScreen::leave() {
    if (_close) {
        _close(this);
    }
}

// Compares geometry instead of asking for the widget under the pointer, so neither the ghost nor
// the slide cover hides a tile from a drag. A point in a gap between tiles gives nullptr; reserved
// tiles are found too, and the callers sort them out.
PositioningSlotTile *UnitPositioningScreen::tileAt(const QPoint &globalPoint) const {
    for (PositioningSlotTile *tile : _tiles) {
        if (tile->isVisible() && tile->rect().contains(tile->mapFromGlobal(globalPoint))) {
            return tile;
        }
    }
    return nullptr;
}

// Remembers the slot and not the tile, since the tile is gone after the first page change while
// the drag goes on. A swipe that may have begun is cancelled, so pointer moves serve the drag
// alone.
void UnitPositioningScreen::dragStarted(qint64 from) {
    _dragFrom = from;
    _swipe.cancel();
    for (PositioningSlotTile *tile : std::as_const(_tiles)) {
        if (tile->position() == from) {
            const QPixmap shot = tile->grab();
            // The ghost is a tenth larger than the tile: 200 by 100 becomes 220 by 110.
            _ghost->setPixmap(shot.scaled(shot.size() * 1.1, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            _ghost->adjustSize();
        }
    }
    _ghost->show();
    _ghost->raise();
    // The screen follows the pointer from here: a page change replaces the tile that was pressed.
    grabMouse();
}

void UnitPositioningScreen::mousePressEvent(QMouseEvent *event) {
    // The card's free space, and a tile that takes no press (none free), swipe the pages.
    if (!_dragFrom && _pageCard->rect().contains(_pageCard->mapFromGlobal(event->globalPosition().toPoint())) &&
        _swipe.feedFreeSpace(event)) {
        return;
    }
    QWidget::mousePressEvent(event);
}

// Shared by move and release, which differ only in the drag step passed in. A running drag comes
// before a swipe, and false tells the caller to give the event to the base class.
bool UnitPositioningScreen::takePointer(QMouseEvent *event, void (UnitPositioningScreen::*dragStep)(const QPoint &)) {
    if (_dragFrom) {
        (this->*dragStep)(event->globalPosition().toPoint());
        return true;
    }
    return _swipe.feedFreeSpace(event);
}

void UnitPositioningScreen::mouseMoveEvent(QMouseEvent *event) {
    if (!takePointer(event, &UnitPositioningScreen::dragMoved)) {
        QWidget::mouseMoveEvent(event);
    }
}

void UnitPositioningScreen::mouseReleaseEvent(QMouseEvent *event) {
    if (!takePointer(event, &UnitPositioningScreen::dragEnded)) {
        QWidget::mouseReleaseEvent(event);
    }
}

void UnitPositioningScreen::dragMoved(const QPoint &globalPoint) {
    if (!_dragFrom) {
        return;
    }
    // Centres the ghost on the pointer: at 220 by 110 with the pointer at (300, 200) its corner
    // goes to (190, 145).
    _ghost->move(mapFromGlobal(globalPoint) - QPoint(_ghost->width() / 2, _ghost->height() / 2));
    PositioningSlotTile *target = tileAt(globalPoint);
    for (PositioningSlotTile *tile : std::as_const(_tiles)) {
        // Highlights just the tiles where dragEnded would accept the drop, so the two conditions
        // must be changed together.
        tile->setHovered(tile == target && tile->kind() != PositioningSlotTile::Kind::Reserved &&
                         tile->position() != *_dragFrom);
    }
    updateEdgeDragState(globalPoint);
}

void UnitPositioningScreen::dragEnded(const QPoint &globalPoint) {
    // The drag is cleared before anything else, because the swap below can rebuild the page, and a
    // second call for the same drag then finds no start slot and swaps nothing.
    const std::optional<qint64> from = std::exchange(_dragFrom, std::nullopt);
    // The grab begun in dragStarted must end here, or the screen would go on receiving all mouse
    // events.
    if (QWidget::mouseGrabber() == this) {
        releaseMouse();
    }
    _ghost->hide();
    resetEdgeDragState();
    if (!from) {
        return;
    }
    // The target may lie on another page than the start slot; positions count across pages, so the
    // swap needs no special case. A release outside the tiles changes nothing.
    PositioningSlotTile *target = tileAt(globalPoint);
    for (PositioningSlotTile *tile : std::as_const(_tiles)) {
        tile->setHovered(false);
    }
    // A drop on its own tile or on a reserved one is no drop.
    if (target && target->kind() != PositioningSlotTile::Kind::Reserved && target->position() != *from) {
        _state->swapSlots(*from, target->position());
    }
}

// Works in two presses. The first is accepted only on a filled slot and marks it; the second
// swaps, so 4 and then 7 gives swapSlots(4, 7), while 4 and then 4 puts the unit back down.
void UnitPositioningScreen::keyboardPick(qint64 position) {
    if (!_keyboardFrom) {
        if (position >= 0 && position < qint64(_state->slotList().size()) &&
            _state->slotList()[std::size_t(position)]) {
            _keyboardFrom = position;
            rebuildPage();
        }
        return;
    }
    // Cleared before the swap, so a page rebuilt by it no longer carries the mark. Only the branch
    // without a swap has to rebuild by itself.
    const qint64 from = *std::exchange(_keyboardFrom, std::nullopt);
    if (from != position) {
        _state->swapSlots(from, position);
    } else {
        rebuildPage();
    }
}

// Escape is taken only while a unit is picked up and otherwise goes on to the base class. Turning
// the page keeps the pick, which is how the keyboard moves a unit to another page.
void UnitPositioningScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && _keyboardFrom) {
        _keyboardFrom.reset();
        rebuildPage();
        return;
    }
    if (event->key() == Qt::Key_PageDown) {
        slideToPage(_currentPage + 1, kButtonSlideMs);
        return;
    }
    if (event->key() == Qt::Key_PageUp) {
        slideToPage(_currentPage - 1, kButtonSlideMs);
        return;
    }
    QWidget::keyPressEvent(event);
}

void UnitPositioningScreen::updateEdgeDragState(const QPoint &globalPoint) {
    // During a slide begun by a hold, moves in the zone are ignored, or a pointer resting at the
    // edge would start the next hold too early.
    if (_isEdgePaging) {
        return;
    }
    if (_maxPages <= 1) {
        resetEdgeDragState();
        return;
    }
    const double width = _pageCard->width();
    const double x = _pageCard->mapFromGlobal(globalPoint).x();
    // The zones are 13 % of the card's width: on a card 600 wide they are x below 78 and x above
    // 522. A pointer beyond the card's side counts as well, but a side with no further page gives
    // no direction.
    const double zone = 0.13 * width;
    int direction = 0;
    if (x < zone && _currentPage >= 1) {
        direction = -1;
    } else if (x > width - zone && _currentPage < _maxPages - 1) {
        direction = 1;
    }
    if (direction == 0) {
        resetEdgeDragState();
        return;
    }
    // The hold for this side is already running. Starting it again on each small move would keep
    // it from ever reaching its end.
    if (direction == _edgeDirection) {
        return;
    }
    _edgeDirection = direction;
    // The strip is 34 wide and 4 away from either side, hence the 38: on a card 600 wide the right
    // one spans 562 to 596. It leaves 22 free above and below.
    _edgeIndicator->setGeometry(direction < 0 ? 4 : _pageCard->width() - 38, 22, 34, _pageCard->height() - 44);
    _edgeIndicator->show();
    _edgeIndicator->raise();
    _edgeHold->stop();
    // A pointer that jumps from one zone straight to the other starts a full new hold instead of
    // inheriting the elapsed time.
    _edgeHold->setCurrentTime(0);
    _edgeHold->start();
}

void UnitPositioningScreen::resetEdgeDragState() {
    // This runs on nearly all drag moves, so it returns early when there is nothing to undo. The
    // time is checked too, because after a completed hold the direction is already 0 while the
    // indicator may still be showing.
    if (_edgeDirection == 0 && _edgeHold->currentTime() == 0) {
        return;
    }
    // Goes to 0 before the time is set back, so the value handler sees no direction and leaves the
    // text alone.
    _edgeDirection = 0;
    _edgeHold->stop();
    _edgeHold->setCurrentTime(0);
    _edgeIndicator->hide();
}

void UnitPositioningScreen::triggerEdgePageChange() {
    if (_isEdgePaging || _edgeDirection == 0) {
        return;
    }
    const int direction = _edgeDirection;
    // The next change needs a new move inside a zone and a new full hold.
    _edgeDirection = 0;
    // The flag may be set only after this call, since slideToPage first runs endPageSlide, which
    // clears it. If the page changed without a slide, pageSliding is false and the flag does not
    // stay set with no slide to end it.
    slideToPage(_currentPage + direction, kEdgeSlideMs);
    // While the page slides, drags at the edge start nothing.
    _isEdgePaging = pageSliding();
    resetEdgeDragState();
}

} // namespace quorvel
